#pragma once

#include "core/Clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace mireva {

// An angle that turns while it runs, moved by the window's clock: what every busy mark of
// the program turns by (the spinner below, the sidebar's sync icon).
class Rotation : public QObject {
    Q_OBJECT
public:
    static constexpr int StepMs = 50;
    static constexpr int StepDegrees = 30;

    // clock outlives the rotation.
    explicit Rotation(Clock* clock, QObject* parent = nullptr);
    ~Rotation() override;

    int angle() const { return m_angle; }
    bool isRunning() const;
    void start();
    // Stops and turns back to 0.
    void stop();

signals:
    void turned(int angle);

private:
    QPointer<Clock> m_clock;
    Clock::TimerId m_timer = Clock::NoTimer;
    int m_angle = 0;
};

// A turning arc: the program's busy spinner. It turns only while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    Spinner(Clock* clock, std::function<QColor()> color, int size, QWidget* parent = nullptr);

    const Rotation& rotation() const { return *m_rotation; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Rotation* m_rotation;
    std::function<QColor()> m_color;
};

} // namespace mireva
