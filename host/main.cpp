// pelvane_client: starts the UI runtime with the main window, registers the
// platform layers and runs App in the window. Closing the window ends it.

#include "AppLibrary.h"
#include "FirstFrameProbe.h"
#include "GeneratedPluginRegistrant.h"
#include "MainWindow.h"
#include "UiProbe.h"
#include "platform/PluginRegistry.h"
#include "platform/PostedEvents.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QThreadPool>

#include <cstdio>

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelvane"));
    QApplication::setOrganizationName(QStringLiteral("Pelvane"));
    app.setQuitOnLastWindowClosed(true);
    // Filling the font database (the system's fonts, through fontconfig)
    // is the longest step before the first frame that shows text. It runs
    // on a worker while App is loaded and started; the font database is
    // thread-safe, and the first text on this thread waits for the worker
    // if it is not done by then.
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });

    AppLibrary library;
    if (!library.load()) {
        std::fprintf(stderr, "Cannot load %s: %s\n", qPrintable(library.path()), qPrintable(library.errorString()));
        return 1;
    }

    MainWindow window;
    FirstFrameProbe::installIfAsked(&window, sinceStart);
    UiProbe::installIfAsked(&window);
    PluginRegistry registry(&window);
    if (!RegisterGeneratedPlugins(&registry, library))
        return 1;

    const int started = library.runEntry(&window, &registry, argc, argv);
    if (started != 0) {
        if (started < 0)
            std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 1;
    }
    const int status = app.exec();
    // Queued work (deferred deletions, zero-time timers) runs while the
    // application still lives; destroying it in the tear-down can deadlock.
    drainPostedEvents();
    return status;
}
