/*
 * Turns an icon with the pointer: entering and leaving set the direction of one shared animation,
 * whose value is kept in _turn and read by paintEvent as a share of 90 degrees. With animations
 * off, _run returns early and _turn stays 0.
 */
#include "frontend/pages/dashboard/SettingsGear.h"

#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QEnterEvent>
#include <QPainter>

SettingsGear::SettingsGear(bool animated, QWidget* parent) : QAbstractButton(parent), _animated(animated)
{
    setFixedSize(kHitWidth, kHitHeight);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString());
    setAttribute(Qt::WA_Hover);
    _animation.setStartValue(0.0);
    _animation.setEndValue(1.0);
    _animation.setDuration(animated ? kTurnMs : 0);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _turn = v.toReal();
        update();
    });
}

void SettingsGear::_run(QAbstractAnimation::Direction direction)
{
    if (!_animated)
        return;
    // A running turn turns around from where the gear stands; a stopped one
    // starts from its end.
    _animation.setDirection(direction);
    // Only a stopped animation is started. If the pointer leaves 80 ms into the turn, the way back
    // takes 80 ms too, without a jump.
    if (_animation.state() != QAbstractAnimation::Running)
        _animation.start();
}

void SettingsGear::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    _run(QAbstractAnimation::Forward);
}

void SettingsGear::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    _run(QAbstractAnimation::Backward);
}

void SettingsGear::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap gear = Fonts::iconPixmap(QStringLiteral("settings"), kIconSize, Config::primaryColor(),
                                           devicePixelRatioF());
    // The origin moves to the middle of the widget before the rotation, so the icon turns about
    // its own centre instead of the top left corner.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(90.0 * _turn);
    p.drawPixmap(QPointF(-kIconSize / 2.0, -kIconSize / 2.0), gear);
}
