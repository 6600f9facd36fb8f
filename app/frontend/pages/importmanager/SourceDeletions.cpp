/*
 * Remembers which source file belongs to which import record and deletes the file once the record
 * is reported as stored. Marks hold their records weakly, so they never keep one alive; marks of
 * vanished records are pruned along the way and their files stay untouched.
 */
#include "frontend/pages/importmanager/SourceDeletions.h"

#include "backend/util/Logger.h"

#include <QFile>

// An empty remover is replaced here, so deleteStored can call it unchecked.
SourceDeletions::SourceDeletions(Remover remover) : _remover(std::move(remover))
{
    if (!_remover)
        _remover = [](const QString& path) { return QFile::remove(path); };
}

// One record may carry several marks; duplicates are not filtered.
void SourceDeletions::mark(const std::shared_ptr<ImportItem>& item, const QString& path, const QString& logLine)
{
    if (!item)
        return;
    _prune();
    _marks.append(Mark{item, path, logLine});
}

void SourceDeletions::_prune()
{
    _marks.removeIf([](const Mark& m) { return m.item.expired(); });
}

// The pointer is only compared, never dereferenced.
void SourceDeletions::forget(const ImportItem* item)
{
    _marks.removeIf([item](const Mark& m) {
        const std::shared_ptr<ImportItem> marked = m.item.lock();
        return !marked || marked.get() == item;
    });
}

int SourceDeletions::pending()
{
    _prune();
    return int(_marks.size());
}

bool SourceDeletions::isMarked(const ImportItem* item)
{
    // Pruned first, since an expired mark locks to null and would match a null item.
    _prune();
    for (const Mark& m : std::as_const(_marks)) {
        if (m.item.lock().get() == item)
            return true;
    }
    return false;
}

QStringList SourceDeletions::deleteStored(const QList<std::shared_ptr<ImportItem>>& stored, const Logger& log)
{
    QStringList failed;
    for (const std::shared_ptr<ImportItem>& item : stored) {
        // The index moves on only past a mark that stays, because takeAt shifts the next one into
        // place. With marks A, A, B and A stored, index 0 is taken twice, then B is skipped.
        for (qsizetype i = 0; i < _marks.size();) {
            const std::shared_ptr<ImportItem> marked = _marks.at(i).item.lock();
            if (!marked || marked != item) {
                ++i;
                continue;
            }
            // Taken out before the deletion is tried, so a failed one is reported once and not
            // repeated.
            const Mark m = _marks.takeAt(i);
            log.info(m.logLine);
            if (!_remover(m.path)) {
                log.warning(QStringLiteral("Could not delete source ") + m.path);
                failed << m.path;
            }
        }
    }
    _prune();
    return failed;
}

QString SourceDeletions::failureMessage(const QStringList& paths)
{
    if (paths.size() == 1)
        return QStringLiteral("Die Quelldatei ") + paths.first()
               + QStringLiteral(" wurde importiert, konnte aber nicht gelöscht werden.");
    return QStringLiteral("Die folgenden Quelldateien wurden importiert, konnten aber nicht gelöscht werden:\n")
           + paths.join(QLatin1Char('\n'));
}
