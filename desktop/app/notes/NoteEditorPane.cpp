/*
 * Shows one note from the store for editing: a title field, a modified-time line, a toolbar and a
 * rich-text body, swapped for an empty view when no note is shown. refresh pulls the shown note
 * from the store whenever the store changes or the editor settles its pending input, while
 * onTitleEdited and onContentEdited push edits back. m_openId and m_base tie the two directions
 * together. m_base is the content last loaded or saved, and an edit that arrives when the stored
 * content differs from it is saved as a conflict copy instead of overwriting. The Widget form is
 * compact and falls back to the first note when none is selected.
 */
#include "notes/NoteEditorPane.h"

#include "account/Session.h"
#include "core/Clock.h"
#include "notes/EditorToolbar.h"
#include "notes/NoteStore.h"
#include "notes/NoteTitle.h"
#include "notes/RichTextEditor.h"
#include "ui/Appearance.h"
#include "ui/DelayedToolTip.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace mireva {

// Delegates to the full constructor with the Page form.
NoteEditorPane::NoteEditorPane(NoteStore& store, Session& session, Clock* clock, Appearance& appearance,
                               QWidget* parent)
    : NoteEditorPane(store, session, clock, appearance, Form::Page, parent) {}

NoteEditorPane::NoteEditorPane(NoteStore& store, Session& session, Clock* clock, Appearance& appearance,
                               Form form, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_session(session)
    , m_clock(clock)
    , m_appearance(appearance)
    , m_form(form) {
    const bool widget = form == Form::Widget;
    setObjectName(QStringLiteral("noteEditorPane"));
    setAccessibleName(QStringLiteral("便签编辑区"));

    m_page = new QWidget(this);
    m_title = new QLineEdit(m_page);
    m_title->setObjectName(QStringLiteral("noteTitleField"));
    m_title->setPlaceholderText(QStringLiteral("无标题"));
    m_title->setAccessibleName(QStringLiteral("便签标题"));
    m_title->setFrame(false);
    m_modified = new QLabel(m_page);
    m_modified->setObjectName(QStringLiteral("noteModifiedLabel"));
    m_notice = new QLabel(m_page);
    m_notice->setObjectName(QStringLiteral("noteNotice"));
    m_notice->setWordWrap(true);
    m_notice->setAccessibleName(QStringLiteral("便签提示"));
    m_notice->hide();
    m_editor = new RichTextEditor(m_page);
    m_editor->setObjectName(QStringLiteral("noteBodyEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    // The editor is handed the session's login check, so editing the body depends on the same
    // login as the title field.
    m_editor->setEditGuard([this] { return m_session.requireLogin(); });
    if (widget)
        m_editor->setPlaceholderText(RichTextEditor::widgetPlaceholder());
    m_toolbar = new EditorToolbar(
        m_editor, widget ? EditorToolbar::Size::Compact : EditorToolbar::Size::Regular, m_page);
    m_toolbar->setObjectName(QStringLiteral("noteToolbar"));
    // findChildren only sees buttons that already exist, so tooltips are attached after the
    // toolbar has built its buttons.
    for (QToolButton* button : m_toolbar->findChildren<QToolButton*>())
        DelayedToolTip::attach(button, clock, ToolTipDelayMs, DelayedToolTip::Side::Below);

    auto* pageColumn = new QVBoxLayout(m_page);
    if (widget)
        pageColumn->setContentsMargins(12, 8, 12, 8);
    else
        pageColumn->setContentsMargins(24, 16, 24, 8);
    pageColumn->setSpacing(6);
    pageColumn->addWidget(m_title);
    pageColumn->addWidget(m_modified);
    pageColumn->addWidget(m_toolbar);
    pageColumn->addWidget(m_notice);
    // Stretch 1 gives the editor all the spare height.
    pageColumn->addWidget(m_editor, 1);
    // Title, body; the toolbar's buttons keep the focus in the editor.
    setTabOrder(m_title, m_editor);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("noteEditorEmpty"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch();
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    if (widget) {
        // The widget adds a note whenever the list is empty: nothing to choose, only to wait for.
        m_emptyIcon->hide();
        auto* loading = new QLabel(QStringLiteral("加载便签中..."), m_empty);
        loading->setObjectName(QStringLiteral("noteEditorLoading"));
        loading->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(loading);
    } else {
        auto* emptyTitle = new QLabel(QStringLiteral("请在左侧选择一条便签"), m_empty);
        emptyTitle->setObjectName(QStringLiteral("noteEditorEmptyTitle"));
        emptyTitle->setAlignment(Qt::AlignCenter);
        auto* emptyText = new QLabel(QStringLiteral("或创建一条新的便签开始记录"), m_empty);
        emptyText->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(m_emptyIcon);
        emptyColumn->addWidget(emptyTitle);
        emptyColumn->addWidget(emptyText);
    }
    emptyColumn->addStretch();

    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_page);
    m_stack->addWidget(m_empty);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_stack);

    // A click anywhere in the body's area puts the focus into the editor.
    m_editor->viewport()->installEventFilter(this);
    connect(m_title, &QLineEdit::textEdited, this, &NoteEditorPane::onTitleEdited);
    connect(m_editor, &RichTextEditor::contentEdited, this, &NoteEditorPane::onContentEdited);
    connect(m_editor, &RichTextEditor::pendingInputSettled, this, &NoteEditorPane::refresh);
    connect(&store, &NoteStore::changed, this, &NoteEditorPane::refresh);
    connect(&store, &NoteStore::conflictCopiesMade, this, &NoteEditorPane::onConflictCopies);
    connect(&appearance, &Appearance::changed, this, &NoteEditorPane::restyle);
    // Styled and filled once here; afterwards the connected signals keep both current.
    restyle();
    refresh();
}

std::optional<Note> NoteEditorPane::shownNote() const {
    std::optional<Note> note = m_store.selectedNote();
    // The Page form shows nothing without a selection, while the widget falls back to the store's
    // first note.
    if (!note && m_form == Form::Widget && !m_store.notes().isEmpty())
        note = m_store.notes().first();
    return note;
}

void NoteEditorPane::refresh() {
    const std::optional<Note> note = shownNote();
    if (!note) {
        // Clearing m_openId makes the next note shown load fresh and makes title edits return
        // early.
        m_openId.clear();
        m_base.clear();
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_stack->setCurrentWidget(m_page);
    const QString content = note->content();
    if (note->id() != m_openId) {
        // Another note: a fresh undo history, so undo never brings back another note's text.
        m_openId = note->id();
        m_base = content;
        m_editor->loadContent(content);
    } else if (content != m_base && !m_editor->hasPendingInput()) {
        // Changed underneath while the editor holds nothing of its own.
        m_base = content;
        m_editor->reloadContent(content);
    }
    if (m_title->text() != note->title()) {
        // The caret position is kept across setText, so a title that changes from elsewhere does
        // not move the caret.
        const int cursor = m_title->cursorPosition();
        m_title->setText(note->title());
        m_title->setCursorPosition(cursor);
    }
    // The widget is narrow: hours and minutes only, whatever the locale's short form holds.
    const QTime updated = QDateTime::fromMSecsSinceEpoch(note->updatedAt()).time();
    m_modified->setText(QStringLiteral("修改于 ") +
                        (m_form == Form::Widget ? updated.toString(QStringLiteral("HH:mm"))
                                                : QLocale::system().toString(updated, QLocale::ShortFormat)));
}

void NoteEditorPane::onTitleEdited(const QString& text) {
    if (m_openId.isEmpty())
        return;
    // When login is refused the edit is not saved, so the field goes back to the stored title.
    if (!m_session.requireLogin()) {
        // The field keeps the stored title.
        if (const std::optional<Note> note = m_store.note(m_openId))
            m_title->setText(note->title());
        return;
    }
    m_store.updateNote(m_openId, {.title = text, .content = {}});
}

void NoteEditorPane::onContentEdited(const QString& html) {
    // No stored note for the open id means there is nothing to save, and the edit is dropped.
    const std::optional<Note> note = m_store.note(m_openId);
    if (!note)
        return;
    if (note->content() != m_base) {
        // The body changed while this input was being made: saving it would drop the other
        // change. Both stay; the editor goes on with its own version in the copy.
        const std::optional<QString> copy = m_store.addConflictCopy(m_openId, html);
        // When no copy is made, the input is neither saved nor switched over, and m_base keeps its
        // old value.
        if (!copy)
            return;
        // From here on edits go to the copy, with the saved input as its base.
        m_openId = *copy;
        m_base = html;
        showNotice(
            QStringLiteral("此便签已在别处修改，你的输入已另存为「%1」").arg(m_store.note(*copy)->title()));
        return;
    }
    NoteChanges changes{.title = {}, .content = html};
    // The plain text costs a pass over the document: only a title the body may still set needs it.
    if (notetitle::isReplaceable(note->title()))
        changes.title = notetitle::afterBodyEdit(note->title(), m_editor->plainText());
    // Set before updateNote, so a refresh caused by the save sees content equal to m_base and does
    // not reload the editor.
    m_base = html;
    m_store.updateNote(m_openId, changes);
}

void NoteEditorPane::onConflictCopies(const QStringList& ids) {
    QStringList titles;
    for (const QString& id : ids)
        if (const std::optional<Note> note = m_store.note(id))
            titles << QStringLiteral("「%1」").arg(note->title());
    if (!titles.isEmpty())
        showNotice(QStringLiteral("便签在多处同时修改，两个版本都已保留：") +
                   titles.join(QStringLiteral("、")));
}

void NoteEditorPane::showNotice(const QString& text) {
    m_notice->setText(text);
    m_notice->show();
    // Stopping the earlier timer gives a new notice its full NoticeMs instead of hiding it when
    // the old timer fires.
    m_clock->stop(m_noticeTimer);
    m_noticeTimer = m_clock->singleShot(NoticeMs, this, [this] {
        // Reset before hiding so that a later showNotice does not stop a timer that has already
        // fired.
        m_noticeTimer = Clock::NoTimer;
        m_notice->hide();
    });
}

bool NoteEditorPane::eventFilter(QObject* watched, QEvent* event) {
    // Only presses on the body's viewport move the focus, and the event still goes on so the
    // editor handles the click itself.
    if (watched == m_editor->viewport() && event->type() == QEvent::MouseButtonPress)
        m_editor->setFocus(Qt::MouseFocusReason);
    return QWidget::eventFilter(watched, event);
}

void NoteEditorPane::restyle() {
    const Palette& p = m_appearance.palette();
    // The first arg call fills %1 to %5 and the second fills the lowest remaining placeholder, %6,
    // with the title's font size.
    setStyleSheet(
        QStringLiteral("#noteEditorPane, #noteEditorPane QStackedWidget > QWidget { background: %1; }"
                       "#noteTitleField { font-size: %6px; font-weight: 600; color: %2;"
                       " background: transparent; }"
                       "#noteModifiedLabel { color: %3; font-size: 12px; }"
                       "#noteNotice { background: %4; color: %2; border-radius: 6px; padding: 6px 10px; }"
                       "#noteBodyEditor { background: transparent; color: %2; }"
                       "#noteEditorEmptyTitle { font-size: 15px; font-weight: 600; color: %2; }"
                       "QLabel { color: %5; }")
            // The widget form sits on the widget's rounded card and lets it show through.
            .arg(m_form == Form::Widget ? QStringLiteral("transparent") : p.card.name(), p.text.name(),
                 p.textFaint.name(), p.notice.name(), p.textMuted.name())
            .arg(m_form == Form::Widget ? 16 : 22));
    m_toolbar->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; }"
                       "QToolButton:checked { background: %2; color: %3; border-radius: 4px; }"
                       "QToolButton:disabled { color: %4; }")
            .arg(p.text.name(), p.accentSoft.name(), p.accent.name(), p.textFaint.name()));
    // Drawn at the screen's pixel ratio in the faint colour so the icon stays sharp; in the widget
    // form it stays hidden.
    m_emptyIcon->setPixmap(theme::icon(QStringLiteral("note"), p.textFaint, 56, devicePixelRatioF()));
}

} // namespace mireva
