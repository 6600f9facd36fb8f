/*
 * Keeps the grid area in step with the page's state. Control enters through setState, which stores
 * the state, picks the model list to show, creates or drops the detail panel, feeds panel and
 * grid, and ends in _layout. Grid clicks come back through the constructor's lambdas; openFolder
 * and goUp report them through the callbacks and redraw from the stored state. The model's lists
 * are shared by address, so the model has to outlive their use here.
 */
#include "frontend/pages/network/NetworkFolderPreview.h"

#include "frontend/pages/network/NFFilesStorageModel.h"
#include "frontend/pages/network/NetworkFolderPreviewPanel.h"
#include "helpers/Config.h"
#include "helpers/ImportImagePreview.h"

#include <QProgressBar>

NetworkFolderPreview::NetworkFolderPreview(NFFilesStorageModel* model, TextController* titleController,
                                           TextController* commentController, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), _model(model), _titleController(titleController), _commentController(commentController),
      _callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("networkFolderPreview"));
    _divider = new QWidget(this);
    _divider->setObjectName(QStringLiteral("divider"));
    // A plain child widget paints no background by itself; without this the palette colour would
    // not show.
    _divider->setAutoFillBackground(true);
    QPalette pal = _divider->palette();
    pal.setColor(QPalette::Window, Config::secondaryColor());
    _divider->setPalette(pal);

    ImportImagePreviewOptions options;
    // Addresses, not copies: setState compares this pointer to tell whether the grid has to switch
    // lists.
    options.items = &_model->folderItems;
    options.selectedItems = &_model->selectedItems;
    // A click on the current tile clears the selection: with index 4 current, clicking 4 reports
    // -1, clicking 2 reports 2.
    options.onSelectIndex = [this](int index) {
        if (_callbacks.onSelectIndex)
            _callbacks.onSelectIndex(index == _state.currentItemIndex ? -1 : index);
    };
    options.onImport = [this] {
        if (_callbacks.onImport)
            _callbacks.onImport();
    };
    options.onGoUp = [this] { goUp(); };
    options.onOpenFolder = [this](const QString& path) { openFolder(path); };
    _grid = new ImportImagePreview(options, this);
    _grid->setObjectName(QStringLiteral("grid"));

    _progress = new QProgressBar(this);
    _progress->setObjectName(QStringLiteral("progress"));
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(10);
    _progress->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: #E0E0E0; }"
                                            "QProgressBar::chunk { background: %1; }")
                                 .arg(Config::primaryColor().name()));
    _progress->hide();
}

// The selection is cleared first because its index counts in the list being left. The path must be
// stored before setState, which passes it to the grid's header.
void NetworkFolderPreview::openFolder(const QString& path)
{
    if (_callbacks.onSelectIndex)
        _callbacks.onSelectIndex(-1);
    if (_callbacks.onSubfolderChanged)
        _callbacks.onSubfolderChanged(true);
    _openedFolder = path;
    setState(_state);
    if (_callbacks.onOpenSubfolder)
        _callbacks.onOpenSubfolder(path);
}

// Ignored while a listing runs, matching canGoUp in setState. The selection is dropped before the
// sub-folder's list is cleared, so no index is left pointing into it.
void NetworkFolderPreview::goUp()
{
    if (_state.isLoading)
        return;
    if (_callbacks.onSelectIndex)
        _callbacks.onSelectIndex(-1);
    _model->clearSubfolder();
    if (_callbacks.onSubfolderChanged)
        _callbacks.onSubfolderChanged(false);
    _openedFolder.reset();
    setState(_state);
}

void NetworkFolderPreview::setState(const State& state)
{
    _state = state;
    ImportItemList* current = state.subfolderOpen ? &_model->subfolderItems : &_model->folderItems;
    // The panel exists just while details are shown. Title and comment survive its deletion
    // because the controllers hold them.
    if (state.showDetails && !_panel) {
        _panel = new NetworkFolderPreviewPanel(
            _titleController, _commentController, &_itemNameController,
            {.onTimestampChanged = _callbacks.onTimestampChanged,
             .onCategoryChanged = _callbacks.onCategoryChanged,
             .onImport = _callbacks.onImport},
            this);
        // A child created after its parent became visible stays hidden until shown.
        _panel->show();
    } else if (!state.showDetails && _panel) {
        delete _panel;
        _panel = nullptr;
    }
    _divider->setVisible(state.showDetails);
    if (_panel) {
        _panel->setState({.isLoading = state.isLoading,
                          .subfolderOpen = state.subfolderOpen,
                          .currentItemIndex = state.currentItemIndex,
                          .currentList = current,
                          .categories = state.categories,
                          .examinationTimeStamp = state.examinationTimeStamp,
                          .selectedCategory = state.selectedCategory});
    }

    ImportImagePreviewOptions options = _grid->options();
    // A different list needs the full setOptions; with the same list the single setters and sync
    // are enough to pick up new records.
    const bool listChanged = options.items != current;
    options.items = current;
    options.currentItemIndex = state.currentItemIndex;
    options.detailMode = state.showDetails;
    options.emptyImage = state.isLoading ? QStringLiteral("assets/images/no_elements_yet.png")
                                         : QStringLiteral("assets/images/no_elements.png");
    options.showPathHeader = state.subfolderOpen;
    options.currentFolder = _openedFolder.value_or(QString());
    options.canGoUp = !state.isLoading;
    if (listChanged) {
        _grid->setOptions(options);
    } else {
        _grid->setCurrentItemIndex(options.currentItemIndex);
        _grid->setDetailMode(options.detailMode);
        _grid->setEmptyImage(options.emptyImage);
        _grid->setPathHeader(options.showPathHeader, options.currentFolder, options.canGoUp);
        _grid->sync();
    }
    // Must precede _layout, which reserves the bar's height by its visibility.
    _progress->setVisible(state.isLoading);
    _layout();
}

void NetworkFolderPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _layout();
}

// The panel takes 30 % of the window's width, not of this widget's. In a window 1000 wide the
// panel gets 300, the divider 300 to 304, and the grid starts at 305. The std::max calls keep
// sizes from going negative when the widget is narrower than that.
void NetworkFolderPreview::_layout()
{
    int x = 0;
    if (_panel) {
        QWidget* window = this->window();
        const int panelWidth = int((window ? window->width() : width()) * 0.3);
        _panel->setGeometry(0, 0, panelWidth, height());
        _divider->setGeometry(panelWidth, 0, 5, height());
        x = panelWidth + 5;
    }
    const int progress = _progress->isVisible() ? 10 : 0;
    _grid->setGeometry(x, 0, std::max(0, width() - x), std::max(0, height() - progress));
    _progress->setGeometry(x, height() - progress, std::max(0, width() - x), progress);
}
