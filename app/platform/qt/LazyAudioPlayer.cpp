#include "platform/qt/LazyAudioPlayer.h"

#include "platform/qt/MediaLibrary.h"

void LazyAudioPlayer::play(const QString& filePath)
{
    if (!_player)
        _player.reset(MediaLibrary::createAudioPlayer());
    if (_player)
        _player->play(filePath);
}
