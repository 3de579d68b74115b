#pragma once

#include <QString>

namespace mireva {

// Plays one notification sound by id ("ding", "chime", "pop"; "none" is silent; any other id
// sounds as "ding"). Starts the sound and returns at once; a failure never reaches the caller.
// Each window has one; the stores and views that sound take it from their window.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& soundId) = 0;
};

} // namespace mireva
