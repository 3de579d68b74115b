#pragma once

#include "core/Clock.h"

#include <QObject>
#include <QPointer>

namespace mireva {

class FocusStore;
class Host;

// The one countdown engine of the focus timer; the main window's page owns it and no other
// page has one, so each session is counted and credited once. While the store says running
// with seconds left it takes one second off per tick; a tick is armed anew whenever the running
// flag or the seconds change, from this window or the other, so each step comes one second
// after the previous change. Time during which no ticker runs is not counted: a session stored
// as running resumes from its stored seconds when the ticker starts.
//
// At 0 seconds while running it completes the session: stops it, marks it complete, credits the
// full chosen length to today and raises the desktop notification.
class FocusTicker : public QObject {
    Q_OBJECT
public:
    static constexpr int TickMs = 1000;

    // Starts at once from the store's current state. store and clock outlive the ticker; host may
    // be null (outside the host: no notification).
    FocusTicker(FocusStore& store, Clock& clock, Host* host, QObject* parent = nullptr);
    ~FocusTicker() override;

    bool isTicking() const;

    // The desktop notification of a completed session of that many minutes.
    static QString notificationTitle();
    static QString notificationBody(int minutes);

signals:
    // A session ran out and was credited.
    void completed(int minutes);

private:
    void onStoreChanged();
    void rearm();
    void tick();
    void complete();

    FocusStore& m_store;
    Clock& m_clock;
    QPointer<Host> m_host;
    Clock::TimerId m_tick = Clock::NoTimer;
    bool m_seenActive = false;
    int m_seenTimeLeft = 0;
};

} // namespace mireva
