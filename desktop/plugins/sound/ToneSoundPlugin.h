#pragma once

#include "sound/SoundPlayerFactory.h"

#include <QObject>

namespace mireva {

// Makes the players that synthesise the notification tones and play them through Qt Multimedia.
class ToneSoundPlugin : public QObject, public SoundPlayerFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MirevaSoundPlayerFactory_iid)
    Q_INTERFACES(mireva::SoundPlayerFactory)
public:
    SoundPlayer* createPlayer(QObject* parent) override;
};

} // namespace mireva
