#pragma once

#include "platform/AudioPlayer.h"

#include <memory>

// The sound player layer: the real player lives in the media module and is
// made on the first sound.
class LazyAudioPlayer : public AudioPlayer {
public:
    void play(const QString& filePath) override;
    bool hasOutput() const override;

private:
    AudioPlayer* player() const;
    mutable std::unique_ptr<AudioPlayer> _player;
};
