/*
 * Draws a small close button and reports its activation by mouse or keyboard. Entering and leaving
 * drive _setHovered, which moves _hoverProgress between 0 and 1 through the animation; each step
 * repaints, and paintEvent derives both colours from that one value. Mouse events pass through the
 * ClickTracker, while keys act directly, and both ways emit pressed() before running the callback.
 */
#include "helpers/ClosePopupButton.h"

#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// Linear blend per channel, alpha included: t = 0 gives a, t = 1 gives b. From white to the hover
// red, green runs from 255 to 82 and is about 168 at t = 0.5.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}
} // namespace

ClosePopupButton::ClosePopupButton(std::function<void()> onPressed, int durationMs, QWidget* parent)
    : QWidget(parent), _onPressed(std::move(onPressed))
{
    setFixedSize(kBoxSize, kBoxSize);
    // Reached by the Tab key only; a mouse click does not move the focus here.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("Schließen"));
    // A negative duration becomes 0, which _setHovered treats as a jump without animation.
    _animation.setDuration(qMax(0, durationMs));
    _animation.setStartValue(0.0);
    _animation.setEndValue(1.0);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _hoverProgress = v.toReal();
        update();
    });
}

QColor ClosePopupButton::boxColor() const
{
    return mix(Qt::white, hoverBoxColor(), _hoverProgress);
}

QColor ClosePopupButton::iconColor() const
{
    return mix(Config::secondaryColor(), Qt::white, _hoverProgress);
}

void ClosePopupButton::_setHovered(bool hovered)
{
    if (_isHovered == hovered)
        return;
    _isHovered = hovered;
    _animation.stop();
    if (_animation.duration() == 0) {
        _hoverProgress = hovered ? 1.0 : 0.0;
        update();
        return;
    }
    // Runs from the current look, so a quick leave turns back smoothly.
    _animation.setStartValue(_hoverProgress);
    // The full duration is used even for part of the way: leaving at 0.4 runs from 0.4 to 0 in the
    // same time as from 1 to 0.
    _animation.setEndValue(hovered ? 1.0 : 0.0);
    _animation.start();
}

void ClosePopupButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(box, boxColor());

    const QRect iconRect((width() - kIconSize) / 2, (height() - kIconSize) / 2, kIconSize, kIconSize);
    // The icon font draws its glyph for the word "close"; without the font the word itself would
    // appear, so a cross of two lines is drawn instead.
    if (Fonts::iconFontLoaded()) {
        painter.setFont(Fonts::iconFont(kIconSize));
        painter.setPen(iconColor());
        painter.drawText(iconRect, Qt::AlignCenter, QStringLiteral("close"));
    } else {
        QPen pen(iconColor(), 3, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // An inset of 8 on each side leaves a cross of 14 x 14 in the 30 x 30 icon.
        const QRectF r = QRectF(iconRect).adjusted(8, 8, -8, -8);
        painter.drawLine(r.topLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomLeft());
    }
    if (hasFocus()) {
        painter.setPen(QPen(Config::primaryColor(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset of 1 keeps the outline within the widget, as half of its 1.5 width lies
        // outside the path.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
    }
}

void ClosePopupButton::enterEvent(QEnterEvent* event)
{
    _setHovered(true);
    QWidget::enterEvent(event);
}

void ClosePopupButton::leaveEvent(QEvent* event)
{
    _setHovered(false);
    QWidget::leaveEvent(event);
}

void ClosePopupButton::mousePressEvent(QMouseEvent* event)
{
    // A press that is not taken goes to QWidget, which ignores it so that the parent can handle
    // it.
    if (!_click.press(event))
        QWidget::mousePressEvent(event);
}

void ClosePopupButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside was already accepted by the tracker and ends the click without any action.
    // The callback may be empty, so it is tested before the call.
    switch (_click.release(event, rect())) {
    case ClickTracker::Release::NotMine: QWidget::mouseReleaseEvent(event); break;
    case ClickTracker::Release::Clicked: emit pressed(); if (_onPressed) _onPressed(); break;
    case ClickTracker::Release::Outside: break;
    }
}

void ClosePopupButton::keyPressEvent(QKeyEvent* event)
{
    // Keys act on the press, not on the release as the mouse does.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        emit pressed();
        if (_onPressed)
            _onPressed();
        return;
    }
    QWidget::keyPressEvent(event);
}
