/*
 * Watches one control through an event filter and shows its text below the pointer when a timer
 * started on entry runs out. Leaving, pressing or hiding stops the timer and takes the text away.
 */
#include "frontend/pages/examination/workdesk/WorkDeskToolTip.h"

#include "helpers/PlainToolTip.h"

#include <QCursor>
#include <QEvent>
#include <QWidget>

void WorkDeskToolTip::attach(QWidget* control, const QString& text, int delayMs)
{
    if (!control)
        return;
    control->setToolTip(text);
    // A control that already has a helper gets only the new text; the delay of the first call
    // stays in force.
    if (!control->findChild<WorkDeskToolTip*>(QString(), Qt::FindDirectChildrenOnly))
        control->installEventFilter(new WorkDeskToolTip(control, delayMs));
}

WorkDeskToolTip::WorkDeskToolTip(QWidget* control, int delayMs) : QObject(control), _control(control)
{
    _timer.setSingleShot(true);
    _timer.setInterval(delayMs);
    connect(&_timer, &QTimer::timeout, this, &WorkDeskToolTip::_show);
}

void WorkDeskToolTip::_show()
{
    // The text is read when the timer fires, so a change made while waiting is shown and an
    // emptied text shows nothing.
    if (!_control || !_control->isVisible() || _control->toolTip().isEmpty())
        return;
    PlainToolTip::show(_control, QCursor::pos() + QPoint(0, 20), _control->toolTip(), kShownMs,
                       PlainToolTip::Style{false, 5});
}

bool WorkDeskToolTip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _control)
        return false;
    switch (event->type()) {
    case QEvent::ToolTip:
        return true; // ours, after our own delay
    case QEvent::Enter:
        _timer.start();
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
        _timer.stop();
        // Another control's tooltip may be the current one, so it is hidden only if its text
        // matches.
        if (PlainToolTip::current() && PlainToolTip::currentText() == _control->toolTip())
            PlainToolTip::hide();
        break;
    default:
        break;
    }
    return false;
}
