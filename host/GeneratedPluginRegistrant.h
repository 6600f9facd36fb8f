#pragma once

class AppLibrary;
class PluginRegistry;

// Registers the twelve platform layers, in the order of the host's table:
// a registrar per key from the registry, and each layer registers itself.
// Returns false when App lacks one of them.
bool RegisterGeneratedPlugins(PluginRegistry* registry, AppLibrary& app);
