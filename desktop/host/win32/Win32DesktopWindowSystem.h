#pragma once

// Windows only: the real window-system calls behind the desktop-layer algorithm.
#include "DesktopLayer.h"

namespace mireva {

class Win32DesktopWindowSystem final : public DesktopWindowSystem {
public:
    Handle nativeHandle(QWidget* window) override;
    Handle findTopLevel(const QString& className) override;
    void sendMessage(Handle window, unsigned message) override;
    bool enumTopLevel(const std::function<bool(Handle)>& visit) override;
    Handle findChild(Handle parent, Handle childAfter, const QString& className) override;
    void setParent(Handle child, Handle newParent) override;
};

} // namespace mireva
