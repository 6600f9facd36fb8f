#pragma once

#include "backend/Category.h"
#include "helpers/TextController.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ImportImagePreview;
class NFFilesStorageModel;
class NetworkFolderPreviewPanel;
class QProgressBar;

// The grid area of the network-folder page: the detail panel and a divider
// while details are shown, then the preview grid of the current list (the
// folder's records, or the open sub-folder's) with a progress bar under it
// while a listing runs. Folder tiles open a sub-folder; the grid's path
// header goes back up.
class NetworkFolderPreview : public QWidget {
    Q_OBJECT
public:
    struct State {
        bool showDetails = true;
        int currentItemIndex = -1;
        QList<Category> categories;
        std::optional<Category> selectedCategory;
        QString examinationTimeStamp;
        bool isLoading = false;
        bool subfolderOpen = false;
    };
    struct Callbacks {
        std::function<void(int)> onSelectIndex;
        std::function<void(const QString&)> onTimestampChanged;
        std::function<void(const Category&)> onCategoryChanged;
        std::function<void()> onImport;
        std::function<void(bool)> onSubfolderChanged;
        std::function<void(const QString&)> onOpenSubfolder;
    };

    NetworkFolderPreview(NFFilesStorageModel* model, TextController* titleController, TextController* commentController,
                         Callbacks callbacks, QWidget* parent = nullptr);

    // Shows the state and the model's lists anew; the grid adds only the
    // tiles of new records.
    void setState(const State& state);

    ImportImagePreview* grid() const { return _grid; }
    NetworkFolderPreviewPanel* detailPanel() const { return _panel; }
    QProgressBar* progressBar() const { return _progress; }
    QWidget* divider() const { return _divider; }
    const std::optional<QString>& openedFolder() const { return _openedFolder; }
    TextController* itemNameController() { return &_itemNameController; }

    // The grid's folder tile and path header.
    void openFolder(const QString& path);
    void goUp();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _layout();

    NFFilesStorageModel* _model;
    TextController* _titleController;
    TextController* _commentController;
    Callbacks _callbacks;
    State _state;
    TextController _itemNameController;
    std::optional<QString> _openedFolder;

    NetworkFolderPreviewPanel* _panel = nullptr;
    QWidget* _divider = nullptr;
    ImportImagePreview* _grid = nullptr;
    QProgressBar* _progress = nullptr;
};
