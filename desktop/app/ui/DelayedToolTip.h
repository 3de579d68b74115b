#pragma once

#include "core/Clock.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace mireva {

// Shows a widget's toolTip() after a delay measured on the window's Clock, beside the
// widget instead of under the pointer. Qt's own tooltip for the widget is suppressed.
class DelayedToolTip : public QObject {
    Q_OBJECT
public:
    enum class Side { Below, Right, Above };

    static DelayedToolTip* attach(QWidget* widget, Clock* clock, int delayMs, Side side);
    static DelayedToolTip* of(const QWidget* widget);

    bool isShowing() const { return m_showing; }
    int delayMs() const { return m_delayMs; }

signals:
    void shown(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DelayedToolTip(QWidget* widget, Clock* clock, int delayMs, Side side);
    void show();
    void hide();

    QWidget* m_widget;
    QPointer<Clock> m_clock;
    int m_delayMs;
    Side m_side;
    Clock::TimerId m_timer = Clock::NoTimer;
    bool m_showing = false;
};

} // namespace mireva
