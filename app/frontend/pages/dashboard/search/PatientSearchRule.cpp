/*
 * Decides whether a typed text is worth a search and applies a text to one entry of the server's
 * list. searches is the gate for what the user types; keeps is the filter itself and does not ask
 * searches first, so it judges whatever text it is given. Both branch on the same two criterion
 * names, and neither holds state.
 */
#include "frontend/pages/dashboard/search/PatientSearchRule.h"

#include <QJsonValue>

namespace {

bool allOf(const QString& text, qsizetype from, bool (*digit)(QChar))
{
    // A prefix with nothing after it is no number: "0x" (from 2, size 2) and "-" (from 1, size 1)
    // end here, as does "".
    if (from >= text.size())
        return false;
    for (qsizetype i = from; i < text.size(); ++i) {
        if (!digit(text.at(i)))
            return false;
    }
    return true;
}

bool decimal(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool hex(QChar c)
{
    return decimal(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The value of a text field as the filter sees it: anything but a text is "".
QString field(const QJsonObject& entry, const QString& name)
{
    const QJsonValue v = entry.value(name);
    // An id sent as the JSON number 17 reads as "" and so does not match the text "17".
    return v.isString() ? v.toString() : QString();
}

} // namespace

bool PatientSearchRule::isIntegerText(const QString& text)
{
    if (text.startsWith(QLatin1String("0x")))
        return allOf(text, 2, hex);
    const qsizetype from = (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) ? 1 : 0;
    return allOf(text, from, decimal);
}

bool PatientSearchRule::searches(const QString& criterion, const QString& text)
{
    if (criterion == idCriterion())
        return isIntegerText(text);
    if (criterion == nameCriterion())
        return text.size() > 2;
    return false;
}

bool PatientSearchRule::keeps(const QJsonObject& entry, const QString& criterion, const QString& searchText)
{
    if (searchText.isEmpty())
        return true;
    if (criterion == idCriterion())
        return field(entry, QStringLiteral("id")).toLower() == searchText;
    if (criterion == nameCriterion()) {
        const QString wanted = searchText.toLower();
        return field(entry, QStringLiteral("firstname")).toLower().contains(wanted)
            || field(entry, QStringLiteral("lastname")).toLower().contains(wanted);
    }
    return true;
}
