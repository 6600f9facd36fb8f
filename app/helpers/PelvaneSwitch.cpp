/*
 * Draws a checkable button as a track with a thumb, in unscaled 59 x 40 coordinates that the
 * painter scales to the widget's size. The checked state kept by QAbstractButton picks the thumb's
 * side and the colours.
 */
#include "helpers/PelvaneSwitch.h"

#include "helpers/Config.h"

#include <QPainter>
#include <QPainterPath>


PelvaneSwitch::PelvaneSwitch(bool value, qreal scale, QWidget* parent) : QAbstractButton(parent), _scale(scale)
{
    setCheckable(true);
    setChecked(value);
    setCursor(Qt::PointingHandCursor);
    // Must follow the setting of _scale: at 0.85 the rounded size is 50 x 34.
    setFixedSize(sizeHint());
}

QSize PelvaneSwitch::sizeHint() const
{
    return QSize(qRound(kWidth * _scale), qRound(kHeight * _scale));
}

void PelvaneSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(_scale, _scale);
    const QPointF centre(kWidth / 2.0, kHeight / 2.0);
    const QRectF track(centre.x() - 17, centre.y() - 7, 34, 14);
    const QColor brand = Config::primaryColor();
    QColor trackColor = isChecked() ? brand : QColor(0, 0, 0);
    trackColor.setAlphaF(isChecked() ? 0.5 : 0.38);
    if (!isEnabled())
        trackColor.setAlphaF(0.12);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, 7, 7);
    painter.fillPath(trackPath, trackColor);

    const qreal radius = 10;
    // One corner radius (7) inside the track's end: the track spans x 12.5 to 46.5, so the thumb's
    // centre is at 39.5 when on and 19.5 when off.
    const QPointF thumb(isChecked() ? track.right() - 7 : track.left() + 7, centre.y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(thumb + QPointF(0, 1), radius, radius);
    painter.setBrush(isChecked() ? brand : QColor(0xFA, 0xFA, 0xFA));
    painter.drawEllipse(thumb, radius, radius);
}
