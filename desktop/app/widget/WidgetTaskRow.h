#pragma once

#include "tasks/Todo.h"

#include <QFrame>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace mireva {

class Appearance;
class Clock;
class TaskTimerControl;
class TodoStore;

// One task of the widget's task tab. An open task shows the priority stripe, a check box, its
// text (bold when urgent) and a line of chips — priority, day, assignee, countdown — and a
// delete button while the pointer is over it or it has the focus; a click on the text edits it
// in place. A completed task shows a filled check box and the struck-through text.
//
// The row only asks: the tab runs the sign-in guard and changes the store. From the keyboard
// the row is one stop: Space toggles, Delete deletes, Enter or F2 edits, the arrows step.
class WidgetTaskRow : public QFrame {
    Q_OBJECT
public:
    // What the detail line shows beside the task's own fields.
    struct Details {
        QString day;      // "今天", "明天" or the date; empty when not shown
        QString assignee; // the assignee's name; empty without an assignee
    };

    // store, clock and appearance outlive the row.
    WidgetTaskRow(TodoStore& store, Clock* clock, Appearance& appearance, QWidget* parent = nullptr);

    void setTask(const Todo& todo, const Details& details);
    QString taskId() const { return m_id; }
    bool isCompleted() const { return m_completed; }

    // Opens the edit field with the task's text.
    void startEdit();
    bool isEditing() const { return m_editing; }
    // Whether the detail line is part of the row (it may hold no chip).
    bool hasDetailLine() const;

    QCheckBox* checkBox() const { return m_check; }
    QLabel* textLabel() const { return m_text; }
    QLineEdit* editField() const { return m_edit; }
    QWidget* detailLine() const { return m_details; }
    QLabel* priorityChip() const { return m_priority; }
    QLabel* dayChip() const { return m_day; }
    QLabel* assigneeChip() const { return m_assignee; }
    TaskTimerControl* timerControl() const { return m_timer; }
    QToolButton* deleteButton() const { return m_delete; }

signals:
    void toggleRequested(const QString& id);
    void deleteRequested(const QString& id);
    // The edit ended with this trimmed text; the tab decides whether it is saved.
    void editFinished(const QString& id, const QString& text);
    // The arrows: the focus should go to the row before (-1) or after (+1).
    void stepRequested(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void finishEdit(bool keep);
    void updateDeleteVisibility();
    void restyle();

    Appearance& m_appearance;
    QString m_id;
    QString m_taskText;
    QString m_priorityKey;
    bool m_completed = false;
    bool m_editing = false;
    bool m_hasDetails = false;
    QString m_look; // what the style sheet was last made for

    QCheckBox* m_check;
    QLabel* m_text;
    QLineEdit* m_edit;
    QWidget* m_details;
    QLabel* m_priority;
    QLabel* m_day;
    QLabel* m_assignee;
    TaskTimerControl* m_timer;
    QToolButton* m_delete;
};

} // namespace mireva
