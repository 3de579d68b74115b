#pragma once

#include <QWidget>

namespace mireva {

class Appearance;
class Clock;
class NoteEditorPane;
class NoteStore;
class Session;

// The widget's note tab: the notes page's editor in its widget form, on the selected note or
// else the first one.
class WidgetNoteTab : public QWidget {
    Q_OBJECT
public:
    // Everything given outlives the tab.
    WidgetNoteTab(NoteStore& notes, Session& session, Clock* clock, Appearance& appearance,
                  QWidget* parent = nullptr);

    NoteEditorPane* editorPane() const { return m_pane; }

private:
    NoteEditorPane* m_pane;
};

} // namespace mireva
