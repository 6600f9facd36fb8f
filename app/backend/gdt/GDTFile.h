#pragma once

#include "backend/gdt/GDTCore.h"
#include "backend/util/Logger.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A GDT file in memory: its lines without line ends, in file order.
// ImportGDT reads a request into it, ExportGDT builds a result in it.
class GDTFile {
public:
    GDTFile();
    virtual ~GDTFile() = default;

    QStringList lines;

    // Reads the file, then deletes it. A file that cannot be read or decoded,
    // or that holds no line, is renamed to "INVALIDGDT-<date time>.gdt" in the
    // working directory instead. True when lines were read.
    bool load(const QString& path);
    // Reads and decodes the file into `lines`; a 9206 line sets the
    // configuration's gdtCharsetCode. False when the file cannot be read or
    // its bytes are not valid in its character set.
    bool readGDT(const QString& path);
    // The same for bytes already read.
    bool readGDTBytes(const QByteArray& bytes);

    // The content of the first line of that field, or none. A line without
    // content never matches.
    std::optional<QString> value(const GDTCore& member) const;

    // Writes `lines` as the export file gdt_exportfile in gdt_exportfolder
    // of the configuration; see writeTo().
    bool write(QString* error = nullptr);
    // Writes `lines` with CR LF into a temporary file of its own in `folder`
    // and renames it to `fileName`, replacing an older file. The second line
    // must be the 8100 line: it gets the byte size of the written file. The
    // character set is the one the 9206 line names (the configuration's
    // gdtCharsetCode when there is none), so 8100 and 9206 always describe
    // the bytes on disk. On failure nothing is made or replaced, the error is
    // logged and `error` receives it as a German text ready for a notice.
    bool writeTo(const QString& folder, const QString& fileName, QString* error = nullptr);

    // The charset code of the bytes, as found in their first 9206 line.
    static std::optional<QChar> findCharsetCode(const QByteArray& bytes);

protected:
    // The German notice of a result that was not written, with its reason.
    static QString notWrittenText(const QString& reason);

    Logger _log;
};
