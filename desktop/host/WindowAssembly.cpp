#include "WindowAssembly.h"

#include "HostWindow.h"
#include "account/Session.h"
#include "shell/AppRoot.h"
#include "shell/WindowContext.h"
#include "sound/PluginSoundPlayer.h"

namespace mireva {

WindowAssembly::WindowAssembly(HostWindow& window, LocalStorage* storage, Clock* clock, TokenStore* tokens,
                               Host* host, WebFrameLoader* webFrames)
    : m_sounds(std::make_unique<PluginSoundPlayer>(PluginSoundPlayer::defaultPluginPath()))
    , m_context(std::make_unique<WindowContext>(window.label(), storage, clock,
                                                ServiceAccess{tokens, QString()}, host, m_sounds.get()))
    , m_session(std::make_unique<AuthSession>(&m_context->auth()))
    , m_root(nullptr) {
    m_context->setWebFrames(webFrames);
    // Made as the window's child: moved into the window afterwards, every widget of the page
    // would be polished again by its style sheet (and the task list laid out again).
    m_root = new AppRoot(*m_context, *m_session, window.config().route, theme::systemPrefersDark, &window);
    window.setPage(m_root);
}

WindowAssembly::~WindowAssembly() = default;

} // namespace mireva
