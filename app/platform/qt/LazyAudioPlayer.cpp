/*
 * Forwards sounds to a player made on first use; while none can be made, sounds are skipped and
 * each call tries again.
 */
#include "platform/qt/LazyAudioPlayer.h"

#include "platform/qt/MediaLibrary.h"

AudioPlayer* LazyAudioPlayer::player() const
{
    if (!_player)
        _player.reset(MediaLibrary::createAudioPlayer());
    return _player.get();
}

void LazyAudioPlayer::play(const QString& filePath)
{
    if (AudioPlayer* p = player())
        p->play(filePath);
}

bool LazyAudioPlayer::hasOutput() const
{
    AudioPlayer* p = player();
    return p && p->hasOutput();
}
