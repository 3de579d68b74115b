/*
 * Turns two platform notices into signals: waking from sleep, from logind's PrepareForSleep on
 * Linux or a power broadcast on Windows, becomes resumed, and a return of network reachability
 * becomes networkReturned. The network part is switched by setNetworkWatched, which followAccount
 * drives from whether the token store holds a token.
 */
#include "SleepWatcher.h"

#include "account/TokenStore.h"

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

void SleepWatcher::followAccount(const TokenStore& tokens) {
    connect(&tokens, &TokenStore::changed, this,
            [this, &tokens] { setNetworkWatched(tokens.token().has_value()); });
    // Called once directly so the current sign-in state applies without waiting for the first
    // change.
    setNetworkWatched(tokens.token().has_value());
}

void SleepWatcher::setNetworkWatched(bool watched) {
    if (watched == m_watched)
        return;
    m_watched = watched;
    if (!watched) {
        disconnect(m_reachability);
        return;
    }
    // If no back end loads, m_watched stays true but nothing is connected, so networkReturned
    // never fires.
    if (!loadNetworkBackend())
        return;
    // Qt keeps its back end until the program ends, so a sign-out only stops listening.
    QNetworkInformation* network = QNetworkInformation::instance();
    // Seeded from the current state: starting offline makes the first Online report a return;
    // starting online does not.
    m_online = network->reachability() == QNetworkInformation::Reachability::Online;
    m_reachability = connect(network, &QNetworkInformation::reachabilityChanged, this,
                             &SleepWatcher::onReachabilityChanged);
}

bool SleepWatcher::loadNetworkBackend() {
    if (m_backendTried)
        return QNetworkInformation::instance() != nullptr;
    m_backendTried = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCInfo(lcSleep) << "no network reachability back end; the network's return is not noticed";
        return false;
    }
    return true;
}

void SleepWatcher::onReachabilityChanged(QNetworkInformation::Reachability reachability) {
    if (!m_watched)
        return;
    const bool online = reachability == QNetworkInformation::Reachability::Online;
    // Example: Online, then Disconnected (m_online false), then Online emits once; a repeated
    // Online report emits nothing.
    if (online && !m_online) {
        qCInfo(lcSleep) << "the network is back";
        emit networkReturned();
    }
    m_online = online;
}

SleepWatcher::~SleepWatcher() {
#ifdef Q_OS_WIN
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
#endif
}

void SleepWatcher::onPrepareForSleep(bool sleeping) {
    // logind sends true just before sleeping and false after waking; only the waking call is
    // signalled.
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
