// The media half of the platform layers, a module of its own: the sound
// player and the cameras need the multimedia libraries, which App loads only
// when one of them is first used, so they never delay the client's start.

#include "platform/media/QtAudioPlayer.h"
#include "platform/media/QtCamera.h"

#define PELVANE_EXPORT extern "C" __attribute__((visibility("default")))

PELVANE_EXPORT AudioPlayer* pelvane_media_create_audio_player() { return new QtAudioPlayer(); }
PELVANE_EXPORT Camera* pelvane_media_create_camera() { return new QtCamera(); }
