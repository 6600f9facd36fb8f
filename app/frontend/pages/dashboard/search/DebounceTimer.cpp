/*
 * Implements the debounce wait on a single-shot QTimer that holds one callback; starting again
 * replaces both the callback and the remaining time.
 */
#include "frontend/pages/dashboard/search/DebounceTimer.h"

#include "backend/util/Logger.h"

#include <QTimer>

#include <exception>

namespace {

class QtDebounceTimer : public DebounceTimer {
public:
    QtDebounceTimer()
    {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            // Taken out and cleared before the call, because the callback may itself call start();
            // clearing afterwards would wipe the newly stored one.
            std::function<void()> callback = std::move(_callback);
            _callback = nullptr;
            if (!callback)
                return;
            // Nothing thrown by the waiting work may leave the timer's slot.
            try {
                callback();
            } catch (const std::exception& e) {
                Logger(QStringLiteral("DebounceTimer")).severe(QString::fromUtf8(e.what()));
            } catch (...) {
                Logger(QStringLiteral("DebounceTimer")).severe(QStringLiteral("unknown failure in a debounced call"));
            }
        });
    }

    void start(int ms, std::function<void()> callback) override
    {
        _callback = std::move(callback);
        // Starting a running QTimer begins the full wait anew.
        _timer.start(ms);
    }
    void cancel() override
    {
        _timer.stop();
        // Dropping the callback also releases whatever it captured.
        _callback = nullptr;
    }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
    std::function<void()> _callback;
};

} // namespace

DebounceTimer::~DebounceTimer() = default;

std::unique_ptr<DebounceTimer> DebounceTimer::system()
{
    return std::make_unique<QtDebounceTimer>();
}
