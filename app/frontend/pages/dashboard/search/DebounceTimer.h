#pragma once

#include <functional>
#include <memory>

// The one pending wait of a debounce: start() replaces a wait that still
// runs. The real timer is a single-shot QTimer of the UI thread; tests put in
// a timer of their own and fire it when they choose.
class DebounceTimer {
public:
    virtual ~DebounceTimer();

    // Runs `callback` once, `ms` from now, unless cancelled or restarted first.
    virtual void start(int ms, std::function<void()> callback) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;

    // A timer on QTimer.
    static std::unique_ptr<DebounceTimer> system();
};
