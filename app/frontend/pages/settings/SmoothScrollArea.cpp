/*
 * Turns wheel steps into a glide of the scroll bar towards _target and, at an end, into a short
 * push of the content beyond it. The glide drives the scroll bar's value; the push is kept in
 * _overscroll and moves the content widget directly. The base class knows nothing of that offset,
 * so it is applied again after each scroll and resize while it is not 0.
 */
#include "frontend/pages/settings/SmoothScrollArea.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

SmoothScrollArea::SmoothScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll.setDuration(kDurationMs);
    _scroll.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
    // Out to the push and back: the curve runs 0 .. 1 .. 0.
    _bounce.setDuration(kBounceMs);
    _bounce.setStartValue(0.0);
    // The easing bends the time of the whole run: OutQuad reaches 0.35 after about a fifth of it,
    // so the push peaks near 48 of the 250 ms and the way back takes the rest.
    _bounce.setKeyValueAt(0.35, 1.0);
    _bounce.setEndValue(0.0);
    _bounce.setEasingCurve(QEasingCurve::OutQuad);
    connect(&_bounce, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _setOverscroll(int(std::lround(v.toDouble() * _bounce.property("push").toInt())));
    });
    connect(&_bounce, &QVariantAnimation::finished, this, [this] { _setOverscroll(0); });
}

void SmoothScrollArea::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    // A wheel notch is 120 eighths of a degree; a touchpad reports pixels.
    const int distance = !pixels.isNull() ? -pixels.y() : -event->angleDelta().y();
    if (distance == 0) {
        QScrollArea::wheelEvent(event);
        return;
    }
    scrollByWheel(distance);
    event->accept();
}

void SmoothScrollArea::scrollByWheel(int pixels)
{
    QScrollBar* bar = verticalScrollBar();
    const int step = int(std::lround(pixels * kSpeedFactor));
    // During a glide the next step adds to the glide's end, not to the position on screen: two
    // quick notches down from 0 aim at 120.
    const int from = _scroll.state() == QAbstractAnimation::Running ? _target : bar->value();
    const int wanted = from + step;
    const int target = std::clamp(wanted, bar->minimum(), bar->maximum());
    if (wanted != target && _bounce.state() != QAbstractAnimation::Running) {
        // Beyond an end: the content gives way, at most kMaxBounce, and springs back.
        const int excess = std::clamp(wanted - target, -kMaxBounce, kMaxBounce);
        // Past the bottom end the excess is positive and the push negative, which moves the
        // content up. An excess of 60 is cut to 40 and gives a push of -40.
        _bounce.setProperty("push", -excess);
        if (_animated)
            _bounce.start();
    }
    _target = target;
    _scroll.stop();
    if (!_animated || target == bar->value()) {
        bar->setValue(target);
        return;
    }
    _scroll.setStartValue(bar->value());
    _scroll.setEndValue(target);
    _scroll.start();
}

void SmoothScrollArea::_setOverscroll(int value)
{
    if (value == _overscroll)
        return;
    _overscroll = value;
    _placeWidget();
}

void SmoothScrollArea::_placeWidget()
{
    if (QWidget* w = widget())
        w->move(w->x(), -verticalScrollBar()->value() + _overscroll);
}

void SmoothScrollArea::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    if (_overscroll != 0)
        _placeWidget();
}

void SmoothScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    if (_overscroll != 0)
        _placeWidget();
}
