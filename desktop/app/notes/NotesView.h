#pragma once

#include "ui/ModePage.h"

class QBoxLayout;

namespace mireva {

class Appearance;
class Clock;
class NoteEditorPane;
class NoteListPane;
class NoteStore;
class Session;

// The main window's page of the mode "note": the list of notes beside the editor of the
// selected one. The list's column is 280, 320 or 360 pixels wide as the window widens past
// 768 and 1024 pixels; on a narrow window the list takes the full width above the editor.
class NotesView : public ModePage {
    Q_OBJECT
public:
    // Everything given outlives the view.
    NotesView(NoteStore& store, Session& session, Clock* clock, Appearance& appearance,
              QWidget* parent = nullptr);

    NoteListPane* listPane() const { return m_list; }
    NoteEditorPane* editorPane() const { return m_editor; }

    // Ctrl+N: a new note, behind the sign-in guard.
    bool focusNewItem() override;

    // The list column's width for a window (or page) width; 0: the full width.
    static int listWidthFor(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* m_layout;
    NoteListPane* m_list;
    NoteEditorPane* m_editor;
};

} // namespace mireva
