/*
 * Keeps the desk's images in two lists, desk and drawer, and a separate table of live states keyed
 * by image id. Records enter through addLoaded and move between the lists by id; the end of the
 * desk list is its top. A state is made by the first containerFor call and dropped when its image
 * changes lists. The desk-wide tools walk the desk list and pass over images without a state, so
 * containerFor has to run for an image before zoom, snap or alignment can reach it.
 */
#include "frontend/pages/examination/workdesk/WorkDeskState.h"

#include <algorithm>
#include <cmath>

bool WorkDeskState::cannotLoad(const QString& extension)
{
    static const QStringList supported{QStringLiteral("dcm"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                       QStringLiteral("png"), QStringLiteral("tif"),  QStringLiteral("tiff"),
                                       QStringLiteral("gif"), QStringLiteral("bmp")};
    // The list holds bare endings, so "JPG" is accepted after lower-casing while ".jpg" with its
    // dot counts as unsupported.
    return !supported.contains(extension.toLower());
}

QString WorkDeskState::cannotLoadTitle(int count)
{
    // The singular is for exactly 1; a count of 0 takes the plural wording.
    return QString::number(count) + QLatin1Char(' ')
        + (count == 1 ? QStringLiteral("Bild wird") : QStringLiteral("Bilder werden"))
        + QStringLiteral(" zur Bildbearbeitung nicht unterstützt!");
}

QString WorkDeskState::storageButtonLabel(int count)
{
    return QStringLiteral("Bildspeicher (") + QString::number(count) + QLatin1Char(')');
}

QString WorkDeskState::storedCountText(int count)
{
    return QString::number(count) + QStringLiteral(" Bilder gespeichert");
}

QString WorkDeskState::caption(int number)
{
    return QStringLiteral("Bild ") + QString::number(number + 1);
}

bool WorkDeskState::addLoaded(const WorkDeskImageData& image)
{
    // The ninth image finds 8 < 8 false and goes to the drawer. The limit holds for loading only:
    // moveToWorkdesk does not check it, so the desk can come to hold more than eight.
    if (_deskImages.size() < kMaxLoadedOnDesk) {
        _deskImages.append(image);
        return true;
    }
    _storedImages.append(image);
    return false;
}

QList<int> WorkDeskState::deskIds() const
{
    QList<int> ids;
    for (const WorkDeskImageData& d : _deskImages)
        ids << d.id;
    return ids;
}

QList<int> WorkDeskState::storedIds() const
{
    QList<int> ids;
    for (const WorkDeskImageData& d : _storedImages)
        ids << d.id;
    return ids;
}

void WorkDeskState::setGridEnabled(bool enabled)
{
    _gridEnabled = enabled;
    // This reaches the states that exist now; one made later by containerFor is not snapped here.
    if (enabled)
        snapAllToGrid();
}

WorkDeskState::ContainerPtr WorkDeskState::containerFor(const WorkDeskImageData& image, qreal windowWidth)
{
    // An existing state is returned unchanged, so windowWidth matters only on the call that makes
    // it.
    auto it = _containers.find(image.id);
    if (it != _containers.end())
        return *it;
    auto made = std::make_shared<WorkDeskContainerState>(image, windowWidth);
    _containers.insert(image.id, made);
    return made;
}

WorkDeskState::ContainerPtr WorkDeskState::findContainer(int id) const
{
    return _containers.value(id);
}

int WorkDeskState::_indexOf(const QList<WorkDeskImageData>& list, int id)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).id == id)
            return i;
    return -1;
}

void WorkDeskState::bringToFront(int id)
{
    const int i = _indexOf(_deskImages, id);
    if (i < 0)
        return;
    // Taking the record out and appending it makes it the last, which is the top. The state stays
    // in the table, so the image keeps its position and size.
    _deskImages.append(_deskImages.takeAt(i));
}

void WorkDeskState::moveToStorage(int id)
{
    const int i = _indexOf(_deskImages, id);
    if (i < 0)
        return;
    _storedImages.append(_deskImages.takeAt(i));
    // This releases the table's share only; a caller still holding the ContainerPtr keeps the old
    // object alive, but it is no longer found by id.
    _containers.remove(id);
}

void WorkDeskState::moveToWorkdesk(int id)
{
    const int i = _indexOf(_storedImages, id);
    if (i < 0)
        return;
    _deskImages.append(_storedImages.takeAt(i));
    _containers.remove(id); // never an old state: it starts afresh
}

// Fills a nearly square grid row by row: image k sits in column k % c and row k / c. The result
// has one entry per input in the same order, which alignImages relies on to match positions to
// images.
QList<std::optional<QPointF>> WorkDeskState::alignedPositions(const QList<std::optional<QSizeF>>& sizes,
                                                               QSizeF window)
{
    QList<std::optional<QPointF>> out;
    const int n = int(sizes.size());
    if (n == 0)
        return out;
    // The column count is the square root rounded up, and the rows are n / c rounded up in whole
    // numbers. Five images give c = 3 and r = (5 + 2) / 3 = 2. The early return above keeps n = 0
    // from dividing by zero.
    const int c = int(std::ceil(std::sqrt(double(n))));
    const int r = (n + c - 1) / c;
    QList<QSizeF> shown;
    for (const auto& s : sizes)
        shown << s.value_or(QSizeF(kMissingSize, kMissingSize));

    QList<qreal> columnWidth(c, 0.0), rowHeight(r, 0.0);
    for (int k = 0; k < n; ++k) {
        // A column is as wide as its widest image and a row as high as its highest.
        columnWidth[k % c] = std::max(columnWidth[k % c], shown[k].width());
        rowHeight[k / c] = std::max(rowHeight[k / c], shown[k].height());
    }
    qreal sumW = 0, sumH = 0;
    for (qreal w : columnWidth)
        sumW += w;
    for (qreal h : rowHeight)
        sumH += h;
    // The gaps spread the grid over 85 % of the window, less a margin of 10 at both ends. Two
    // images 200 wide in a window of 1000 get 850 - 20 - 400 = 430, so the columns start at 10 and
    // 640. Images too large for that still get a gap of 10 and may run past the window. A single
    // column has no gap, which also avoids dividing by zero.
    const qreal gapX = c == 1 ? 0.0 : std::max(10.0, (0.85 * window.width() - 20.0 - sumW) / (c - 1));
    const qreal gapY = r == 1 ? 0.0 : std::max(10.0, (0.85 * window.height() - 20.0 - sumH) / (r - 1));

    QList<qreal> columnStart(c, 10.0), rowStart(r, 10.0);
    for (int i = 1; i < c; ++i)
        columnStart[i] = columnStart[i - 1] + columnWidth[i - 1] + gapX;
    for (int i = 1; i < r; ++i)
        rowStart[i] = rowStart[i - 1] + rowHeight[i - 1] + gapY;

    for (int k = 0; k < n; ++k) {
        // An image without a state keeps its cell empty, so the others do not move up into it.
        if (!sizes[k]) {
            out << std::nullopt;
            continue;
        }
        const int col = k % c, row = k / c;
        out << QPointF(columnStart[col] + (columnWidth[col] - shown[k].width()) / 2.0,
                       rowStart[row] + (rowHeight[row] - shown[k].height()) / 2.0);
    }
    return out;
}

void WorkDeskState::alignImages(QSizeF window)
{
    if (_deskImages.isEmpty())
        return;
    // The cells follow the stacking order, so bringing an image to the front also gives it the
    // last cell at the next alignment.
    QList<std::optional<QSizeF>> sizes;
    for (const WorkDeskImageData& d : _deskImages) {
        const ContainerPtr state = findContainer(d.id);
        sizes << (state ? std::optional<QSizeF>(state->displayedSize()) : std::nullopt);
    }
    const QList<std::optional<QPointF>> positions = alignedPositions(sizes, window);
    for (int k = 0; k < _deskImages.size(); ++k)
        if (positions[k])
            if (const ContainerPtr state = findContainer(_deskImages[k].id))
                state->setPosition(positions[k]->x(), positions[k]->y());
}

void WorkDeskState::zoomInAll()
{
    for (const WorkDeskImageData& d : _deskImages)
        if (const ContainerPtr state = findContainer(d.id))
            state->resizeImageBigger();
}

void WorkDeskState::zoomOutAll()
{
    for (const WorkDeskImageData& d : _deskImages)
        if (const ContainerPtr state = findContainer(d.id))
            state->resizeImageSmaller();
}

void WorkDeskState::snapAllToGrid()
{
    for (const WorkDeskImageData& d : _deskImages)
        if (const ContainerPtr state = findContainer(d.id))
            state->snapToGrid();
}
