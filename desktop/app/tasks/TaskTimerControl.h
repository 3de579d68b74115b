#pragma once

#include "TaskCountdown.h"
#include "core/Clock.h"

#include <QWidget>

class QLabel;
class QPainter;
class QPushButton;
class QToolButton;

namespace mireva {

class Appearance;
struct Palette;
class TimerBadge;
class TodoStore;

// Shows and drives one task's countdown: the compact chip (a list or widget row) or the full
// card (the detail panel). While the countdown ticks it redraws every 500 ms and nothing else;
// when it finds the countdown run out it stops it at 0 and leaves the announcement
// (stopIfRunOut). Shows nothing for a task without a countdown.
class TaskTimerControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int RedrawMs = 500;
    // While the countdown runs, the timer icon pulses: the card's breathes from full to half
    // and back once in PulseMs (drawn every PulseFrameMs, only while the card shows); a
    // chip's is full and dimmed in turn with each 500 ms redraw, which costs no drawing more.
    static constexpr int PulseMs = 2000;
    static constexpr int PulseFrameMs = 50;
    enum class Form { Compact, Full };

    // store, clock and appearance outlive the control.
    TaskTimerControl(TodoStore& store, Clock* clock, Appearance& appearance, Form form, QString taskId,
                     QWidget* parent = nullptr);

    Form form() const { return m_form; }
    QString taskId() const { return m_taskId; }
    void setTaskId(const QString& id);
    // The countdown as last drawn; none without one.
    std::optional<TaskCountdown> countdown() const { return m_countdown; }
    qint64 shownSeconds() const { return m_shownSeconds; }
    QString shownText() const;
    bool isRedrawing() const;
    bool isPulsing() const;
    // The timer icon's opacity as last drawn, 1 when it does not pulse.
    qreal iconOpacity() const { return m_iconOpacity; }

    // Pauses a ticking countdown at the seconds last drawn, starts any other one with time
    // left; a finished countdown does nothing.
    void startOrPause();
    // "移除": the task has no countdown any more.
    void remove();

    QToolButton* chip() const { return m_chip; }
    QToolButton* startPauseButton() const { return m_startPause; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* totalLabel() const { return m_total; }

    // The compact chip as the task list paints it in a row: its colours and its size.
    enum class ChipState { Running, Finished, Waiting };
    static ChipState chipState(const TaskCountdown& countdown, qint64 nowMs);
    static QColor chipColor(ChipState state);
    static QSize chipSize(const QFont& base, qint64 seconds);
    static void paintChip(QPainter* p, const QRect& rect, const QFont& base, ChipState state,
                          const QString& text, qreal iconOpacity = 1.0);
    // The opacity of the card's icon at a moment while it pulses, from 1 down to 0.5.
    static qreal pulseOpacity(qint64 nowMs);
    // The opacity of a chip's icon at the moment of a redraw.
    static qreal chipIconOpacity(ChipState state, qint64 nowMs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void redraw();
    void restyle();
    void followPulse();
    void pulse();

    TodoStore& m_store;
    Clock* m_clock;
    Appearance& m_appearance;
    Form m_form;
    QString m_taskId;
    std::optional<TaskCountdown> m_countdown;
    qint64 m_shownSeconds = 0;
    Clock::TimerId m_redraw = Clock::NoTimer;
    Clock::TimerId m_pulse = Clock::NoTimer;
    qreal m_iconOpacity = 1.0;

    QToolButton* m_chip = nullptr;
    TimerBadge* m_badge = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_total = nullptr;
    QToolButton* m_startPause = nullptr;
    QPushButton* m_remove = nullptr;
};

} // namespace mireva
