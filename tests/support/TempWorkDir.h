#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A throw-away working directory for one test: the process's current
// directory, HOME and XDG_DATA_HOME point into it while it lives, so nothing
// of a user's real settings is ever read or written.
class TempWorkDir {
public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    QString path() const { return _dir.path(); }
    QString filePath(const QString& relative) const { return _dir.filePath(relative); }
    // Writes a file (creating folders) and returns its absolute path.
    QString write(const QString& relative, const QByteArray& content) const;
    QByteArray read(const QString& relative) const;

private:
    QTemporaryDir _dir;
    QString _oldCwd;
    QByteArray _oldHome, _oldXdg;
};
