#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Writes export archives with libzip: every entry deflated, mode 0644, its
// name in UTF-8; with a password every entry is encrypted by WinZip AES-256
// with a random salt of its own. The archive is built in memory, written
// under a temporary name in the target folder and renamed once whole, never
// over a file already there.
class ZipArchiveWriter {
public:
    struct Entry {
        QString name;
        QByteArray content;
    };

    // Printable ASCII (U+0020 to U+007E) only: those characters are the same
    // bytes in every tool's key derivation.
    static bool isAcceptedPassword(const QString& password);

    // The archive's bytes. Throws ExportFile::Error (an unaccepted password,
    // an encoder failure).
    static QByteArray build(const QList<Entry>& entries, const std::optional<QString>& password);

    // Writes `archive` as folder/stem.zip, or stem (2).zip ... when that name
    // is taken; returns the path written. Throws ExportFile::Error.
    static QString writeNew(const QString& folder, const QString& stem, const QByteArray& archive);
};
