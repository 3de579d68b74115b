#pragma once

#include "notes/Note.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace mireva {

class Appearance;
class Clock;
class EditorToolbar;
class NoteStore;
class RichTextEditor;
class Session;

// The selected note's title and body, or the empty state when nothing is selected. Every change
// goes to the store at once behind the sign-in guard (a refused change is undone at once); an
// edit of the body also gives a new note its title.
//
// The body follows the store: when the open note changes underneath (a download, the other
// window) and the editor holds nothing of its own, the new body is loaded with the cursor kept
// where it can be. An edit is never saved over a body it was not made on: when the editor's
// input lands after the body changed underneath (an input-method composition was under way),
// the editor's version is kept as a conflict copy beside the note and the user is told.
//
// The widget form is the desktop widget's note tab: it has no list beside it, so it shows the
// selected note or else the first one, says it is loading while there is none, and uses the
// compact toolbar.
class NoteEditorPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int NoticeMs = 3000;
    static constexpr int ToolTipDelayMs = 400; // the toolbar's tips

    enum class Form { Page, Widget };

    // Everything given outlives the pane.
    NoteEditorPane(NoteStore& store, Session& session, Clock* clock, Appearance& appearance,
                   QWidget* parent = nullptr);
    NoteEditorPane(NoteStore& store, Session& session, Clock* clock, Appearance& appearance, Form form,
                   QWidget* parent = nullptr);

    Form form() const { return m_form; }
    QLineEdit* titleField() const { return m_title; }
    QLabel* modifiedLabel() const { return m_modified; }
    EditorToolbar* toolbar() const { return m_toolbar; }
    RichTextEditor* editor() const { return m_editor; }
    QWidget* emptyState() const { return m_empty; }
    // The notice over the editor (a kept conflict copy); hidden when there is none.
    QLabel* notice() const { return m_notice; }
    // The note the editor shows; empty when none.
    QString openNoteId() const { return m_openId; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The note the pane shows: the selected one; in the widget form the first one when none is.
    std::optional<Note> shownNote() const;
    void refresh();
    void restyle();
    void onTitleEdited(const QString& text);
    void onContentEdited(const QString& html);
    void showNotice(const QString& text);
    void onConflictCopies(const QStringList& ids);

    NoteStore& m_store;
    Session& m_session;
    Clock* m_clock;
    Appearance& m_appearance;
    Form m_form;
    QStackedWidget* m_stack;
    QWidget* m_page;
    QLineEdit* m_title;
    QLabel* m_modified;
    QLabel* m_notice;
    RichTextEditor* m_editor;
    EditorToolbar* m_toolbar;
    QWidget* m_empty;
    QLabel* m_emptyIcon;
    QString m_openId;
    // The body of the open note as the store held it when the editor last loaded or saved it.
    QString m_base;
    int m_noticeTimer = 0;
};

} // namespace mireva
