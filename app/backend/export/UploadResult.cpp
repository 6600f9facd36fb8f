/*
 * Splits the results of a run into the list positions of the uploaded records and a German text
 * about the others. Both methods ask uploaded(), so a result ends up in exactly one of the two,
 * and neither changes the list it is given.
 */
#include "backend/export/UploadResult.h"

#include <QMap>
#include <QStringList>

QList<int> UploadResult::uploadedIndexes(const QList<UploadResult>& results)
{
    // Takes each result's own index, not its place in this list, so a partial list works too.
    QList<int> out;
    for (const UploadResult& r : results)
        if (r.uploaded())
            out.append(r.index);
    return out;
}

QString UploadResult::failureReport(const QList<UploadResult>& results)
{
    int failed = 0;
    // Reasons in the order they first occur, each with the files it applies to.
    QStringList reasons;
    // The map sorts by reason, so the list above keeps the order: reasons B, A, B for files 1, 2,
    // 3 give "B: 1, 3", then "A: 2".
    QMap<QString, QStringList> files;
    QStringList unknown;
    for (const UploadResult& r : results) {
        if (r.uploaded())
            continue;
        ++failed;
        if (r.outcome == Outcome::Unknown) {
            unknown.append(r.fileName);
            continue;
        }
        // Must run before files[r.reason], which creates the key.
        if (!files.contains(r.reason))
            reasons.append(r.reason);
        files[r.reason].append(r.fileName);
    }
    if (failed == 0)
        return {};
    QStringList lines;
    lines.append(failed == 1 ? QStringLiteral("1 von %1 Dateien wurde nicht hochgeladen.").arg(results.size())
                             : QStringLiteral("%1 von %2 Dateien wurden nicht hochgeladen.")
                                   .arg(failed)
                                   .arg(results.size()));
    for (const QString& reason : reasons)
        lines.append(reason + QStringLiteral(": ") + files.value(reason).join(QStringLiteral(", ")));
    if (!unknown.isEmpty())
        lines.append(QStringLiteral("Der Server hat nicht rechtzeitig geantwortet, ob er diese Dateien übernommen hat; "
                                    "ihr Ausgang ist unbekannt und sie liegen noch im Ordner TRANSFER: ")
                     + unknown.join(QStringLiteral(", ")));
    lines.append(QStringLiteral("Die nicht hochgeladenen Dateien bleiben für einen neuen Versuch erhalten."));
    return lines.join(QLatin1Char('\n'));
}
