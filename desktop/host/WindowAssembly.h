#pragma once

#include <memory>

namespace mireva {

class AppRoot;
class Clock;
class Host;
class HostWindow;
class LocalStorage;
class PluginSoundPlayer;
class Session;
class TokenStore;
class WebFrameLoader;
class WindowContext;

// Everything the host makes for one of its windows: the window's notification sounds (their
// audio output is loaded and opened on the first sound), its context over the process's storage, its
// session and the page of the window's route, put into the window. The page refers to the rest,
// so an assembly must outlive its window (make it before the host, which ends the windows).
class WindowAssembly {
public:
    // storage, clock, tokens, host and webFrames outlive the assembly.
    WindowAssembly(HostWindow& window, LocalStorage* storage, Clock* clock, TokenStore* tokens, Host* host,
                   WebFrameLoader* webFrames);
    ~WindowAssembly();

    PluginSoundPlayer& sounds() const { return *m_sounds; }
    WindowContext& context() const { return *m_context; }
    Session& session() const { return *m_session; }
    // Owned by the window.
    AppRoot* root() const { return m_root; }

private:
    std::unique_ptr<PluginSoundPlayer> m_sounds;
    std::unique_ptr<WindowContext> m_context;
    std::unique_ptr<Session> m_session;
    AppRoot* m_root;
};

} // namespace mireva
