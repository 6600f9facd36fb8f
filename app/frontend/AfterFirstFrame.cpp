#include "frontend/AfterFirstFrame.h"

#include <QCoreApplication>
#include <QEvent>

void AfterFirstFrame::run(QWidget* window, std::function<void()> work)
{
    if (!window) {
        work();
        return;
    }
    QCoreApplication::instance()->installEventFilter(new AfterFirstFrame(window, std::move(work)));
}

AfterFirstFrame::AfterFirstFrame(QWidget* window, std::function<void()> work)
    : QObject(window), _window(window), _work(std::move(work))
{
}

bool AfterFirstFrame::event(QEvent* event)
{
    if (event->type() == QEvent::User && _work) {
        auto work = std::move(_work);
        _work = nullptr;
        work();
        deleteLater();
        return true;
    }
    return QObject::event(event);
}

bool AfterFirstFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && _work && !_posted) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == _window) {
            QCoreApplication::instance()->removeEventFilter(this);
            _posted = true;
            // Posted at low priority, so the painting under way ends and reaches
            // the screen, and whatever else is pending runs, first.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority);
        }
    }
    return QObject::eventFilter(watched, event);
}
