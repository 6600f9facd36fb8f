// App's entry, called by the host program with its main window, the registry
// of its platform layers and the process's arguments.

#include "AppStartup.h"
#include "platform/PluginRegistry.h"

#include <QMainWindow>
#include <QStringList>

#include <cstdio>
#include <exception>

extern "C" __attribute__((visibility("default"))) int pelvane_app_main(QMainWindow* window,
                                                                       PluginRegistry* registry, int argc,
                                                                       char** argv)
{
    // No exception may leave this C entry; AppStartup::run reports its own
    // failures, so only a failure around it is caught here.
    try {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        static AppStartup* startup = nullptr; // lives as long as the process
        startup = new AppStartup(window, registry);
        return startup->run(arguments) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Start-up failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Start-up failed\n");
    }
    return 1;
}
