/*
 * Wraps a NoteEditorPane in its widget form, filling the tab with no margins. The focus proxy
 * hands the tab's focus to the pane.
 */
#include "WidgetNoteTab.h"

#include "notes/NoteEditorPane.h"

#include <QVBoxLayout>

namespace mireva {

WidgetNoteTab::WidgetNoteTab(NoteStore& notes, Session& session, Clock* clock, Appearance& appearance,
                             QWidget* parent)
    : QWidget(parent)
    , m_pane(new NoteEditorPane(notes, session, clock, appearance, NoteEditorPane::Form::Widget, this)) {
    setObjectName(QStringLiteral("widgetNoteTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pane);
    setFocusProxy(m_pane);
}

} // namespace mireva
