#include "Today.h"

#include "Host.h"

#include <algorithm>

namespace mireva {

Today::Today(Clock* clock, Host* host, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_date(clock->today()) {
    if (host)
        connect(host, &Host::resumed, this, &Today::check);
    waitForMidnight();
}

void Today::check() {
    if (!m_clock)
        return;
    const QDate date = m_clock->today();
    waitForMidnight();
    if (date == m_date)
        return;
    m_date = date;
    emit changed(date);
}

void Today::waitForMidnight() {
    m_clock->stop(m_timer);
    // The start of tomorrow, local time (where a time change skips midnight, the day's
    // first moment); a timer that fires early finds the same day and waits again.
    const qint64 next = m_clock->today().addDays(1).startOfDay().toMSecsSinceEpoch();
    const qint64 wait = std::clamp<qint64>(next - m_clock->nowMs(), 0, 24 * 3600 * 1000);
    m_timer = m_clock->singleShot(static_cast<int>(wait), this, [this] { check(); });
}

} // namespace mireva
