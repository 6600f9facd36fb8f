/*
 * Implements delayed calls as one single-shot QTimer per call, held in a map by id until it fires
 * or is cancelled.
 */
#include "backend/util/SessionClock.h"

#include <QHash>
#include <QObject>
#include <QTimer>

SessionClock::~SessionClock() = default;

namespace {

class QtSessionClock : public SessionClock {
public:
    ~QtSessionClock() override
    {
        // The timers have no parent, so they are deleted here; calls still pending never run.
        for (QTimer* timer : std::as_const(_timers))
            delete timer;
    }

    int callLater(int ms, std::function<void()> callback) override
    {
        const int id = ++_lastId;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        // A negative delay counts as 0, which runs the callback from the event loop, not inside
        // callLater().
        timer->setInterval(ms < 0 ? 0 : ms);
        _timers.insert(id, timer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, callback = std::move(callback)] {
            // Taken out before the call, so the callback may schedule or cancel freely.
            QTimer* t = _timers.take(id);
            // Deletion is deferred because this lambda belongs to the timer's connection and is
            // still running.
            if (t)
                t->deleteLater();
            callback();
        });
        timer->start();
        return id;
    }

    void cancel(int id) override
    {
        if (QTimer* timer = _timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    QHash<int, QTimer*> _timers;
    int _lastId = 0;
};

} // namespace

std::shared_ptr<SessionClock> SessionClock::system()
{
    return std::make_shared<QtSessionClock>();
}
