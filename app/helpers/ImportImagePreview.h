#pragma once

#include "backend/util/Logger.h"
#include "helpers/ImportItemList.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QElapsedTimer>
#include <QTimer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class AnimatedButton;
class ImportPreviewFolderTile;
class ImportPreviewPathHeader;
class ImportPreviewTile;
class QLabel;
class QScrollArea;
class QToolButton;

// What a module page hands to its preview grid. The lists are the page's
// own: the grid adds to and removes from them in place, and never keeps a
// copy. Callbacks not given are not called.
struct ImportImagePreviewOptions {
    ImportItemList* items = nullptr;         // the pending items, in display order
    ImportItemList* selectedItems = nullptr; // the selection for the upload
    int currentItemIndex = -1;               // -1: none
    std::function<void(int)> onSelectIndex;  // make an index current (-1: none)
    bool detailMode = true;                  // click selects the current item, double click toggles selection
    QString emptyImage = QStringLiteral("assets/images/no_elements_yet.png");
    std::function<void(int)> onRemoveItem;   // before an item is removed
    std::function<void()> onEmptied;         // after a removal that left the items empty
    std::function<void()> onImport;          // the page's startUpload
    bool showPathHeader = false;
    QString currentFolder;
    bool canGoUp = true;
    std::function<void()> onGoUp;
    std::function<void(const QString&)> onOpenFolder; // gets the folder tile's "folder" value
};

// The grid of pending ImportItem records of the acquisition pages: one tile
// per item, the "Bildmodus" button, the zoom bar, the selection card with
// "Importieren", the tile menu, the info popup, the full view, folder tiles
// and the path header.
//
// The page changes its lists and then calls sync(): tiles are matched to
// items by identity, so a new item adds one tile and nothing else is built
// again. Each picture is decoded and scaled once, off the UI thread; a
// decoded picture acts only on the tile that asked while it shows the same
// item.
//
//   ImportImagePreviewOptions options; // fields set one by one: a partial
//   options.items = &_items;            // designated initializer warns
//   options.selectedItems = &_selectedItems;
//   options.onSelectIndex = [this](int i) { _select(i); };
//   options.onImport = [this] { _flow->startUpload(); };
//   _preview = new ImportImagePreview(options, this);
//   _items.append(makeImportItem(values));
//   _preview->sync();
//
// The callbacks run inside the grid's own event handling: a page that wants
// the grid gone from one of them uses deleteLater().
class ImportImagePreview : public QWidget {
    Q_OBJECT
public:
    explicit ImportImagePreview(ImportImagePreviewOptions options, QWidget* parent = nullptr);
    ~ImportImagePreview() override;

    // Takes new values (a page rebuild) and syncs.
    void setOptions(ImportImagePreviewOptions options);
    const ImportImagePreviewOptions& options() const { return _options; }
    void setCurrentItemIndex(int index);
    void setDetailMode(bool detailMode);
    void setEmptyImage(const QString& assetPath);
    void setPathHeader(bool show, const QString& currentFolder, bool canGoUp);

    // Follows the page's lists: tiles for new items, none for removed ones,
    // in list order; selection marks, current frame and the overlays anew.
    void sync();

    // The grid's operations (the tiles, menus and buttons call them).
    void toggleSelectionState(int index);
    void removeItem(int index); // "Entfernen"
    void resizeSmaller();       // one column fewer (zoom in)
    void resizeBigger();        // one column more (zoom out)
    void toggleFullViewMode();  // "Bildmodus"
    void showFullSizedImage(const QByteArray& bytes);
    void openTileMenu(int index, const QPoint& globalPos);
    void openInfoPopup(int index, const QPoint& globalPos);
    void importSelection(); // "Importieren" of the selection card

    int crossAxisCount() const { return _crossAxisCount; }
    bool fullViewMode() const { return _fullViewMode; }
    int hoveredIndex() const { return _hoveredIndex; }
    void setHoveredIndex(int index);

    // For tests and the benchmark.
    int tileCount() const;
    ImportPreviewTile* tile(int index) const;
    ImportPreviewFolderTile* folderTile(int index) const;
    QWidget* tileWidget(int index) const;
    // How many tiles were made since the grid was created.
    int tilesCreated() const { return _tilesCreated; }
    // Tiles still waiting for their picture.
    int pendingPictures() const;
    bool showsEmptyImage() const;
    QLabel* emptyImageLabel() const { return _emptyLabel; }
    QToolButton* modeButton() const { return _modeButton; }
    QWidget* zoomBar() const { return _zoomBar; }
    QToolButton* zoomInButton() const { return _zoomIn; }
    QToolButton* zoomOutButton() const { return _zoomOut; }
    bool zoomBarShown() const { return _zoomBarShown; }
    QWidget* selectionCard() const { return _selectionCard; }
    QLabel* selectionCountLabel() const { return _selectionCount; }
    AnimatedButton* importButton() const { return _importButton; }
    ImportPreviewPathHeader* pathHeader() const { return _pathHeader; }
    QScrollArea* scrollArea() const { return _scroll; }

    static QString modeButtonText() { return QStringLiteral("Bildmodus"); }
    static QString selectionText() { return QStringLiteral("Für Import ausgewählt"); }
    static QString importText() { return QStringLiteral("Importieren"); }

signals:
    // Every tile that waits has its picture now.
    void picturesReady();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build();
    void _layoutTiles();
    void _layoutOverlays();
    void _updateOverlays();
    // The states of the tiles from `from` on (all, when what holds for every
    // tile changed since the last call).
    void _updateTileStates(int from = 0);
    QWidget* _makeTile(const ImportItemPtr& item);
    // Pictures are decoded for the tiles in and near the view first; the
    // others' are asked for when the grid is quiet.
    void _requestPicturesNearView();
    void _scheduleLaterPictures();
    void _requestLaterPictures();
    void _setZoomBarShown(bool shown);
    void _storeCrossAxisCount(int count);
    void _tilePictureReady();
    int _indexOf(const QWidget* tile) const;

    ImportImagePreviewOptions _options;
    int _crossAxisCount = 4;
    bool _fullViewMode = false;
    int _hoveredIndex = -1;
    bool _zoomBarShown = false;
    int _tilesCreated = 0;
    QString _shownEmptyImage;
    int _shownIconState = -1;
    bool _pictureCheckQueued = false;

    QScrollArea* _scroll = nullptr;
    QWidget* _canvas = nullptr;
    QLabel* _emptyLabel = nullptr;
    QToolButton* _modeButton = nullptr;
    QWidget* _zoomBar = nullptr;
    QToolButton* _zoomIn = nullptr;
    QToolButton* _zoomOut = nullptr;
    QWidget* _selectionCard = nullptr;
    QLabel* _selectionCount = nullptr;
    AnimatedButton* _importButton = nullptr;
    ImportPreviewPathHeader* _pathHeader = nullptr;

    // The tile of each item, by identity, and the tiles in list order.
    QHash<const ImportItem*, QWidget*> _tileOf;
    QList<QWidget*> _tiles;
    QList<const ImportItem*> _tileItems; // the item of each tile, in list order
    // What the tile states were last made from.
    struct StateInputs {
        int currentItemIndex = -2;
        int hoveredIndex = -2;
        bool detailMode = false;
        bool fullViewMode = false;
        int stripWidth = -1;
        bool animate = false;
        QSet<QString> selectedNames;
        bool operator==(const StateInputs& other) const = default;
    };
    StateInputs _stateInputs;
    // What _layoutTiles placed last, and for which width, columns and bound.
    QList<QWidget*> _laidOut;
    int _laidOutWidth = -1;
    int _laidOutColumns = -1;
    QSize _laidOutBound;
    qreal _laidOutRowHeight = 0;
    // Tiles before this index have asked for their pictures.
    qsizetype _laterPicturesFrom = 0;
    QTimer _laterPicturesTimer;
    QElapsedTimer _laterPicturesWaiting;
    static constexpr int kQuietMs = 150;
    static constexpr int kLaterPicturesLimitMs = 1000;
    Logger _log{QStringLiteral("ImportImagePreview")};
};
