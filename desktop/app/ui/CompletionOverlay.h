#pragma once

#include "core/Clock.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace mireva {

class Appearance;

// The card that calls the user back when something has run out (a focus session, a task's
// countdown): a ringing bell that bounces, a heading, a text and one full-width button "确 认",
// over the whole page on a dimmed, blurred copy of it. While shown it takes all input: pointer
// presses never reach the page behind, the keyboard focus stays on the card (Tab included), and
// Escape does nothing, since only the button acknowledges. The owner decides what it says and
// when it goes; the button only emits acknowledged().
class CompletionOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int BounceMs = 1000; // one bounce of the bell
    static constexpr int FrameMs = 40;

    // How the text breaks into lines: at words, or anywhere (a task's text may be one long word).
    enum class Wrap { Words, Anywhere };

    // appearance and clock outlive the overlay; the overlay covers its parent when shown.
    CompletionOverlay(Appearance& appearance, Clock* clock, QWidget* parent = nullptr);
    ~CompletionOverlay() override;

    // Shows the card with these texts, or changes the texts of the card already shown. The
    // keyboard focus moves to the button and comes back to where it was on dismiss().
    void present(const QString& heading, const QString& text, Wrap wrap = Wrap::Words);
    void dismiss();

    QString heading() const;
    QString text() const { return m_text; }
    QPushButton* confirmButton() const { return m_confirm; }
    QWidget* card() const { return m_card; }
    // How far the bell is lifted now, in pixels (0 at rest).
    qreal bellLift() const;

signals:
    // "确 认" was pressed (clicked, or Enter or Space on it).
    void acknowledged();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void restyle();
    void placeCard();
    void captureBackdrop();
    void keepFocus(QWidget* now);

    Appearance& m_appearance;
    QPointer<Clock> m_clock;
    QWidget* m_card;
    QWidget* m_bell;
    QLabel* m_heading;
    QLabel* m_textLabel;
    QPushButton* m_confirm;
    QString m_text;
    QImage m_backdrop;
    QPointer<QWidget> m_returnFocus;
    Clock::TimerId m_frames = Clock::NoTimer;
    qint64 m_shownAtMs = 0;
};

} // namespace mireva
