#include "PluginSoundPlayer.h"

#include "core/AppPaths.h"
#include "sound/NotificationSounds.h"
#include "sound/SoundPlayerFactory.h"

#include <QLoggingCategory>
#include <QPluginLoader>

namespace mireva {

namespace {
Q_LOGGING_CATEGORY(lcSoundPlugin, "mireva.sound")
}

PluginSoundPlayer::PluginSoundPlayer(QString pluginPath, QObject* parent)
    : QObject(parent)
    , m_pluginPath(std::move(pluginPath)) {}

// The player goes first, while the plugin's code is surely still there (it stays loaded until
// the program ends).
PluginSoundPlayer::~PluginSoundPlayer() {
    delete m_output;
}

QString PluginSoundPlayer::defaultPluginPath(const QString& installedDir) {
    return pluginPath(QStringLiteral("mireva-sound"), installedDir);
}

void PluginSoundPlayer::play(const QString& soundId) {
    if (sound::notificationTones(soundId).isEmpty())
        return; // "none": no reason to load anything
    if (ensureOutput())
        m_player->play(soundId);
}

bool PluginSoundPlayer::ensureOutput() {
    if (m_tried)
        return m_player != nullptr;
    m_tried = true;
    if (m_pluginPath.isEmpty()) {
        qCWarning(lcSoundPlugin).noquote() << "播放通知铃声失败:"
                                           << "this build has no sound plugin";
        return false;
    }
    m_loader = std::make_unique<QPluginLoader>(m_pluginPath);
    auto* factory = qobject_cast<SoundPlayerFactory*>(m_loader->instance());
    if (!factory) {
        qCWarning(lcSoundPlugin).noquote() << "播放通知铃声失败:" << m_loader->errorString();
        return false;
    }
    m_player = factory->createPlayer(this);
    m_output = dynamic_cast<QObject*>(m_player);
    return m_player != nullptr;
}

} // namespace mireva
