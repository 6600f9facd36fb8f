#pragma once

#include "platform/PluginRegistry.h"

class AudioPlayer;
class Camera;
class FilePicker;
class StandardPaths;
class NativeClipboard;
class UrlLauncher;
class WindowManager;

// App's way to the platform layers of the registry the host (or a test) set.
class Platform {
public:
    static void setRegistry(PluginRegistry* registry);
    static PluginRegistry* registry();

    static AudioPlayer* audioPlayer();
    static Camera* camera();
    static FilePicker* filePicker();
    static StandardPaths* standardPaths();
    static NativeClipboard* clipboard();
    static UrlLauncher* urlLauncher();
    static WindowManager* windowManager();
};
