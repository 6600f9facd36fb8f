/*
 * Builds a zip archive in memory with libzip, encrypted with AES-256 when a password is given, and
 * stores finished archive bytes in a folder under a free name. build returns the complete bytes
 * and writeNew takes them, so a failed build leaves nothing on disk. When a libzip call fails, its
 * handles are released and an ExportFile::Error carries libzip's text.
 */
#include "backend/export/ZipArchiveWriter.h"

#include "backend/export/ExportFile.h"

#include <QFile>

#include <zip.h>

#include <ctime>
#include <sys/stat.h>

namespace {

QString zipErrorText(zip_t* archive)
{
    // The text belongs to the archive handle, so it is copied here and must be fetched before the
    // handle is discarded.
    return QString::fromLocal8Bit(zip_strerror(archive));
}

QString zipErrorText(zip_error_t* error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

// The whole content of a libzip source that the archive was written into.
QByteArray readSource(zip_source_t* source)
{
    // Each successful open needs its close, also on a read error. A read gives at most 65536 bytes
    // and 0 at the end, so 150000 bytes take at least three reads and a last empty one.
    if (zip_source_open(source) < 0)
        throw ExportFile::Error(QStringLiteral("Cannot read the archive: ") + zipErrorText(zip_source_error(source)));
    QByteArray out;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_source_read(source, buffer, sizeof buffer);
        if (n < 0) {
            zip_source_close(source);
            throw ExportFile::Error(QStringLiteral("Cannot read the archive: ")
                                    + zipErrorText(zip_source_error(source)));
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<qsizetype>(n));
    }
    zip_source_close(source);
    return out;
}

} // namespace

bool ZipArchiveWriter::isAcceptedPassword(const QString& password)
{
    // An empty password passes; an umlaut fails, and so does an emoji, whose surrogates lie above
    // 0x7E.
    for (const QChar c : password) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

QByteArray ZipArchiveWriter::build(const QList<Entry>& entries, const std::optional<QString>& password)
{
    // An empty password counts as none and gives a plain archive.
    const bool encrypt = password.has_value() && !password->isEmpty();
    if (encrypt && !isAcceptedPassword(*password)) {
        throw ExportFile::Error(
            QStringLiteral("The archive password may hold printable ASCII characters only (U+0020 to U+007E)"));
    }
    // Asked before anything is allocated, so this throw has nothing to release.
    if (encrypt && !zip_encryption_method_supported(ZIP_EM_AES_256, 1))
        throw ExportFile::Error(QStringLiteral("This libzip cannot encrypt with AES-256"));

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw ExportFile::Error(QStringLiteral("Cannot start the archive: ") + text);
    }
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        // A failed open does not take over the source, so it is freed here.
        zip_source_free(target);
        throw ExportFile::Error(QStringLiteral("Cannot start the archive: ") + text);
    }
    zip_error_fini(&error);
    // The target outlives the archive handle: its bytes are read after closing.
    zip_source_keep(target);

    // Never returns, so callers need no return after it. The text is built first because
    // zip_discard destroys the error it comes from; zip_source_free then drops the reference kept
    // above.
    auto abandon = [&](const QString& message) {
        const QString text = message + QStringLiteral(": ") + zipErrorText(archive);
        zip_discard(archive);
        zip_source_free(target);
        throw ExportFile::Error(text);
    };

    // The contents stay alive until the archive is closed: libzip reads them then.
    const QList<Entry> kept = entries;
    // One byte per character without loss, because the check above let only ASCII through.
    const QByteArray secret = encrypt ? password->toLatin1() : QByteArray();
    const time_t now = std::time(nullptr);
    for (const Entry& entry : kept) {
        // The final 0 leaves ownership of the bytes with kept; libzip will not free them.
        zip_source_t* source = zip_source_buffer(archive, entry.content.constData(),
                                                 static_cast<zip_uint64_t>(entry.content.size()), 0);
        if (!source)
            abandon(QStringLiteral("Cannot add ") + entry.name);
        const QByteArray name = entry.name.toUtf8();
        // Success hands the source to the archive, failure leaves it here to be freed. Without an
        // overwrite flag, a second entry of the same name fails and ends the build.
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            abandon(QStringLiteral("Cannot add ") + entry.name);
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // The Unix mode sits in the upper 16 bits of the attributes: a regular file with 0644 is
        // 0x81A4, shifted to 0x81A40000.
        if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) < 0
            || zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                                static_cast<zip_uint32_t>(S_IFREG | 0644) << 16)
                   < 0
            || zip_file_set_mtime(archive, at, now, 0) < 0) {
            abandon(QStringLiteral("Cannot set up ") + entry.name);
        }
        if (encrypt && zip_file_set_encryption(archive, at, ZIP_EM_AES_256, secret.constData()) < 0)
            abandon(QStringLiteral("Cannot encrypt ") + entry.name);
    }
    // Compression and encryption happen in this call. If it fails the archive stays open, so
    // abandon can still read its error and discard it.
    if (zip_close(archive) < 0)
        abandon(QStringLiteral("Cannot finish the archive"));

    try {
        const QByteArray bytes = readSource(target);
        zip_source_free(target);
        return bytes;
    } catch (...) {
        zip_source_free(target);
        throw;
    }
}

QString ZipArchiveWriter::writeNew(const QString& folder, const QString& stem, const QByteArray& archive)
{
    // The bytes go under a dotted .part name first, so the .zip name never shows a half-written
    // archive.
    const QString temporary = ExportFile::writeNew(folder, QLatin1Char('.') + stem, QStringLiteral("zip.part"), archive);
    try {
        for (int attempt = 1; attempt <= ExportFile::maxAttempts; ++attempt) {
            const QString path = ExportFile::join(folder, ExportFile::numbered(stem, attempt) + QStringLiteral(".zip"));
            // False moves on to the next numbered name; an existing archive is not replaced.
            if (ExportFile::renameNoReplace(temporary, path))
                return path;
        }
        throw ExportFile::Error(QStringLiteral("No free archive name for ") + stem + QStringLiteral(" in ") + folder);
    } catch (...) {
        // Reached when the names run out as well as when a rename throws, so the temporary does
        // not stay behind.
        QFile::remove(temporary);
        throw;
    }
}
