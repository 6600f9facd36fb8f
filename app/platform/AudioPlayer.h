#pragma once

#include "platform/PluginRegistry.h"

#include <QString>
#include <QStringList>
#include <QUrl>

class AudioPlayer : public PlatformLayer {
public:
    static constexpr const char* registrationKey = "AudioPlayerPlugin";
    // Plays a short sound file (a packaged asset) without waiting for it.
    virtual void play(const QString& filePath) = 0;
    // Whether the system has a device to play sounds on.
    virtual bool hasOutput() const { return true; }
};
