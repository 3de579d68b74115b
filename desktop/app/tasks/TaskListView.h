#pragma once

#include "TaskRowDelegate.h"
#include "core/Clock.h"
#include "ui/AccessibleListView.h"
#include "ui/CalendarMenu.h"

#include <QHash>
#include <QJsonValue>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCalendarWidget;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace mireva {

class Appearance;
class Host;
class RunOfDaysPanel;
class Session;
class SettingsStore;
class TaskListModel;
class TeamStore;
class Today;
class TodoStore;

// The task list of the main window: header with counter and sound test, filter tabs and
// date field, the add field with its assignee choice and the run-of-days panel, the top
// notice, and the list itself (a model/view list, so long lists stay smooth). "Today"
// moves on with the window's day.
class TaskListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int NoticeMs = 3000;
    static constexpr int RingingMs = 1500;
    static constexpr int CheckTipMs = 600;
    static constexpr int DeleteTipMs = 500;
    static constexpr int RestoreTipMs = 500;
    static constexpr int CountdownRedrawMs = 500;
    static constexpr int NewTaskMarkMs = 1500;

    // Everything given outlives the view; host may be null (outside the host).
    TaskListView(TodoStore& todos, Session& session, const SettingsStore& settings, Today& today,
                 Clock* clock, Host* host, Appearance& appearance, QWidget* parent = nullptr);
    ~TaskListView() override;

    // Plays a notification sound by id ("ding", ...); none set: silent.
    void setSoundPlayer(std::function<void(const QString&)> play) { m_playSound = std::move(play); }
    // The collaborators new tasks can be assigned to: id -> name.
    void setMembers(const QList<QPair<QString, QString>>& members);
    // Takes the collaborators from team from now on, and fetches them each time the list
    // shows. team outlives the view.
    void setTeam(TeamStore* team);

    TaskListModel* model() const { return m_model; }
    AccessibleListView* listView() const { return m_list; }
    QLineEdit* addField() const { return m_addField; }
    QLabel* counterLabel() const { return m_counter; }
    QLabel* noticeLabel() const { return m_notice; }
    QLabel* enterHint() const { return m_enterHint; }
    QToolButton* filterTab(const QString& filter) const { return m_tabs.value(filter); }
    QToolButton* dateField() const { return m_dateField; }
    QCalendarWidget* dateCalendar() const { return m_calendar->calendar(); }
    QToolButton* soundTestButton() const { return m_soundTest; }
    QToolButton* assigneeButton() const { return m_assignee; }
    QToolButton* batchButton() const { return m_batchButton; }
    // The run-of-days panel, built on first use.
    RunOfDaysPanel* batchPanel();
    QDateEdit* batchStart();
    QDateEdit* batchEnd();
    QPushButton* batchConfirm();
    bool isRinging() const { return m_ringing; }
    QString armedDeleteId() const { return m_state.armedId; }
    // The task just added, marked for a moment; empty when none.
    QString markedTaskId() const { return m_state.markedId; }
    QJsonValue chosenAssignee() const { return m_chosenAssignee; }
    // The tooltip shown over a control of a row, empty when none.
    QString rowToolTip() const { return m_rowTip; }

    // Where a control of a task's row is, in list-viewport coordinates (tests click there).
    QRect checkRectOf(const QString& id) const;
    QRect deleteRectOf(const QString& id) const;
    QRect bodyRectOf(const QString& id) const;
    QRect countdownRectOf(const QString& id) const;
    QRect completedToggleRect() const;

    // Actions, as the controls trigger them.
    void submitAdd();
    void submitBatch(const QString& startDay, const QString& endDay);
    void chooseAssignee(const QJsonValue& memberId);
    void openAssigneeMenu();
    void setBatchPanelOpen(bool open);
    void testSound();
    void showNotice(const QString& text);
    // The countdown chip's press: pauses a ticking countdown, starts a waiting one; a finished
    // one does nothing. No sign-in needed.
    void toggleCountdown(const QString& id);
    // Redraws the chips of ticking countdowns in view, and stops those that ran out.
    void redrawCountdowns();

signals:
    // "添加成员" in the assignee choice: the team tab of the profile centre should open.
    void addMemberRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setMemberList(QList<QPair<QJsonValue, QString>> members);
    void refresh();
    void followCountdowns();
    void restyle();
    void updateAddField();
    void onNewDay(QDate date);
    void onListPress(QMouseEvent* event);
    void onListMove(const QPoint& pos);
    void clearHover();
    void setRowTip(const QString& text, int delayMs, const QPoint& at);
    void activateRow(int row, TaskRowDelegate::Part part, Qt::MouseButton button);
    void runRowAction(const QModelIndex& index, const QString& action);
    void markNewTask(const QString& id);
    QString assigneeText() const;

    TodoStore& m_todos;
    Session& m_session;
    const SettingsStore& m_settings;
    Today& m_today;
    Clock* m_clock;
    Host* m_host;
    Appearance& m_appearance;
    std::function<void(const QString&)> m_playSound;
    TaskListModel* m_model;
    TaskRowDelegate::ViewState m_state;
    TaskRowDelegate* m_delegate;

    QLabel* m_counter;
    QToolButton* m_soundTest;
    QHash<QString, QToolButton*> m_tabs;
    QToolButton* m_dateField;
    CalendarMenu* m_calendar;
    QLineEdit* m_addField;
    QLabel* m_enterHint;
    QToolButton* m_assignee;
    QToolButton* m_batchButton;
    RunOfDaysPanel* m_batchPanel = nullptr;
    QLabel* m_notice;
    AccessibleListView* m_list;

    QJsonValue m_chosenAssignee = QJsonValue::Undefined;
    QList<QPair<QJsonValue, QString>> m_members; // ids as the service gave them
    QPointer<TeamStore> m_team;
    bool m_ringing = false;
    Clock::TimerId m_ringTimer = Clock::NoTimer;
    Clock::TimerId m_noticeTimer = Clock::NoTimer;
    Clock::TimerId m_tipTimer = Clock::NoTimer;
    Clock::TimerId m_countdownTimer = Clock::NoTimer;
    Clock::TimerId m_markTimer = Clock::NoTimer;
    QString m_rowTip;
    QString m_pendingTip;
};

} // namespace mireva
