/*
 * Reads a GDT file into `lines` and writes `lines` back as one. Reading goes from load() through
 * readGDT() to readGDTBytes(), which finds the declared character set in the raw bytes before
 * decoding them. Writing goes through writeTo(), which encodes and checks every line before any
 * output, fills in the total length and passes the finished bytes to AtomicFile. Both directions
 * share the character set code in the global configuration: a read stores it, and a write falls
 * back on it when the lines declare none.
 */
#include "backend/gdt/GDTFile.h"

#include "helpers/AtomicFile.h"
#include "helpers/Config.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

GDTFile::GDTFile() : _log(QStringLiteral("GDT File")) {}

std::optional<QChar> GDTFile::findCharsetCode(const QByteArray& bytes)
{
    // Latin-1 gives every byte a character and cannot fail, and digits are the same in all
    // supported sets, so field 9206 can be found before the character set is known.
    const QStringList latin1Lines = QString::fromLatin1(bytes).split(QLatin1Char('\n'));
    for (QString line : latin1Lines) {
        // The CR of a CR LF line end is not content.
        line.remove(QLatin1Char('\r'));
        // Three length digits, four id digits and at least one character of content make 8. In
        // "01092063" the code is the "3" at index 7.
        if (line.size() >= 8 && QStringView(line).mid(3, 4) == QLatin1String("9206"))
            return line.at(7);
    }
    return std::nullopt;
}

bool GDTFile::readGDTBytes(const QByteArray& bytes)
{
    lines.clear();
    const std::optional<QChar> code = findCharsetCode(bytes);
    // Stored even when the code is unsupported or decoding fails later; a file without field 9206
    // leaves the earlier code in place.
    if (code)
        Config::instance().gdtCharsetCode = QString(*code);

    std::optional<QString> text;
    // find() is used because fromCodeText() would turn an unknown code into ASCII, and the UTF-8
    // attempt below would never be made.
    const std::optional<GDTCharset> charset = code ? GDTCharset::find(QString(*code)) : std::nullopt;
    if (charset) {
        text = charset->decode(bytes);
    } else {
        _log.warning(QStringLiteral("charsetCode is not supported"));
        text = GDTCharset::decodeUtf8(bytes);
    }
    if (!text) {
        _log.warning(QStringLiteral("GDT file holds bytes that are not valid in its character set"));
        return false;
    }
    lines = text->split(QLatin1Char('\n'));
    for (QString& line : lines)
        line.remove(QLatin1Char('\r'));
    return true;
}

bool GDTFile::readGDT(const QString& path)
{
    // Cleared here too, because the returns below never reach readGDTBytes() and would leave the
    // lines of an earlier file.
    lines.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        _log.warning(QStringLiteral("Cannot read GDT file %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got before an error, so only error() tells a partial file from a
    // complete one.
    if (file.error() != QFileDevice::NoError) {
        _log.warning(QStringLiteral("Cannot read GDT file %1: %2").arg(path, file.errorString()));
        return false;
    }
    return readGDTBytes(bytes);
}

bool GDTFile::load(const QString& path)
{
    const bool read = readGDT(path);
    // Splitting an empty text still gives one empty line, so `lines` not being empty does not
    // prove that there is content.
    bool hasLine = false;
    for (const QString& line : std::as_const(lines))
        hasLine = hasLine || !line.isEmpty();

    if (read && hasLine) {
        QFile file(path);
        // Removed only once the lines are in memory. A failed removal is logged but does not turn
        // the successful read into a failure.
        if (!file.remove()) {
            _log.warning(file.errorString());
            _log.shout(QStringLiteral("Cannot delete GDT file!"));
        }
        return true;
    }

    _log.warning(QStringLiteral("GDT file could not be parsed!"));
    // A file of blank lines was read successfully and has left entries here; after false the
    // caller finds none.
    lines.clear();
    if (QFileInfo::exists(path)) {
        // Keep the file for inspection under a name of its own; a second bad
        // file within the same millisecond gets a counter.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const QString base = QDir::current().filePath(QStringLiteral("INVALIDGDT-") + stamp);
        QString target = base + QStringLiteral(".gdt");
        // The first free name wins: the plain stamp, then the stamp with "-1", "-2" and so on.
        // QFile::rename() does not replace an existing file.
        for (int n = 1; QFileInfo::exists(target); ++n)
            target = base + QStringLiteral("-%1.gdt").arg(n);
        QFile file(path);
        if (!file.rename(target))
            _log.warning(QStringLiteral("Cannot move invalid GDT file %1 aside: %2").arg(path, file.errorString()));
    }
    return false;
}

std::optional<QString> GDTFile::value(const GDTCore& member) const
{
    const QString id = member.fieldId();
    for (const QString& line : lines) {
        // The first line with the id wins when a field is repeated. "0153101Muster" yields
        // "Muster"; a line that ends after its id, such as "0093101", is passed over as if the
        // field were absent.
        if (line.size() >= 8 && QStringView(line).mid(3, 4) == id)
            return line.mid(7);
    }
    return std::nullopt;
}

bool GDTFile::write(QString* error)
{
    // Folder and file name are read at the time of this call, unlike in ExportGDT, which keeps
    // those from its construction.
    const Config& config = Config::instance();
    return writeTo(config.gdt_exportfolder, config.gdt_exportfile, error);
}

QString GDTFile::notWrittenText(const QString& reason)
{
    return QStringLiteral("Das GDT-Ergebnis wurde nicht geschrieben. ") + reason;
}

bool GDTFile::writeTo(const QString& folder, const QString& fileName, QString* error)
{
    // `detail` goes to the log, `reason` to the user.
    const auto fail = [&](const QString& detail, const QString& reason) {
        _log.warning(detail);
        _log.shout(QStringLiteral("Could not write to GDT file"));
        if (error)
            *error = notWrittenText(reason);
        return false;
    };
    const QString malformed = QStringLiteral("Es ist fehlerhaft aufgebaut.");

    // The character set that the file declares is the one it is written in.
    GDTCharset charset = GDTCharset::fromCodeText(Config::instance().gdtCharsetCode);
    if (const std::optional<QString> declared = value(GDTCore::charset)) {
        const std::optional<GDTCharset> found = GDTCharset::find(*declared);
        // An unsupported declared code ends the write instead of falling back on the
        // configuration, since the bytes would then not match what the file says of itself.
        if (!found)
            return fail(QStringLiteral("field 9206 holds the unsupported code \"%1\"").arg(*declared),
                        QStringLiteral("Der Zeichensatz „%1“ wird nicht unterstützt.").arg(*declared));
        charset = *found;
    }

    // Index 1 is overwritten with the total further down, so it must be the 8100 line and not some
    // other field.
    if (lines.size() < 2 || QStringView(lines.at(1)).mid(3, 4) != QLatin1String("8100"))
        return fail(QStringLiteral("the second line of a GDT file must be its 8100 line"), malformed);

    // Encode every line and check that its length digits tell its size.
    QList<QByteArray> encoded;
    qint64 total = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        QString detail;
        std::optional<QByteArray> bytes = charset.encode(line, &detail);
        if (!bytes) {
            // encode() gives only an English detail, so the character is looked up again for the
            // user's sentence. mid(7) shows the user the content without length digits and id.
            const QString bad = charset.firstUnencodable(line);
            const QString charsetName = QString::fromLatin1(charset.name);
            return fail(QStringLiteral("line %1 (%2): %3").arg(i + 1).arg(line, detail),
                        bad.isEmpty() ? QStringLiteral("Der Text „%1“ kann im Zeichensatz %2 der GDT-Schnittstelle "
                                                       "nicht geschrieben werden.")
                                            .arg(line.mid(7), charsetName)
                                      : QStringLiteral("Das Zeichen „%1“ in „%2“ kann im Zeichensatz %3 der "
                                                       "GDT-Schnittstelle nicht geschrieben werden.")
                                            .arg(bad, line.mid(7), charsetName));
        }
        // The first 7 characters must be length and id digits. The size test comes first and keeps
        // at(k) within the line.
        bool digits = line.size() >= 7;
        for (qsizetype k = 0; digits && k < 7; ++k)
            digits = line.at(k) >= QLatin1Char('0') && line.at(k) <= QLatin1Char('9');
        // The encoded size plus 2 for CR LF must equal the length digits: "014921802.10" has 12
        // bytes, and 12 + 2 = 14. A CR or LF inside a line would split it in two for the reader.
        if (!digits || line.left(3).toInt() != bytes->size() + 2 || bytes->contains('\r') || bytes->contains('\n'))
            return fail(QStringLiteral("line %1 is not a well-formed GDT line: %2").arg(i + 1).arg(line), malformed);
        total += bytes->size() + 2;
        encoded.append(*bytes);
    }

    // The 8100 line has the same length as its placeholder, so total is final.
    QString lengthError;
    // The total is an integer field, so a size of six digits, such as 100000, is refused rather
    // than cut to a wrong length.
    const std::optional<QString> lengthLine = GDTCore::sentenceLength.validateAndFormat(total, &lengthError);
    if (!lengthLine)
        return fail(QStringLiteral("the file of %1 bytes is too long for field 8100").arg(total),
                    QStringLiteral("Es wäre mit %1 Zeichen länger, als eine GDT-Datei sein darf.").arg(total));
    // `total` was summed with the old line in it and stays true only if the new one is equally
    // long.
    if (lengthLine->size() != lines.at(1).size())
        return fail(QStringLiteral("the 8100 line is not a placeholder of five digits"), malformed);
    // Both lists change together: `lines` feeds the log and `encoded` the file. The line holds
    // digits only, so Latin-1 gives the same bytes as each supported set.
    lines[1] = *lengthLine;
    encoded[1] = lengthLine->toLatin1();

    QByteArray content;
    // `total` already counts every CR LF, so it is the exact size of the content.
    content.reserve(total);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        _log.fine(QStringLiteral("Appending to GDT: ") + lines.at(i));
        content.append(encoded.at(i));
        content.append("\r\n");
    }

    // A folder given with or without its final slash leads to the same target.
    const QString dir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QString target = dir + fileName;
    // A temporary file of its own for every write, so two writes at once
    // never mix their lines; readable by the practice system like any file
    // the user writes.
    QString problem;
    // Reached only with the complete content in memory, so a refused line never gets this far. If
    // the write fails, the folder is looked up just to choose between the two messages for the
    // user; the log gets the actual problem.
    if (!AtomicFile::write(target, content,
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                               | QFileDevice::ReadOther,
                           &problem))
        return fail(problem, QFileInfo(dir).isDir()
                                 ? QStringLiteral("Die Datei „%1“ konnte nicht geschrieben werden.").arg(target)
                                 : QStringLiteral("Der GDT-Exportordner „%1“ existiert nicht.").arg(folder));
    return true;
}
