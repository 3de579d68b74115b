#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace mireva {

// One window of the program, created at start and never destroyed while it runs.
struct WindowConfig {
    QString label;
    QString route; // the page the window shows
    QString title;
    QSize size;
    QSize minimumSize;
    bool centered = false;
    bool visibleAtStart = false;
    bool shadow = false;
    bool inTaskbar = true;
    // Shown on every workspace, and kept on screen when the desktop is shown.
    bool onEveryDesktop = false;
};

struct UpdateConfig {
    QStringList endpoints;
    bool allowInsecureTransport = true;
    QString publicKey; // base64 of the two-line minisign public key file
};

// The program's embedded configuration.
struct AppConfig {
    QString productName;
    QString version;
    QString identifier; // also the single-instance key
    QList<WindowConfig> windows;
    UpdateConfig update;
    QStringList autostartArguments;

    const WindowConfig* window(const QString& label) const;
};

// The configuration as built into this program.
AppConfig embeddedAppConfig();

// Builds the configuration on a short-lived thread with an 8 MiB stack, as the start
// requires; ends the process with a message when that thread cannot run.
AppConfig buildAppConfigOnLargeStack();

namespace identity {
inline constexpr auto productName = "Mireva";
inline constexpr auto version = "0.1.28";
inline constexpr auto identifier = "com.halvane.korvix";
} // namespace identity

} // namespace mireva
