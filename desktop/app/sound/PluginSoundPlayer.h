#pragma once

#include "core/LazyPlugin.h"
#include "sound/SoundPlayer.h"

#include <QObject>
#include <QString>

namespace mireva {

// Plays notification sounds through the player of the sound plugin, which it loads at the
// first sound that is not "none". Without the plugin every sound is silent: the first one
// logs "播放通知铃声失败:" with the reason, and nothing reaches the caller.
class PluginSoundPlayer : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    // pluginPath: the plugin's file without its suffix; empty: this build has none.
    explicit PluginSoundPlayer(QString pluginPath, QObject* parent = nullptr);
    ~PluginSoundPlayer() override;

    // The plugin next to the program ("mireva-sound") when there is one there (a build), else the
    // installed one (a package).
    static QString defaultPluginPath();

    void play(const QString& soundId) override;

    // The plugin's player once a sound loaded it; null before, or when it is missing.
    QObject* output() const { return m_output; }

private:
    bool ensureOutput();

    LazyPlugin m_plugin;
    SoundPlayer* m_player = nullptr;
    QObject* m_output = nullptr;
};

} // namespace mireva
