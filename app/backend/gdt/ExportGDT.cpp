#include "backend/gdt/ExportGDT.h"

#include "helpers/Config.h"
#include "helpers/NoticeDialog.h"

ExportGDT::ExportGDT(const Config& config, const Patient& patient, const QString& deviceField,
                     const QString& timeText, const ResultSet& resultSet)
    : _folder(config.gdt_exportfolder), _fileName(config.gdt_exportfile)
{
    _log.info(QStringLiteral("Building GDT file for export.."));

    _add(GDTCore::sentenceID, GDTSentenceType::testDataTransfer, true);
    _add(GDTCore::sentenceLength, qint64(0), true); // placeholder, set when written
    _add(GDTCore::receiverGDTID, config.gdt_exportid, true);
    _add(GDTCore::senderGDTID, QStringLiteral("PELVANE3"), true);
    _add(GDTCore::charset, GDTCharset::fromCodeText(config.gdtCharsetCode), true);
    _add(GDTCore::gdtVersion, QStringLiteral("02.10"), true);
    _add(GDTCore::responsibleCompany, QStringLiteral("Ardeko GmbH"), true);
    _add(GDTCore::softwareName, QStringLiteral("Pelvane"), true);

    // A result for a cut or otherwise wrong patient number would land at
    // another patient: refused as a whole.
    _add(GDTCore::patientID, qint64(patient.id), true);
    _add(GDTCore::patientLastName, patient.lastname, false);
    _add(GDTCore::patientFirstName, patient.firstname, false);
    const QStringList birthday = patient.birthday.split(QLatin1Char('-'));
    if (birthday.size() == 3 && birthday.at(0).size() == 4 && birthday.at(1).size() == 2
        && birthday.at(2).size() == 2) {
        _add(GDTCore::patientBirthdate, birthday.at(2) + birthday.at(1) + birthday.at(0), false);
    } else {
        _log.warning(QStringLiteral("Birthday \"%1\" is not of the form YYYY-MM-DD - field 3103 left out")
                         .arg(patient.birthday));
    }

    _add(GDTCore::deviceAndMethodSpecificField, deviceField, false);

    const QStringList time = timeText.split(QLatin1Char('-'));
    _add(GDTCore::dayOfTreatment, time.at(0), false);
    if (time.size() > 1)
        _add(GDTCore::timeOfTreatment, time.at(1), false);
    else
        _log.warning(QStringLiteral("Time text \"%1\" holds no time - field 6201 left out").arg(timeText));

    lines.append(resultSet.lines);
    _errors.append(resultSet.errors);
}

void ExportGDT::_add(const GDTCore& field, const GDTValue& value, bool required)
{
    QString error;
    if (const std::optional<QString> line = field.validateAndFormat(value, &error)) {
        lines.append(*line);
    } else if (required) {
        _errors.append(QStringLiteral("field %1: %2").arg(field.fieldId(), error));
    } else {
        _log.warning(QStringLiteral("field %1 left out: %2").arg(field.fieldId(), error));
    }
}

bool ExportGDT::writeResult(QString* error)
{
    bool written = false;
    if (!_errors.isEmpty()) {
        const QString reason = _errors.join(QStringLiteral("; "));
        _log.warning(QStringLiteral("GDT result refused: ") + reason);
        _log.shout(QStringLiteral("Could not write to GDT file"));
        if (error)
            *error = reason;
    } else {
        written = writeTo(_folder, _fileName, error);
    }
    _log.info(QStringLiteral("Finished GDT Process"));
    return written;
}

bool ExportGDT::exportResult(const Config& config, const Patient& patient, const QString& deviceField,
                             const QString& timeText, const ResultSet& resultSet, QString* error)
{
    ExportGDT result(config, patient, deviceField, timeText, resultSet);
    return result.writeResult(error);
}

QFuture<QVariant> ExportGDT::noImagesSelected(QWidget* context, const Config& config)
{
    Q_UNUSED(config)
    return NoticeDialog::show(context, QStringLiteral("Keine Dateien ausgewählt!"),
                              QStringLiteral("Wählen Sie eine oder mehrere Dateien aus, um zu exportieren"));
}
