/*
 * Plays sound files through one QMediaPlayer, made at the first playable sound and reused
 * afterwards.
 */
#pragma once

#include "platform/AudioPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

class QtAudioPlayer : public AudioPlayer {
public:
    void play(const QString& filePath) override;
    bool hasOutput() const override;

private:
    QMediaPlayer* _player = nullptr;
    QAudioOutput* _output = nullptr;
};
