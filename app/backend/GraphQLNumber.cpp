/*
 * Reduces integers to one canonical decimal text, so that equal values compare and hash equal;
 * text that fails the check becomes empty and thus invalid.
 */
#include "GraphQLNumber.h"

GraphQLNumber::GraphQLNumber(qint64 value) : _text(QString::number(value)), _valid(true) {}

GraphQLNumber::GraphQLNumber(int value) : _text(QString::number(value)), _valid(true) {}

GraphQLNumber::GraphQLNumber(const QString& digits) : _text(normalise(digits)), _valid(!_text.isEmpty()) {}

bool GraphQLNumber::isIntegerText(const QString& text)
{
    qsizetype i = 0;
    if (text.startsWith(QLatin1Char('-')))
        i = 1;
    // Rejects an empty text and a lone "-".
    if (i >= text.size())
        return false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Only ASCII digits pass; QChar::isDigit() would also accept those of other scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString GraphQLNumber::normalise(const QString& text)
{
    if (!isIntegerText(text))
        return {};
    const bool negative = text.startsWith(QLatin1Char('-'));
    qsizetype i = negative ? 1 : 0;
    // Stops before the last digit: "-000" leaves "0", "-007" leaves "7".
    while (i < text.size() - 1 && text.at(i) == QLatin1Char('0'))
        ++i;
    QString digits = text.mid(i);
    if (digits == QLatin1String("0"))
        return digits;
    return negative ? QLatin1Char('-') + digits : digits;
}
