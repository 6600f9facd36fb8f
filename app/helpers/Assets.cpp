/*
 * Finds packaged files in two folders beside the executable, the assets folder before the bundle,
 * and reads them as bytes or as a PNG.
 */
#include "helpers/Assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

QString Assets::dir()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
}

QString Assets::bundleDir()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bundle"));
}

QString Assets::path(const QString& relative)
{
    const QString own = QDir(dir()).filePath(relative);
    if (QFileInfo::exists(own))
        return own;
    const QString built = QDir(bundleDir()).filePath(relative);
    // When neither file exists the path in dir() is returned, so a result does not prove that the
    // file is there.
    return QFileInfo::exists(built) ? built : own;
}

QByteArray Assets::load(const QString& relative)
{
    // Drops the 7 characters of the prefix: "assets/images/a.png" becomes "images/a.png".
    const QString name = relative.startsWith(QLatin1String("assets/")) ? relative.mid(7) : relative;
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QPixmap Assets::pngPixmap(const QString& relative)
{
    QImageReader reader(path(relative), QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}
