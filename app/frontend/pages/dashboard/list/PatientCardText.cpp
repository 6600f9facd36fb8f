/*
 * Turns a patient record into the texts and the mark of its card, without keeping any state. The
 * test for an anonymised patient comes first in the name, the birthday and the mark, so the three
 * agree. The mark then decides the rest: a letter, a tooltip or an icon name, each empty where it
 * does not apply.
 */
#include "frontend/pages/dashboard/list/PatientCardText.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

namespace {

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// A calendar date of the text: "YYYY-MM-DD", or the same followed by a time
// (then read in local time). A day that does not exist ("1980-02-30") gives
// no date, never a rolled-over one.
QDate readDate(const QString& text)
{
    static const QRegularExpression dateOnly(QStringLiteral("^(-?\\d{4,})-(\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch m = dateOnly.match(text);
    // A text of this form is settled here: if the day does not exist, the invalid QDate goes back
    // and no other format is tried.
    if (m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return {};
    // The day can shift: "1980-05-01T23:30:00Z" is 2 May where local time is two hours ahead of
    // UTC.
    return time.toLocalTime().date();
}

} // namespace

bool PatientCardText::isAnonymised(const Patient& patient)
{
    return patient.lastname == QStringLiteral("Anonym") && patient.firstname.isEmpty();
}

QString PatientCardText::name(const Patient& patient)
{
    if (isAnonymised(patient))
        return QStringLiteral("Anonym");
    return patient.lastname + QStringLiteral(", ") + patient.firstname;
}

QString PatientCardText::birthday(const Patient& patient)
{
    if (isAnonymised(patient))
        return {};
    const QDate date = readDate(patient.birthday);
    if (!date.isValid())
        return {};
    // "1980-05-07" becomes "07.05.1980".
    return twoDigits(date.day()) + QLatin1Char('.') + twoDigits(date.month()) + QLatin1Char('.')
        + QString::number(date.year());
}

QString PatientCardText::idText(const Patient& patient)
{
    return QStringLiteral("#") + QString::number(patient.id);
}

PatientCardText::Mark PatientCardText::mark(const Patient& patient)
{
    // Comes before the gender, so an anonymised patient with gender "MALE" still gets the
    // anonymised mark.
    if (isAnonymised(patient))
        return Mark::Anonymised;
    const QString gender = patient.gender.toUpper();
    if (gender == QStringLiteral("MALE"))
        return Mark::Male;
    if (gender == QStringLiteral("FEMALE"))
        return Mark::Female;
    if (gender == QStringLiteral("OTHER"))
        return Mark::Other;
    if (patient.gender.isEmpty())
        return Mark::None;
    return Mark::Letter;
}

QString PatientCardText::markLetter(const Patient& patient)
{
    // Mark::Letter implies a gender text that is not empty, so at(0) below is valid. The text
    // keeps its case: "divers" gives "d", with "divers" as the tooltip.
    if (mark(patient) != Mark::Letter)
        return {};
    // One character as the user sees it, a surrogate pair kept whole.
    const qsizetype n = patient.gender.at(0).isHighSurrogate() && patient.gender.size() > 1 ? 2 : 1;
    return patient.gender.left(n);
}

QString PatientCardText::markToolTip(const Patient& patient)
{
    switch (mark(patient)) {
    case Mark::Anonymised:
        return QStringLiteral("Dieser Patient wurde anonymisiert importiert");
    case Mark::Letter:
        return patient.gender;
    default:
        return {};
    }
}

QString PatientCardText::markIcon(Mark mark)
{
    switch (mark) {
    case Mark::Anonymised:
        return QStringLiteral("visibility_off");
    case Mark::Male:
        return QStringLiteral("male");
    case Mark::Female:
        return QStringLiteral("female");
    case Mark::Other:
        return QStringLiteral("transgender");
    default:
        return {};
    }
}

int PatientCardText::markIconSize(Mark mark)
{
    // Applies to icon marks only; the card draws a letter in its own text font.
    return mark == Mark::Anonymised ? 25 : 27;
}
