/*
 * Places the note list pane beside the editor pane, or stacks the list above the editor. The
 * choice follows the window's width against fixed breakpoints.
 */
#include "notes/NotesView.h"

#include "notes/NoteEditorPane.h"
#include "notes/NoteListPane.h"
#include "notes/RichTextEditor.h"

#include <QBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>

namespace mireva {

namespace {
constexpr int NarrowBelow = 640;
constexpr int NarrowListHeight = 260;
} // namespace

NotesView::NotesView(NoteStore& store, Session& session, Clock* clock, Appearance& appearance,
                     QWidget* parent)
    : ModePage(parent)
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
    , m_list(new NoteListPane(store, session, clock, appearance, this))
    , m_editor(new NoteEditorPane(store, session, clock, appearance, this)) {
    setObjectName(QStringLiteral("noteView"));
    setAccessibleName(QStringLiteral("便签"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_list);
    m_layout->addWidget(m_editor, 1);
    // The toolbar's row must not hold the window wider than a narrow one.
    m_editor->setMinimumWidth(200);
    // Tab runs from the new button into the list and then into the editor.
    setTabOrder(m_list->newButton(), m_list->list());
    setTabOrder(m_list->list(), m_editor);
}

bool NotesView::focusNewItem() {
    if (!m_list->addNote())
        return false;
    // The editor takes focus only when the guard let the note be added, so typing goes into the
    // new note.
    m_editor->editor()->setFocus(Qt::ShortcutFocusReason);
    return true;
}

int NotesView::listWidthFor(int width) {
    // Example: 639 gives 0, 700 gives 280, 1000 gives 320 and 1024 gives 360.
    if (width < NarrowBelow)
        return 0;
    if (width < 768)
        return 280;
    if (width < 1024)
        return 320;
    return 360;
}

void NotesView::resizeEvent(QResizeEvent* event) {
    ModePage::resizeEvent(event);
    // The window's width decides when there is a window, so the layout follows the window rather
    // than this page.
    const int listWidth = listWidthFor(window() ? window()->width() : width());
    if (listWidth == 0) {
        m_layout->setDirection(QBoxLayout::TopToBottom);
        // setFixedHeight and setFixedWidth each set both limits of their dimension, so the other
        // direction's limits are cleared here, or the fixed size from the previous layout would
        // remain.
        m_list->setMinimumWidth(0);
        m_list->setMaximumWidth(QWIDGETSIZE_MAX);
        m_list->setFixedHeight(NarrowListHeight);
    } else {
        m_layout->setDirection(QBoxLayout::LeftToRight);
        m_list->setMinimumHeight(0);
        m_list->setMaximumHeight(QWIDGETSIZE_MAX);
        m_list->setFixedWidth(listWidth);
    }
}

} // namespace mireva
