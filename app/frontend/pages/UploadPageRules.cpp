/*
 * Decides whether an upload may start and prepares the values it starts with, in static functions
 * that keep no state. The checks answer with a German message for the user, an empty string
 * meaning no objection, and log each bad name they meet. The preset functions turn a moment in
 * time into a title and a time text.
 */
#include "frontend/pages/UploadPageRules.h"

#include <QSet>

QString UploadPageRules::canUpload(const QString& title, const ImportItemList& checked, const Logger& log,
                                   LogLevel findingsLevel)
{
    // The title comes first: when it is empty, the names are neither walked nor logged.
    if (title.isEmpty())
        return emptyTitleMessage();
    return iterateImagesForBadState(checked, log, findingsLevel);
}

QString UploadPageRules::iterateImagesForBadState(const ImportItemList& checked, const Logger& log,
                                                  LogLevel findingsLevel)
{
    // Each finding is logged, but a later one overwrites the message: for "a", "b c", "a" the
    // result names the second "a". Two maps named "b c" are both reported for the blank, since
    // that name never enters `seen`.
    QSet<QString> seen;
    QString result;
    for (const ImportItemPtr& item : checked) {
        if (!item)
            continue;
        const QString name = item->name();
        if (seen.contains(name)) {
            log.log(findingsLevel, QStringLiteral("found duplicate name value"));
            result = duplicateMessage(name);
        } else if (name.contains(QLatin1Char(' '))) {
            log.log(findingsLevel, QStringLiteral("found space in name value"));
            result = blankMessage(name);
        } else {
            seen.insert(name);
        }
    }
    return result;
}

ImportItemList UploadPageRules::resolveData(const ImportItemList& selected, const ImportItemList& all)
{
    return selected.isEmpty() ? all : selected;
}

QString UploadPageRules::duplicateMessage(const QString& name)
{
    return QStringLiteral("Die Bezeichnung \"") + name + QStringLiteral("\" wurde mehrfach vergeben.\n")
        + QStringLiteral("Jedes Element benötigt einen einzigartigen Namen.");
}

QString UploadPageRules::blankMessage(const QString& name)
{
    return QStringLiteral("Die Bezeichnung \"") + name + QStringLiteral("\" beinhaltet ein \n")
        + QStringLiteral("Leerzeichen. Bitte verwenden Sie lediglich ein Wort als Bezeichnung.");
}

QString UploadPageRules::presetTitle(const QDateTime& now)
{
    return QStringLiteral("u_") + QString::number(now.toMSecsSinceEpoch());
}

QString UploadPageRules::timeStampString(const QDateTime& now)
{
    // The conversion can change the date too: 23:30 UTC on 4 March is 00:30 on 5 March at UTC+1.
    const QDateTime local = now.toLocalTime();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // Built as day.month.year_hours-minutes, then "_" becomes a blank and "-" a colon.
    QString text = two(local.date().day()) + QLatin1Char('.') + two(local.date().month()) + QLatin1Char('.')
        + QString::number(local.date().year()) + QLatin1Char('_') + two(local.time().hour()) + QLatin1Char('-')
        + two(local.time().minute());
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text.replace(QLatin1Char('-'), QLatin1Char(':'));
    return text;
}

void UploadPageRules::removeAll(ImportItemList& list, const ImportItemList& remove)
{
    if (remove.isEmpty())
        return;
    // contains() scans `remove` for each item, so the cost grows with the product of both lengths.
    list.removeIf([&remove](const ImportItemPtr& item) { return remove.contains(item); });
}
