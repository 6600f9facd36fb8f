#pragma once

#include "backend/export/ImportItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Logger;

// "Quell- Datei löschen": the source files marked while the switch was on,
// each with the record taken from it. A source is deleted only once its
// record was stored by the server (after the upload, for the records it
// stored): never while the record is pending, after a failed transfer,
// after "Entfernen" (the record is gone, so is its mark) or when the page
// closes (the marks go with the page).
class SourceDeletions {
public:
    using Remover = std::function<bool(const QString& path)>;

    // `remover` deletes one file (tests put a failing one in); QFile::remove by default.
    explicit SourceDeletions(Remover remover = {});

    // `logLine` is the line logged when the file is deleted.
    void mark(const std::shared_ptr<ImportItem>& item, const QString& path, const QString& logLine);

    // Deletes the sources of the stored records and forgets their marks.
    // Gives the paths that could not be deleted (their marks are dropped).
    QStringList deleteStored(const QList<std::shared_ptr<ImportItem>>& stored, const Logger& log);

    // "Entfernen": the record leaves the page, its source stays.
    void forget(const ImportItem* item);

    // Marks of records that still exist.
    int pending();
    bool isMarked(const ImportItem* item);

    // "Die Quelldatei ... konnte nicht gelöscht werden." for the failures.
    static QString failureMessage(const QStringList& paths);

private:
    struct Mark {
        std::weak_ptr<ImportItem> item;
        QString path;
        QString logLine;
    };
    void _prune();

    Remover _remover;
    QList<Mark> _marks;
};
