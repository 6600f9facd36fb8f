#include "frontend/pages/dicom/DicomLooper.h"

#include "backend/util/Logger.h"

#include <QFuture>

QFuture<void> DicomLooper::startLoop(qint64 patientId, QWidget* context, int deviceIndex)
{
    Q_UNUSED(context);
    if (_running)
        return QtFuture::makeReadyFuture();
    _running = true;
    _deviceIndex = deviceIndex;
    _patientId = patientId;
    ++_startCount;
    Logger(QStringLiteral("DicomLooper"))
        .info(QStringLiteral("Watching device #") + QString::number(deviceIndex) + QStringLiteral(" for patient #")
              + QString::number(patientId));
    return QtFuture::makeReadyFuture();
}

void DicomLooper::stopLoop()
{
    if (_running)
        Logger(QStringLiteral("DicomLooper")).info(QStringLiteral("Stopping device watcher"));
    _running = false;
    _deviceIndex = -1;
    _patientId = 0;
}

std::optional<int> DicomLooper::watchedDevice()
{
    if (!_running)
        return std::nullopt;
    return _deviceIndex;
}

std::optional<qint64> DicomLooper::watchedPatient()
{
    if (!_running)
        return std::nullopt;
    return _patientId;
}
