#include "FocusTicker.h"

#include "FocusStore.h"
#include "core/Host.h"
#include "core/HostActions.h"

namespace mireva {

FocusTicker::FocusTicker(FocusStore& store, Clock& clock, Host* host, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_clock(clock)
    , m_host(host) {
    connect(&m_store, &FocusStore::changed, this, &FocusTicker::onStoreChanged);
    rearm();
}

FocusTicker::~FocusTicker() {
    m_clock.stop(m_tick);
}

bool FocusTicker::isTicking() const {
    return m_clock.isActive(m_tick);
}

QString FocusTicker::notificationTitle() {
    return QStringLiteral("专注结束！");
}

QString FocusTicker::notificationBody(int minutes) {
    return QString::number(minutes) + QStringLiteral("分钟已到，休息一下吧~");
}

void FocusTicker::onStoreChanged() {
    // Every write of the store reaches here (a reload from the other window too); only the
    // running flag and the seconds decide the countdown.
    if (m_store.isActive() == m_seenActive && m_store.timeLeft() == m_seenTimeLeft)
        return;
    rearm();
}

void FocusTicker::rearm() {
    m_seenActive = m_store.isActive();
    m_seenTimeLeft = m_store.timeLeft();
    m_clock.stop(m_tick);
    m_tick = Clock::NoTimer;
    if (!m_seenActive)
        return;
    if (m_seenTimeLeft > 0)
        m_tick = m_clock.repeating(TickMs, this, [this] { tick(); });
    else if (m_seenTimeLeft == 0)
        // Once the change that led here has reached every listener, so each of them sees the
        // steps of the completion after it, in order.
        m_tick = m_clock.singleShot(0, this, [this] { complete(); });
}

void FocusTicker::tick() {
    m_store.setTimeLeft(m_store.timeLeft() - 1);
}

void FocusTicker::complete() {
    m_tick = Clock::NoTimer;
    const int minutes = m_store.totalMinutes();
    m_store.setIsActive(false);
    m_store.setTimerComplete(true);
    m_store.addCompletedFocus(minutes);
    showDesktopNotification(m_host, notificationTitle(), notificationBody(minutes));
    emit completed(minutes);
}

} // namespace mireva
