#pragma once

#include "backend/util/Logger.h"
#include "frontend/pages/examination/workdesk/WorkDeskColorFilter.h"
#include "frontend/pages/examination/workdesk/WorkDeskImageData.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

// The state of one image lying on the desk: its own decoded picture, place,
// zoom and adjustments. Positions are logical pixels of the desk area, origin
// at its top left corner. Made when the image is first put on the desk; an
// image brought back from the drawer gets a new one (it starts afresh).
class WorkDeskContainerState {
public:
    static constexpr qreal kGridSize = 50.0;
    static constexpr qreal kMinScale = 0.5;
    static constexpr qreal kMaxScale = 5.0;
    static constexpr qreal kScaleStep = 0.25;

    // Decodes the bytes once (by content, orientation applied; the
    // placeholder when they do not decode), resolves the format name and
    // reduces a picture taller than 1080 pixels. `windowWidth` gives the
    // start zoom.
    WorkDeskContainerState(const WorkDeskImageData& data, qreal windowWidth);

    // 75 + 75 n, 50 + 25 n.
    static QPointF startPosition(int number);
    // 2.5 - (W - 1315) / 1245 limited to 0.5 .. 5, then minus 0.25.
    static qreal resolveInitialScale(qreal windowWidth);
    // v / grid rounded to the nearest integer, halves away from zero, times grid.
    static qreal snapToGrid(qreal value, qreal gridSize = kGridSize);

    int id() const { return _id; }
    int number() const { return _number; }

    // --- place
    QPointF position() const { return {_xPosition, _yPosition}; }
    QPointF dragPosition() const { return {_dragX, _dragY}; }
    bool isDragging() const { return _isDragging; }
    // Where the image lies now: the drag position while dragging.
    QPointF shownPosition() const { return _isDragging ? dragPosition() : position(); }
    void setPosition(qreal left, qreal top);
    void snapToGrid();
    void startDrag();
    void dragBy(QPointF delta);
    // Ends a drag: the position becomes the drag position, snapped when the grid is on.
    void endDrag(bool gridEnabled, qreal gridSize = kGridSize);

    // --- zoom: `scale` divides the picture's size on screen
    qreal scale() const { return _scale; }
    void setScale(qreal scale) { _scale = scale; }
    // scale - 0.25 while above 0.5; false when nothing changed.
    bool resizeImageBigger();
    // scale + 0.25 while below 5; false when nothing changed.
    bool resizeImageSmaller();
    // The picture's size divided by scale.
    QSizeF displayedSize() const;

    // --- picture
    const QImage& img() const { return _img; }
    const QString& imageFormat() const { return _imageFormat; }
    // The picture encoded with imageFormat: what opens externally. Encoded
    // when first asked for after a change of the picture, not at every turn.
    QByteArray image();
    // The extension a file of `image` gets: imageFormat without its dot.
    QString imageExtension() const { return _imageFormat.mid(1); }
    // Whether the bytes did not decode and the placeholder is shown.
    bool showsPlaceholder() const { return _placeholder; }
    // Counts every change of the picture (for caches of what is drawn from it).
    quint64 pictureGeneration() const { return _generation; }
    // Reduces a picture taller than 1080 pixels (logged); false when it is not.
    bool checkDownScale();
    void onRotateRight();
    void onRotateLeft();
    void onMirrorHorizontally();
    void onMirrorVertically();

    // --- adjustments
    const WorkDeskAdjustments& adjustments() const { return _adjustments; }
    void onSlideOpacity(double value) { _adjustments.opacity = value; }
    void onSlideBrightness(double value) { _adjustments.brightness = value; }
    void onSlideContrast(double value) { _adjustments.contrast = value; }
    void onSlideSaturation(double value) { _adjustments.saturation = value; }
    void onSlideColorize(double value) { _adjustments.colorize = value; }

    // Start position, start zoom for the window width, opacity 1 and the
    // other adjustments 0; rotation and mirroring stay; then checkDownScale.
    void onReset(qreal windowWidth);

    bool isRemoved() const { return _isRemoved; }
    void onRemove() { _isRemoved = true; }

private:
    void _setPicture(const QImage& picture);

    Logger _log{QStringLiteral("WorkDeskContainer")};
    int _id = 0;
    int _number = 0;
    qreal _xPosition = 0, _yPosition = 0;
    qreal _dragX = 0, _dragY = 0;
    bool _isDragging = false;
    qreal _scale = 1.0;
    WorkDeskAdjustments _adjustments;
    QImage _img;
    QString _imageFormat;
    std::optional<QByteArray> _image;
    bool _placeholder = false;
    bool _isRemoved = false;
    quint64 _generation = 0;
};
