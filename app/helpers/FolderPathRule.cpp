/*
 * Checks the path exactly as chosen first and rewrites its backslashes only when that check fails.
 */
#include "helpers/FolderPathRule.h"

#include <QFileInfo>

QString FolderPathRule::reportedPath(const QString& chosen, const Exists& exists)
{
    const bool there = exists ? exists(chosen) : QFileInfo::exists(chosen);
    if (there)
        return chosen;
    QString path = chosen;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}
