/*
 * Paints a button whose pulse comes from two chained animations. The endless controller feeds
 * setValue, which sets the fill colour directly and sends the scale animation after the matching
 * size; both ask for a repaint. paintEvent draws shadow and box, on a pool thread where the target
 * allows it and otherwise in place, then label and icon at the same scale. Showing and hiding the
 * widget starts, resumes and pauses the controller. The widget is larger than its box, so
 * positions are taken from _boxRect.
 */
#include "helpers/AnimatedButton.h"

#include "helpers/Fonts.h"
#include "helpers/HexColor.h"
#include "helpers/OnePoolThread.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEngine>
#include <QPainterPath>

#include <cmath>

AnimatedButton::AnimatedButton(std::function<void()> onPressed, qreal width, qreal height,
                               const QString& text, qreal iconSize, std::optional<TextStyle> textStyle,
                               qreal pulseStrength, QWidget* parent)
    : QWidget(parent),
      _onPressed(std::move(onPressed)),
      _width(width),
      _height(height),
      _text(text),
      _iconSize(iconSize),
      _textStyle(std::move(textStyle)),
      _pulseStrength(pulseStrength)
{
    // The widget gets its largest size once and stays fixed while the box swells inside it.
    const QMargins m = paintMargins();
    setFixedSize(int(std::ceil(_width)) + m.left() + m.right(),
                 int(std::ceil(_height)) + m.top() + m.bottom());
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_text);
    setFocusPolicy(Qt::TabFocus);

    // 0 -> 1 in 700 ms, then back, without end.
    _controller.setDuration(2 * kControllerMs);
    _controller.setStartValue(0.0);
    _controller.setKeyValueAt(0.5, 1.0);
    _controller.setEndValue(0.0);
    _controller.setLoopCount(-1);
    connect(&_controller, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setValue(v.toReal()); });

    // Start and end are both set to the resting scale, so the comparison with endValue in setValue
    // has a real value from the first call.
    _shownScale = scaleFor(_value, _pulseStrength);
    _scaleAnimation.setDuration(kScaleChangeMs);
    _scaleAnimation.setEasingCurve(QEasingCurve::Linear);
    _scaleAnimation.setStartValue(_shownScale);
    _scaleAnimation.setEndValue(_shownScale);
    connect(&_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _shownScale = v.toReal();
        update();
    });
}

TextStyle AnimatedButton::textStyle() const
{
    if (_textStyle)
        return *_textStyle;
    return Config::h5(Fonts::varelaFamily(), Qt::white, QFont::Bold);
}

// Worked out anew at each call from the full text; nothing is cached.
QFont AnimatedButton::labelFont() const
{
    return fittedFont(textStyle().font, _text, labelRoom());
}

qreal AnimatedButton::scaleFor(qreal v, qreal pulseStrength)
{
    return 1.0 + v * pulseStrength * 0.15;
}

QColor AnimatedButton::colorFor(qreal v)
{
    const QColor a = HexColor(QStringLiteral("#616F99"));
    const QColor b = HexColor(QStringLiteral("#0C1A44"));
    // Limits v so that no channel leaves the range of the two colours. Halfway, red lies between
    // 97 and 12 at about 54.5.
    v = qBound(0.0, v, 1.0);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * v,
                            a.greenF() + (b.greenF() - a.greenF()) * v,
                            a.blueF() + (b.blueF() - a.blueF()) * v);
}

QMargins AnimatedButton::paintMargins() const
{
    // Room for the greatest swelling, half on each side. A 200 x 50 box at strength 1 grows by
    // 0.15: 15 + 20 = 35 at the sides, 4 + 20 = 24 above and 27 below, so the widget is 270 x 101.
    // A negative strength shrinks the box and needs no extra room.
    const qreal grow = qMax(0.0, scaleFor(1.0, _pulseStrength) - 1.0);
    // Shadow: spread 5, blur 15, 3 downwards.
    const int shadow = 5 + 15;
    const int side = int(std::ceil(_width * grow / 2.0)) + shadow;
    const int vertical = int(std::ceil(_height * grow / 2.0)) + shadow;
    return QMargins(side, vertical, side, vertical + 3);
}

void AnimatedButton::setValue(qreal v)
{
    _value = qBound(0.0, v, 1.0);
    const qreal target = scaleFor(_value, _pulseStrength);
    // An unchanged target leaves a running animation alone; restarting it would push its end back.
    if (target != _scaleAnimation.endValue().toReal()) {
        // A new target: run to it from the scale shown now.
        _scaleAnimation.stop();
        _scaleAnimation.setStartValue(_shownScale);
        _scaleAnimation.setEndValue(target);
        _scaleAnimation.start();
    }
    // Needed even when the scale target is the same, because the fill colour follows the value
    // directly.
    update();
}

bool AnimatedButton::isPulsing() const
{
    return _controller.state() == QAbstractAnimation::Running;
}

QRectF AnimatedButton::_boxRect() const
{
    const QMargins m = paintMargins();
    return QRectF(m.left(), m.top(), _width, _height);
}

void AnimatedButton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // After hiding, the pulse goes on from where it paused; the first show starts it.
    if (_controller.state() == QAbstractAnimation::Paused)
        _controller.resume();
    else if (_controller.state() == QAbstractAnimation::Stopped)
        _controller.start();
}

void AnimatedButton::hideEvent(QHideEvent* event)
{
    // Stops the controller's ticks while there is nothing to see.
    if (_controller.state() == QAbstractAnimation::Running)
        _controller.pause();
    QWidget::hideEvent(event);
}

// Static and free of widget state, so it can run on another thread. It leaves the painter scaled
// about the box centre; callers that draw on must restore it.
void AnimatedButton::_paintBox(QPainter& painter, const QRectF& box, qreal scale, const QColor& fill)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center());
    painter.scale(scale, scale);
    painter.translate(-box.center());

    // Shadow "#AAAAAA", spread 5, blur 15, 3 down: layered rounded rects.
    const int blur = 15;
    for (int i = blur; i >= 1; --i) {
        const qreal grow = 5 + i;
        QColor c(0xAA, 0xAA, 0xAA);
        // The outermost layer (i = 15) has an alpha of about 0.008, the innermost (i = 1) about
        // 0.117. Layers overlap towards the box, so the shadow darkens inwards.
        c.setAlphaF(0.5 * (1.0 - qreal(i) / (blur + 1)) / 4.0);
        QPainterPath p;
        p.addRoundedRect(box.adjusted(-grow, -grow, grow, grow).translated(0, 3), 20 + grow, 20 + grow);
        painter.fillPath(p, c);
    }

    QPainterPath body;
    body.addRoundedRect(box, 20, 20);
    painter.fillPath(body, fill);
}

// The layers are filled on one pool thread (see OnePoolThread), onto a copy
// of what lies under the button, then the copy is put back: every pixel is
// blended exactly as if drawn in place.
bool AnimatedButton::_paintBoxOnPool(QPainter& painter, const QRectF& box, qreal scale, const QColor& fill) const
{
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    // The cast to QImage below is valid only for this device type.
    if (!device || device->devType() != QInternal::Image)
        return false;
    // Only where the button's pixels are whole device pixels, without turning.
    const QTransform toDevice = painter.deviceTransform();
    // Equal, positive scaling is required because m11 serves as the pixel ratio of the copy.
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() != toDevice.m22() || toDevice.m11() <= 0)
        return false;
    const QRectF onDevice = toDevice.mapRect(QRectF(rect()));
    const QRect pixels = onDevice.toAlignedRect();
    auto* target = static_cast<QImage*>(device);
    // At a ratio of 1.25 a width of 101 maps to 126.25 pixels, so the copy would not line up and
    // the caller draws in place. A button partly outside the image is refused too.
    if (QRectF(pixels) != onDevice || !target->rect().contains(pixels))
        return false;

    QImage part = target->copy(pixels);
    // With the same ratio, the copy takes the widget's logical coordinates, so box needs no
    // conversion.
    part.setDevicePixelRatio(toDevice.m11());
    // The job captures local variables by reference, so run must not return while the job still
    // uses them.
    const bool drawn = OnePoolThread::run([&] {
        QPainter onPart(&part);
        _paintBox(onPart, box, scale, fill);
        onPart.end();
    });
    if (!drawn)
        return false;

    painter.save();
    // Replaces the pixels, as the copy already holds the background; blending it again would count
    // translucent pixels twice.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), part);
    painter.restore();
    return true;
}

void AnimatedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF box = _boxRect();
    const qreal s = _shownScale;
    if (!_paintBoxOnPool(painter, box, s, colorFor(_value))) {
        // _paintBox changes the transform; without the restore, label and icon would be scaled
        // twice.
        painter.save();
        _paintBox(painter, box, s, colorFor(_value));
        painter.restore();
    }

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(box.center());
    painter.scale(s, s);
    painter.translate(-box.center());

    // Row: text centred in the width left beside the icon, then 15, then the icon.
    const QRectF inner = box.adjusted(15, 10, -15, -10);
    const qreal iconSide = _iconSize;
    const QRectF iconRect(inner.right() - iconSide, inner.center().y() - iconSide / 2, iconSide, iconSide);
    // Has to agree with labelRoom, which the font is fitted to: box 200 and icon 24 leave 131 in
    // both.
    const QRectF textRect(inner.left(), inner.top(), inner.width() - iconSide - 15, inner.height());

    const TextStyle style = textStyle();
    const QFont font = labelFont();
    painter.setFont(font);
    painter.setPen(style.color.isValid() ? style.color : QColor(Qt::white));
    // Cuts what is still too wide at the smallest font size.
    const QString shown = QFontMetricsF(font).elidedText(_text, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignCenter, shown);

    // The icon is drawn by its name in the icon font; in another font the word itself would
    // appear.
    if (Fonts::iconFontLoaded()) {
        painter.setFont(Fonts::iconFont(int(std::round(iconSide))));
        painter.setPen(Qt::white);
        painter.drawText(iconRect, Qt::AlignCenter, QStringLiteral("send"));
    }
}

void AnimatedButton::mousePressEvent(QMouseEvent* event)
{
    // A press has to start in the box at its unscaled size; one in the margins goes to the base
    // class.
    if (!_click.press(event, _boxRect().contains(event->position())))
        QWidget::mousePressEvent(event);
}

void AnimatedButton::mouseReleaseEvent(QMouseEvent* event)
{
    switch (_click.release(event, rect())) {
    case ClickTracker::Release::NotMine: QWidget::mouseReleaseEvent(event); break;
    // Slots connected directly to pressed run before the callback, which may be empty.
    case ClickTracker::Release::Clicked: emit pressed(); if (_onPressed) _onPressed(); break;
    case ClickTracker::Release::Outside: break;
    }
}

QFont AnimatedButton::fittedFont(const QFont& font, const QString& text, qreal width)
{
    QFont fitted = font;
    // A font sized in points reports a pixel size of -1, so the unit it was set in is kept.
    const bool pixels = font.pixelSize() > 0;
    const qreal full = pixels ? font.pixelSize() : font.pointSizeF();
    // Tested before each step, so the last step can end just under 70 %: from 23 pixels the limit
    // is 16.1 and the smallest size 16. Text that fits keeps its font unchanged.
    for (qreal size = full; size > full * 0.7 && QFontMetricsF(fitted).horizontalAdvance(text) > width;) {
        size -= pixels ? 1.0 : 0.5;
        if (pixels)
            fitted.setPixelSize(int(size));
        else
            fitted.setPointSizeF(size);
    }
    return fitted;
}
