#include "SleepWatcher.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QDBusConnection>
#endif

namespace mireva {

Q_LOGGING_CATEGORY(lcSleep, "mireva.host.sleep")

SleepWatcher::SleepWatcher(QObject* parent)
    : QObject(parent) {
#ifdef Q_OS_WIN
    QCoreApplication::instance()->installNativeEventFilter(this);
#else
    const bool connected = QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(onPrepareForSleep(bool)));
    if (!connected)
        qCInfo(lcSleep) << "no login manager on the system bus; waking from sleep is not noticed";
#endif
}

SleepWatcher::~SleepWatcher() {
#ifdef Q_OS_WIN
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
#endif
}

void SleepWatcher::onPrepareForSleep(bool sleeping) {
    if (!sleeping) {
        qCInfo(lcSleep) << "woke from sleep";
        emit resumed();
    }
}

bool SleepWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef Q_OS_WIN
    if (eventType == "windows_generic_MSG") {
        const auto* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_POWERBROADCAST && msg->wParam == PBT_APMRESUMEAUTOMATIC)
            onPrepareForSleep(false);
    }
#else
    Q_UNUSED(eventType)
    Q_UNUSED(message)
#endif
    return false;
}

} // namespace mireva
