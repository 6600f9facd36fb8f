#include "platform/media/QtAudioPlayer.h"

#include <QAudioDevice>
#include <QMediaDevices>

void QtAudioPlayer::play(const QString& filePath)
{
    if (!_player) {
        _player = new QMediaPlayer();
        _output = new QAudioOutput(_player);
        _player->setAudioOutput(_output);
    }
    _player->setSource(QUrl::fromLocalFile(filePath));
    _player->play();
}

bool QtAudioPlayer::hasOutput() const
{
    return !QMediaDevices::audioOutputs().isEmpty();
}
