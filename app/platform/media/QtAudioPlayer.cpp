#include "platform/media/QtAudioPlayer.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QtDebug>

void QtAudioPlayer::play(const QString& filePath)
{
    // Without a sound device (a server, a test machine) or without the file
    // a sound is skipped: no wait, one warning line for the process at most.
    static bool warned = false;
    const bool noDevice = !hasOutput();
    if (noDevice || !QFileInfo(filePath).isFile()) {
        if (!warned) {
            warned = true;
            qWarning().noquote() << (noDevice ? QStringLiteral("WARNING: no sound device, sounds are skipped")
                                              : QStringLiteral("WARNING: sound file missing: ") + filePath);
        }
        return;
    }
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
    return !QMediaDevices::defaultAudioOutput().isNull();
}
