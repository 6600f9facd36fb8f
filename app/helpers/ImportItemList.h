#pragma once

#include "backend/export/ImportItem.h"

#include <QList>

#include <memory>

// A pending record as the module pages share it: the page's item list, its
// selection, the preview grid and the upload flow all hold the very same
// object, so a selection, a new name or a removal made in one place is seen
// in all. Identity (the pointer) tells two records apart; the name is what
// the user sees and what the upload checks.
using ImportItemPtr = std::shared_ptr<ImportItem>;
using ImportItemList = QList<ImportItemPtr>;

// The records themselves, in list order (what UploadManager takes).
inline QList<ImportItem> importItemValues(const ImportItemList& list)
{
    QList<ImportItem> values;
    values.reserve(list.size());
    for (const ImportItemPtr& item : list)
        values.append(item ? *item : ImportItem());
    return values;
}

inline ImportItemPtr makeImportItem(QVariantMap values)
{
    return std::make_shared<ImportItem>(std::move(values));
}
