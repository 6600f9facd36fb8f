/*
 * Holds the data of one desk image and the rules for changing it, without drawing anything. The
 * constructor decodes the picture, and later replacements go through _setPicture, which drops the
 * encoded bytes and raises the generation that drawing caches compare. A drag has its own
 * coordinates: startDrag copies the position into them, dragBy moves them and endDrag writes them
 * back. Zoom and adjustments are plain numbers that leave the pixels alone.
 */
#include "frontend/pages/examination/workdesk/WorkDeskContainerState.h"

#include "frontend/pages/examination/workdesk/WorkDeskPixels.h"

#include <algorithm>
#include <cmath>

WorkDeskContainerState::WorkDeskContainerState(const WorkDeskImageData& data, qreal windowWidth)
    : _id(data.id), _number(data.number)
{
    const QPointF start = startPosition(_number);
    _xPosition = _dragX = start.x();
    _yPosition = _dragY = start.y();
    _scale = resolveInitialScale(windowWidth);
    _img = WorkDeskPixels::decode(data.bytes);
    if (_img.isNull()) {
        _placeholder = true;
        _img = WorkDeskPixels::decodeOrPlaceholder(data.bytes,
                                                   QStringLiteral("the picture of Bild ") + QString::number(_number + 1));
        _imageFormat = QStringLiteral(".jpg"); // the placeholder is a JPEG
    } else {
        _imageFormat = WorkDeskPixels::resolveLoadingFormat(data.extension, data.bytes);
    }
    checkDownScale();
}

QPointF WorkDeskContainerState::startPosition(int number)
{
    // Images start in a staircase: number 0 at 75, 50 and number 2 at 225, 100.
    return {75.0 + 75.0 * number, 50.0 + 25.0 * number};
}

qreal WorkDeskContainerState::resolveInitialScale(qreal windowWidth)
{
    // Width 1315 gives 2.5 - 0.25 = 2.25, width 2560 gives 1.5 - 0.25 = 1.25. The step is taken
    // off after the limits, so the result lies between 0.25 and 4.75.
    return std::clamp(2.5 - (windowWidth - 1315.0) / 1245.0, kMinScale, kMaxScale) - kScaleStep;
}

qreal WorkDeskContainerState::snapToGrid(qreal value, qreal gridSize)
{
    // With a grid of 50, 74 goes to 50, 75 to 100 and -75 to -100. gridSize must not be 0.
    return std::round(value / gridSize) * gridSize; // std::round: halves away from zero
}

void WorkDeskContainerState::setPosition(qreal left, qreal top)
{
    _xPosition = left;
    _yPosition = top;
}

void WorkDeskContainerState::snapToGrid()
{
    _xPosition = snapToGrid(_xPosition);
    _yPosition = snapToGrid(_yPosition);
}

void WorkDeskContainerState::startDrag()
{
    _isDragging = true;
    // Starting from the resting position keeps shownPosition from jumping when it switches to the
    // drag coordinates.
    _dragX = _xPosition;
    _dragY = _yPosition;
}

void WorkDeskContainerState::dragBy(QPointF delta)
{
    _dragX += delta.x();
    _dragY += delta.y();
}

void WorkDeskContainerState::endDrag(bool gridEnabled, qreal gridSize)
{
    _isDragging = false;
    if (gridEnabled)
        setPosition(snapToGrid(_dragX, gridSize), snapToGrid(_dragY, gridSize));
    else
        setPosition(_dragX, _dragY);
}

bool WorkDeskContainerState::resizeImageBigger()
{
    // The scale is a divisor, so a smaller one means a bigger image; seven steps lead from 2.25 to
    // 0.5.
    if (!(_scale > kMinScale))
        return false;
    _scale -= kScaleStep;
    return true;
}

bool WorkDeskContainerState::resizeImageSmaller()
{
    if (!(_scale < kMaxScale))
        return false;
    _scale += kScaleStep;
    return true;
}

QSizeF WorkDeskContainerState::displayedSize() const
{
    return QSizeF(_img.width() / _scale, _img.height() / _scale);
}

QByteArray WorkDeskContainerState::image()
{
    if (!_image) {
        // Every format name a desk image can have has an encoder; the
        // placeholder's JPEG covers a picture that cannot be encoded.
        std::optional<QByteArray> encoded = WorkDeskPixels::encode(_img, _imageFormat);
        if (!encoded) {
            _log.warning(QStringLiteral("Cannot encode the picture as ") + _imageFormat);
            encoded = WorkDeskPixels::encode(_img, QStringLiteral(".jpg"));
        }
        // If both attempts fail, an empty array is kept, and encoding is not tried again until the
        // picture changes.
        _image = encoded.value_or(QByteArray());
    }
    return *_image;
}

void WorkDeskContainerState::_setPicture(const QImage& picture)
{
    _img = picture;
    _image.reset();
    ++_generation;
}

bool WorkDeskContainerState::checkDownScale()
{
    if (!WorkDeskPixels::needsDownScale(_img))
        return false;
    // Logged before the replacement, because the text needs the old height.
    _log.info(QStringLiteral("downscale image due to image height ") + QString::number(_img.height())
              + QStringLiteral(" > 1080"));
    _setPicture(WorkDeskPixels::downScaled(_img));
    return true;
}

void WorkDeskContainerState::onRotateRight() { _setPicture(WorkDeskPixels::rotatedRight(_img)); }
void WorkDeskContainerState::onRotateLeft() { _setPicture(WorkDeskPixels::rotatedLeft(_img)); }
void WorkDeskContainerState::onMirrorHorizontally() { _setPicture(WorkDeskPixels::mirroredHorizontally(_img)); }
void WorkDeskContainerState::onMirrorVertically() { _setPicture(WorkDeskPixels::mirroredVertically(_img)); }

void WorkDeskContainerState::onReset(qreal windowWidth)
{
    const QPointF start = startPosition(_number);
    setPosition(start.x(), start.y());
    _scale = resolveInitialScale(windowWidth);
    _adjustments = WorkDeskAdjustments{};
    // Turns are kept, and a wide picture turned on its side may now be taller than 1080, so the
    // height is checked again.
    checkDownScale();
}
