#pragma once

#include "core/Clock.h"

#include <QPointer>
#include <QProgressBar>

namespace mireva {

class Appearance;

// The focus timer's ring: a light track and over it an arc from 12 o'clock clockwise, as long
// as the progress, stroked with a blue-to-indigo gradient with round ends. Every change of the
// progress moves the arc linearly over one second, so it glides with the one-second ticks.
// While running the arc glows and a soft blue halo lies behind the ring; otherwise the arc is
// faint. A progress bar to the screen reader: its value is the progress (hundredths of a
// percent), its value text what setSpokenText() says.
class ProgressRing : public QProgressBar {
    Q_OBJECT
public:
    static constexpr int AnimationMs = 1000;
    static constexpr int Resolution = 100; // steps per percent of the bar's value

    struct Look {
        int diameter;      // of the ring's centre line
        int stroke;        // width of the track and the arc
        qreal idleOpacity; // of the arc while not running
    };
    static Look large() { return {272, 14, 0.1}; }
    static Look compact() { return {168, 18, 0.2}; }

    // appearance and clock outlive the ring.
    ProgressRing(Look look, Appearance& appearance, Clock* clock, QWidget* parent = nullptr);
    ~ProgressRing() override;

    // Moves the arc to percent (0..100), over AnimationMs unless animate is false.
    void setProgress(double percent, bool animate = true);
    void setRunning(bool running);
    // What the screen reader reads as the ring's value.
    void setSpokenText(const QString& text);

    double targetProgress() const { return m_to; }
    // Where the arc is drawn now, in percent.
    double shownProgress() const;
    bool isRunning() const { return m_running; }
    bool isAnimating() const;
    const Look& look() const { return m_look; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void frame();

    Look m_look;
    Appearance& m_appearance;
    QPointer<Clock> m_clock;
    bool m_running = false;
    double m_from = 0;
    double m_to = 0;
    qint64 m_startMs = 0;
    Clock::TimerId m_frames = Clock::NoTimer;
};

} // namespace mireva
