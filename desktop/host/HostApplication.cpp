#include "HostApplication.h"

#include "AppConfig.h"
#include "Autostart.h"
#include "DesktopHost.h"
#include "DesktopLayer.h"
#include "DesktopNotifier.h"
#include "Fatal.h"
#include "GlobalShortcuts.h"
#include "HostWindow.h"
#ifndef Q_OS_WIN
#include "PortalColorScheme.h"
#endif
#include "SingleInstance.h"
#include "SleepWatcher.h"
#include "TrayController.h"
#include "UpdateService.h"
#include "WindowAssembly.h"
#include "account/TokenStore.h"
#include "core/AppPaths.h"
#include "core/HostActions.h"
#include "core/LocalStorage.h"
#include "core/RealClock.h"
#include "ui/Theme.h"
#include "ui/WebFrame.h"

#include <QAccessibleObject>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTimer>
#include <private/qopenglcontext_p.h>

#include <QCoroTask>

#include <memory>
#include <vector>

// Qt WebEngine renders through an OpenGL context shared with the application's. Asked for
// before the application exists, Qt makes that context at start, and every run would pay
// the GL driver's memory (some 60 MiB); it is made here instead, before the web frame's
// plugin loads, the way Qt would have made it.
static void shareOpenGLContexts() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (qt_gl_global_share_context())
        return;
    auto* context = new QOpenGLContext(qApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (context->create())
        qt_gl_set_global_share_context(context);
}

// The assets live in a static library, whose resources must be registered by hand.
static void registerAssets() {
    Q_INIT_RESOURCE(assets);
}

namespace mireva {

Q_LOGGING_CATEGORY(lcStart, "mireva.host.start")

namespace {

// Screen readers name the application by Qt's application name, which is the identifier
// that data paths, the single-instance key and the window class go by; they read the
// product's display name instead.
class NamedApplication final : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return QGuiApplication::applicationDisplayName();
        return QAccessibleApplication::text(t);
    }
};

QAccessibleInterface* namedApplicationFactory(const QString& className, QObject* object) {
    if (object == qApp && className == QLatin1String("QApplication"))
        return new NamedApplication;
    return nullptr;
}

} // namespace

int runHostApplication(int argc, char* argv[]) {
    // The command line is handed to a running instance but never interpreted ("--minimized" included).
    QApplication app(argc, argv);
    registerAssets();
    app.setApplicationName(QString::fromLatin1(identity::identifier));
    app.setApplicationDisplayName(QString::fromLatin1(identity::productName));
    QAccessible::installFactory(namedApplicationFactory);
    app.setApplicationVersion(QString::fromLatin1(identity::version));
    app.setQuitOnLastWindowClosed(false); // closing a window hides it; only an explicit exit ends the program
    app.setWindowIcon(QIcon(QStringLiteral(":/mireva/icons/mireva.svg")));
    // Before any widget exists: a widget made earlier starts with the system's font (Qt hands
    // the new one on only once the event loop runs), and the task list would measure every
    // row with it, loading the fallback fonts that font needs for Chinese text.
    theme::installApplicationFont();

    SingleInstance instance(QString::fromLatin1(identity::identifier), appDataDir());
    if (!instance.claim(QCoreApplication::arguments(), QDir::currentPath())) {
        if (instance.handOverFailed()) {
            qCWarning(lcStart) << "another instance holds the lock but did not answer";
            return 1;
        }
        return 0;
    }

    const AppConfig config = buildAppConfigOnLargeStack();
#ifndef Q_OS_WIN
    // Asked now, so that the answer is likely in before the first window paints.
    PortalColorScheme colorScheme;
#endif

    // One storage and one clock for the process; each window gets its own sounds, context and
    // session over them. Declared before the host so they outlive the windows' pages.
    const std::unique_ptr<LocalStorage> storage = LocalStorage::openFile(LocalStorage::defaultPath());
    RealClock clock;
    // The one token store of the process, opened before any window exists.
    const std::unique_ptr<TokenStore> tokens = QCoro::waitFor(openTokenStore(appDataDir(), &clock));
    WebFrameLoader webFrames(WebFrameLoader::defaultPluginPath(), shareOpenGLContexts);
    std::vector<std::unique_ptr<WindowAssembly>> assemblies;

    DesktopHost::Services services;
    services.desktopLayer = createPlatformDesktopLayer();
    services.autostart =
        createPlatformAutostart(config.identifier, config.productName, config.autostartArguments);
    services.notifier = createPlatformNotifier(config.productName, app.windowIcon());
    DesktopNotifier* notifier = services.notifier.get();
    UpdateSettings updateSettings;
    updateSettings.endpoints = config.update.endpoints;
    updateSettings.allowInsecureTransport = config.update.allowInsecureTransport;
    updateSettings.publicKey = config.update.publicKey.toUtf8();
    updateSettings.currentVersion = config.version;
    updateSettings.downloadDir = QDir(appDataDir()).filePath(QStringLiteral("updates"));
    services.updates = std::make_unique<UpdateService>(updateSettings, systemPackageInstaller());
    DesktopHost host(config, std::move(services));
    host.setBeforeRestart([&instance] { instance.release(); });
    // Watching for sleep and the network connects to the system bus and loads Qt's
    // reachability back end; neither needs to hold up the first window.
    std::unique_ptr<SleepWatcher> sleep;
    QTimer::singleShot(0, &host, [&sleep, &host, &tokens] {
        sleep = std::make_unique<SleepWatcher>();
        QObject::connect(sleep.get(), &SleepWatcher::resumed, &host, &Host::resumed);
        QObject::connect(sleep.get(), &SleepWatcher::networkReturned, &host, &Host::networkReturned);
        sleep->followAccount(*tokens);
    });

    QObject::connect(&instance, &SingleInstance::secondLaunch, &host,
                     [&host](const QStringList& arguments, const QString& workingDirectory) {
                         qCInfo(lcStart) << "second launch from" << workingDirectory << "with" << arguments;
                         bringWindowForward(host, QStringLiteral("main"));
                     });

    host.createWindows();
    for (HostWindow* window : host.windows())
        assemblies.push_back(std::make_unique<WindowAssembly>(*window, storage.get(), &clock, tokens.get(),
                                                              &host, &webFrames));

    TrayController tray(host);
    QString error;
    if (!tray.setUp(&error))
        fatal(QStringLiteral("running the application failed: %1").arg(error));
    notifier->attachTrayIcon(tray.icon());
    GlobalShortcuts shortcuts(host, createPlatformShortcutBackend());
    shortcuts.registerAll();

    qCInfo(lcStart) << "running";
    return app.exec();
}

} // namespace mireva
