#pragma once

#include "FocusDisplay.h"
#include "core/Clock.h"
#include "ui/ModePage.h"

#include <QColor>
#include <QList>
#include <QPointer>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace mireva {

class Appearance;
class FocusStore;
class ProgressRing;
class Session;

// The main window's focus mode: the timer as a large ring with the time left, the progress and
// the status, and the controls that drive it (four preset lengths, a custom length, start/pause,
// reset). It keeps no timer of its own: it reads and writes the store, and the main page's
// ticker counts. Ring and controls sit side by side on a wide view and stacked, scrolling, on a
// narrow one. Choosing a length and starting ask for a signed-in user; reset never does.
//
// The compact form is the desktop widget's focus tab: the same controls and rules in a small
// stacked column without the heading, where reset asks for a signed-in user as well.
class FocusView : public ModePage {
    Q_OBJECT
public:
    // Below this width the ring goes above the controls.
    static constexpr int NarrowWidth = 760;
    // The status dot's pulse while running.
    static constexpr int PulseMs = 2000;
    static constexpr int PulseFrameMs = 100;

    enum class Form { Full, Compact };

    // Everything given outlives the view.
    FocusView(FocusStore& focus, Session& session, Clock* clock, Appearance& appearance,
              QWidget* parent = nullptr);
    FocusView(FocusStore& focus, Session& session, Clock* clock, Appearance& appearance, Form form,
              QWidget* parent = nullptr);
    ~FocusView() override;

    Form form() const { return m_form; }
    bool isNarrow() const { return m_narrow; }
    bool isCustomOpen() const { return m_customOpen; }
    // Whether preset m shows filled (chosen, custom field closed).
    bool isPresetFilled(int minutes) const;
    QColor statusColor() const;

    ProgressRing* ring() const { return m_ring; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* progressLabel() const { return m_progress; }
    QLabel* statusLabel() const { return m_status; }
    QWidget* statusDot() const { return m_dot; }
    QPushButton* presetButton(int minutes) const;
    QPushButton* customButton() const { return m_customButton; }
    QLineEdit* customField() const { return m_customField; }
    QPushButton* startButton() const { return m_start; }
    QToolButton* resetButton() const { return m_reset; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh(bool animate);
    void restyle();
    void restyleControls();
    void choosePreset(int minutes);
    void openCustom();
    void commitCustom();
    void closeCustom();
    void toggle();
    void reset();
    void arrangeFor(int width);
    void updatePulse();

    FocusStore& m_focus;
    Session& m_session;
    QPointer<Clock> m_clock;
    Appearance& m_appearance;
    Form m_form;
    bool m_narrow = false;
    bool m_customOpen = false;
    focusdisplay::Status m_shownStatus = focusdisplay::Status::Ready;
    QString m_look; // of the controls as last styled

    QScrollArea* m_scroll;
    QBoxLayout* m_halves;
    ProgressRing* m_ring;
    QLabel* m_time;
    QLabel* m_progress;
    QWidget* m_separator;
    QWidget* m_dot;
    QLabel* m_status;
    QLabel* m_heading;
    QLabel* m_line;
    QLabel* m_section;
    QList<QPushButton*> m_presets;
    QPushButton* m_customButton;
    QLineEdit* m_customField;
    QPushButton* m_start;
    QToolButton* m_reset;
    Clock::TimerId m_pulse = Clock::NoTimer;
};

} // namespace mireva
