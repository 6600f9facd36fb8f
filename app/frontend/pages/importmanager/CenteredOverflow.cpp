/*
 * Keeps a child at its own size and centres it horizontally, reporting a minimum width of 0.
 */
#include "frontend/pages/importmanager/CenteredOverflow.h"

CenteredOverflow::CenteredOverflow(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    _child->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(_child->height());
}

QSize CenteredOverflow::sizeHint() const
{
    return _child->size();
}

QSize CenteredOverflow::minimumSizeHint() const
{
    return QSize(0, _child->height());
}

void CenteredOverflow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A child of 140 in a width of 100 lands at -20, cut equally on both sides.
    _child->move((width() - _child->width()) / 2, 0);
}
