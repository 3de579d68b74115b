/*
 * Plugin factory that returns a new tone player owned by the given parent.
 */
#include "ToneSoundPlugin.h"

#include "AudioTonePlayer.h"

namespace mireva {

SoundPlayer* ToneSoundPlugin::createPlayer(QObject* parent) {
    return new AudioTonePlayer(parent);
}

} // namespace mireva
