#pragma once

#include "helpers/DialogTransition.h"

#include <QGraphicsEffect>
#include <QRect>

// Draws the overlay's stage as one frame of a dialog transition: opacity,
// slide by a share of the overlay, scale about the dialog's centre, and the
// reveal of the dialog's height from its middle line.
class DialogTransitionEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit DialogTransitionEffect(QObject* parent = nullptr);

    void setFrame(const DialogTransitionFrame& frame, const QRect& dialogRect, const QSize& stageSize);
    const DialogTransitionFrame& frame() const { return _frame; }

protected:
    void draw(QPainter* painter) override;

private:
    DialogTransitionFrame _frame;
    QRect _dialogRect;
    QSize _stageSize;
};
