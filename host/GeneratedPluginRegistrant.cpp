/*
 * Walks the table of plugin keys and goes on after a missing layer, so one start reports all that
 * are lacking.
 */
#include "GeneratedPluginRegistrant.h"

#include "AppLibrary.h"
#include "platform/PluginRegistry.h"

#include <cstdio>

bool RegisterGeneratedPlugins(PluginRegistry* registry, AppLibrary& app)
{
    bool all = true;
    for (const QString& key : pelvanePluginKeys()) {
        if (!app.registerPlugin(key, registry->registrarFor(key))) {
            std::fprintf(stderr, "App offers no platform layer %s\n", qPrintable(key));
            all = false;
        }
    }
    return all;
}
