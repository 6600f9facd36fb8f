/*
 * Turns a GDT request, taken from a file or from bytes, into a Patient. Both ways of construction
 * fill the inherited lines and set _loaded. getPatient() then works on the lines alone through
 * value() and does not look at _loaded, so a request without lines reports its required fields as
 * missing.
 */
#include "backend/gdt/ImportGDT.h"

ImportGDT::ImportGDT(const QString& path)
{
    _loaded = load(path);
    if (!_loaded)
        _log.shout(QStringLiteral("Cannot load gdt!"));
}

ImportGDT ImportGDT::fromBytes(const QByteArray& bytes)
{
    ImportGDT request;
    request._loaded = request.readGDTBytes(bytes);
    // Decoding alone is not enough: a request with no lines, or only empty ones, counts as not
    // loaded.
    bool hasLine = false;
    for (const QString& line : std::as_const(request.lines))
        hasLine = hasLine || !line.isEmpty();
    request._loaded = request._loaded && hasLine;
    // Without this, value() and getPatient() could still answer from the lines of a failed
    // request.
    if (!request._loaded)
        request.lines.clear();
    return request;
}

std::optional<Patient> ImportGDT::getPatient() const
{
    const std::optional<QString> idText = value(GDTCore::patientID);
    const std::optional<QString> lastName = value(GDTCore::patientLastName);
    const std::optional<QString> firstName = value(GDTCore::patientFirstName);
    const std::optional<QString> birthdate = value(GDTCore::patientBirthdate);

    // Collected first, so that one warning names all the missing fields together.
    QStringList missing;
    if (!idText)
        missing << GDTCore::patientID.fieldId();
    if (!lastName)
        missing << GDTCore::patientLastName.fieldId();
    if (!firstName)
        missing << GDTCore::patientFirstName.fieldId();
    if (!birthdate)
        missing << GDTCore::patientBirthdate.fieldId();
    if (!missing.isEmpty()) {
        _log.warning(QStringLiteral("GDT request lacks the field(s) %1 - no patient").arg(missing.join(QStringLiteral(", "))));
        return std::nullopt;
    }

    bool ok = false;
    // The whole trimmed text must be a decimal number that fits 64 bits: " 42 " gives 42, "42a"
    // gives no patient.
    const qint64 id = idText->trimmed().toLongLong(&ok, 10);
    if (!ok) {
        _log.warning(QStringLiteral("GDT request holds no valid patient number: \"%1\" - no patient").arg(*idText));
        return std::nullopt;
    }
    // The slicing below takes characters 4-7, 2-3 and 0-1, so "24121980" becomes "1980-12-24".
    if (birthdate->size() < 8) {
        _log.warning(QStringLiteral("GDT request holds no valid birthday: \"%1\" - no patient").arg(*birthdate));
        return std::nullopt;
    }

    Patient patient;
    patient.id = id;
    patient.firstname = *firstName;
    patient.lastname = *lastName;
    // DDMMYYYY -> YYYY-MM-DD
    patient.birthday = birthdate->mid(4, 4) + QLatin1Char('-') + birthdate->mid(2, 2) + QLatin1Char('-')
                       + birthdate->mid(0, 2);
    // This field is optional: when missing it becomes an empty text and ends as OTHER.
    const QString sex = value(GDTCore::patientSex).value_or(QString()).trimmed();
    patient.gender = sex == QLatin1String("1")   ? QStringLiteral("MALE")
                     : sex == QLatin1String("2") ? QStringLiteral("FEMALE")
                                                 : QStringLiteral("OTHER");
    return patient;
}
