#pragma once

#include "account/UserProfile.h"
#include "core/Clock.h"
#include "ui/ModalLayer.h"

#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace mireva {

class Appearance;
class Spinner;

// Binds or changes the phone that receives SMS reminders, in two steps: the middle four
// digits of the current phone (skipped when there is none), then the new phone with a
// code sent to it. It validates and asks through its signals; the owner makes the
// requests and reports back with finishSend() and finishChange().
class SmsPhoneDialog : public ModalLayer {
    Q_OBJECT
public:
    static constexpr int CountdownSeconds = 60;

    SmsPhoneDialog(Clock* clock, Appearance& appearance, QWidget* parent = nullptr);

    // Shows the dialog fresh for user: step 2 at once when there is no SMS phone and the
    // account is a WeChat one, else step 1.
    void open(const std::optional<UserProfile>& user);
    void close();

    int step() const { return m_step; }
    bool hasSmsPhone() const { return m_hasSmsPhone; }
    QString error() const;
    int countdown() const { return m_countdown; }
    bool isBusy() const { return m_busy; }
    QString title() const;

    QLineEdit* middleField() const { return m_middle; }
    QLineEdit* phoneField() const { return m_phone; }
    QLineEdit* codeField() const { return m_code; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* confirmButton() const { return m_confirm; }
    QToolButton* closeButton() const { return m_close; }

    // The controls' actions.
    void goToStep2();
    void goBack();
    void sendCode();
    void confirmChange();

    // The answers to the requests: an empty error is success.
    void finishSend(const QString& error);
    void finishChange(const QString& error);

signals:
    void codeRequested(const QString& phone);
    void changeRequested(const QString& middleDigits, const QString& phone, const QString& code);

protected:
    void dismiss() override { close(); }
    QWidget* initialFocus() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setStep(int step);
    void setError(const QString& error);
    void setBusy(bool busy);
    void stopCountdown();
    void refresh();
    void restyle();
    QRect cardRect() const;

    Clock* m_clock;
    Appearance& m_appearance;
    QWidget* m_card;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_note;
    QToolButton* m_close;
    QFrame* m_segment1;
    QFrame* m_segment2;
    QWidget* m_progress;
    QStackedWidget* m_steps;
    QLabel* m_current;
    QLineEdit* m_middle;
    QLabel* m_example;
    QPushButton* m_next;
    QLineEdit* m_phone;
    QLineEdit* m_code;
    QPushButton* m_send;
    QPushButton* m_back;
    QPushButton* m_confirm;
    Spinner* m_spinner;
    QLabel* m_error;

    bool m_hasSmsPhone = false;
    int m_step = 1;
    bool m_busy = false;
    int m_countdown = 0;
    Clock::TimerId m_tick = Clock::NoTimer;
};

} // namespace mireva
