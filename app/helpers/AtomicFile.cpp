#include "helpers/AtomicFile.h"

#include <QSaveFile>

bool AtomicFile::write(const QString& path, const QByteArray& content,
                       std::optional<QFileDevice::Permissions> permissions, QString* error)
{
    QSaveFile out(path);
    // Never write in place: a file that cannot be replaced stays as it was.
    out.setDirectWriteFallback(false);
    const auto failed = [&](const QString& what) {
        if (error)
            *error = what + QStringLiteral(" ") + path + QStringLiteral(": ") + out.errorString();
        out.cancelWriting();
        return false;
    };
    if (!out.open(QIODevice::WriteOnly))
        return failed(QStringLiteral("Cannot create a temporary file for"));
    if (permissions && !out.setPermissions(*permissions))
        return failed(QStringLiteral("Cannot set the permissions of"));
    if (out.write(content) != content.size())
        return failed(QStringLiteral("Cannot write"));
    // The write may only have filled the buffer: a disk that is full fails
    // here, and commit() would not notice it and put the short file in place.
    if (!out.flush())
        return failed(QStringLiteral("Cannot write"));
    if (!out.commit()) {
        if (error)
            *error = QStringLiteral("Cannot replace ") + path + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}
