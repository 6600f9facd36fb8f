#pragma once

#include <functional>
#include <memory>

// The timers of the server session: the heartbeat's period and the time
// limit of one beat. The real clock runs on Qt timers of the UI thread; a
// test puts in a clock of its own and steps simulated time.
class SessionClock {
public:
    virtual ~SessionClock();

    // Runs `callback` once, `ms` from now, on the UI thread. Returns an id
    // for cancel(); ids are positive and never reused.
    virtual int callLater(int ms, std::function<void()> callback) = 0;
    // Forgets a call that has not run yet; unknown ids are ignored.
    virtual void cancel(int id) = 0;

    // A clock on QTimer.
    static std::shared_ptr<SessionClock> system();
};
