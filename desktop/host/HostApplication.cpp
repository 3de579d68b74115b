#include "HostApplication.h"

#include "AppConfig.h"
#include "Autostart.h"
#include "DesktopHost.h"
#include "DesktopLayer.h"
#include "DesktopNotifier.h"
#include "Fatal.h"
#include "GlobalShortcuts.h"
#include "HostWindow.h"
#include "PlaceholderPage.h"
#include "SingleInstance.h"
#include "TrayController.h"
#include "core/AppPaths.h"
#include "core/HostActions.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLoggingCategory>

// The assets live in a static library, whose resources must be registered by hand.
static void registerAssets() {
    Q_INIT_RESOURCE(assets);
}

namespace mireva {

Q_LOGGING_CATEGORY(lcStart, "mireva.host.start")

int runHostApplication(int argc, char* argv[]) {
    // The command line is handed to a running instance but never interpreted ("--minimized" included).
    QApplication app(argc, argv);
    registerAssets();
    app.setApplicationName(QString::fromLatin1(identity::identifier));
    app.setApplicationVersion(QString::fromLatin1(identity::version));
    app.setQuitOnLastWindowClosed(false); // closing a window hides it; only an explicit exit ends the program
    app.setWindowIcon(QIcon(QStringLiteral(":/mireva/icons/mireva.svg")));

    SingleInstance instance(QString::fromLatin1(identity::identifier), appDataDir());
    if (!instance.claim(QCoreApplication::arguments(), QDir::currentPath())) {
        if (instance.handOverFailed()) {
            qCWarning(lcStart) << "another instance holds the lock but did not answer";
            return 1;
        }
        return 0;
    }

    const AppConfig config = buildAppConfigOnLargeStack();

    DesktopHost::Services services;
    services.desktopLayer = createPlatformDesktopLayer();
    services.autostart =
        createPlatformAutostart(config.identifier, config.productName, config.autostartArguments);
    services.notifier = std::make_unique<DesktopNotifier>(config.productName);
    DesktopHost host(config, std::move(services));
    host.setBeforeRestart([&instance] { instance.release(); });

    QObject::connect(&instance, &SingleInstance::secondLaunch, &host,
                     [&host](const QStringList& arguments, const QString& workingDirectory) {
                         qCInfo(lcStart) << "second launch from" << workingDirectory << "with" << arguments;
                         bringWindowForward(host, QStringLiteral("main"));
                     });

    host.createWindows();
    for (HostWindow* window : host.windows())
        window->setPage(new PlaceholderPage(host, window->label(), window->config().route));

    TrayController tray(host);
    QString error;
    if (!tray.setUp(&error))
        fatal(QStringLiteral("running the application failed: %1").arg(error));
    GlobalShortcuts shortcuts(host, createPlatformShortcutBackend());
    shortcuts.registerAll();

    qCInfo(lcStart) << "running";
    return app.exec();
}

} // namespace mireva
