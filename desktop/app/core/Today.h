#pragma once

#include "Clock.h"

#include <QDate>
#include <QPointer>

namespace mireva {

class Host;

// The local calendar day, moved on at local midnight through the window's clock. A
// computer that sleeps over midnight wakes with its timers late, so the day is read again
// when the host reports the wake-up.
class Today : public QObject {
    Q_OBJECT
public:
    // clock outlives this; host may be null (outside the host).
    Today(Clock* clock, Host* host, QObject* parent = nullptr);

    QDate date() const { return m_date; }
    // Reads the clock again; emits changed() when the day is another one.
    void check();

signals:
    void changed(QDate date);

private:
    void waitForMidnight();

    QPointer<Clock> m_clock;
    QDate m_date;
    Clock::TimerId m_timer = Clock::NoTimer;
};

} // namespace mireva
