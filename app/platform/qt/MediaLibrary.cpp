/*
 * Loads the media module from the program's own folder and calls its exported functions to make
 * the player and the camera.
 */
#include "platform/qt/MediaLibrary.h"

#include "backend/util/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

QString MediaLibrary::path()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("libPelvaneMedia.so"));
}

void* MediaLibrary::resolve(const char* symbol)
{
    // One handle for the whole process; a failed load is tried, and logged, again at the next
    // call.
    static QLibrary library(path());
    if (!library.isLoaded() && !library.load()) {
        Logger(QStringLiteral("Application")).shout(QStringLiteral("Cannot load the media module: ") + library.errorString());
        return nullptr;
    }
    return reinterpret_cast<void*>(library.resolve(symbol));
}

AudioPlayer* MediaLibrary::createAudioPlayer()
{
    // The cast is unchecked: name and signature must match the export in MediaModule.cpp.
    auto create = reinterpret_cast<AudioPlayer* (*)()>(resolve("pelvane_media_create_audio_player"));
    return create ? create() : nullptr;
}

Camera* MediaLibrary::createCamera()
{
    auto create = reinterpret_cast<Camera* (*)()>(resolve("pelvane_media_create_camera"));
    return create ? create() : nullptr;
}
