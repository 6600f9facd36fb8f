#include "helpers/ImportImagePreview.h"

#include "helpers/BoxWrites.h"
#include "helpers/ImportPreviewRules.h"
#include "platform/boxes/BoxStore.h"

#include <QEvent>

ImportImagePreview::ImportImagePreview(ImportImagePreviewOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options))
{
    _crossAxisCount = ImportPreviewRules::readCrossAxisCount(BoxStore::application());
    _fullViewMode = ImportPreviewRules::readFullViewMode(BoxStore::application());
    sync();
}

ImportImagePreview::~ImportImagePreview() = default;

void ImportImagePreview::setOptions(ImportImagePreviewOptions options)
{
    _options = std::move(options);
    sync();
}

void ImportImagePreview::setCurrentItemIndex(int index)
{
    _options.currentItemIndex = index;
    sync();
}

void ImportImagePreview::setDetailMode(bool detailMode)
{
    _options.detailMode = detailMode;
    sync();
}

void ImportImagePreview::setEmptyImage(const QString& assetPath)
{
    _options.emptyImage = assetPath;
    sync();
}

void ImportImagePreview::setPathHeader(bool show, const QString& currentFolder, bool canGoUp)
{
    _options.showPathHeader = show;
    _options.currentFolder = currentFolder;
    _options.canGoUp = canGoUp;
    sync();
}

void ImportImagePreview::sync() {}

void ImportImagePreview::toggleSelectionState(int index)
{
    if (!_options.items || !_options.selectedItems)
        return;
    ImportPreviewRules::toggleSelectionState(*_options.items, *_options.selectedItems, index);
    sync();
}

void ImportImagePreview::removeItem(int index)
{
    if (!_options.items || !_options.selectedItems)
        return;
    ImportPreviewRules::removeItem(*_options.items, *_options.selectedItems, index, _options.currentItemIndex,
                                   {.onRemoveItem = _options.onRemoveItem,
                                    .onSelectIndex = _options.onSelectIndex,
                                    .onEmptied = {}});
    sync();
    if (_options.onEmptied && _options.items->isEmpty())
        _options.onEmptied();
}

void ImportImagePreview::resizeSmaller()
{
    if (const auto next = ImportPreviewRules::smaller(_crossAxisCount))
        _storeCrossAxisCount(*next);
}

void ImportImagePreview::resizeBigger()
{
    if (const auto next = ImportPreviewRules::bigger(_crossAxisCount))
        _storeCrossAxisCount(*next);
}

void ImportImagePreview::_storeCrossAxisCount(int count)
{
    _crossAxisCount = count;
    if (Box* box = BoxStore::application())
        BoxWrites::put(box, QStringLiteral("preview_crossAxisCount"), count);
    sync();
}

void ImportImagePreview::toggleFullViewMode()
{
    _fullViewMode = !_fullViewMode;
    if (Box* box = BoxStore::application())
        BoxWrites::put(box, QStringLiteral("change_viewmode"), _fullViewMode);
    sync();
}

void ImportImagePreview::showFullSizedImage(const QByteArray&) {}
void ImportImagePreview::openTileMenu(int, const QPoint&) {}
void ImportImagePreview::openInfoPopup(int, const QPoint&) {}

void ImportImagePreview::importSelection()
{
    if (_options.onImport)
        _options.onImport();
}

void ImportImagePreview::setHoveredIndex(int index)
{
    _hoveredIndex = index;
}

int ImportImagePreview::tileCount() const { return int(_tiles.size()); }
ImportPreviewTile* ImportImagePreview::tile(int) const { return nullptr; }
ImportPreviewFolderTile* ImportImagePreview::folderTile(int) const { return nullptr; }
QWidget* ImportImagePreview::tileWidget(int index) const
{
    return index >= 0 && index < _tiles.size() ? _tiles.at(index) : nullptr;
}
int ImportImagePreview::pendingPictures() const { return 0; }
bool ImportImagePreview::showsEmptyImage() const { return !_options.items || _options.items->isEmpty(); }

void ImportImagePreview::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
bool ImportImagePreview::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }
void ImportImagePreview::_build() {}
void ImportImagePreview::_layoutTiles() {}
void ImportImagePreview::_layoutOverlays() {}
void ImportImagePreview::_updateOverlays() {}
void ImportImagePreview::_updateTileStates() {}
void ImportImagePreview::_setZoomBarShown(bool shown) { _zoomBarShown = shown; }
void ImportImagePreview::_tilePictureReady() {}
int ImportImagePreview::_indexOf(const QWidget* tile) const { return int(_tiles.indexOf(const_cast<QWidget*>(tile))); }
