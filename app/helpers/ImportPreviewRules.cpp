#include "helpers/ImportPreviewRules.h"

#include "platform/boxes/Box.h"

#include <QtGlobal>

#include <algorithm>

namespace {
const QString kCrossAxisCount = QStringLiteral("preview_crossAxisCount");
const QString kViewMode = QStringLiteral("change_viewmode");
} // namespace

int ImportPreviewRules::readCrossAxisCount(const Box* application)
{
    if (!application || !application->containsKey(kCrossAxisCount))
        return kDefaultColumns;
    return clampCrossAxisCount(application->get(kCrossAxisCount));
}

int ImportPreviewRules::clampCrossAxisCount(const QVariant& stored)
{
    bool ok = false;
    const qint64 value = stored.toLongLong(&ok);
    if (!ok)
        return kDefaultColumns;
    return int(std::clamp<qint64>(value, kMinColumns, kMaxColumns));
}

bool ImportPreviewRules::readFullViewMode(const Box* application)
{
    if (!application)
        return false;
    return application->get(kViewMode, false).toBool();
}

std::optional<int> ImportPreviewRules::smaller(int crossAxisCount)
{
    if (crossAxisCount > kMinColumns)
        return std::min(crossAxisCount - 1, kMaxColumns);
    return std::nullopt;
}

std::optional<int> ImportPreviewRules::bigger(int crossAxisCount)
{
    if (crossAxisCount < kMaxColumns)
        return std::max(crossAxisCount + 1, kMinColumns);
    return std::nullopt;
}

bool ImportPreviewRules::containsSelection(const ImportItemList& selected, const QString& name)
{
    return std::any_of(selected.begin(), selected.end(),
                       [&name](const ImportItemPtr& item) { return item && item->name() == name; });
}

bool ImportPreviewRules::toggleSelectionState(const ImportItemList& items, ImportItemList& selected, int index)
{
    if (index < 0 || index >= items.size() || !items.at(index))
        return false;
    const ImportItemPtr& item = items.at(index);
    const QString name = item->name();
    for (qsizetype i = 0; i < selected.size(); ++i) {
        if (selected.at(i) && selected.at(i)->name() == name) {
            selected.removeAt(i);
            return containsSelection(selected, name);
        }
    }
    selected.append(item);
    return true;
}

std::optional<int> ImportPreviewRules::resolveNewIndex(int removed, int currentItemIndex)
{
    if (removed == currentItemIndex)
        return -1;
    if (removed < currentItemIndex)
        return currentItemIndex - 1;
    return std::nullopt;
}

bool ImportPreviewRules::removeItem(ImportItemList& items, ImportItemList& selected, int index, int currentItemIndex,
                                   const RemoveCallbacks& callbacks)
{
    if (index < 0 || index >= items.size())
        return false;
    // The map is taken out by identity: a callback may change the lists.
    const ImportItemPtr item = items.at(index);
    if (callbacks.onRemoveItem)
        callbacks.onRemoveItem(index);
    if (const auto next = resolveNewIndex(index, currentItemIndex); next && callbacks.onSelectIndex)
        callbacks.onSelectIndex(*next);
    items.removeOne(item);
    selected.removeAll(item);
    if (items.isEmpty() && callbacks.onEmptied)
        callbacks.onEmptied();
    return true;
}

bool ImportPreviewRules::canBeLoaded(const QString& extension)
{
    static const QStringList pictures{QStringLiteral("dcm"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                      QStringLiteral("png"), QStringLiteral("tif"),  QStringLiteral("tiff"),
                                      QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp")};
    return pictures.contains(extension.toLower());
}

QString ImportPreviewRules::placeholderText(const QString& extension)
{
    return QLatin1Char('.') + extension;
}

int ImportPreviewRules::shadowElevation(int index, int currentItemIndex, int hoveredIndex, bool detailMode)
{
    if (!detailMode || index == currentItemIndex)
        return 10;
    if (index == hoveredIndex)
        return 35;
    return 20;
}

QString ImportPreviewRules::sizeText(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

QSizeF ImportPreviewRules::tileSize(qreal width, int columns)
{
    const int n = std::clamp(columns, kMinColumns, kMaxColumns);
    const qreal inner = std::max<qreal>(0, width - 2 * kPadding - (n - 1) * kSpacing);
    const qreal w = inner / n;
    return {w, w / kAspect};
}

qreal ImportPreviewRules::contentHeight(qreal width, int columns, int count)
{
    const int n = std::clamp(columns, kMinColumns, kMaxColumns);
    const int rows = (count + n - 1) / n;
    if (rows == 0)
        return 2 * kPadding;
    return 2 * kPadding + rows * tileSize(width, n).height() + (rows - 1) * kSpacing;
}
