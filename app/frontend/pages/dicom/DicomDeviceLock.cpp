/*
 * Maps a device name to a lock file on the share and takes the mere existence of that file as the
 * sign of use; its content is not read. lockFilePath checks the name before it enters a path, so
 * isDeviceInUse needs only the test for an empty path.
 */
#include "frontend/pages/dicom/DicomDeviceLock.h"

#include "helpers/Volumes.h"

#include <QFileInfo>

bool DicomDeviceLock::isSafeDeviceName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString DicomDeviceLock::dicomFolder()
{
    return Volumes::share() + QStringLiteral("/DICOM");
}

QString DicomDeviceLock::lockFilePath(const QString& deviceName)
{
    if (!isSafeDeviceName(deviceName))
        return {};
    return dicomFolder() + QLatin1Char('/') + deviceName + QLatin1Char('/') + QLatin1String(lockFileName);
}

bool DicomDeviceLock::isDeviceInUse(const QString& deviceName)
{
    const QString path = lockFilePath(deviceName);
    return !path.isEmpty() && QFileInfo::exists(path);
}
