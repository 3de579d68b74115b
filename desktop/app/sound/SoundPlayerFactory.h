#pragma once

#include "sound/SoundPlayer.h"

#include <QObject>
#include <QtPlugin>

namespace mireva {

// Makes the players that put notification sounds out through the audio system. The audio
// libraries (Qt Multimedia, PulseAudio and its codecs) live in a plugin that is loaded at the
// first sound, so a program that never sounds never maps them.
class SoundPlayerFactory {
public:
    virtual ~SoundPlayerFactory() = default;
    // A player owned by parent (the object it returns is a QObject).
    virtual SoundPlayer* createPlayer(QObject* parent) = 0;
};

} // namespace mireva

#define MirevaSoundPlayerFactory_iid "com.halvane.korvix.SoundPlayerFactory/1"
Q_DECLARE_INTERFACE(mireva::SoundPlayerFactory, MirevaSoundPlayerFactory_iid)
