/*
 * Gives export code the file operations that keep a file inside a chosen folder and leave existing
 * files alone. writeNew checks the two halves of the name, then tries numbered names until an
 * exclusive create succeeds, and removes the file again when writing or closing fails.
 * renameNoReplace makes a single attempt, so its callers number the names themselves with
 * numbered. Nothing is kept between calls; failures surface as Error, except in newPrivateFolder,
 * which returns an empty path.
 */
#include "backend/export/ExportFile.h"

#include <QTemporaryDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
}

// Writes everything, retrying short writes and interrupted calls.
bool writeAll(int fd, const QByteArray& content, int* error)
{
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        // write may take fewer bytes than asked: with 10 left and 4 written, data moves on by 4
        // and the next round offers the remaining 6.
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

ExportFile::Error::Error(const QString& message) : std::runtime_error(message.toStdString()) {}

bool ExportFile::isSafeName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || isControl(c))
            return false;
    }
    return true;
}

void ExportFile::checkName(const QString& stem, const QString& extension)
{
    if (!isSafeName(stem) || !isSafeName(extension)) {
        throw Error(QStringLiteral("Refusing the unsafe file name \"%1\"")
                        .arg(describe(stem + QLatin1Char('.') + extension)));
    }
}

QString ExportFile::describe(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        // The code is padded to two hex digits, so a tab appears as \x{09} and a line feed as
        // \x{0a}.
        if (isControl(c))
            out += QStringLiteral("\\x{%1}").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString ExportFile::join(const QString& folder, const QString& fileName)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + fileName : folder + QLatin1Char('/') + fileName;
}

QString ExportFile::newPrivateFolder(const QString& parent, const QString& prefix, QString* error)
{
    QTemporaryDir dir(join(parent, prefix + QStringLiteral("XXXXXX")));
    // Without this the destructor would delete the new folder as soon as this function returns.
    dir.setAutoRemove(false);
    if (!dir.isValid()) {
        if (error)
            *error = dir.errorString();
        return QString();
    }
    return dir.path();
}

QString ExportFile::numbered(const QString& stem, int attempt)
{
    return attempt <= 1 ? stem : stem + QStringLiteral(" (%1)").arg(attempt);
}

QString ExportFile::writeNew(const QString& folder, const QString& stem, const QString& extension,
                             const QByteArray& content)
{
    checkName(stem, extension);
    const QString fileName = stem + QLatin1Char('.') + extension;

    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        const QString path = join(folder, numbered(stem, attempt) + QLatin1Char('.') + extension);
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL makes the test for a taken name and the creation one step, so a file that another
        // process makes in between is not overwritten. The process's umask still narrows 0666.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw Error(QStringLiteral("Cannot create %1: %2").arg(path, errnoText(errno)));
        }
        int error = 0;
        const bool written = writeAll(fd, content, &error);
        // Closing can report a write error that came late. After a failed write its own errno is
        // kept, since that is the real cause.
        if (::close(fd) != 0 && written)
            error = errno;
        if (!written || error != 0) {
            ::unlink(native.constData());
            throw Error(QStringLiteral("Cannot write %1: %2").arg(path, errnoText(error)));
        }
        return path;
    }
    throw Error(QStringLiteral("No free file name for \"%1\" in %2").arg(describe(fileName), folder));
}

bool ExportFile::renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // These three codes are read as a missing flag, in the kernel or the file system, and lead on
    // to the hard link; anything else is a real failure.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throw Error(QStringLiteral("Cannot rename %1 to %2: %3").arg(from, to, errnoText(errno)));
    // A file system without the flag: a hard link fails just the same when
    // the name is taken.
    if (::link(source.constData(), target.constData()) != 0) {
        if (errno == EEXIST)
            return false;
        throw Error(QStringLiteral("Cannot rename %1 to %2: %3").arg(from, to, errnoText(errno)));
    }
    ::unlink(source.constData());
    return true;
}
