#pragma once
// Runs the events still queued on the calling thread (queued calls, zero-time
// timers, deferred deletions) while the application object lives. Called when
// the event loop has ended: events left in the queue would otherwise be
// destroyed inside the application's tear-down, where an owner released by a
// queued call may post again and deadlock on the event-list lock.
// Header-only: the host, which links Qt alone, uses it too.

#include <QCoreApplication>
#include <QEvent>

inline void drainPostedEvents()
{
    // A handler may queue further work; a few rounds settle every chain seen.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
