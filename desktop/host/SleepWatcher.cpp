#include "SleepWatcher.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkInformation>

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
    watchNetwork();
}

void SleepWatcher::watchNetwork() {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCInfo(lcSleep) << "no network reachability back end; the network's return is not noticed";
        return;
    }
    QNetworkInformation* network = QNetworkInformation::instance();
    m_online = network->reachability() == QNetworkInformation::Reachability::Online;
    connect(network, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                const bool online = reachability == QNetworkInformation::Reachability::Online;
                if (online && !m_online) {
                    qCInfo(lcSleep) << "the network is back";
                    emit networkReturned();
                }
                m_online = online;
            });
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
