#pragma once

#include "backend/export/UploadResult.h"
#include "helpers/ImportItemList.h"

#include <QList>

// What became of one upload of a module page: the maps handed to the upload
// (the selection, or all), split into those the server stored and the rest.
// Only `uploaded` may leave the page or have sources and server files deleted.
struct UploadPageOutcome {
    ImportItemList data;     // what was handed in, in order
    ImportItemList uploaded; // stored by the server (addFile succeeded)
    ImportItemList failed;   // everything else; named in UploadManager's error dialog
    QList<UploadResult> results;
    bool withSelection = false; // the data was the selection

    bool allUploaded() const { return failed.isEmpty() && !data.isEmpty(); }

    // Splits `data` by the results (by their index; a record without a
    // result counts as failed).
    static UploadPageOutcome from(const ImportItemList& data, const QList<UploadResult>& results, bool withSelection);
};
