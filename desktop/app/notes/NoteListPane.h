#pragma once

#include <QWidget>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace mireva {

class Appearance;
class Clock;
class NoteListModel;
class NoteRowDelegate;
class NoteStore;
class Session;

// The column of notes beside the editor: the header with the count and "新建", the notes newest
// change first, or the empty state. A click selects a note (no sign-in needed); adding and
// deleting ask the sign-in guard first. Keyboard: the arrows move through the notes and select
// them, Delete deletes the current one.
class NoteListPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int DeleteTipDelayMs = 500;

    // Everything given outlives the pane.
    NoteListPane(NoteStore& store, Session& session, Clock* clock, Appearance& appearance,
                 QWidget* parent = nullptr);

    NoteListModel* model() const { return m_model; }
    QListView* list() const { return m_list; }
    QLabel* countBadge() const { return m_count; }
    QPushButton* newButton() const { return m_new; }
    QWidget* emptyState() const { return m_empty; }
    QPushButton* createFirstButton() const { return m_createFirst; }
    // Where the delete button of a note's row is, in the list's viewport; empty when not shown.
    QRect deleteRectOf(const QString& id) const;

    // "新建", "创建第一条便签", Ctrl+N: a new note, if the sign-in guard lets it.
    bool addNote();
    void deleteNote(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void restyle();
    void onCurrentChanged(const QModelIndex& current);
    void setHovered(const QModelIndex& index, const QPoint& pos);

    NoteStore& m_store;
    Session& m_session;
    Clock* m_clock;
    Appearance& m_appearance;
    NoteListModel* m_model;
    NoteRowDelegate* m_delegate;
    QLabel* m_title;
    QLabel* m_count;
    QPushButton* m_new;
    QStackedWidget* m_stack;
    QListView* m_list;
    QWidget* m_empty;
    QLabel* m_emptyIcon;
    QPushButton* m_createFirst;
    bool m_following = false; // the current row follows the store, not the user
    int m_tipTimer = 0;
};

} // namespace mireva
