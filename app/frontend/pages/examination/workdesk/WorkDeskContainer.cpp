/*
 * Puts one desk image on screen and turns pointer, wheel and panel input into changes of a shared
 * state object. An operation changes _state first and then lets the item follow: _glideTo for the
 * place, _fadeTo for the opacity, _sizeChanged or update for the rest. Painting works from two
 * cached pictures, one scaled and one coloured, which are compared with the state when a frame is
 * drawn, so the operations need not clear them. Two single-shot timers prepare the picture once a
 * zoom rests and open the panel on a long press.
 */
#include "frontend/pages/examination/workdesk/WorkDeskContainer.h"

#include "backend/export/ImageOpener.h"
#include "frontend/pages/examination/workdesk/WorkDeskColorFilter.h"
#include "frontend/pages/examination/workdesk/WorkDeskContext.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace {

// Opacity is set to a fixed 1 so that it plays no part in the cache comparison: moving its slider
// leaves the coloured picture current, and paint applies the opacity itself.
WorkDeskAdjustments colourOnly(WorkDeskAdjustments a)
{
    a.opacity = 1.0;
    return a;
}

} // namespace

WorkDeskContainer::WorkDeskContainer(std::shared_ptr<WorkDeskContainerState> state, Inputs inputs)
    : _state(std::move(state)), _inputs(std::move(inputs))
{
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    // The first place and opacity are taken over directly, without a glide or fade. The state is
    // shared and may already be marked as removed; the item then starts hidden.
    _target = _state->shownPosition();
    setPos(_target);
    _shownOpacity = _state->adjustments().opacity;
    setVisible(!_state->isRemoved());

    _glide.setDuration(kGlideMs);
    _glide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setPos(v.toPointF()); });
    _fade.setDuration(kFadeMs);
    _fade.setEasingCurve(QEasingCurve::InOutCubic);
    // The fade runs on _shownOpacity, not on the state, which already holds the final value when
    // the fade starts.
    connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _shownOpacity = v.toDouble();
        update();
    });
    _settle.setSingleShot(true);
    _settle.setInterval(kSettleMs);
    // Filling the cache here means that the next frame at this size finds its picture ready. A
    // removed image is not drawn, so no work is spent on it.
    connect(&_settle, &QTimer::timeout, this, [this] {
        if (!_state->isRemoved())
            _currentDrawnPicture();
    });
    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    connect(&_longPress, &QTimer::timeout, this, [this] {
        if (!_pressed || _dragging)
            return;
        // Set before the panel opens, so that the rest of this press neither drags the image nor
        // counts as a tap.
        _panelFromPress = true;
        openPanel(_windowPoint(_pressScene));
    });
}

WorkDeskContainer::~WorkDeskContainer()
{
    // The panel is a separate dialog and can still be open when the image goes.
    if (_panel)
        _panel->closeDialog();
    ImageOpener::clearTemp();
}

bool WorkDeskContainer::_animated()
{
    // Asked at every glide and fade, so a changed setting takes effect from the next one.
    return Config::instance().animations_activated && !AnimatedDialog::instantTransitions();
}

qreal WorkDeskContainer::_windowWidth() const
{
    // Without a callback 1315 is used, the width at which resolveInitialScale gives 2.5 - 0 - 0.25
    // = 2.25.
    return _inputs.windowWidth ? _inputs.windowWidth() : 1315.0;
}

void WorkDeskContainer::setGridEnabled(bool enabled)
{
    if (_inputs.gridEnabled == enabled)
        return;
    // The grid shows on the image only as the frame during a drag, so a repaint is enough. The
    // place is not snapped here but when a drag ends.
    _inputs.gridEnabled = enabled;
    update();
}

void WorkDeskContainer::followState()
{
    _sizeChanged();
    _glideTo(_state->shownPosition());
}

void WorkDeskContainer::_glideTo(const QPointF& target)
{
    _target = target;
    // Stopped first, otherwise a running glide would go on calling setPos and pull the image away
    // from a target that is set directly below.
    _glide.stop();
    if (!_animated() || pos() == target) {
        setPos(target);
        return;
    }
    // Restarted from where the image is now at every change of the place.
    _glide.setStartValue(pos());
    _glide.setEndValue(target);
    _glide.start();
}

void WorkDeskContainer::_fadeTo(double opacity)
{
    _fade.stop();
    if (!_animated()) {
        _shownOpacity = opacity;
        update();
        return;
    }
    // Starts from the opacity on screen, not from the last target. If a fade from 1 to 0.5 has
    // reached 0.8 when the slider asks for 0.3, the new fade goes from 0.8 to 0.3 without a jump.
    _fade.setStartValue(_shownOpacity);
    _fade.setEndValue(opacity);
    _fade.start();
}

void WorkDeskContainer::_sizeChanged()
{
    prepareGeometryChange();
    update();
}

// The origin is the top left corner, so a zoom step grows or shrinks the image to the right and
// downwards while that corner stays in place.
QRectF WorkDeskContainer::boundingRect() const
{
    const QSizeF s = _state->displayedSize();
    return QRectF(QPointF(0, 0), s);
}

// A 1000 x 800 picture at scale 2.25 is shown at 444.4 x 355.6, rounded up to 445 x 356. At scale
// 0.5 it would be 2000 x 1600, so its own 1000 x 800 is used and the painter enlarges it. The
// lower limit of 1 keeps a very thin picture from becoming an empty image.
QSize WorkDeskContainer::_drawnPictureSize() const
{
    const QImage& img = _state->img();
    const QSizeF shown = _state->displayedSize();
    // At the drawn size, never larger than the picture itself.
    QSize size(qMax(1, int(std::ceil(shown.width()))), qMax(1, int(std::ceil(shown.height()))));
    if (size.width() >= img.width() || size.height() >= img.height())
        size = img.size();
    return size;
}

bool WorkDeskContainer::_drawnPictureIsCurrent() const
{
    // The generation catches changes that leave the size alone, such as mirroring.
    return !_drawn.isNull() && _drawnGeneration == _state->pictureGeneration() && _drawnSize == _drawnPictureSize()
        && _drawnAdjustments == colourOnly(_state->adjustments());
}

QImage WorkDeskContainer::drawnPicture()
{
    return _currentDrawnPicture();
}

// Works in two steps with separate keys: _scaled depends on size and generation, _drawn on these
// and the colour values. A colour change repeats just the second step, a turn or mirror both. The
// reference is to a member whose content a later call may replace.
const QImage& WorkDeskContainer::_currentDrawnPicture()
{
    if (_drawnPictureIsCurrent())
        return _drawn;
    const QImage& img = _state->img();
    const QSize size = _drawnPictureSize();
    if (_scaled.isNull() || _scaledSize != size || _scaledGeneration != _state->pictureGeneration()) {
        // Nothing to scale, but the format is still converted, so that the colour stages get the
        // same two formats on both paths.
        if (size == img.size()) {
            _scaled = img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                : QImage::Format_RGB32);
        } else {
            // Filtered as the view would draw the picture itself, once per size.
            _scaled = QImage(size, img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
            // A new QImage has undefined pixels, and a picture with transparent parts is blended
            // over them, so they are cleared first.
            _scaled.fill(Qt::transparent);
            QPainter p(&_scaled);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), img);
        }
        _scaledSize = size;
        _scaledGeneration = _state->pictureGeneration();
    }
    const WorkDeskAdjustments colour = colourOnly(_state->adjustments());
    // The colour stages run on the picture at its drawn size, kept apart,
    // so a slider never scales the picture again.
    WorkDeskColorFilter::applyInto(_scaled, colour, _drawn);
    // These keys must be stored together with _drawn; with old keys the colour stages would run
    // again at the next frame.
    _drawnGeneration = _state->pictureGeneration();
    _drawnSize = size;
    _drawnAdjustments = colour;
    ++_renders;
    return _drawn;
}

void WorkDeskContainer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (_state->isRemoved())
        return;
    const QRectF target = boundingRect();
    painter->save();
    // Multiplied, so an opacity already set on the painter still counts. The frame is drawn after
    // restore and does not fade with the picture.
    painter->setOpacity(painter->opacity() * _shownOpacity);
    // The picture may be drawn directly only while all colour values are 0, since it has not
    // passed through the colour stages. With a colour set, the coloured picture is made within
    // this frame.
    if (!_drawnPictureIsCurrent() && _state->adjustments().colourIsIdentity()
        && (_firstSizeGeneration != _state->pictureGeneration() || _firstSize != _drawnPictureSize())) {
        // The first frame at a new size (a zoom step) draws the picture
        // itself, clipped to what is exposed; the picture at that size is
        // made when the image is drawn again at it (a drag, a slider).
        _firstSize = _drawnPictureSize();
        _firstSizeGeneration = _state->pictureGeneration();
        _settle.start(); // once the zoom rests, the picture at this size is made
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, _state->img());
    } else {
        const QImage& picture = _currentDrawnPicture();
        // Smoothing is off when the picture fits the target exactly: 900 x 450 at scale 2.25 gives
        // 400 x 200. For 1000 x 800 the target rounds to 444 x 356 against a picture of 445 x 356,
        // so it stays on.
        painter->setRenderHint(QPainter::SmoothPixmapTransform, picture.size() != target.size().toSize());
        painter->drawImage(target, picture);
    }
    painter->restore();
    if (frameShown()) {
        QColor blue(0x21, 0x96, 0xF3);
        blue.setAlphaF(0.6);
        QPen pen(blue, 3);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The pen is 3 wide and centred on its line, so an inset of 1.5 keeps the whole frame
        // inside boundingRect.
        painter->drawRect(target.adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

// ---- pointer -------------------------------------------------------------------------------

QPoint WorkDeskContainer::_windowPoint(const QPointF& scenePos) const
{
    QWidget* context = _inputs.context;
    // The point goes from the scene through the viewport to the window, which takes scrolling and
    // the view's place into account. Without a view, the scene point is taken as a point of the
    // context widget.
    if (scene() && !scene()->views().isEmpty()) {
        QGraphicsView* view = scene()->views().first();
        const QPoint inView = view->mapFromScene(scenePos);
        return view->viewport()->mapTo(view->window(), inView);
    }
    return context ? context->mapTo(context->window(), scenePos.toPoint()) : scenePos.toPoint();
}

void WorkDeskContainer::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        openPanel(_windowPoint(event->scenePos()));
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // What this press means is still open: moving far enough makes it a drag, holding it for
    // kLongPressMs opens the panel, and letting go before either makes it a tap.
    event->accept();
    _pressed = true;
    _dragging = false;
    _panelFromPress = false;
    _pressScene = _lastScene = event->scenePos();
    _longPress.start();
}

void WorkDeskContainer::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!_pressed || _panelFromPress)
        return;
    const QPointF scenePos = event->scenePos();
    if (!_dragging) {
        // The distances on both axes are added: with a start distance of 10, a move by 6 and 4
        // begins the drag.
        if ((scenePos - _pressScene).manhattanLength() < QApplication::startDragDistance())
            return;
        _longPress.stop();
        _dragging = true;
        if (_inputs.bringToFront)
            _inputs.bringToFront();
        _state->startDrag();
        // The first step is measured from the press, so the distance covered before the drag began
        // is not lost.
        _lastScene = _pressScene;
        update();
    }
    _state->dragBy(scenePos - _lastScene);
    _lastScene = scenePos;
    // The grid is not applied during the drag; the glide is sent on to the free position at every
    // move.
    _glideTo(_state->shownPosition());
}

void WorkDeskContainer::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_pressed)
        return;
    _pressed = false;
    _longPress.stop();
    if (_dragging) {
        _dragging = false;
        // Must come before the glide, because only then does shownPosition give the final place,
        // snapped when the grid is on.
        _state->endDrag(_inputs.gridEnabled, _inputs.gridSize);
        _glideTo(_state->shownPosition());
        update();
        return;
    }
    if (!_panelFromPress && _inputs.bringToFront)
        _inputs.bringToFront(); // a tap
    _panelFromPress = false;
}

void WorkDeskContainer::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (event->orientation() != Qt::Vertical) {
        event->ignore();
        return;
    }
    event->accept();
    // Wheel up (away from the user) makes the image bigger.
    if (event->delta() > 0)
        resizeImageBigger();
    else
        resizeImageSmaller();
}

void WorkDeskContainer::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    // A right press already opened it; a keyboard menu key opens it here.
    event->accept();
    if (!_panel && event->reason() != QGraphicsSceneContextMenuEvent::Mouse)
        openPanel(_windowPoint(event->scenePos()));
}

// ---- panel -------------------------------------------------------------------------------------

WorkDeskContext* WorkDeskContainer::panel() const
{
    return _panel ? qobject_cast<WorkDeskContext*>(_panel->content()) : nullptr;
}

void WorkDeskContainer::closePanel()
{
    if (_panel && !_panel->isClosing())
        _panel->closeDialog();
}

void WorkDeskContainer::openPanel(const QPoint& windowPos)
{
    // A panel that is still playing its exit does not block a new one; _panel then points to the
    // new dialog.
    if (_state->isRemoved() || (_panel && !_panel->isClosing()))
        return;
    QWidget* context = _inputs.context;
    if (!context)
        return;
    const WorkDeskAdjustments& a = _state->adjustments();
    const WorkDeskContext::Values values{a.opacity, a.brightness, a.contrast, a.saturation, a.colorize};
    // The dialog can outlive this image, so its actions hold a QPointer instead of a plain this
    // and do nothing once the image is deleted. guard wraps operations without an argument, slide
    // those that take a slider's value.
    QPointer<WorkDeskContainer> self(this);
    auto guard = [self](void (WorkDeskContainer::*op)()) {
        return [self, op] {
            if (self)
                (self.data()->*op)();
        };
    };
    auto slide = [self](void (WorkDeskContainer::*op)(double)) {
        return [self, op](double v) {
            if (self)
                (self.data()->*op)(v);
        };
    };
    WorkDeskContext::Actions actions;
    actions.onRemove = guard(&WorkDeskContainer::onRemove);
    actions.onMoveToStorage = guard(&WorkDeskContainer::onMoveToStorage);
    actions.onReset = guard(&WorkDeskContainer::onReset);
    actions.onOpenExternally = guard(&WorkDeskContainer::onOpenExternally);
    actions.onZoomIn = guard(&WorkDeskContainer::resizeImageBigger);
    actions.onZoomOut = guard(&WorkDeskContainer::resizeImageSmaller);
    actions.onRotateLeft = guard(&WorkDeskContainer::onRotateLeft);
    actions.onRotateRight = guard(&WorkDeskContainer::onRotateRight);
    actions.onMirrorHorizontally = guard(&WorkDeskContainer::onMirrorHorizontally);
    actions.onMirrorVertically = guard(&WorkDeskContainer::onMirrorVertically);
    actions.onSlideOpacity = slide(&WorkDeskContainer::onSlideOpacity);
    actions.onSlideBrightness = slide(&WorkDeskContainer::onSlideBrightness);
    actions.onSlideContrast = slide(&WorkDeskContainer::onSlideContrast);
    actions.onSlideSaturation = slide(&WorkDeskContainer::onSlideSaturation);
    actions.onSlideColorize = slide(&WorkDeskContainer::onSlideColorize);

    AnimatedDialogOptions options;
    options.barrierDismissible = true;
    options.duration = kPanelInMs;
    options.exitDuration = kPanelOutMs;
    options.position = windowPos;
    options.clearBarrier = true;
    _panel = AnimatedDialog::open(
        DialogTransitionType::fadeScale,
        [values, actions](AnimatedDialog&) { return new WorkDeskContext(values, actions); }, context, options);
}

// ---- operations -----------------------------------------------------------------------------

void WorkDeskContainer::onRemove()
{
    _state->onRemove();
    setVisible(false); // neither drawn nor hit; the desk still counts it
    closePanel();
}

void WorkDeskContainer::onMoveToStorage()
{
    // Kept in a local variable so that no member of this object is needed after the callback,
    // which gives the image away.
    QPointer<AnimatedDialog> panel = _panel;
    if (_inputs.moveToStorage)
        _inputs.moveToStorage(); // the desk lets this item go once the event is over
    if (panel && !panel->isClosing())
        panel->closeDialog();
}

void WorkDeskContainer::onReset()
{
    // The state is reset first, since the glide reads the new place from it. The cached picture
    // needs no call here: its keys no longer match if a colour value was set.
    _state->onReset(_windowWidth());
    _sizeChanged();
    _glideTo(_state->shownPosition());
    _fadeTo(1.0);
    closePanel();
}

void WorkDeskContainer::onOpenExternally()
{
    ImageOpener::clearTemp();
    auto* opener = new ImageOpener(_inputs.context, this);
    // The picture as shown, with turns and mirrors, without the on-screen values.
    opener->openImage(_state->image(), _state->imageExtension()).then(opener, [opener](QFuture<void> done) {
        // waitForFinished throws again what failed in the opener. Without the catch the lambda
        // would end there and skip deleteLater.
        try {
            done.waitForFinished();
        } catch (...) {
            // The opener has logged why.
        }
        opener->deleteLater();
    });
}

void WorkDeskContainer::resizeImageBigger()
{
    // At the limit the state returns false, and nothing is repainted.
    if (_state->resizeImageBigger())
        _sizeChanged();
}

void WorkDeskContainer::resizeImageSmaller()
{
    if (_state->resizeImageSmaller())
        _sizeChanged();
}

void WorkDeskContainer::onRotateLeft()
{
    // A turn swaps width and height, so the item's rectangle changes as well as its pixels.
    _state->onRotateLeft();
    _sizeChanged();
}

void WorkDeskContainer::onRotateRight()
{
    _state->onRotateRight();
    _sizeChanged();
}

void WorkDeskContainer::onMirrorHorizontally()
{
    // Mirroring keeps width and height, so a repaint is enough; the raised generation makes the
    // cached pictures old.
    _state->onMirrorHorizontally();
    update();
}

void WorkDeskContainer::onMirrorVertically()
{
    _state->onMirrorVertically();
    update();
}

void WorkDeskContainer::onSlideOpacity(double value)
{
    _state->onSlideOpacity(value);
    _fadeTo(value);
}

// The colour values only mark the drawn picture as old; it is made anew when
// the next frame is painted, so of a fast slider only the latest value costs work.
void WorkDeskContainer::onSlideBrightness(double value)
{
    _state->onSlideBrightness(value);
    update();
}

void WorkDeskContainer::onSlideContrast(double value)
{
    _state->onSlideContrast(value);
    update();
}

void WorkDeskContainer::onSlideSaturation(double value)
{
    _state->onSlideSaturation(value);
    update();
}

void WorkDeskContainer::onSlideColorize(double value)
{
    _state->onSlideColorize(value);
    update();
}
