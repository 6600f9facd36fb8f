#include "helpers/Assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

QString Assets::dir()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
}

QString Assets::path(const QString& relative)
{
    return QDir(dir()).filePath(relative);
}

QByteArray Assets::load(const QString& relative)
{
    QFile f(path(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
