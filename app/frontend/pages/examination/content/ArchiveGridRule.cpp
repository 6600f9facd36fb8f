#include "frontend/pages/examination/content/ArchiveGridRule.h"

#include "helpers/BoxWrites.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {
const QString kColumnsKey = QStringLiteral("archive_crossAxisCount");
}

int ArchiveGridRule::storedColumns()
{
    Box* box = BoxStore::application();
    if (!box)
        return kDefaultColumns;
    bool ok = false;
    const int value = box->get(kColumnsKey).toInt(&ok);
    if (!ok || value < kMinColumns || value > kMaxColumns)
        return kDefaultColumns;
    return value;
}

void ArchiveGridRule::storeColumns(int columns)
{
    if (Box* box = BoxStore::application())
        BoxWrites::put(box, kColumnsKey, columns);
}

std::optional<int> ArchiveGridRule::smaller(int columns)
{
    if (columns > kMinColumns)
        return columns - 1;
    return std::nullopt;
}

std::optional<int> ArchiveGridRule::bigger(int columns)
{
    if (columns < kMaxColumns)
        return columns + 1;
    return std::nullopt;
}

std::optional<int> ArchiveGridRule::wheelStep(int columns, int angleDeltaY)
{
    // The wheel turned up scrolls up: a negative scroll delta, larger images.
    return angleDeltaY > 0 ? smaller(columns) : bigger(columns);
}

QSize ArchiveGridRule::cellSize(int width, int columns, int margin)
{
    columns = std::max(1, columns);
    const qreal usable = std::max(0, width - 2 * margin - (columns - 1) * kSpacing);
    const qreal cellWidth = usable / columns;
    return QSize(std::max(1, int(std::floor(cellWidth))), std::max(1, int(std::floor(cellWidth / kCellRatio))));
}

QRect ArchiveGridRule::cellRect(int index, int width, int columns, int margin)
{
    columns = std::max(1, columns);
    const QSize cell = cellSize(width, columns, margin);
    const int row = index / columns;
    const int column = index % columns;
    return QRect(margin + column * (cell.width() + kSpacing), margin + row * (cell.height() + kSpacing),
                 cell.width(), cell.height());
}

int ArchiveGridRule::contentHeight(int count, int width, int columns, int margin)
{
    if (count <= 0)
        return 2 * margin;
    columns = std::max(1, columns);
    const int rows = (count + columns - 1) / columns;
    const QSize cell = cellSize(width, columns, margin);
    return 2 * margin + rows * cell.height() + (rows - 1) * kSpacing;
}

QString ArchiveGridRule::timeStampString(const QString& iso)
{
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(iso, Qt::ISODate);
    if (!time.isValid())
        return iso;
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("%1.%2.%3 - %4:%5")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

int ArchiveGridRule::examinationElevation(bool isVisible, bool selected, bool hovered)
{
    if (!isVisible)
        return 2;
    if (selected)
        return 10;
    if (hovered)
        return 35;
    return 20;
}

int ArchiveGridRule::putRestored(QList<ExaminationFile>& files, const QList<ExaminationFile>& restored)
{
    int put = 0;
    for (const ExaminationFile& record : restored) {
        for (ExaminationFile& entry : files) {
            if (entry.id == record.id) {
                // The reply names the file's examination; keep the grid's
                // folder id when it does not.
                const GraphQLNumber folderId = entry.folderId;
                entry = record;
                if (entry.folderId == GraphQLNumber())
                    entry.folderId = folderId;
                ++put;
                break;
            }
        }
    }
    return put;
}
