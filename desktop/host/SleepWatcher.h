#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace mireva {

// Tells when the computer wakes from sleep: logind's PrepareForSleep(false) on the system
// bus on Linux, WM_POWERBROADCAST on Windows. Nothing where neither is available. Also
// tells when the network returns, where Qt has a reachability back end for the platform.
class SleepWatcher : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit SleepWatcher(QObject* parent = nullptr);
    ~SleepWatcher() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void resumed();
    void networkReturned();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    void watchNetwork();

    bool m_online = true;
};

} // namespace mireva
