/*
 * Filters the events of the whole application and passes presses (true) and releases (false) of
 * the zoom key in the owner's window to the callback; it swallows no event itself.
 */
#include "frontend/pages/examination/content/ZoomKeyWatcher.h"

#include "frontend/pages/examination/content/ArchiveGridRule.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <utility>

ZoomKeyWatcher::ZoomKeyWatcher(QWidget* owner, std::function<void(bool)> onChanged)
    : QObject(owner), _owner(owner), _onChanged(std::move(onChanged))
{
    QCoreApplication::instance()->installEventFilter(this);
}

ZoomKeyWatcher::~ZoomKeyWatcher()
{
    // The application object may already be gone when the watcher is destroyed.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool ZoomKeyWatcher::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The type is tested first because events of all kinds pass through here; a hidden or
    // destroyed owner gets no report.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && _owner && _owner->isVisible()) {
        auto* target = qobject_cast<QWidget*>(watched);
        // A key event travels up the parents; each delivery says the same.
        if (target && target->window() == _owner->window()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (ArchiveGridRule::isZoomKey(key->key(), key->nativeVirtualKey()) && _onChanged)
                _onChanged(type == QEvent::KeyPress);
        }
    }
    return QObject::eventFilter(watched, event);
}
