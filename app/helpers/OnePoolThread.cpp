/*
 * Queues a closure on the global thread pool and blocks the caller on a semaphore until it has
 * run.
 */
#include "helpers/OnePoolThread.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <climits>

bool OnePoolThread::run(const std::function<void()>& work)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->maxThreadCount() < 1 || pool->contains(QThread::currentThread()))
        return false;
    QSemaphore done;
    // Capturing by reference works because this frame waits below.
    pool->start(
        [&] {
            work();
            done.release();
        },
        INT_MAX);
    done.acquire();
    return true;
}
