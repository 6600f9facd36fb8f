/*
 * Splits the maps of one upload into stored and failed ones by following each result's index back
 * to its map.
 */
#include "frontend/pages/UploadPageOutcome.h"

UploadPageOutcome UploadPageOutcome::from(const ImportItemList& data, const QList<UploadResult>& results,
                                          bool withSelection)
{
    UploadPageOutcome outcome;
    outcome.data = data;
    outcome.results = results;
    outcome.withSelection = withSelection;
    QList<bool> stored(data.size(), false);
    // Indexes outside `data` are ignored, and one successful result is enough to count a map as
    // stored.
    for (const UploadResult& r : results)
        if (r.uploaded() && r.index >= 0 && r.index < data.size())
            stored[r.index] = true;
    for (int i = 0; i < data.size(); ++i)
        (stored[i] ? outcome.uploaded : outcome.failed).append(data.at(i));
    return outcome;
}
