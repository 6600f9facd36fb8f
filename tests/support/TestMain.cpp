// Entry of every test program: a QApplication on the offscreen platform, so
// widget and event-loop code runs exactly as in the client, then GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/PostedEvents.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Run what the tests left queued (deferred deletions, zero-time timers)
    // while the application still lives: destroying such events inside the
    // application's own tear-down can deadlock on its event-list lock.
    drainPostedEvents();
    return result;
}
