/*
 * Pairs a taken left press with the next left release; without such a press, release answers
 * NotMine and leaves the event as it is.
 */
#include "helpers/ClickTracker.h"

#include <QMouseEvent>

bool ClickTracker::press(QMouseEvent* event, bool inside)
{
    if (event->button() != Qt::LeftButton || !inside)
        return false;
    _pressedInside = true;
    event->accept();
    return true;
}

ClickTracker::Release ClickTracker::release(QMouseEvent* event, const QRect& area)
{
    if (event->button() != Qt::LeftButton || !_pressedInside)
        return Release::NotMine;
    // Cleared wherever the release ends, so one press gives at most one click.
    _pressedInside = false;
    event->accept();
    return area.contains(event->position().toPoint()) ? Release::Clicked : Release::Outside;
}
