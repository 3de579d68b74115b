/*
 * Rotation advances an angle by 30 degrees every 50 ms on a repeating Clock timer and emits turned
 * with each new value. Spinner owns one, starts it when shown and stops it when hidden, and
 * repaints a 270 degree arc at the current angle on every turn.
 */
#include "Spinner.h"

#include <QPainter>

namespace mireva {

Rotation::Rotation(Clock* clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {}

Rotation::~Rotation() {
    if (m_clock)
        m_clock->stop(m_timer);
}

bool Rotation::isRunning() const {
    return m_clock && m_clock->isActive(m_timer);
}

void Rotation::start() {
    // A second start keeps the one running timer; without a clock the angle stays at 0.
    if (!m_clock || isRunning())
        return;
    m_timer = m_clock->repeating(StepMs, this, [this] {
        // Twelve steps bring the angle back to 0: one full turn every 600 ms.
        m_angle = (m_angle + StepDegrees) % 360;
        emit turned(m_angle);
    });
}

void Rotation::stop() {
    if (m_clock)
        m_clock->stop(m_timer);
    m_timer = Clock::NoTimer;
    // turned is emitted only when the angle actually changes, so an already reset spinner is not
    // repainted.
    if (m_angle != 0) {
        m_angle = 0;
        emit turned(0);
    }
}

Spinner::Spinner(Clock* clock, std::function<QColor()> color, int size, QWidget* parent)
    : QWidget(parent)
    , m_rotation(new Rotation(clock, this))
    , m_color(std::move(color)) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    connect(m_rotation, &Rotation::turned, this, qOverload<>(&QWidget::update));
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_rotation->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_rotation->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color(), 2.2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt arc angles are in sixteenths of a degree and run counterclockwise, so the negated angle
    // turns the arc clockwise.
    painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_rotation->angle() * 16, 270 * 16);
}

} // namespace mireva
