#pragma once

#include <QAbstractNativeEventFilter>
#include <QNetworkInformation>
#include <QObject>

namespace mireva {

class TokenStore;

// Tells when the computer wakes from sleep: logind's PrepareForSleep(false) on the system
// bus on Linux, WM_POWERBROADCAST on Windows. Nothing where neither is available. Also
// tells when the network returns, where Qt has a reachability back end for the platform,
// while the network is watched: only a signed-in run has a sync and a live stream to
// restart then, and Qt's back ends are costly to keep (GLib's GIO with its threads, or the
// NetworkManager client), so they are loaded at the first sign-in, not at start.
class SleepWatcher : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit SleepWatcher(QObject* parent = nullptr);
    ~SleepWatcher() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Watches the network while tokens holds a token, from now on.
    void followAccount(const TokenStore& tokens);
    void setNetworkWatched(bool watched);
    bool isNetworkWatched() const { return m_watched; }

    // What the reachability back end reports; networkReturned() when it comes back online
    // while the network is watched.
    void onReachabilityChanged(QNetworkInformation::Reachability reachability);

signals:
    void resumed();
    void networkReturned();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    bool loadNetworkBackend();

    bool m_watched = false;
    bool m_backendTried = false;
    bool m_online = true;
    QMetaObject::Connection m_reachability;
};

} // namespace mireva
