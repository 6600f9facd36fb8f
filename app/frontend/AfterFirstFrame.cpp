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

void AfterFirstFrame::follow(QWidget* page, std::function<void()> work)
{
    if (!page)
        return;
    // Owned by the page: a page that goes takes its work with it.
    QCoreApplication::instance()->installEventFilter(new AfterFirstFrame(page, std::move(work), true));
}

AfterFirstFrame::AfterFirstFrame(QWidget* window, std::function<void()> work, bool followsPage)
    : QObject(window), _window(window), _followsPage(followsPage), _work(std::move(work))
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
        const bool ours = widget && _window
                          && (_followsPage ? (widget == _window || _window->isAncestorOf(widget))
                                           : widget->window() == _window);
        if (ours) {
            QCoreApplication::instance()->removeEventFilter(this);
            _posted = true;
            // Posted at low priority, so the painting under way ends and reaches
            // the screen, and whatever else is pending runs, first.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority);
        }
    }
    return QObject::eventFilter(watched, event);
}
