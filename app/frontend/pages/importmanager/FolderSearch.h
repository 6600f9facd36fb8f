#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class Logger;

// The listing of the folder import: a folder's entries in the order the
// file system gives them, files first handed on as they come, and with
// "Vernetzte Suche" every sub-folder searched where it is listed (its
// entries before the next entry of its parent).
//
// A sub-folder is searched once, by its canonical path, so a link that
// leads back up ends; the search goes at most `maxDepth` folders down and
// takes at most `maxFiles` files, and says so. A sub-folder that cannot be
// listed is skipped; the rest goes on.
struct FolderSearchLimits {
    int maxDepth = 32;
    int maxFiles = 1000;
};

class FolderSearch {
public:
    using Limits = FolderSearchLimits;

    struct Result {
        QStringList files;        // absolute paths, in search order
        QStringList unlistable;   // folders that could not be listed
        bool rootListed = true;   // the picked folder itself could be listed
        bool depthLimited = false; // a folder deeper than maxDepth was left out
        bool fileLimited = false;  // the search stopped at maxFiles
        int loopsSkipped = 0;      // folders reached a second time
    };

    static Result search(const QString& root, bool nettedSearch, const Logger& log, Limits limits);
    static Result search(const QString& root, bool nettedSearch, const Logger& log)
    {
        return search(root, nettedSearch, log, Limits{});
    }

    // The German notice about the limits, empty when none was reached.
    static QString limitNotice(const Result& result, Limits limits = Limits{});

private:
    static void _searchFolder(const QString& dir, int depth, bool nettedSearch, const Logger& log,
                              const Limits& limits, QSet<QString>& seen, Result& result);
};
