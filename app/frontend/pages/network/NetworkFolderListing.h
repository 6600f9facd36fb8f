#pragma once

#include "backend/util/Logger.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>

class NFFilesStorageModel;

// Lists a network folder, or one of its sub-folders, into the page's model,
// one entry after the other (each record is in its list before the next
// entry is read), in the order the file system gives them.
class NetworkFolderListing {
public:
    enum class Problem {
        None,
        Unmapped,    // the link names no mounted share (or is refused)
        Unreachable, // the folder is missing, or went away while it was listed
    };

    struct Result {
        Problem problem = Problem::None;
        QString mappedFolder; // the local folder that was listed
    };

    // Resets the model, maps the link to its mount and lists the folder:
    // folders become entries, files records; entries ending in ".db" are
    // skipped with an INFO line.
    static QFuture<Result> fetchFolder(NFFilesStorageModel* model, const QString& link, const Logger& log);

    // Empties the model's sub-folder list and lists the files of `subfolder`
    // (no folders, no ".db" entries). `mappedFolder` is the listed folder:
    // the sub-folder must lie directly in it.
    static QFuture<Result> loadSubfolder(NFFilesStorageModel* model, const QString& subfolder,
                                         const QString& mappedFolder);

private:
    static QFuture<Result> _list(NFFilesStorageModel* model, const QString& folder, bool topLevel,
                                 const Logger& log);
};
