#pragma once

#include "backend/Category.h"
#include "backend/util/Logger.h"
#include "helpers/ImportItemList.h"

#include <optional>

class QWidget;
class UploadPageFlow;
struct UploadPageOutcome;

// What a module page adds to the shared upload flow: where its items live,
// which of them go up and are checked, the category and closing rules, and
// its own steps after an upload. The defaults are those of the import page
// and the video grabber page; other pages override what differs.
class UploadPagePolicy {
public:
    virtual ~UploadPagePolicy() = default;

    // The page: dialogs open over it, and the upload's end acts on the page
    // only while it exists.
    virtual QWidget* uploadContext() = 0;
    // The page's item list and selection (the page's own, or its model's).
    virtual ImportItemList& itemList() = 0;
    virtual ImportItemList& selectionList() = 0;

    // The maps uploaded when nothing is selected: all items.
    virtual ImportItemList dataWithoutSelection() { return itemList(); }
    // The maps whose names are checked, given the data to upload: all items,
    // selected or not.
    virtual ImportItemList checkedItems(const ImportItemList& data)
    {
        (void)data;
        return itemList();
    }
    // The level of the two name findings in the log.
    virtual LogLevel findingsLevel() const { return LogLevel::Warning; }
    // "Kategorie übergreifend" (import page), else always true.
    virtual bool sameCategory() const { return true; }
    // The category handed to the upload, given the page's selectedCategory.
    virtual std::optional<Category> uploadCategory(const std::optional<Category>& selected) const
    {
        return selected;
    }
    // Whether the upload returns to the patient screen (when all was stored).
    virtual bool closeWhenDone(bool withSelection) const { return !withSelection; }
    // The category preset at the start and after a part upload.
    virtual std::optional<Category> presetCategory() const = 0;

    // After the upload (whenDone), only while the page exists. The default
    // runs the flow's loadNewPartExamination.
    virtual void uploadFinished(UploadPageFlow& flow, const UploadPageOutcome& outcome);
    // The page shows the flow's state anew, with no current item.
    virtual void rebuildAfterPartUpload() = 0;
};
