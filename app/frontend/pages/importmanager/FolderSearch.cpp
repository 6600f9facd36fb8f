/*
 * Collects the files below a root folder, going into subfolders only in a netted search. One
 * result object and one set of visited folders are handed down the recursion, so the limits and
 * the loop check hold for the whole tree. Folders that cannot be listed are recorded and logged.
 * limitNotice turns the limit flags into text for the user.
 */
#include "frontend/pages/importmanager/FolderSearch.h"

#include "backend/util/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

FolderSearch::Result FolderSearch::search(const QString& root, bool nettedSearch, const Logger& log, Limits limits)
{
    Result result;
    QSet<QString> seen;
    const QFileInfo info(root);
    if (!info.isDir() || !info.isReadable()) {
        result.rootListed = false;
        result.unlistable << root;
        log.warning(QStringLiteral("Cannot list ") + root);
        return result;
    }
    // The root counts as visited too, so a link back to it is recognised.
    seen.insert(info.canonicalFilePath());
    _searchFolder(info.absoluteFilePath(), 0, nettedSearch, log, limits, seen, result);
    return result;
}

void FolderSearch::_searchFolder(const QString& dir, int depth, bool nettedSearch, const Logger& log,
                                 const Limits& limits, QSet<QString>& seen, Result& result)
{
    QDir directory(dir);
    if (!directory.isReadable()) {
        result.unlistable << dir;
        log.warning(QStringLiteral("Cannot list ") + dir + QStringLiteral(", skipped"));
        return;
    }
    // Hidden and system entries too: a dangling link is a file that cannot be read.
    const QFileInfoList entries = directory.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // Once the file limit is hit in a subfolder, this ends the loop at each level above as
        // well.
        if (result.fileLimited)
            return;
        const QString path = entry.absoluteFilePath();
        if (!entry.isDir()) {
            // The check comes before adding, so with a limit of 3 exactly three files leave the
            // flag unset and a fourth sets it. A plain search has no file limit.
            if (nettedSearch && result.files.size() >= limits.maxFiles) {
                result.fileLimited = true;
                log.warning(QStringLiteral("netted search stopped after ") + QString::number(limits.maxFiles)
                            + QStringLiteral(" files"));
                return;
            }
            log.info(QStringLiteral("found file ") + path);
            result.files << path;
            continue;
        }
        if (!nettedSearch)
            continue;
        // The root has depth 0. With maxDepth 2, files in a/b are still found while a/b/c is
        // skipped; the rest of the folder goes on being searched.
        if (depth + 1 > limits.maxDepth) {
            result.depthLimited = true;
            log.warning(QStringLiteral("netted search does not go deeper than ") + QString::number(limits.maxDepth)
                        + QStringLiteral(" levels: ") + path + QStringLiteral(" skipped"));
            continue;
        }
        // The canonical path resolves links, so one folder reached by two routes is searched once.
        // An empty one means it could not be resolved and is counted as a loop too.
        const QString canonical = entry.canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical)) {
            ++result.loopsSkipped;
            log.warning(QStringLiteral("netted search reached ") + path + QStringLiteral(" a second time, skipped"));
            continue;
        }
        seen.insert(canonical);
        log.info(QStringLiteral("netted search activated - looking into subfolder ") + path + QStringLiteral("!"));
        _searchFolder(path, depth + 1, nettedSearch, log, limits, seen, result);
    }
}

QString FolderSearch::limitNotice(const Result& result, Limits limits)
{
    // The numbers come from limits, so it must be the one given to search. German grouping writes
    // 10000 as "10.000". With neither flag set the text is empty.
    QStringList lines;
    if (result.fileLimited)
        lines << QStringLiteral("Die Vernetzte Suche wurde nach %1 Dateien beendet; weitere Dateien wurden nicht "
                                "übernommen.")
                     .arg(QLocale(QLocale::German).toString(limits.maxFiles));
    if (result.depthLimited)
        lines << QStringLiteral("Ordner tiefer als %1 Ebenen wurden nicht durchsucht.").arg(limits.maxDepth);
    return lines.join(QLatin1Char('\n'));
}
