// Drawing handed to one thread of the global pool as a whole.
#include "helpers/OnePoolThread.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

TEST(OnePoolThread, RunsTheWorkOnAPoolThreadAndWaitsForItButNeverFromAPoolThread)
{
    QThread* ran = nullptr;
    std::atomic<bool> done = false;
    ASSERT_TRUE(OnePoolThread::run([&] {
        ran = QThread::currentThread();
        done = true;
    }));
    EXPECT_TRUE(done); // done when the call returns
    EXPECT_NE(ran, QThread::currentThread());
    EXPECT_TRUE(QThreadPool::globalInstance()->contains(ran));

    // From a pool thread it would wait for itself: it refuses, nothing runs.
    std::atomic<int> inner = -1;
    QThreadPool::globalInstance()->start([&] {
        bool innerRan = false;
        inner = OnePoolThread::run([&] { innerRan = true; }) || innerRan ? 1 : 0;
    });
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(inner, 0);
}
