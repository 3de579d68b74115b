#pragma once

#include "ModalLayer.h"
#include "core/Clock.h"

#include <QImage>
#include <QPointer>

class QLabel;
class QPushButton;

namespace mireva {

class Appearance;

// The card that calls the user back when something has run out (a focus session, a task's
// countdown): a ringing bell that bounces, a heading, a text and one full-width button "确 认",
// over the whole page on a dimmed, blurred copy of it. While shown it takes all input: pointer
// presses never reach the page behind, and as a modal layer it keeps the keyboard on the card.
// The owner decides what it says and when it goes: the button, and Escape, which means the
// same, only emit acknowledged().
class CompletionOverlay : public ModalLayer {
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
    // keyboard focus moves to the button and comes back to where it was on withdraw().
    void present(const QString& heading, const QString& text, Wrap wrap = Wrap::Words);
    // Hides the card.
    void withdraw();

    QString heading() const;
    QString text() const { return m_text; }
    QPushButton* confirmButton() const { return m_confirm; }
    QWidget* card() const { return m_card; }
    // How far the bell is lifted now, in pixels (0 at rest).
    qreal bellLift() const;

signals:
    // "确 认" was pressed (clicked, or Enter or Space on it), or Escape.
    void acknowledged();

protected:
    // Escape: the same as the button.
    void dismiss() override;
    bool event(QEvent* event) override;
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

    Appearance& m_appearance;
    QPointer<Clock> m_clock;
    QWidget* m_card;
    QWidget* m_bell;
    QLabel* m_heading;
    QLabel* m_textLabel;
    QPushButton* m_confirm;
    QString m_text;
    QImage m_backdrop;
    Clock::TimerId m_frames = Clock::NoTimer;
    qint64 m_shownAtMs = 0;
};

} // namespace mireva
