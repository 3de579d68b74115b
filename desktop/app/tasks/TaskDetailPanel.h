#pragma once

#include "core/Clock.h"

#include <QHash>
#include <QWidget>

#include <optional>

class QDateEdit;
class QDateTimeEdit;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace mireva {

class AppStore;
class Appearance;
class Session;
class SmsReminders;
class TaskTimerControl;
class Todo;
class ToggleSwitch;
class TodoStore;

// Edits the task selected in the list, beside it: a drawer that slides in from the right
// over a faint backdrop covering the list. There is no save button: every control writes
// to the store at once (after the sign-in guard), and the store decides when to upload.
// A received task cannot be edited here: selecting one clears the selection again.
class TaskDetailPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int SlideMs = 300;
    static constexpr int ErrorMs = 3000;
    // The chosen priority's icon bounces: up by at most BounceLift pixels and down again
    // once in BounceMs, drawn every BounceFrameMs while the panel shows.
    static constexpr int BounceMs = 1000;
    static constexpr int BounceLift = 4;
    static constexpr int BounceFrameMs = 50;

    // Everything given outlives the panel.
    TaskDetailPanel(TodoStore& todos, SmsReminders& sms, Session& session, AppStore& app, Clock* clock,
                    Appearance& appearance, QWidget* parent = nullptr);

    // The drawer's width for a window width: all of it when narrow, else 380, 420 or 460.
    static int drawerWidth(int windowWidth, int available);
    // The task shown; none while the panel is closed.
    std::optional<QString> taskId() const { return m_taskId; }
    QRect drawerRect() const;
    // The text of the SMS date-time field, local YYYY-MM-DDTHH:MM; empty when none is chosen.
    QString reminderTime() const { return m_reminderTime; }
    void setReminderTime(const QString& localDateTime);
    bool isSmsTimeConfirmed() const;
    QString errorNotice() const;
    // How far the chosen priority's icon is lifted now, in whole pixels; whether it bounces.
    int priorityIconLift() const { return m_priorityLift; }
    bool isBouncing() const;

    // The controls, for tests and for the keyboard.
    QToolButton* closeButton() const { return m_close; }
    QPlainTextEdit* textField() const { return m_text; }
    QPushButton* presetButton(int seconds) const { return m_presets.value(seconds); }
    QLineEdit* customMinutesField() const { return m_customMinutes; }
    TaskTimerControl* timerControl() const { return m_timer; }
    QLabel* smsHint() const { return m_smsHint; }
    ToggleSwitch* smsSwitch() const { return m_smsSwitch; }
    QDateTimeEdit* smsTimeField() const { return m_smsTime; }
    QPushButton* smsConfirmButton() const { return m_smsConfirm; }
    QPushButton* todayButton() const { return m_today; }
    QPushButton* tomorrowButton() const { return m_tomorrow; }
    QDateEdit* dateField() const { return m_date; }
    QPushButton* clearDateButton() const { return m_clearDate; }
    QPushButton* priorityButton(const QString& level) const { return m_priorities.value(level); }
    QLineEdit* tagField() const { return m_tagField; }
    // The "×" of a tag chip; none when the task has no such tag.
    QToolButton* tagRemoveButton(const QString& tag) const;

    // Actions, as the controls trigger them.
    void submitCustomMinutes();
    void submitTag();
    void pressSmsSwitch();
    void confirmSmsTime();
    void showError(const QString& message);

signals:
    // A change of the drawer's place: the slide moved it.
    void drawerMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* section(const QString& icon, const QString& title, QLabel** hint, const QString& hintText);
    void onStoreChanged();
    void open(const Todo& todo);
    void close();
    void refresh(const Todo& todo);
    void refreshTags(const Todo& todo);
    void restyle();
    void drawPriorityIcons();
    void bounce();
    void placeDrawer();
    void slideStep();
    void resetReminderTime(const Todo& todo);
    QString derivedReminderTime(const Todo& todo) const;
    std::optional<Todo> shownTodo() const;

    TodoStore& m_todos;
    SmsReminders& m_sms;
    Session& m_session;
    AppStore& m_app;
    Clock* m_clock;
    Appearance& m_appearance;

    std::optional<QString> m_taskId;
    std::optional<qint64> m_shownReminderOffset;
    QString m_reminderTime;
    bool m_updating = false;
    qint64 m_slideStartMs = 0;
    qreal m_slide = 1.0; // 0: outside, 1: in place
    Clock::TimerId m_slideTimer = Clock::NoTimer;
    Clock::TimerId m_errorTimer = Clock::NoTimer;
    Clock::TimerId m_bounceTimer = Clock::NoTimer;
    qint64 m_bounceStartMs = 0;
    int m_priorityLift = 0;

    QFrame* m_drawer;
    QToolButton* m_close;
    QLabel* m_title;
    QLabel* m_created;
    QLabel* m_error;
    QScrollArea* m_scroll;
    QPlainTextEdit* m_text;
    QWidget* m_presetRow;
    QHash<int, QPushButton*> m_presets;
    QLineEdit* m_customMinutes;
    TaskTimerControl* m_timer;
    QLabel* m_smsHint = nullptr;
    QFrame* m_smsCard;
    QLabel* m_phoneIcon;
    ToggleSwitch* m_smsSwitch;
    QWidget* m_smsTimeRow;
    QDateTimeEdit* m_smsTime;
    QPushButton* m_smsConfirm;
    QPushButton* m_today;
    QPushButton* m_tomorrow;
    QDateEdit* m_date;
    QPushButton* m_clearDate;
    QHash<QString, QPushButton*> m_priorities;
    QWidget* m_tagChips;
    QGridLayout* m_tagGrid;
    QHash<QString, QToolButton*> m_tagRemove;
    QStringList m_shownTags;
    QLineEdit* m_tagField;
    QList<QLabel*> m_sectionIcons;
};

} // namespace mireva
