#pragma once

#include "ui/ModalLayer.h"

#include <QDate>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace mireva {

class Appearance;
class CalendarModel;
class DayTaskRow;
class Session;
class TodoStore;

// The tasks of one day in a modal card over the calendar: "{day} 的事务", the count, the tasks
// in the day's order (check, edit, delete; received tasks can only be checked), and a field
// that adds a task for the day. Every change passes the sign-in guard first.
//
// Only the close button (or Escape) closes it; a click beside the card does not. As a modal
// layer it keeps the keyboard: Tab and Shift+Tab go round its own controls, Up and Down move
// between its tasks, and the keyboard cannot land on the calendar behind it.
class DayTasksDialog : public ModalLayer {
    Q_OBJECT
public:
    static constexpr int CardWidth = 460;
    static constexpr int CardHeight = 440;

    // Everything given outlives the dialog.
    DayTasksDialog(const CalendarModel& model, TodoStore& store, Session& session, Appearance& appearance,
                   QWidget* parent = nullptr);

    // Shows the day's tasks over the whole parent, the keyboard in the add field.
    void open(QDate day);
    // Hides the card; closed() follows.
    void dismiss() override;
    bool isOpen() const { return isVisible(); }
    QDate day() const { return m_day; }

    QWidget* card() const { return m_card; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    QToolButton* closeButton() const { return m_close; }
    QLineEdit* addField() const { return m_addField; }
    QWidget* emptyState() const { return m_empty; }
    // The task rows, in the order shown.
    const QList<DayTaskRow*>& rows() const { return m_rows; }
    DayTaskRow* rowOf(const QString& id) const;
    QRect cardRect() const;

    // Enter in the add field.
    void submitAdd();

    // The close button, each row's controls in the order shown, the add field.
    QList<QWidget*> focusableControls() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    QWidget* initialFocus() const override;
    bool focusNextPrevChild(bool next) override;

private:
    void refresh();
    void restyle();
    DayTaskRow* makeRow(const QString& id);
    void toggle(const QString& id);
    void remove(const QString& id);
    void commitEdit(const QString& id, const QString& text);
    void step(DayTaskRow* from, int direction, QWidget* control);

    const CalendarModel& m_model;
    TodoStore& m_store;
    Session& m_session;
    Appearance& m_appearance;
    QDate m_day;
    QWidget* m_card;
    QLabel* m_title;
    QLabel* m_count;
    QToolButton* m_close;
    QScrollArea* m_scroll;
    QVBoxLayout* m_listLayout;
    QWidget* m_empty;
    QLabel* m_emptyIcon;
    QLineEdit* m_addField;
    QList<DayTaskRow*> m_rows;
};

} // namespace mireva
