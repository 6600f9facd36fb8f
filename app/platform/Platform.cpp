/*
 * Answers each request for a platform service by searching the current registry for a layer of
 * that type. Nothing is cached, so a registry set later takes effect at the next call.
 */
#include "platform/Platform.h"

#include "platform/AudioPlayer.h"
#include "platform/Camera.h"
#include "platform/FilePicker.h"
#include "platform/NativeClipboard.h"
#include "platform/StandardPaths.h"
#include "platform/UrlLauncher.h"
#include "platform/WindowManager.h"

namespace {
PluginRegistry*& current()
{
    static PluginRegistry* r = nullptr;
    return r;
}
template <typename T>
T* layer()
{
    // Null both when no registry is set and when it holds no layer of type T, so callers must
    // check.
    return current() ? current()->find<T>() : nullptr;
}
} // namespace

void Platform::setRegistry(PluginRegistry* registry) { current() = registry; }
PluginRegistry* Platform::registry() { return current(); }

AudioPlayer* Platform::audioPlayer() { return layer<AudioPlayer>(); }
Camera* Platform::camera() { return layer<Camera>(); }
FilePicker* Platform::filePicker() { return layer<FilePicker>(); }
StandardPaths* Platform::standardPaths() { return layer<StandardPaths>(); }
NativeClipboard* Platform::clipboard() { return layer<NativeClipboard>(); }
UrlLauncher* Platform::urlLauncher() { return layer<UrlLauncher>(); }
WindowManager* Platform::windowManager() { return layer<WindowManager>(); }
