#include "frontend/pages/examination/PatientNameRule.h"

#include <QRegularExpression>

#include <algorithm>

int PatientNameRule::countDifferences(const QString& oldText, const QString& newText)
{
    const qsizetype shorter = std::min(oldText.size(), newText.size());
    int count = static_cast<int>(std::abs(oldText.size() - newText.size()));
    for (qsizetype i = 0; i < shorter; ++i) {
        if (oldText.at(i) != newText.at(i))
            ++count;
    }
    return count;
}

bool PatientNameRule::isUsableGdtName(const QString& gdtName)
{
    return !gdtName.contains(QLatin1Char('?')) && !gdtName.contains(QChar(0x0084));
}

PatientNameRule::Names PatientNameRule::namesFromGdtName(const QString& gdtName)
{
    const QStringList pieces = gdtName.split(QStringLiteral("---"));
    return {pieces.first(), pieces.last()};
}

QString PatientNameRule::fieldTextFromGdtName(const QString& gdtName)
{
    QString text = gdtName;
    return text.replace(QStringLiteral("---"), QStringLiteral(" "));
}

std::optional<PatientNameRule::Names> PatientNameRule::namesFromField(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = text.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    if (words.size() <= 2)
        return Names{words.first(), words.last()};
    return Names{words.mid(0, words.size() - 1).join(QLatin1Char(' ')), words.last()};
}

bool PatientNameRule::isAnonymous(const QString& firstname, const QString& lastname)
{
    return lastname == QStringLiteral("Anonym") && firstname.isEmpty();
}

QString PatientNameRule::anonymizedStars()
{
    return QString(10, QChar(0x2737));
}

QString PatientNameRule::displayName(const QString& firstname, const QString& lastname, bool anonymized)
{
    if (anonymized)
        return anonymizedStars();
    return lastname + QStringLiteral(", ") + firstname;
}
