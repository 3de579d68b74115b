#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace mireva {

// Tells when the computer wakes from sleep: logind's PrepareForSleep(false) on the system
// bus on Linux, WM_POWERBROADCAST on Windows. Nothing where neither is available.
class SleepWatcher : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit SleepWatcher(QObject* parent = nullptr);
    ~SleepWatcher() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void resumed();

private slots:
    void onPrepareForSleep(bool sleeping);
};

} // namespace mireva
