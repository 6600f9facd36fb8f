#pragma once

#include "backend/ExaminationFile.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ImageLoader;

// What one export writes: the files, the folder and the choices of the
// export dialog.
struct ExportRequest {
    QList<ExaminationFile> files;
    QString folder;
    QString format = QStringLiteral("ORIGINAL");
    bool zip = false;
    // The archive's password; none or empty: not encrypted.
    std::optional<QString> password;
};

// How a run ended.
struct ExportOutcome {
    // The files now in the folder from this run (the archive when zipped).
    QStringList written;
    // Files that could not be loaded, as "name.extension": left out.
    QStringList leftOut;
    // The merged multipage TIFF, when the merge succeeded.
    std::optional<QString> mergedFile;
    // The merge failed; its pages lie in the folder as single pictures.
    bool mergeFailed = false;
    // German text of the error that ended the run early, naming the file.
    std::optional<QString> error;

    bool complete() const { return !error && !mergeFailed && leftOut.isEmpty(); }
};

// Writes the files of an export one after another: each is loaded
// (ImageLoader), then written as stored or converted (ImageFormatter); a
// failed conversion is tried once more as stored under a generated name. Then
// the pages are merged by Pixoran, or the files are packed into one archive.
//
// Files that could not be loaded are left out (never their placeholder picture
// under their name). The pages of a multipage TIFF are written into a fresh
// hidden sub-folder of the export folder, so the merger takes in only this
// run's pictures, never the other pictures of the user's folder; the merged
// TIFF and the files that are no page then move into the export folder (never
// over a file), the pages are removed once merged, and the sub-folder goes.
// When the merge fails the pages move out as well.
//
// Runs on the UI thread; the future completes there and never carries an
// exception: errors end the run with ExportOutcome::error.
class ExportRun {
public:
    struct Options {
        // The process's loader when none is given.
        ImageLoader* loader = nullptr;
        // The wait before each file (keeps generated names apart).
        int beforeEachFileMs = 5;
    };

    static QFuture<ExportOutcome> start(const ExportRequest& request, Options options);
    static QFuture<ExportOutcome> start(const ExportRequest& request) { return start(request, Options()); }

    // The sub-folder of the pages: this prefix and six random characters.
    static QString pageFolderPrefix() { return QStringLiteral(".pelvane-export-"); }

private:
    struct Run;
};
