#pragma once

#include "helpers/ImportItemList.h"

#include <QSizeF>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class Box;

// The rules of the preview grid, without widgets: the column count and fit
// mode kept in the box "application", selection by name, the removal of an
// item with its effect on the page's current index, and how a tile shows an
// item. The lists are the page's own; they are changed in place.
class ImportPreviewRules {
public:
    static constexpr int kMinColumns = 2;
    static constexpr int kMaxColumns = 5;
    static constexpr int kDefaultColumns = 4;

    // "preview_crossAxisCount" of the box (absent or unreadable: 4), clamped
    // to 2..5 so that a stored 0 never divides a width by zero.
    static int readCrossAxisCount(const Box* application);
    static int clampCrossAxisCount(const QVariant& stored);
    // "change_viewmode" (absent: false).
    static bool readFullViewMode(const Box* application);

    // The column count after zooming; nullopt when it is at its bound already.
    static std::optional<int> smaller(int crossAxisCount); // one column fewer, not below 2
    static std::optional<int> bigger(int crossAxisCount);  // one column more, not above 5

    // Whether a map of that name is in the selection.
    static bool containsSelection(const ImportItemList& selected, const QString& name);
    // Takes the first selected map of the item's name out, or appends the
    // item. Returns true when the item is selected afterwards.
    static bool toggleSelectionState(const ImportItemList& items, ImportItemList& selected, int index);

    // The current index after removing index `removed`, given the index
    // before: -1 for the current item itself, one less for an item before
    // it, nullopt (unchanged) for one after it.
    static std::optional<int> resolveNewIndex(int removed, int currentItemIndex);

    // "Entfernen": tells onRemoveItem (index), asks onSelectIndex for the
    // new current index, takes the map out of the items and out of the
    // selection (that very map), then, when
    // the items are now empty, calls onEmptied. False for an index out of range.
    struct RemoveCallbacks {
        std::function<void(int)> onRemoveItem;
        std::function<void(int)> onSelectIndex;
        std::function<void()> onEmptied;
    };
    static bool removeItem(ImportItemList& items, ImportItemList& selected, int index, int currentItemIndex,
                           const RemoveCallbacks& callbacks);

    // The extension (any case) is one of dcm, jpg, jpeg, png, tif, tiff, webp, gif, bmp.
    static bool canBeLoaded(const QString& extension);
    static bool canBeLoaded(const ImportItem& item) { return canBeLoaded(item.extension()); }
    // "." + the extension, shown on a tile that is no picture.
    static QString placeholderText(const QString& extension);

    // Raise of a tile: 10 for every tile without detail mode and for the
    // current tile, 35 under the pointer, 20 otherwise.
    static int shadowElevation(int index, int currentItemIndex, int hoveredIndex, bool detailMode);

    // "Dateigröße": bytes / 1048576 with two decimals and a point, + " MB".
    static QString sizeText(qint64 bytes);
    // Whether the record is a folder tile (it has the key "folder").
    static bool isFolder(const ImportItem& item) { return item.contains(QStringLiteral("folder")); }

    // Tile geometry: 15 between rows and columns, padding 50, tiles 1.35
    // times as wide as high.
    static constexpr int kSpacing = 15;
    static constexpr int kPadding = 50;
    static constexpr qreal kAspect = 1.35;
    // The tile size in a grid of `width` pixels with `columns` columns.
    static QSizeF tileSize(qreal width, int columns);
    // The grid's content height for `count` tiles.
    static qreal contentHeight(qreal width, int columns, int count);
};
