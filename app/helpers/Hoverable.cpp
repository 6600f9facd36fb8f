/*
 * Draws a fading background behind a wrapped control and reports clicks on it. Entering and
 * leaving go through _setHovered(), which runs the animation; each of its steps stores _progress
 * and repaints, and paintEvent() derives the opacity from it. Presses and releases go to the
 * ClickTracker, which decides whether the pair was a click.
 */
#include "helpers/Hoverable.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

Hoverable::Hoverable(QWidget* child, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _child(child), _onTap(std::move(onTap))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (_child)
        layout->addWidget(_child);
    _animation.setDuration(kDurationMs);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _progress = v.toReal();
        update();
    });
}

void Hoverable::_setHovered(bool hovered)
{
    if (_hovered == hovered)
        return;
    _hovered = hovered;
    _animation.stop();
    // Starts from the progress reached, so a change of direction does not jump: leaving at 0.4
    // fades from 0.4 to 0, still over the full duration.
    _animation.setStartValue(_progress);
    _animation.setEndValue(hovered ? 1.0 : 0.0);
    _animation.start();
}

void Hoverable::paintEvent(QPaintEvent*)
{
    // Halfway through the fade this is 0.5 * 31 = 15.5, rounded to 16.
    const int alpha = backgroundAlpha();
    if (alpha <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 7.5, 7.5);
    painter.fillPath(path, QColor(0, 0, 0, alpha));
}

void Hoverable::enterEvent(QEnterEvent* event)
{
    _setHovered(true);
    QWidget::enterEvent(event);
}

void Hoverable::leaveEvent(QEvent* event)
{
    _setHovered(false);
    QWidget::leaveEvent(event);
}

void Hoverable::mousePressEvent(QMouseEvent* event)
{
    // A press the tracker does not take goes to the base class, which lets it travel on to the
    // parent.
    if (!_click.press(event))
        QWidget::mousePressEvent(event);
}

void Hoverable::mouseReleaseEvent(QMouseEvent* event)
{
    switch (_click.release(event, rect())) {
    case ClickTracker::Release::NotMine: QWidget::mouseReleaseEvent(event); break;
    // The signal comes before the tap action.
    case ClickTracker::Release::Clicked: emit tapped(); if (_onTap) _onTap(); break;
    case ClickTracker::Release::Outside: break;
    }
}
