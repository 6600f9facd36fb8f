#pragma once

#include <QString>

class AudioPlayer;
class Camera;

// The media module "libPelvaneMedia.so" beside the program, loaded on first use.
class MediaLibrary {
public:
    // Each a new object, or nullptr (with a log line) when the module is missing.
    static AudioPlayer* createAudioPlayer();
    static Camera* createCamera();
    static QString path();

private:
    static void* resolve(const char* symbol);
};
