// The registration functions of the platform layers. The host resolves each
// by name ("pelvane_register_" + key) and calls it with the layer's registrar.

#include "platform/DeviceInformation.h"
#include "platform/EngineContext.h"
#include "platform/FileOpener.h"
#include "platform/NetworkConnectivity.h"
#include "platform/ScreenInformation.h"
#include "platform/qt/LazyAudioPlayer.h"
#include "platform/qt/LazyCamera.h"
#include "platform/qt/QtFilePicker.h"
#include "platform/qt/QtNativeClipboard.h"
#include "platform/qt/QtStandardPaths.h"
#include "platform/qt/QtUrlLauncher.h"
#include "platform/qt/QtWindowManager.h"

// extern "C" keeps the names unmangled, so the key AudioPlayerPlugin finds exactly
// pelvane_register_AudioPlayerPlugin; the visibility attribute exports them even in a build that
// hides symbols by default.
#define PELVANE_EXPORT extern "C" __attribute__((visibility("default")))

// Registering does not load the media module; the first play() or hasOutput() does.
PELVANE_EXPORT void pelvane_register_AudioPlayerPlugin(PluginRegistrar* r)
{
    r->registerLayer(std::make_shared<LazyAudioPlayer>());
}
// Here too the module is loaded only when a camera is first listed or opened.
PELVANE_EXPORT void pelvane_register_CameraPlugin(PluginRegistrar* r) { r->registerLayer(std::make_shared<LazyCamera>()); }
PELVANE_EXPORT void pelvane_register_NetworkConnectivityPlugin(PluginRegistrar* r)
{
    r->registerLayer(std::make_shared<NetworkConnectivity>());
}
PELVANE_EXPORT void pelvane_register_DeviceInformationPlugin(PluginRegistrar* r)
{
    r->registerLayer(std::make_shared<DeviceInformation>());
}
// The registrar's view becomes the parent of the file dialogs, so it must already exist at this
// point.
PELVANE_EXPORT void pelvane_register_FilePickerPlugin(PluginRegistrar* r)
{
    r->registerLayer(std::make_shared<QtFilePicker>(r->view()));
}
PELVANE_EXPORT void pelvane_register_EngineContextPlugin(PluginRegistrar* r)
{
    r->registerLayer(std::make_shared<EngineContext>());
}
PELVANE_EXPORT void pelvane_register_FileOpenerPlugin(PluginRegistrar* r)
{
    r->registerLayer(std::make_shared<FileOpener>());
}
// The folders are looked up at each call, so an application name set after registration still
// counts.
PELVANE_EXPORT void pelvane_register_StandardPathsPlugin(PluginRegistrar* r)
{
    r->registerLayer(std::make_shared<QtStandardPaths>());
}
PELVANE_EXPORT void pelvane_register_ScreenInformationPlugin(PluginRegistrar* r)
{
    r->registerLayer(std::make_shared<ScreenInformation>());
}
// The layer reaches the clipboard through QGuiApplication at each write, not here.
PELVANE_EXPORT void pelvane_register_NativeClipboardPlugin(PluginRegistrar* r)
{
    r->registerLayer(std::make_shared<QtNativeClipboard>());
}
// No grace time is passed, so the launcher uses its default.
PELVANE_EXPORT void pelvane_register_UrlLauncherPlugin(PluginRegistrar* r)
{
    r->registerLayer(std::make_shared<QtUrlLauncher>());
}
// Like the file picker, this layer is tied to the registrar's view.
PELVANE_EXPORT void pelvane_register_WindowManagerPlugin(PluginRegistrar* r)
{
    r->registerLayer(std::make_shared<QtWindowManager>(r->view()));
}
