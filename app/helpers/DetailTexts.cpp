/*
 * Shortens file names and formats times for display.
 */
#include "helpers/DetailTexts.h"

QString DetailTexts::nameWithoutSuffix(const QString& name)
{
    // Only the last dot counts: "a.tar.gz" gives "a.tar", ".png" an empty text.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString DetailTexts::shownTimeStamp(const QDateTime& time)
{
    QString text = time.toString(QStringLiteral("dd.MM.yyyy_HH-mm"));
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text.replace(QLatin1Char('-'), QLatin1Char(':'));
    return text;
}
