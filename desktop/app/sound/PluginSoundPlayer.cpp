#include "PluginSoundPlayer.h"

#include "core/AppPaths.h"
#include "sound/NotificationSounds.h"
#include "sound/SoundPlayerFactory.h"

#include <QLoggingCategory>

namespace mireva {

namespace {
Q_LOGGING_CATEGORY(lcSoundPlugin, "mireva.sound")
}

PluginSoundPlayer::PluginSoundPlayer(QString pluginPath, QObject* parent)
    : QObject(parent)
    , m_plugin(std::move(pluginPath)) {}

// The player goes first, while the plugin's code is surely still there (it stays loaded until
// the program ends).
PluginSoundPlayer::~PluginSoundPlayer() {
    delete m_output;
}

QString PluginSoundPlayer::defaultPluginPath() {
    return pluginPath(QStringLiteral("mireva-sound"));
}

void PluginSoundPlayer::play(const QString& soundId) {
    if (sound::notificationTones(soundId).isEmpty())
        return; // "none": no reason to load anything
    if (ensureOutput())
        m_player->play(soundId);
}

bool PluginSoundPlayer::ensureOutput() {
    if (m_plugin.isTried())
        return m_player != nullptr;
    auto* factory = m_plugin.load<SoundPlayerFactory>();
    if (!factory) {
        qCWarning(lcSoundPlugin).noquote() << "播放通知铃声失败:" << m_plugin.why();
        return false;
    }
    m_player = factory->createPlayer(this);
    m_output = dynamic_cast<QObject*>(m_player);
    return m_player != nullptr;
}

} // namespace mireva
