/*
 * Builds one examination result as GDT lines in memory and writes them only if no required value
 * was refused. The constructor sends each header and patient value through _add(), which appends
 * the formatted line, or records a refusal either as a user error or as a mere log warning, then
 * appends the result set's ready lines. writeResult() must come after that, because it decides by
 * the errors collected during construction. exportResult() chains both steps for one call.
 */
#include "backend/gdt/ExportGDT.h"

#include "helpers/Config.h"
#include "helpers/NoticeDialog.h"

ExportGDT::ExportGDT(const Config& config, const Patient& patient, const QString& deviceField,
                     const QString& timeText, const ResultSet& resultSet)
    : _folder(config.gdt_exportfolder), _fileName(config.gdt_exportfile)
{
    _log.info(QStringLiteral("Building GDT file for export.."));

    // The order of these calls is the order of lines in the file, and writeTo() refuses a file
    // whose second line is not 8100.
    _add(GDTCore::sentenceID, GDTSentenceType::testDataTransfer, true);
    // The final value replaces this one in place, so the line must already have its full width: 3
    // length digits, 4 id digits and 5 content digits make 12 characters.
    _add(GDTCore::sentenceLength, qint64(0), true); // placeholder, set when written
    _add(GDTCore::receiverGDTID, config.gdt_exportid, true);
    _add(GDTCore::senderGDTID, QStringLiteral("PELVANE3"), true);
    // A configured code that is not a number, or names no member, becomes US_ASCII here. The line
    // therefore holds a supported code, and writeTo() encodes by this line rather than by the
    // configuration.
    _add(GDTCore::charset, GDTCharset::fromCodeText(config.gdtCharsetCode), true);
    _add(GDTCore::gdtVersion, QStringLiteral("02.10"), true);
    _add(GDTCore::responsibleCompany, QStringLiteral("Ardeko GmbH"), true);
    _add(GDTCore::softwareName, QStringLiteral("Pelvane"), true);

    // A result for a cut or otherwise wrong patient number would land at
    // another patient: refused as a whole.
    _add(GDTCore::patientID, qint64(patient.id), true);
    _add(GDTCore::patientLastName, patient.lastname, false);
    _add(GDTCore::patientFirstName, patient.firstname, false);
    // Only the lengths of the three parts are checked, not that they are digits. "1980-03-07"
    // passes and becomes "07031980"; "1980-3-7" is left out with a warning, and the result is
    // still written.
    const QStringList birthday = patient.birthday.split(QLatin1Char('-'));
    if (birthday.size() == 3 && birthday.at(0).size() == 4 && birthday.at(1).size() == 2
        && birthday.at(2).size() == 2) {
        _add(GDTCore::patientBirthdate, birthday.at(2) + birthday.at(1) + birthday.at(0), false);
    } else {
        _log.warning(QStringLiteral("Birthday \"%1\" is not of the form YYYY-MM-DD - field 3103 left out")
                         .arg(patient.birthday));
    }

    _add(GDTCore::deviceAndMethodSpecificField, deviceField, false);

    // "07032024-101530" gives the day "07032024" and the time "101530". split() returns at least
    // one part even for an empty text, so at(0) exists, while at(1) needs the check below.
    const QStringList time = timeText.split(QLatin1Char('-'));
    _add(GDTCore::dayOfTreatment, time.at(0), false);
    if (time.size() > 1)
        _add(GDTCore::timeOfTreatment, time.at(1), false);
    else
        _log.warning(QStringLiteral("Time text \"%1\" holds no time - field 6201 left out").arg(timeText));

    // These lines are already formatted and bypass _add(); writeTo() still checks their length
    // digits and encoding like those of the others.
    lines.append(resultSet.lines);
    for (const QString& error : resultSet.errors)
        _log.warning(QStringLiteral("GDT result refused: ") + error);
    // Several refused values give the user one sentence; the log has the detail of each.
    if (!resultSet.errors.isEmpty())
        _errors.append(QStringLiteral("Ein Wert des Befunds passt nicht in sein GDT-Feld."));
    // Omitted attachments are not added to _errors, so they do not stop writeResult().
    _omittedAttachments = resultSet.omittedAttachments;
    for (const QString& path : std::as_const(_omittedAttachments))
        _log.warning(QStringLiteral("Path of %1 is longer than the %2 characters of field 6305 - attachment left "
                                    "out of the GDT result")
                         .arg(path)
                         .arg(GDTCore::filePath.lengthType.length));
}

void ExportGDT::_add(const GDTCore& field, const GDTValue& value, bool required)
{
    QString error;
    if (const std::optional<QString> line = field.validateAndFormat(value, &error)) {
        lines.append(*line);
    } else if (required) {
        _log.warning(QStringLiteral("GDT result refused, field %1: %2").arg(field.fieldId(), error));
        // An integer is refused for being negative or for having too many digits, so the sign
        // alone picks the message: -5 is reported as invalid, 12345678901 as longer than the 10
        // digits of field 3000. std::get needs the value to be a qint64, which the constructor
        // ensures with its cast.
        if (field == GDTCore::patientID) {
            const qint64 id = std::get<qint64>(value);
            _errors.append(id < 0 ? QStringLiteral("Die Patientennummer %1 ist ungültig.").arg(id)
                                  : QStringLiteral("Die Patientennummer %1 hat mehr als die %2 Stellen, die "
                                                   "das GDT-Feld %3 fasst.")
                                        .arg(id)
                                        .arg(field.lengthType.length)
                                        .arg(field.fieldId()));
        } else {
            _errors.append(QStringLiteral("Das GDT-Feld %1 nimmt seinen Wert nicht an.").arg(field.fieldId()));
        }
    } else {
        _log.warning(QStringLiteral("field %1 left out: %2").arg(field.fieldId(), error));
    }
}

bool ExportGDT::writeResult(QString* error)
{
    bool written = false;
    // One refused required value is enough to stop here, before the export folder is touched. The
    // collected sentences are joined into a single notice.
    if (!_errors.isEmpty()) {
        _log.shout(QStringLiteral("Could not write to GDT file"));
        if (error)
            *error = notWrittenText(_errors.join(QLatin1Char(' ')));
    } else {
        written = writeTo(_folder, _fileName, error);
    }
    _log.info(QStringLiteral("Finished GDT Process"));
    return written;
}

bool ExportGDT::exportResult(const Config& config, const Patient& patient, const QString& deviceField,
                             const QString& timeText, const ResultSet& resultSet, QString* error,
                             QStringList* omitted)
{
    ExportGDT result(config, patient, deviceField, timeText, resultSet);
    // Filled before writing, so the caller learns of omitted files even when the write fails.
    if (omitted)
        *omitted = result.omittedAttachments();
    return result.writeResult(error);
}

QString ExportGDT::omittedAttachmentsNotice(const QStringList& omitted)
{
    if (omitted.isEmpty())
        return QString();
    const QString head = omitted.size() == 1
        ? QStringLiteral("Diese Datei wurde nicht in das GDT-Ergebnis übernommen, weil ihr Pfad länger als "
                         "%1 Zeichen ist:")
        : QStringLiteral("Diese Dateien wurden nicht in das GDT-Ergebnis übernommen, weil ihr Pfad länger als "
                         "%1 Zeichen ist:");
    // The number is put in before the paths are appended, so a "%1" inside a file name stays as it
    // is.
    return head.arg(GDTCore::filePath.lengthType.length) + QLatin1Char('\n') + omitted.join(QLatin1Char('\n'));
}

QFuture<QVariant> ExportGDT::noImagesSelected(QWidget* context, const Config& config)
{
    Q_UNUSED(config)
    return NoticeDialog::show(context, QStringLiteral("Keine Dateien ausgewählt!"),
                              QStringLiteral("Wählen Sie eine oder mehrere Dateien aus, um zu exportieren"));
}
