#pragma once

#include "core/PersistedStore.h"

#include <QMap>
#include <QString>

namespace mireva {

class Clock;

// The focus sessions completed on one local calendar day.
struct FocusDay {
    int minutes = 0; // minutes credited that day
    int count = 0;   // sessions completed that day

    friend bool operator==(const FocusDay&, const FocusDay&) = default;
};

// The focus timer: one countdown of a chosen number of minutes and the per-day history of the
// completed sessions. Every field is persisted, so a running session resumes and an
// unacknowledged completion is announced again after a restart. The main window's
// FocusTicker counts down and completes; every other user only chooses, starts, pauses and
// resets.
class FocusStore final : public PersistedStore {
    Q_OBJECT
public:
    static constexpr int DefaultMinutes = 25;

    // clock gives the day a completed session is credited to; it outlives the store.
    FocusStore(StorageView* storage, Clock* clock, QObject* parent = nullptr);

    int totalMinutes() const { return m_totalMinutes; }
    int timeLeft() const { return m_timeLeft; } // seconds
    bool isActive() const { return m_isActive; }
    bool timerComplete() const { return m_timerComplete; }
    int totalAccumulatedMinutes() const { return m_totalAccumulatedMinutes; }
    int focusSessionsCount() const { return m_focusSessionsCount; }
    // By day key ("2026-03-02"), in key order.
    const QMap<QString, FocusDay>& focusHistory() const { return m_history.days; }

    void setTotalMinutes(int minutes);
    void setTimeLeft(int seconds);
    void setIsActive(bool active);
    void setTimerComplete(bool complete);
    // Starts or pauses. Starting a session that has run out (0 seconds left, possibly not
    // yet acknowledged) starts it anew at its full length: it would otherwise complete,
    // and be credited, a second time.
    void toggleTimer();
    // Back to the full length, not running, not complete.
    void resetTimer();
    // Credits one completed session of the given minutes to today (local time).
    void addCompletedFocus(int minutes);

    // The key of a local calendar day in the history: YYYY-MM-DD.
    static QString dayKey(const QDate& day);

protected:
    QJsonObject toState() const override;
    void applyState(const QJsonObject& fields) override;
    // The history is written from its kept text and, when the other window's text holds the same,
    // kept as it is: a tick changes one number, so neither side re-encodes or re-reads the days.
    void writeState(json::ObjectWriter& writer) const override;
    std::optional<QJsonObject> readEnvelope(const QByteArray& text, std::any& prepared) override;
    void applyPrepared(const std::any& prepared) override;

private:
    struct History {
        QMap<QString, FocusDay> days;
        QByteArray text; // JSON of days, as stored; empty when not yet written
    };
    const QByteArray& historyText() const;
    void setHistory(QMap<QString, FocusDay> days);

    Clock* m_clock;
    int m_totalMinutes = DefaultMinutes;
    int m_timeLeft = DefaultMinutes * 60;
    bool m_isActive = false;
    bool m_timerComplete = false;
    int m_totalAccumulatedMinutes = 0;
    int m_focusSessionsCount = 0;
    mutable History m_history;
};

} // namespace mireva
