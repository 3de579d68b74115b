#pragma once

#include "core/Clock.h"
#include "ui/CalendarMenu.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QCalendarWidget;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace mireva {

class Appearance;
class Session;
class TaskListModel;
class TeamStore;
class Today;
class TodoStore;
class WidgetTaskRow;

// The widget's task tab: the filter bar (shared with the main window's list), the entry with
// its priority choice, the open tasks of the filter's day and the completed section. The rows
// come from the main list's model, so both order and group the tasks alike. Every change asks
// the sign-in guard first; choosing a filter does not. "Today" moves on with the window's day.
class WidgetTaskTab : public QWidget {
    Q_OBJECT
public:
    // Everything given outlives the tab.
    WidgetTaskTab(TodoStore& todos, TeamStore& team, Session& session, Today& today, Clock* clock,
                  Appearance& appearance, QWidget* parent = nullptr);

    // The priority the next added task gets: "none", "low", "medium" or "high".
    QString entryPriority() const { return m_entryPriority; }
    // none → low → medium → high → none.
    void cyclePriority();
    // Adds the entry's task (Enter or the submit button).
    void submit();

    TaskListModel* model() const { return m_model; }
    QToolButton* filterButton(const QString& filter) const { return m_filters.value(filter); }
    QToolButton* dateButton() const { return m_dateButton; }
    QCalendarWidget* dateCalendar() const { return m_calendar->calendar(); }
    QToolButton* priorityButton() const { return m_priorityButton; }
    QLineEdit* entryField() const { return m_entry; }
    QToolButton* submitButton() const { return m_submit; }
    QLabel* emptyLabel() const { return m_empty; }
    QToolButton* completedToggle() const { return m_completedToggle; }
    // The rows shown, open ones first, in order.
    QList<WidgetTaskRow*> openRows() const { return m_openRows; }
    QList<WidgetTaskRow*> completedRows() const { return m_completedRows; }
    WidgetTaskRow* rowOf(const QString& id) const { return m_rows.value(id); }

private:
    void syncRows();
    void layOutRows();
    void updateFilterBar();
    void updateEntry();
    void restyle();
    void toggleTask(const QString& id);
    void deleteTask(const QString& id);
    void saveEdit(const QString& id, const QString& text);
    void step(WidgetTaskRow* from, int delta);
    void followTeam();
    std::optional<QString> filterDay() const;

    TodoStore& m_todos;
    TeamStore& m_team;
    Session& m_session;
    Today& m_today;
    QPointer<Clock> m_clock;
    Appearance& m_appearance;
    TaskListModel* m_model;
    QString m_entryPriority = QStringLiteral("none");
    // A row that goes while its text is edited saves the edit, which changes the store and
    // asks for the rows again: that second pass waits for the first to end.
    bool m_syncing = false;
    bool m_syncAgain = false;

    QHash<QString, QToolButton*> m_filters;
    QToolButton* m_dateButton;
    CalendarMenu* m_calendar;
    QToolButton* m_priorityButton;
    QLineEdit* m_entry;
    QToolButton* m_submit;
    QScrollArea* m_scroll;
    QVBoxLayout* m_list;
    QLabel* m_empty;
    QToolButton* m_completedToggle;
    QHash<QString, WidgetTaskRow*> m_rows;
    QList<WidgetTaskRow*> m_openRows;
    QList<WidgetTaskRow*> m_completedRows;
};

} // namespace mireva
