/*
 * Moves the process into a fresh temporary folder on construction and back out on destruction. The
 * current directory and the environment belong to the whole process, so two of these objects may
 * nest but not overlap.
 */
#include "support/TempWorkDir.h"

#include <QFile>
#include <QFileInfo>

TempWorkDir::TempWorkDir()
    : _oldCwd(QDir::currentPath()), _oldHome(qgetenv("HOME")), _oldXdg(qgetenv("XDG_DATA_HOME"))
{
    QDir(_dir.path()).mkpath(QStringLiteral("home"));
    QDir(_dir.path()).mkpath(QStringLiteral("xdg"));
    qputenv("HOME", _dir.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_DATA_HOME", _dir.filePath(QStringLiteral("xdg")).toUtf8());
    QDir::setCurrent(_dir.path());
}

TempWorkDir::~TempWorkDir()
{
    // Leaves the folder first, because _dir is destroyed after this body and then deletes it.
    QDir::setCurrent(_oldCwd);
    qputenv("HOME", _oldHome);
    qputenv("XDG_DATA_HOME", _oldXdg);
}

QString TempWorkDir::write(const QString& relative, const QByteArray& content) const
{
    const QString path = _dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    return path;
}

QByteArray TempWorkDir::read(const QString& relative) const
{
    QFile f(_dir.filePath(relative));
    // A file that cannot be opened gives the same empty result as a file without content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
