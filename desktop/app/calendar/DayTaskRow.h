#pragma once

#include <QFrame>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace mireva {

class Appearance;
class Todo;

// One task in the day dialog: a card tinted by priority (grey and dimmed once completed) with
// the check box, the text, and for open tasks the pen and the bin, which show while the pointer
// is over the row or the keyboard is in it. Received tasks have neither pen nor bin. The pen
// turns the text into a field; Enter or leaving the field submits it, Escape closes it.
//
// The row changes nothing itself: it asks, and the dialog decides.
class DayTaskRow : public QFrame {
    Q_OBJECT
public:
    DayTaskRow(const QString& id, Appearance& appearance, QWidget* parent = nullptr);

    QString id() const { return m_id; }
    // Shows the task's current state.
    void setTask(const Todo& todo, bool received);
    bool isCompleted() const { return m_completed; }

    QCheckBox* checkBox() const;
    QLabel* textLabel() const { return m_text; }
    QToolButton* editButton() const { return m_edit; }
    QToolButton* deleteButton() const { return m_delete; }
    QLineEdit* editor() const { return m_editor; }
    // Whether the pen and the bin show now (pointer over the row, or focus in it).
    bool actionsRevealed() const { return m_revealed; }

    bool isEditing() const { return m_editing; }
    // Opens the field with the task's text, focused (open tasks that are not received only).
    void startEditing();
    // Closes the field without a change.
    void closeEditor();

    // The controls that take the keyboard focus, in order.
    QList<QWidget*> focusChain() const;

signals:
    void toggleRequested(const QString& id);
    void deleteRequested(const QString& id);
    // The field's text, trimmed and not blank. The field stays open until closeEditor().
    void editSubmitted(const QString& id, const QString& text);
    // Up or Down on one of the row's controls.
    void stepRequested(DayTaskRow* row, int direction, QWidget* from);
    void focusEntered(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void submitEdit();
    void updateActions();
    void restyle();
    bool hasFocusInside() const;

    QString m_id;
    Appearance& m_appearance;
    QCheckBox* m_check;
    QLabel* m_text;
    QLineEdit* m_editor;
    QToolButton* m_edit;
    QToolButton* m_delete;
    QString m_todoText;
    QString m_priority;
    bool m_completed = false;
    bool m_received = false;
    bool m_editing = false;
    bool m_submitting = false;
    bool m_revealed = false;
};

} // namespace mireva
