#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace mireva {

// Puts a window on the desktop layer: below every normal window, as part of the desktop.
// There is no way back; failures are silent.
class DesktopLayer {
public:
    virtual ~DesktopLayer() = default;
    virtual void setDesktopWidget(QWidget* window) = 0;
};

// The window-system calls the Windows algorithm needs, so that its search-and-choose
// rules run (and are tested) anywhere. Handles are opaque; 0 is "none".
class DesktopWindowSystem {
public:
    using Handle = quintptr;
    virtual ~DesktopWindowSystem() = default;

    virtual Handle nativeHandle(QWidget* window) = 0;
    virtual Handle findTopLevel(const QString& className) = 0;
    // A blocking send with both parameters 0; the answer is not used.
    virtual void sendMessage(Handle window, unsigned message) = 0;
    // Calls visit for each top-level window, top of the z-order first, until it answers
    // false. Returns what the platform returns (false also when stopped early).
    virtual bool enumTopLevel(const std::function<bool(Handle)>& visit) = 0;
    virtual Handle findChild(Handle parent, Handle childAfter, const QString& className) = 0;
    virtual void setParent(Handle child, Handle newParent) = 0;
};

// The Windows desktop-layer algorithm: ask Progman for its worker window, find the
// WorkerW that follows the window holding SHELLDLL_DefView, and reparent onto it
// (or onto Progman when none was ever found).
class WorkerWDesktopLayer final : public DesktopLayer {
public:
    static constexpr unsigned spawnWorkerMessage = 0x052C;

    explicit WorkerWDesktopLayer(std::unique_ptr<DesktopWindowSystem> system);
    void setDesktopWidget(QWidget* window) override;

    // The worker window found by the latest successful search; kept when a later search finds none.
    DesktopWindowSystem::Handle rememberedHandle() const { return m_workerW; }

private:
    std::unique_ptr<DesktopWindowSystem> m_system;
    DesktopWindowSystem::Handle m_workerW = 0;
};

// The layer of this platform: the Windows algorithm on Windows, EWMH hints on X11,
// nothing elsewhere.
std::unique_ptr<DesktopLayer> createPlatformDesktopLayer();

} // namespace mireva
