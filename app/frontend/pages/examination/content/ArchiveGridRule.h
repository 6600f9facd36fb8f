#pragma once

#include "backend/ExaminationFile.h"
#include "backend/GraphQLNumber.h"

#include <QList>
#include <QRect>
#include <Qt>
#include <QSize>
#include <QString>

#include <optional>

// The rules shared by the image grids of the examination list and of the
// category view, without widgets: the column count and its zoom, the cell
// geometry, the cards' time text and elevation, and putting restored records
// back into a grid's file list.
class ArchiveGridRule {
public:
    static constexpr int kMinColumns = 2;
    static constexpr int kMaxColumns = 7;
    static constexpr int kDefaultColumns = 4;
    static constexpr int kSpacing = 25;
    static constexpr qreal kCellRatio = 0.85; // width : height

    // `archive_crossAxisCount` of the box "application" (4 when missing or
    // out of range).
    static int storedColumns();
    // Stores the count (not waited for; a failed write is logged).
    static void storeColumns(int columns);
    // One column less / more within 2..7; nothing at the bound.
    static std::optional<int> smaller(int columns);
    static std::optional<int> bigger(int columns);
    // A wheel step while the zoom key is held: the wheel turned up
    // (angleDelta().y() > 0, a negative scroll delta) gives one column less,
    // every other step one more.
    static std::optional<int> wheelStep(int columns, int angleDeltaY);

    // The zoom key: the left Control key. Where the platform gives the native
    // key (X11: XK_Control_L), the right Control key does not count.
    static constexpr quint32 kNativeLeftControl = 0xffe3;
    static bool isZoomKey(int qtKey, quint32 nativeVirtualKey)
    {
        return qtKey == Qt::Key_Control && (nativeVirtualKey == 0 || nativeVirtualKey == kNativeLeftControl);
    }

    // Cell `index` of a grid `width` wide with `columns` columns and `margin`
    // on every side.
    static QSize cellSize(int width, int columns, int margin);
    static QRect cellRect(int index, int width, int columns, int margin);
    // The height the grid needs for `count` cells.
    static int contentHeight(int count, int width, int columns, int margin);

    // dd.MM.yyyy - HH:mm of an ISO-8601 time, in local time; the text
    // unchanged when it does not parse.
    static QString timeStampString(const QString& iso);

    // Elevation of a card in the examination grid: deleted 2, selected 10,
    // under the pointer 35, otherwise 20.
    static int examinationElevation(bool isVisible, bool selected, bool hovered);
    // In the category grid: selected 10, otherwise 20.
    static int categoryElevation(bool selected) { return selected ? 10 : 20; }

    // Puts every restored record in place of the entry of `files` with its id;
    // records of other examinations are skipped. The number put in.
    static int putRestored(QList<ExaminationFile>& files, const QList<ExaminationFile>& restored);
};
