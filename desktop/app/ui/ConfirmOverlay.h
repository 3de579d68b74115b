#pragma once

#include "ModalLayer.h"

#include <functional>

class QLabel;
class QPushButton;

namespace mireva {

class Appearance;

// A small question card over the whole page (a dimmed backdrop around it), for the choices
// that cannot be undone. A click beside the card or Escape cancels.
class ConfirmOverlay : public ModalLayer {
    Q_OBJECT
public:
    explicit ConfirmOverlay(Appearance& appearance, QWidget* parent = nullptr);

    // Shows the card; onConfirm runs when confirmText is pressed. Asking again replaces
    // an open question.
    void ask(const QString& heading, const QString& text, const QString& cancelText,
             const QString& confirmText, std::function<void()> onConfirm);
    // Adds a third choice to the open question, between cancel and confirm; the next
    // question has none unless asked for again.
    void offerAlternative(const QString& text, std::function<void()> onChosen);
    void cancel();

    QString heading() const;
    QString text() const;
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* alternativeButton() const { return m_alternative; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dismiss() override { cancel(); }
    QWidget* initialFocus() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect cardRect() const;
    void confirm();
    void chooseAlternative();

    Appearance& m_appearance;
    QWidget* m_card;
    QLabel* m_heading;
    QLabel* m_text;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
    QPushButton* m_alternative;
    std::function<void()> m_onConfirm;
    std::function<void()> m_onAlternative;
};

} // namespace mireva
