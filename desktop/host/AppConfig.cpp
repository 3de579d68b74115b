/*
 * Builds the program's fixed configuration: the identity strings, two windows (the main window and
 * the widget, hidden at start and kept out of the taskbar), the update endpoint and key from the
 * build settings, and the autostart arguments. window() finds a window by its label.
 * buildAppConfigOnLargeStack runs that build on a thread with an 8 MiB stack and ends the process
 * through fatal when the thread did not run or the build threw.
 */
#include "AppConfig.h"

#include "Fatal.h"
#include "HostBuildSettings.h"

#include <QThread>

#include <exception>

namespace mireva {

// A linear search that returns the first match, or nullptr for an unknown label; the pointer
// refers into windows and holds only while that list is unchanged.
const WindowConfig* AppConfig::window(const QString& label) const {
    for (const auto& w : windows) {
        if (w.label == label)
            return &w;
    }
    return nullptr;
}

AppConfig embeddedAppConfig() {
    AppConfig config;
    config.productName = QString::fromLatin1(identity::productName);
    config.version = QString::fromLatin1(identity::version);
    config.identifier = QString::fromLatin1(identity::identifier);

    WindowConfig main;
    main.label = QStringLiteral("main");
    main.route = QStringLiteral("/");
    main.title = QStringLiteral("Mireva");
    main.size = {1100, 750};
    // Equal to the start size, so the main window can never be made smaller than it opens.
    main.minimumSize = {1100, 750};
    main.centered = true;
    main.visibleAtStart = true;
    main.shadow = true;
    main.inTaskbar = true;

    WindowConfig widget;
    widget.label = QStringLiteral("widget");
    widget.route = QStringLiteral("/widget");
    widget.title = QStringLiteral("任务挂件");
    widget.size = {344, 750};
    widget.minimumSize = {40, 40};
    widget.centered = false;
    widget.visibleAtStart = false;
    widget.shadow = false;
    widget.inTaskbar = false;
    widget.onEveryDesktop = true;

    config.windows = {main, widget};

    config.update.endpoints = {QString::fromUtf8(buildsettings::updateEndpoint)};
    config.update.allowInsecureTransport = true;
    config.update.publicKey = QString::fromUtf8(buildsettings::updatePublicKey);
    config.autostartArguments = {QStringLiteral("--minimized")};
    return config;
}

AppConfig buildAppConfigOnLargeStack() {
    // 8 * 1024 * 1024 = 8,388,608 bytes.
    constexpr uint stackSize = 8 * 1024 * 1024;
    std::optional<AppConfig> config;
    QString failure;
    bool ran = false;

    // The lambda captures the locals by reference; they outlive the thread because wait() returns
    // only after it has finished.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // Set before anything else, so a false value after wait() means the body never started.
        ran = true;
        try {
            config = embeddedAppConfig();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }));
    thread->setStackSize(stackSize);
    thread->start();
    thread->wait();

    if (!ran)
        fatal(QStringLiteral("unable to create thread with 8MiB stack"));
    // Reached when the body ran but threw a std::exception; its message is carried in failure.
    if (!config)
        fatal(QStringLiteral("failed to build the application context: %1").arg(failure));
    return std::move(*config);
}

} // namespace mireva
