#include "ProgressRing.h"

#include "ui/Appearance.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace mireva {

namespace {
const QColor ArcStart("#3b82f6");
const QColor ArcEnd("#6366f1");
constexpr int Halo = 28; // room around the ring for the glow and the halo
} // namespace

ProgressRing::ProgressRing(Look look, Appearance& appearance, Clock* clock, QWidget* parent)
    : QProgressBar(parent)
    , m_look(look)
    , m_appearance(appearance)
    , m_clock(clock) {
    setObjectName(QStringLiteral("progressRing"));
    setAccessibleName(QStringLiteral("专注进度"));
    setRange(0, 100 * Resolution);
    setValue(0);
    setTextVisible(false);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&appearance, &Appearance::changed, this, qOverload<>(&QWidget::update));
}

ProgressRing::~ProgressRing() {
    if (m_clock)
        m_clock->stop(m_frames);
}

QSize ProgressRing::sizeHint() const {
    const int side = m_look.diameter + m_look.stroke + 2 * Halo;
    return {side, side};
}

void ProgressRing::setSpokenText(const QString& text) {
    // The progress bar's text is what its accessible value reads. The texts given never hold
    // "%p", "%v" or "%m", which the bar would fill in.
    setFormat(text);
}

void ProgressRing::setRunning(bool running) {
    if (running == m_running)
        return;
    m_running = running;
    update();
}

double ProgressRing::shownProgress() const {
    if (!isAnimating())
        return m_to;
    const double t = double(m_clock->nowMs() - m_startMs) / AnimationMs;
    return m_from + (m_to - m_from) * qBound(0.0, t, 1.0);
}

bool ProgressRing::isAnimating() const {
    return m_clock && m_clock->isActive(m_frames) && m_clock->nowMs() - m_startMs < AnimationMs;
}

void ProgressRing::setProgress(double percent, bool animate) {
    percent = qBound(0.0, percent, 100.0);
    setValue(qRound(percent * Resolution));
    if (percent == m_to && (isAnimating() || !animate))
        return;
    const double from = shownProgress();
    if (m_clock)
        m_clock->stop(m_frames);
    m_frames = Clock::NoTimer;
    m_from = from;
    m_to = percent;
    if (animate && m_clock && isVisible() && from != percent) {
        m_startMs = m_clock->nowMs();
        // As many frames as the arc has pixels to move, up to one every 33 ms: a one-second step of
        // a long session moves it by a fraction of a pixel and needs few.
        const double pixels = std::abs(percent - from) / 100 * std::numbers::pi * m_look.diameter;
        const int interval = qBound(33, int(1000 / qMax(1.0, pixels * 2)), 250);
        m_frames = m_clock->repeating(interval, this, [this] { frame(); });
    }
    update();
}

void ProgressRing::frame() {
    if (m_clock && m_clock->nowMs() - m_startMs >= AnimationMs) {
        m_clock->stop(m_frames);
        m_frames = Clock::NoTimer;
    }
    update();
}

void ProgressRing::hideEvent(QHideEvent* event) {
    // Nobody sees the glide: land at once.
    if (m_clock)
        m_clock->stop(m_frames);
    m_frames = Clock::NoTimer;
    QProgressBar::hideEvent(event);
}

void ProgressRing::paintEvent(QPaintEvent*) {
    const bool dark = m_appearance.isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const qreal r = m_look.diameter / 2.0;
    const QRectF circle(centre.x() - r, centre.y() - r, 2 * r, 2 * r);

    if (m_running) {
        QRadialGradient halo(centre, r + m_look.stroke / 2.0 + Halo);
        halo.setColorAt(0.0, QColor(59, 130, 246, dark ? 40 : 28));
        halo.setColorAt(0.75, QColor(59, 130, 246, dark ? 24 : 18));
        halo.setColorAt(1.0, QColor(59, 130, 246, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(centre, r + m_look.stroke / 2.0 + Halo, r + m_look.stroke / 2.0 + Halo);
    }

    const QColor track = dark ? QColor("#262b33") : QColor("#e2e8f0");
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(track, m_look.stroke, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);

    const double shown = shownProgress();
    if (shown <= 0)
        return;
    // Qt counts angles anticlockwise from 3 o'clock in 1/16 degree: start at 12, go clockwise.
    const int start = 90 * 16;
    const int span = -qRound(360.0 * 16 * shown / 100);
    QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
    gradient.setColorAt(0, ArcStart);
    gradient.setColorAt(1, ArcEnd);
    if (m_running) {
        // The glow: wider, fainter strokes of the same arc under it.
        for (const auto& [extra, alpha] : {std::pair{14, 22}, std::pair{8, 40}}) {
            painter.setPen(
                QPen(QColor(59, 130, 246, alpha), m_look.stroke + extra, Qt::SolidLine, Qt::RoundCap));
            painter.drawArc(circle, start, span);
        }
    } else {
        painter.setOpacity(m_look.idleOpacity);
    }
    painter.setPen(QPen(QBrush(gradient), m_look.stroke, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(circle, start, span);
}

} // namespace mireva
