/*
 * Shows the owner's list of import items as a grid of tiles with buttons, path header and
 * selection card above it. The options point to the owner's lists, so the grid has to be told of a
 * change: sync() matches the tiles to the items, then _layoutTiles() places them,
 * _updateTileStates() gives each its look and _updateOverlays() refreshes the rest. Pictures are
 * requested in two steps: at once near the view, later by timer for the others. Clicks either
 * change the selection here or go out through the callbacks in the options.
 */
#include "helpers/ImportImagePreview.h"

#include "frontend/pages/settings/SmoothScrollArea.h"
#include "helpers/AnimatedButton.h"
#include "helpers/Assets.h"
#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/HexColor.h"
#include "helpers/ImportPreviewFolderTile.h"
#include "helpers/ImportPreviewFullView.h"
#include "helpers/ImportPreviewInfoPopup.h"
#include "helpers/ImportPreviewPathHeader.h"
#include "helpers/ImportPreviewPopupLayer.h"
#include "helpers/ImportPreviewRules.h"
#include "helpers/ImportPreviewTile.h"
#include "helpers/ImportPreviewTileMenu.h"
#include "platform/boxes/BoxStore.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// The keys under which the column count and the view mode are written to the application's box
// when the user changes them.
const QString kCrossAxisKey = QStringLiteral("preview_crossAxisCount");
const QString kViewModeKey = QStringLiteral("change_viewmode");
constexpr int kOverlayMargin = 10;

// Marks a zoom button that has reached its limit; see _updateOverlays().
QColor paleIconColor() { return HexColor(QStringLiteral("#ACBBE5")); }

// The white rounded card at the bottom right: the count of selected maps,
// "Für Import ausgewählt" and the pulsing "Importieren".
class SelectionCard : public QWidget {
public:
    explicit SelectionCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 0, 30), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
    }
};

// Comes without a picture: _updateOverlays() sets the icon, since its colour depends on the column
// count.
QToolButton* zoomButton(const QString& icon, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIconSize(QSize(28, 28));
    b->setFixedSize(40, 40);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("materialIcon", icon);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return b;
}

} // namespace

ImportImagePreview::ImportImagePreview(ImportImagePreviewOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options))
{
    // Read before sync(), because the first layout already divides by the column count.
    _crossAxisCount = ImportPreviewRules::readCrossAxisCount(BoxStore::application());
    _fullViewMode = ImportPreviewRules::readFullViewMode(BoxStore::application());
    _build();
    sync();
}

// The child widgets are destroyed only by the QWidget base, after this class's members are gone. A
// signal that still arrived then would run a slot on members such as _tiles that no longer exist.
ImportImagePreview::~ImportImagePreview()
{
    // Tiles and the scroll bar must not call back into a grid that is going away.
    for (QWidget* tile : std::as_const(_tiles))
        tile->disconnect(this);
    if (_scroll)
        _scroll->verticalScrollBar()->disconnect(this);
}

// Runs once, from the constructor. Sizes, texts and visibility that depend on the options are left
// to sync(), which has to follow.
void ImportImagePreview::_build()
{
    auto* scroll = new SmoothScrollArea(this);
    scroll->setAnimated(Config::instance().animations_activated);
    scroll->setFrameShape(QFrame::NoFrame);
    // _layoutTiles() sets the canvas size itself; a resizable widget would be stretched to the
    // viewport instead.
    scroll->setWidgetResizable(false);
    // No style sheet here: one on the scroll area would make every tile go
    // through the style-sheet style when it is shown. The area paints no
    // background of its own (no frame, the viewport does not fill).
    scroll->viewport()->setAutoFillBackground(false);
    // The tiles depend on the viewport's width, which also changes when the scroll bar comes or
    // goes and the grid itself keeps its size.
    scroll->viewport()->installEventFilter(this);
    _scroll = scroll;
    // Scrolling brings rows into reach whose pictures the timer may not have asked for yet.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _requestPicturesNearView(); });
    _laterPicturesTimer.setSingleShot(true);
    connect(&_laterPicturesTimer, &QTimer::timeout, this, [this] { _requestLaterPictures(); });
    _canvas = new QWidget;
    _canvas->setAutoFillBackground(false);
    // Growing as tiles come, the canvas repaints only what it adds.
    _canvas->setAttribute(Qt::WA_StaticContents);
    _scroll->setWidget(_canvas);
    // The grid lies on the page's own background.
    _canvas->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);

    _emptyLabel = new QLabel(this);
    _emptyLabel->setAlignment(Qt::AlignCenter);
    // The label covers the whole grid, so the mouse has to pass through it.
    _emptyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    _pathHeader = new ImportPreviewPathHeader(
        [this] {
            if (_options.onGoUp)
                _options.onGoUp();
        },
        this);

    _modeButton = new QToolButton(this);
    _modeButton->setText(modeButtonText());
    _modeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _modeButton->setIconSize(QSize(24, 24));
    _modeButton->setCursor(Qt::PointingHandCursor);
    _modeButton->setFont(Config::p(Fonts::openSansFamily(), Qt::white, QFont::Bold).font);
    _modeButton->setStyleSheet(QStringLiteral("QToolButton { color: white; background: %1; border: none;"
                                              " border-radius: 10px; padding: 6px 12px; }")
                                   .arg(Config::primaryColor().name()));
    connect(_modeButton, &QToolButton::clicked, this, [this] { toggleFullViewMode(); });

    _zoomBar = new QWidget(this);
    // Fits the two buttons exactly: 5 + 40 + 10 + 40 + 5 = 100 wide and 5 + 40 + 5 = 50 high.
    // Being fixed, the bar does not shrink when the buttons are hidden.
    _zoomBar->setFixedSize(100, 50);
    _zoomBar->installEventFilter(this);
    auto* zoomLayout = new QHBoxLayout(_zoomBar);
    zoomLayout->setContentsMargins(5, 5, 5, 5);
    zoomLayout->setSpacing(10);
    _zoomOut = zoomButton(QStringLiteral("zoom_out"), _zoomBar);
    _zoomIn = zoomButton(QStringLiteral("zoom_in"), _zoomBar);
    zoomLayout->addWidget(_zoomOut);
    zoomLayout->addWidget(_zoomIn);
    // Zooming out means more columns and therefore smaller tiles, so "bigger" and "smaller" in
    // these names speak of the column count, not of the tile.
    connect(_zoomOut, &QToolButton::clicked, this, [this] { resizeBigger(); });
    connect(_zoomIn, &QToolButton::clicked, this, [this] { resizeSmaller(); });
    _setZoomBarShown(false);

    _selectionCard = new SelectionCard(this);
    auto* cardLayout = new QHBoxLayout(_selectionCard);
    cardLayout->setContentsMargins(20, 0, 4, 0);
    cardLayout->setSpacing(15);
    _selectionCount = new QLabel(_selectionCard);
    _selectionCount->setTextFormat(Qt::PlainText);
    _selectionCount->setAlignment(Qt::AlignCenter);
    _selectionCount->setFixedSize(36, 36);
    _selectionCount->setFont(Config::p(Fonts::openSansFamily(), Qt::white, QFont::Bold).font);
    // A radius of 18 on a square of 36 makes the label a circle.
    _selectionCount->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 18px;")
                                       .arg(Config::primaryColor().name()));
    auto* text = new QLabel(selectionText(), _selectionCard);
    text->setTextFormat(Qt::PlainText);
    text->setFont(Config::h5(Fonts::openSansFamily(), Qt::black).font);
    _importButton = new AnimatedButton([this] { importSelection(); }, 200, 50, importText(), 25,
                                       Config::h6(Fonts::varelaFamily(), Qt::white, QFont::Bold), 0.5, _selectionCard);
    cardLayout->addWidget(_selectionCount);
    cardLayout->addWidget(text);
    cardLayout->addWidget(_importButton);
}

// Always synchronises, even with equal options, since the lists behind the pointers may have
// changed.
void ImportImagePreview::setOptions(ImportImagePreviewOptions options)
{
    _options = std::move(options);
    sync();
}

// This setter and those below refresh only what their value affects; none of them walks the item
// list to match the tiles as sync() does.
void ImportImagePreview::setCurrentItemIndex(int index)
{
    if (index == _options.currentItemIndex)
        return;
    _options.currentItemIndex = index;
    _updateTileStates();
}

void ImportImagePreview::setDetailMode(bool detailMode)
{
    if (detailMode == _options.detailMode)
        return;
    _options.detailMode = detailMode;
    _updateTileStates();
}

void ImportImagePreview::setEmptyImage(const QString& assetPath)
{
    if (assetPath == _options.emptyImage)
        return;
    _options.emptyImage = assetPath;
    _updateOverlays();
}

void ImportImagePreview::setPathHeader(bool show, const QString& currentFolder, bool canGoUp)
{
    if (show == _options.showPathHeader && currentFolder == _options.currentFolder && canGoUp == _options.canGoUp)
        return;
    _options.showPathHeader = show;
    _options.currentFolder = currentFolder;
    _options.canGoUp = canGoUp;
    _updateOverlays();
}

// The callbacks hold the item and not its index, because the index shifts when items are added or
// removed. Each looks the index up when it runs and gets -1 once the item has left the list.
QWidget* ImportImagePreview::_makeTile(const ImportItemPtr& item)
{
    QWidget* tile = nullptr;
    ++_tilesCreated;
    if (ImportPreviewRules::isFolder(*item)) {
        ImportPreviewFolderTile* folder = nullptr;
        folder = new ImportPreviewFolderTile(
            item,
            [this, item] {
                // Cleared first, as the owner may replace the tiles when the folder opens, and the
                // old hover index would then mark a different tile.
                setHoveredIndex(-1);
                if (_options.onOpenFolder)
                    _options.onOpenFolder(item->value(QStringLiteral("folder")).toString());
            },
            [this, item](bool hovered) {
                const int i = int(_options.items ? _options.items->indexOf(item) : -1);
                // A leave clears the hover only if it still belongs to this tile; otherwise it
                // would wipe out that of a tile entered in the meantime.
                if (hovered)
                    setHoveredIndex(i);
                else if (_hoveredIndex == i)
                    setHoveredIndex(-1);
            },
            _canvas);
        tile = folder;
    } else {
        ImportPreviewTile* t = nullptr;
        auto indexOf = [this, item] { return int(_options.items ? _options.items->indexOf(item) : -1); };
        ImportPreviewTile::Callbacks callbacks;
        callbacks.onClicked = [this, indexOf] {
            const int i = indexOf();
            if (i < 0)
                return;
            // In detail mode a click chooses the item to show and a double click selects it for
            // the import; outside it the single click does the selecting.
            if (_options.detailMode) {
                if (_options.onSelectIndex)
                    _options.onSelectIndex(i);
            } else {
                toggleSelectionState(i);
            }
        };
        callbacks.onDoubleClicked = [this, indexOf] {
            const int i = indexOf();
            if (i >= 0 && _options.detailMode)
                toggleSelectionState(i);
        };
        // The index may be -1 here and in onInfo; both open functions check it.
        callbacks.onContextMenu = [this, indexOf](const QPoint& at) { openTileMenu(indexOf(), at); };
        callbacks.onFullView = [this, item] { showFullSizedImage(item->bytes()); };
        callbacks.onInfo = [this, indexOf](const QPoint& at) { openInfoPopup(indexOf(), at); };
        callbacks.onHover = [this, indexOf](bool hovered) {
            const int i = indexOf();
            if (hovered)
                setHoveredIndex(i);
            else if (_hoveredIndex == i)
                setHoveredIndex(-1);
        };
        t = new ImportPreviewTile(item, std::move(callbacks), _canvas);
        connect(t, &ImportPreviewTile::pictureReady, this, &ImportImagePreview::_tilePictureReady);
        tile = t;
    }
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    tile->show();
    return tile;
}

// Takes the short way when the list still begins with the shown items in the same order, otherwise
// matches old tiles to items anew. Tiles are reused by the address of their item, so a new object
// with the same content gets a new tile.
void ImportImagePreview::sync()
{
    // Stands in when the options have no list; all tiles are then removed.
    const ImportItemList empty;
    const ImportItemList& items = _options.items ? *_options.items : empty;
    // Items only added at the end (records arriving one after another):
    // the tiles there stay as they are, only the new ones are made, placed
    // and given their state.
    const qsizetype shown = _tiles.size();
    // With A, B shown, the list A, B, C passes and only C gets a tile; C, A, B fails at the first
    // position. An unchanged list passes too and creates nothing.
    bool appended = items.size() >= shown;
    for (qsizetype i = 0; appended && i < items.size(); ++i) {
        const ImportItem* item = items.at(i).get();
        // A null among the new items ends the short way, as only the loop further down skips
        // nulls.
        appended = i < shown ? _tileItems.at(i) == item : item != nullptr;
    }
    if (appended) {
        for (qsizetype i = shown; i < items.size(); ++i) {
            const ImportItemPtr& item = items.at(i);
            // The same map twice in the list: a tile of its own.
            QWidget* tile = _makeTile(item);
            _tileOf.insert(item.get(), tile);
            _tiles.append(tile);
            _tileItems.append(item.get());
        }
        _layoutTiles();
        // Starts at the first new tile; _updateTileStates() goes back to 0 by itself if something
        // that concerns all tiles has changed.
        _updateTileStates(int(shown));
        _updateOverlays();
        return;
    }
    QList<QWidget*> tiles;
    tiles.reserve(items.size());
    QList<const ImportItem*> tileItems;
    tileItems.reserve(items.size());
    QHash<const ImportItem*, QWidget*> tileOf;
    for (const ImportItemPtr& item : items) {
        if (!item)
            continue;
        // A tile found here keeps its decoded picture, although its place may change.
        QWidget* tile = _tileOf.value(item.get());
        if (tile && tileOf.contains(item.get()))
            tile = nullptr; // the same map twice in the list: a tile of its own
        if (!tile)
            tile = _makeTile(item);
        // With duplicates the last tile wins the entry. The next pass reuses that one for the
        // first occurrence and makes the others anew.
        tileOf.insert(item.get(), tile);
        tiles.append(tile);
        tileItems.append(item.get());
    }
    // Tiles of items that left the list go; later, as one of them may be
    // the sender of what led here.
    const QSet<QWidget*> kept(tiles.cbegin(), tiles.cend());
    for (QWidget* tile : std::as_const(_tiles)) {
        if (!kept.contains(tile)) {
            // The tile lives on until the event loop deletes it; a late pictureReady from it must
            // not reach the grid.
            tile->disconnect(this);
            tile->hide();
            tile->deleteLater();
        }
    }
    // Assigned before the layout, which compares _tiles with the order it placed last.
    _tiles = tiles;
    _tileItems = tileItems;
    _tileOf = tileOf;
    // The list may have become shorter than the hovered position; the short way above cannot
    // shrink it.
    if (_hoveredIndex >= _tiles.size())
        _hoveredIndex = -1;
    _layoutTiles();
    _updateTileStates();
    _updateOverlays();
}

// Computes sizes and places for the current width and column count, moves only the tiles from the
// first difference on, and then starts the requests for pictures. Runs after every change of the
// tiles, the columns or the viewport.
void ImportImagePreview::_layoutTiles()
{
    if (!_scroll)
        return;
    // Laid out as if the scroll bar showed already: when it comes, the tiles
    // keep their size and need not all be drawn again.
    const int viewportWidth = _scroll->viewport()->width();
    QScrollBar* bar = _scroll->verticalScrollBar();
    // With a viewport of 1000 and a bar of 12, the width is 988 before the bar shows; once it
    // does, the viewport itself is 988 and nothing changes. isVisibleTo() also answers correctly
    // while the whole page is hidden.
    const int width = bar->isVisibleTo(_scroll) ? viewportWidth
                                                 : std::max(1, viewportWidth - bar->sizeHint().width());
    const QSizeF size = ImportPreviewRules::tileSize(width, _crossAxisCount);
    const int count = int(_tiles.size());
    _canvas->resize(viewportWidth, qCeil(ImportPreviewRules::contentHeight(width, _crossAxisCount, count)));
    // The picture of a tile is decoded once, for the largest tile the grid
    // can show (two columns) at this width.
    const QSizeF largest = ImportPreviewRules::tileSize(std::max(width, 400), ImportPreviewRules::kMinColumns);
    // In device pixels: a tile of 480 x 360 at a ratio of 2 gives 960 x 720. The lower limit keeps
    // the bound usable when the grid is still tiny.
    const QSize bound = (largest * devicePixelRatioF()).toSize().expandedTo(QSize(64, 48));
    const int m = ImportPreviewTile::kShadowMargin;
    // Tiles that keep their place and the place's size are left alone: an
    // added item places its own tile only.
    int first = 0;
    // Any change of width, columns or bound concerns every tile, so first stays 0 then.
    if (width == _laidOutWidth && _crossAxisCount == _laidOutColumns && bound == _laidOutBound) {
        const int same = int(std::min(_laidOut.size(), _tiles.size()));
        // If A, B, C becomes A, X, B, C, this stops at 1: A stays untouched, while X, B and C are
        // placed.
        while (first < same && _laidOut.at(first) == _tiles.at(first))
            ++first;
    }
    // Remembered for the next comparison and for _requestPicturesNearView(), which works with the
    // values of the last layout.
    _laidOut = _tiles;
    _laidOutWidth = width;
    _laidOutColumns = _crossAxisCount;
    _laidOutBound = bound;
    _laidOutRowHeight = size.height() + ImportPreviewRules::kSpacing;
    // Moves the background requests back to the first tile placed anew. After a change of width
    // they start again at 0, as the bound may differ from the one asked for before.
    _laterPicturesFrom = std::min<qsizetype>(_laterPicturesFrom, first);
    const QSize whole(qRound(size.width()), qRound(size.height()));
    for (int i = first; i < count; ++i) {
        // With 4 columns, tile 6 lies in row 1, column 2.
        const int row = i / _crossAxisCount;
        const int column = i % _crossAxisCount;
        const qreal x = ImportPreviewRules::kPadding + column * (size.width() + ImportPreviewRules::kSpacing);
        const qreal y = ImportPreviewRules::kPadding + row * (size.height() + ImportPreviewRules::kSpacing);
        QWidget* tile = _tiles.at(i);
        // Every tile has the same size in whole pixels, so one that moves to
        // another column (an item sorted in before it) keeps its drawn look.
        const QPoint at(qRound(x), qRound(y));
        if (auto* t = qobject_cast<ImportPreviewTile*>(tile)) {
            // The preview tile paints its shadow inside its own widget, so it is larger by the
            // margin on each side; its visible part still lines up with the folder tiles.
            t->setGeometry(QRect(at - QPoint(m, m), whole + QSize(2 * m, 2 * m)));
        } else {
            tile->setGeometry(QRect(at, whole));
        }
    }
    _requestPicturesNearView();
    _scheduleLaterPictures();
}

// Runs on every scroll step and after every layout, so requestPicture() has to bear repeated calls
// for the same tile. Before the first layout there is no row height to divide by, and nothing is
// asked for.
void ImportImagePreview::_requestPicturesNearView()
{
    // The rows in view and a view's height above and below it.
    if (!_scroll || _tiles.isEmpty() || _laidOutRowHeight <= 0 || _laidOutColumns <= 0)
        return;
    const int view = std::max(1, _scroll->viewport()->height());
    // The canvas has a negative y once scrolled. At 600 with a view of 400 high, the range runs
    // from 200 less the padding down to 600 + 800 = 1400.
    const int top = -_canvas->y() - view - ImportPreviewRules::kPadding;
    const int bottom = -_canvas->y() + 2 * view;
    // Near the top the range begins above the canvas; the negative row becomes 0.
    const int firstRow = std::max(0, int(std::floor(top / _laidOutRowHeight)));
    const int lastRow = std::max(0, int(std::ceil(bottom / _laidOutRowHeight)));
    // lastRow is included, hence the + 1; the end is cut to the number of tiles, since the last
    // row may be partly filled.
    const qsizetype end = std::min<qsizetype>(_tiles.size(), qsizetype(lastRow + 1) * _laidOutColumns);
    for (qsizetype i = qsizetype(firstRow) * _laidOutColumns; i < end; ++i)
        if (auto* t = qobject_cast<ImportPreviewTile*>(_tiles.at(i)))
            t->requestPicture(_laidOutBound);
}

// Called after every layout. Each call restarts the timer, so a steady stream of items keeps
// pushing the work back until the limit is reached.
void ImportImagePreview::_scheduleLaterPictures()
{
    // The pictures out of view are asked for once the grid is quiet (no
    // tiles came for a moment), and a second after they began to wait at
    // the latest: while records still arrive, their decodes would take the
    // time the records need.
    if (_laterPicturesFrom >= _tiles.size())
        return;
    // Started by the first call only; _requestLaterPictures() invalidates it, and the next wait
    // begins afresh.
    if (!_laterPicturesWaiting.isValid())
        _laterPicturesWaiting.start();
    const qint64 left = kLaterPicturesLimitMs - _laterPicturesWaiting.elapsed();
    // Waits the quiet time, or what is left of the limit if that is less. Past the limit the value
    // is 0 and the timer fires on the next turn of the event loop.
    _laterPicturesTimer.start(int(std::clamp<qint64>(left, 0, kQuietMs)));
}

// Walks on from _laterPicturesFrom, which keeps its place between slices. A layout in the meantime
// may move it back or restart the timer, but no tile is skipped.
void ImportImagePreview::_requestLaterPictures()
{
    _laterPicturesWaiting.invalidate();
    // A slice at a time: asking starts a decode on the pool.
    QElapsedTimer slice;
    slice.start();
    while (_laterPicturesFrom < _tiles.size()) {
        if (auto* t = qobject_cast<ImportPreviewTile*>(_tiles.at(_laterPicturesFrom)))
            t->requestPicture(_laidOutBound);
        ++_laterPicturesFrom;
        // 3 ms in nanoseconds. Checked after the request, so every slice moves on by at least one
        // tile.
        if (slice.nsecsElapsed() > 3'000'000)
            break;
    }
    // A timer of 0 lets waiting input and paint events run before the next slice.
    if (_laterPicturesFrom < _tiles.size())
        _laterPicturesTimer.start(0);
}

// Passes each preview tile from index `from` on its complete state; folder tiles have none and are
// skipped.
void ImportImagePreview::_updateTileStates(int from)
{
    const ImportItemList noSelection;
    const ImportItemList& selected = _options.selectedItems ? *_options.selectedItems : noSelection;
    const QWidget* w = window();
    // 2.5 % of the window's width, at least 20: a window of 1600 gives 40, one of 600 would give
    // 15 and gets 20.
    const int stripWidth = std::max(20, qRound((w ? w->width() : width()) * 0.025));
    const bool animate = Config::instance().animations_activated;
    // Selection is matched by name, so two items with the same name both appear selected. The set
    // spares a walk through the selection for every tile.
    QSet<QString> selectedNames;
    selectedNames.reserve(selected.size());
    for (const ImportItemPtr& item : selected)
        if (item)
            selectedNames.insert(item->name());
    // A tile's state follows from its index and what holds for all tiles:
    // while that is as before, the tiles before `from` have theirs already.
    const StateInputs inputs{_options.currentItemIndex, _hoveredIndex, _options.detailMode, _fullViewMode,
                             stripWidth, animate && isVisible(), selectedNames};
    // If the hover moved while items were added, the older tiles need a new state as well.
    if (!(inputs == _stateInputs))
        from = 0;
    _stateInputs = inputs;
    for (int i = std::max(0, from); i < _tiles.size(); ++i) {
        auto* t = qobject_cast<ImportPreviewTile*>(_tiles.at(i));
        if (!t)
            continue;
        ImportPreviewTile::State s;
        s.current = i == _options.currentItemIndex;
        s.selected = selectedNames.contains(t->item()->name());
        s.fullViewMode = _fullViewMode;
        s.detailMode = _options.detailMode;
        s.elevation = ImportPreviewRules::shadowElevation(i, _options.currentItemIndex, _hoveredIndex,
                                                          _options.detailMode);
        s.stripWidth = stripWidth;
        s.animate = inputs.animate;
        t->setState(s);
    }
}

// Brings everything that lies above or in place of the grid up to date with the options, and
// arranges it at the end, when texts and visibility are settled.
void ImportImagePreview::_updateOverlays()
{
    const bool empty = showsEmptyImage();
    _scroll->setVisible(!empty);
    _emptyLabel->setVisible(empty);
    // Loaded only when the empty image is really needed and its path differs from the last one.
    if (empty && _shownEmptyImage != _options.emptyImage) {
        // Remembered even if loading fails, so a missing picture is not tried again at every
        // update; the label then shows nothing.
        _shownEmptyImage = _options.emptyImage;
        QPixmap pixmap;
        pixmap.loadFromData(Assets::load(_options.emptyImage));
        if (!pixmap.isNull()) {
            // Drawn at scale 3: a third of its pixel size, smoothly.
            const qreal dpr = devicePixelRatioF();
            // A picture of 900 x 600 shows as 300 x 200; at a ratio of 2 it is scaled to 600 x 400
            // pixels to stay sharp.
            const QSize logical = pixmap.size() / 3;
            pixmap = pixmap.scaled(logical * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(dpr);
        }
        _emptyLabel->setPixmap(pixmap);
    }
    _modeButton->setVisible(!empty);
    _zoomBar->setVisible(!empty);
    // The glyphs are drawn anew only when what they show changed.
    const int iconState = (_fullViewMode ? 10 : 0) + _crossAxisCount;
    if (iconState != _shownIconState) {
        _shownIconState = iconState;
        _modeButton->setIcon(Fonts::icon(_fullViewMode ? QStringLiteral("border_vertical")
                                                       : QStringLiteral("border_horizontal"),
                                         24, Qt::white));
        // At the highest column count zooming out has no further step, and the icon turns pale;
        // the button stays clickable and a click does nothing.
        _zoomOut->setIcon(Fonts::icon(QStringLiteral("zoom_out"), 28,
                                      _crossAxisCount >= ImportPreviewRules::kMaxColumns ? paleIconColor()
                                                                                          : Config::primaryColor()));
        _zoomIn->setIcon(Fonts::icon(QStringLiteral("zoom_in"), 28,
                                     _crossAxisCount <= ImportPreviewRules::kMinColumns ? paleIconColor()
                                                                                         : Config::primaryColor()));
    }
    // Counts the entries of the selection list itself, including those that have no tile in the
    // items shown now.
    const int selectedCount = _options.selectedItems ? int(_options.selectedItems->size()) : 0;
    _selectionCard->setVisible(selectedCount > 0);
    _selectionCount->setText(QString::number(selectedCount));
    _pathHeader->setVisible(_options.showPathHeader);
    _pathHeader->setFolder(_options.currentFolder);
    _pathHeader->setCanGoUp(_options.canGoUp);
    _layoutOverlays();
}

void ImportImagePreview::_layoutOverlays()
{
    // On a visible grid a new size resizes the viewport at once, and eventFilter() then calls this
    // function again from inside. The nested call sets the same rectangle, which causes no further
    // event, so it ends there.
    _scroll->setGeometry(rect());
    _emptyLabel->setGeometry(rect());
    _modeButton->adjustSize();
    _modeButton->move(kOverlayMargin, kOverlayMargin);
    _zoomBar->move(width() - _zoomBar->width() - kOverlayMargin, kOverlayMargin);
    const QSize header = _pathHeader->sizeHint();
    // Leaves 150 free on each side for the buttons: in a width of 800 the header gets 500 at most.
    // It never gets less than 100 from the free space.
    const int headerWidth = std::min(header.width(), std::max(100, width() - 2 * 150));
    _pathHeader->setGeometry((width() - headerWidth) / 2, kOverlayMargin, headerWidth, header.height());
    _selectionCard->adjustSize();
    _selectionCard->move(width() - _selectionCard->width() - 20, height() - _selectionCard->height() - 20);
    // Raising marks the overlays for a repaint: done only when they are
    // not the topmost children in this order already.
    const QObjectList& children = this->children();
    // Qt keeps child widgets in stacking order with the topmost last, so comparing the end of the
    // list is enough. The order here has to match that of the raise() calls, or they would run
    // every time.
    const QList<QObject*> onTop{_pathHeader, _modeButton, _zoomBar, _selectionCard};
    if (children.size() < onTop.size() || children.mid(children.size() - onTop.size()) != onTop) {
        _pathHeader->raise();
        _modeButton->raise();
        _zoomBar->raise();
        _selectionCard->raise();
    }
}

void ImportImagePreview::_setZoomBarShown(bool shown)
{
    _zoomBarShown = shown;
    // The bar keeps its place (and reacts to the pointer) while hidden.
    _zoomIn->setVisible(shown);
    _zoomOut->setVisible(shown);
}

// Changes the owner's selection list in place. Only looks and the count follow from it, so neither
// sync() nor a new layout is needed.
void ImportImagePreview::toggleSelectionState(int index)
{
    if (!_options.items || !_options.selectedItems)
        return;
    ImportPreviewRules::toggleSelectionState(*_options.items, *_options.selectedItems, index);
    _updateTileStates();
    _updateOverlays();
}

// Removes the item from the owner's lists and lets the rules report it through onRemoveItem and
// onSelectIndex. Those callbacks run while the grid still has the tile of the removed item.
void ImportImagePreview::removeItem(int index)
{
    if (!_options.items || !_options.selectedItems)
        return;
    // onEmptied comes after the grid shows the removal.
    const bool removed = ImportPreviewRules::removeItem(*_options.items, *_options.selectedItems, index,
                                                        _options.currentItemIndex,
                                                        {.onRemoveItem = _options.onRemoveItem,
                                                         .onSelectIndex = _options.onSelectIndex,
                                                         .onEmptied = {}});
    if (!removed)
        return;
    sync();
    // After removing the only item left, the empty image is shown first and the owner hears of it
    // second. It comes last, as the owner may react by changing the grid.
    if (_options.onEmptied && _options.items->isEmpty())
        _options.onEmptied();
}

void ImportImagePreview::resizeSmaller()
{
    // An empty result means that there is no further step, and the column count stays.
    if (const auto next = ImportPreviewRules::smaller(_crossAxisCount))
        _storeCrossAxisCount(*next);
}

void ImportImagePreview::resizeBigger()
{
    if (const auto next = ImportPreviewRules::bigger(_crossAxisCount))
        _storeCrossAxisCount(*next);
}

// Without a box the new count holds for this grid only. Tile states do not depend on the columns,
// so they are not renewed.
void ImportImagePreview::_storeCrossAxisCount(int count)
{
    _crossAxisCount = count;
    if (Box* box = BoxStore::application())
        BoxWrites::put(box, kCrossAxisKey, count);
    _layoutTiles();
    _updateOverlays();
}

void ImportImagePreview::toggleFullViewMode()
{
    // Tiles keep their place in both modes; only their state and the icon on the button change.
    _fullViewMode = !_fullViewMode;
    if (Box* box = BoxStore::application())
        BoxWrites::put(box, kViewModeKey, _fullViewMode);
    _updateTileStates();
    _updateOverlays();
}

void ImportImagePreview::showFullSizedImage(const QByteArray& bytes)
{
    ImportPreviewFullView::open(this, bytes);
}

// Opens the menu for one tile. An index out of range, such as -1 for an item that has left the
// list, opens nothing.
void ImportImagePreview::openTileMenu(int index, const QPoint& globalPos)
{
    if (!_options.items || index < 0 || index >= _options.items->size())
        return;
    const ImportItemPtr item = _options.items->at(index);
    const bool selected = _options.selectedItems
        && ImportPreviewRules::containsSelection(*_options.selectedItems, item->name());
    // The entries act on the item the menu was opened for, wherever it is then.
    auto indexNow = [this, item] { return int(_options.items ? _options.items->indexOf(item) : -1); };
    // The menu may outlive the grid. Its entries test this pointer before indexNow(), which uses
    // the grid directly.
    QPointer<ImportImagePreview> self(this);
    auto close = [] {
        if (ImportPreviewPopupLayer* layer = ImportPreviewPopupLayer::current())
            layer->dismiss();
    };
    auto* menu = new ImportPreviewTileMenu(
        selected,
        [self, indexNow, close] {
            // Dismissed before the grid changes. The index is looked up afterwards: if the menu
            // was opened on item 4 and another was sorted in before it, the action goes to 5.
            close();
            if (self && indexNow() >= 0)
                self->toggleSelectionState(indexNow());
        },
        [self, indexNow, close] {
            close();
            if (self && indexNow() >= 0)
                self->removeItem(indexNow());
        });
    ImportPreviewPopupLayer::open(this, menu, globalPos);
}

void ImportImagePreview::openInfoPopup(int index, const QPoint& globalPos)
{
    if (!_options.items || index < 0 || index >= _options.items->size())
        return;
    ImportPreviewPopupLayer::open(this, new ImportPreviewInfoPopup(*_options.items->at(index)), globalPos);
}

// Leaves the import and what becomes of the selection to the owner.
void ImportImagePreview::importSelection()
{
    if (_options.onImport)
        _options.onImport();
}

// The hover raises a tile's shadow, so the states have to follow; -1 means that no tile is
// hovered.
void ImportImagePreview::setHoveredIndex(int index)
{
    if (index == _hoveredIndex)
        return;
    _hoveredIndex = index;
    _updateTileStates();
}

int ImportImagePreview::tileCount() const { return int(_tiles.size()); }

// Gives nullptr for a folder as well as for an index out of range.
ImportPreviewTile* ImportImagePreview::tile(int index) const
{
    return qobject_cast<ImportPreviewTile*>(tileWidget(index));
}

ImportPreviewFolderTile* ImportImagePreview::folderTile(int index) const
{
    return qobject_cast<ImportPreviewFolderTile*>(tileWidget(index));
}

QWidget* ImportImagePreview::tileWidget(int index) const
{
    return index >= 0 && index < _tiles.size() ? _tiles.at(index) : nullptr;
}

// Folder tiles do not count, as they have no picture to wait for.
int ImportImagePreview::pendingPictures() const
{
    int pending = 0;
    for (QWidget* w : _tiles)
        if (auto* t = qobject_cast<ImportPreviewTile*>(w); t && t->waitsForPicture())
            ++pending;
    return pending;
}

bool ImportImagePreview::showsEmptyImage() const { return !_options.items || _options.items->isEmpty(); }

void ImportImagePreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resizing the scroll area here leads to the viewport's own resize event, and that one lays
    // out the tiles.
    _layoutOverlays();
}

// Only watches: the events go on to their receivers.
bool ImportImagePreview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _zoomBar) {
        if (event->type() == QEvent::Enter)
            _setZoomBarShown(true);
        else if (event->type() == QEvent::Leave)
            _setZoomBarShown(false);
    } else if (_scroll && watched == _scroll->viewport() && event->type() == QEvent::Resize) {
        _layoutTiles();
        // The strip's width follows the window, so a resize can change the state of all tiles.
        _updateTileStates();
        _layoutOverlays();
    }
    return QWidget::eventFilter(watched, event);
}

void ImportImagePreview::_tilePictureReady()
{
    // Counting the waiting tiles walks them all: once per turn of the event
    // loop, however many pictures came in it.
    if (_pictureCheckQueued)
        return;
    _pictureCheckQueued = true;
    // Bound to the grid, so the call is dropped if the grid is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Reset before the signal, so a picture that arrives during a slot queues a check of its
        // own. picturesReady can therefore come several times, whenever the last waiting tile is
        // done.
        _pictureCheckQueued = false;
        if (pendingPictures() == 0)
            emit picturesReady();
    });
}

int ImportImagePreview::_indexOf(const QWidget* tile) const
{
    // The cast only satisfies the list's element type; the tile is not changed, and an unknown one
    // gives -1.
    return int(_tiles.indexOf(const_cast<QWidget*>(tile)));
}
