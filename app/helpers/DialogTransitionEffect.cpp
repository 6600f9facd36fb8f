/*
 * Paints its source through a pixmap, altered by the last frame given. setFrame() stores the frame
 * with its geometry and requests a repaint; draw() applies them.
 */
#include "helpers/DialogTransitionEffect.h"

#include <QPainter>

DialogTransitionEffect::DialogTransitionEffect(QObject* parent) : QGraphicsEffect(parent) {}

void DialogTransitionEffect::setFrame(const DialogTransitionFrame& frame, const QRect& dialogRect,
                                      const QSize& stageSize)
{
    _frame = frame;
    _dialogRect = dialogRect;
    _stageSize = stageSize;
    update();
}

void DialogTransitionEffect::draw(QPainter* painter)
{
    if (_frame.opacity <= 0.0 || _frame.scale <= 0.0 || _frame.heightFactor <= 0.0)
        return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * _frame.opacity);
    // Painter steps act on the pixmap in reverse order: the dialog's centre moves to the origin,
    // is turned and scaled there, moves back, and then slides.
    painter->translate(_frame.offset.x() * _stageSize.width(), _frame.offset.y() * _stageSize.height());
    const QPointF centre = QRectF(_dialogRect).center();
    painter->translate(centre);
    painter->scale(_frame.scale, _frame.scale);
    painter->rotate(DialogTransition::rotationDegrees(_frame.turns));
    painter->translate(-centre);
    // Set after the transformations, so the clip moves and scales with the dialog. A height of 200
    // at factor 0.25 shows the 50 pixels around the centre line.
    if (_frame.heightFactor < 1.0) {
        const qreal visible = _dialogRect.height() * _frame.heightFactor;
        painter->setClipRect(QRectF(_dialogRect.left(), centre.y() - visible / 2.0,
                                    _dialogRect.width(), visible),
                             Qt::IntersectClip);
    }
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}
