/*
 * A QTextEdit for note bodies. HTML is read into the document through HtmlFragmentReader and
 * written back through HtmlFragmentWriter after every change. A change is reported only when the
 * optional guard accepts it; a refused change is flagged in onContentsChanged and taken back later
 * by settleRefusedChange. That call runs after event, viewportEvent, commands, key handling and
 * paste, once QTextEdit's own operation has finished. Enter and Backspace are intercepted to
 * manage block kinds, list items and quotes, and ordinary typing can turn markdown shortcuts into
 * structure or marks. Toolbar actions map each Command to a notecmd function, with checked states
 * from isActive, and paintEvent draws list markers and quote bars from each block's nesting.
 */
#include "notes/RichTextEditor.h"

#include "notes/DocumentCommands.h"
#include "notes/HtmlFragmentReader.h"
#include "notes/HtmlFragmentWriter.h"
#include "notes/LinkPolicy.h"
#include "notes/MarkdownInputRules.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>
#include <vector>

namespace mireva {

namespace {

using notefmt::BlockKind;
using notefmt::BlockStyle;
using Frame = BlockNesting::Frame;

// The notefmt line-break character: inside a code block it separates lines without starting a new
// QTextBlock.
constexpr QChar LineBreak(notefmt::LineBreak);

bool isEnter(const QKeyEvent* e) {
    // Both the main Return key and the keypad Enter count; the caller strips the keypad modifier
    // so either counts as unmodified.
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

// The document's text from the start of the cursor's block up to the cursor.
QString textBeforeCursor(const QTextCursor& cursor) {
    // positionInBlock counts from the block's start, so left() yields exactly the prefix; for a
    // block "## Title" with the caret at 3 this is "## ".
    return cursor.block().text().left(cursor.positionInBlock());
}

// Text from outside for a plain insertion: no characters QTextDocument reads as structure;
// in a code block, line ends stay inside the block.
QString insertableText(QString text, bool codeBlock) {
    // Document markers are dropped whether or not the target is a code block.
    text.removeIf([](QChar c) { return notefmt::isDocumentMarker(c.unicode()); });
    if (codeBlock) {
        // "\r\n" is replaced before the single characters, so a Windows line end becomes one line
        // break rather than two; "a\r\nb" gives a, LineBreak, b.
        text.replace(QLatin1String("\r\n"), QString(LineBreak));
        text.replace(u'\r', LineBreak)
            .replace(u'\n', LineBreak)
            .replace(QChar::ParagraphSeparator, LineBreak);
    }
    return text;
}

} // namespace

RichTextEditor::RichTextEditor(QWidget* parent)
    : QTextEdit(parent) {
    setAccessibleName(QStringLiteral("便签正文"));
    setPlaceholderText(defaultPlaceholder());
    setAutoFormatting(QTextEdit::AutoNone);
    setTabChangesFocus(false);
    document()->setDocumentMargin(8);
    // Reading an empty string gives the document the reader's empty-note structure, and writing it
    // back sets m_html, so a later loadContent of that same HTML replaces nothing.
    HtmlFragmentReader::read(QString(), document());
    m_html = HtmlFragmentWriter::write(document());
    // Baseline undo and redo counts, which settleRefusedChange compares against to tell what kind
    // of change it must take back.
    rememberUndoState();
    createActions();
    // Every document change passes through onContentsChanged, where it is compared, guarded and
    // reported.
    connect(document(), &QTextDocument::contentsChanged, this, &RichTextEditor::onContentsChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &RichTextEditor::formatStateChanged);
    connect(this, &QTextEdit::currentCharFormatChanged, this, &RichTextEditor::formatStateChanged);
    // Cursor moves and format changes both end in updateActions, so the toolbar's checked states
    // follow the caret.
    connect(this, &RichTextEditor::formatStateChanged, this, &RichTextEditor::updateActions);
    connect(document(), &QTextDocument::undoAvailable, this, &RichTextEditor::updateActions);
    connect(document(), &QTextDocument::redoAvailable, this, &RichTextEditor::updateActions);
    updateActions();
}

void RichTextEditor::createActions() {
    struct Entry {
        Command command;
        const char* label;
        QKeySequence shortcut;
        bool checkable;
    };
    const Entry entries[] = {
        {Command::Bold, "加粗", QKeySequence(QStringLiteral("Ctrl+B")), true},
        {Command::Italic, "斜体", QKeySequence(QStringLiteral("Ctrl+I")), true},
        {Command::Strike, "删除线", QKeySequence(QStringLiteral("Ctrl+Shift+X")), true},
        {Command::Underline, "下划线", QKeySequence(QStringLiteral("Ctrl+U")), true},
        {Command::InlineCode, "行内代码", QKeySequence(QStringLiteral("Ctrl+E")), true},
        {Command::CodeBlock, "代码块", QKeySequence(QStringLiteral("Ctrl+Alt+C")), true},
        {Command::Heading1, "一级标题", QKeySequence(QStringLiteral("Ctrl+Alt+1")), true},
        {Command::Heading2, "二级标题", QKeySequence(QStringLiteral("Ctrl+Alt+2")), true},
        {Command::BulletList, "无序列表", QKeySequence(QStringLiteral("Ctrl+Shift+8")), true},
        {Command::OrderedList, "有序列表", QKeySequence(QStringLiteral("Ctrl+Shift+7")), true},
        {Command::Quote, "引用", QKeySequence(QStringLiteral("Ctrl+Shift+B")), true},
        // QTextEdit itself takes Ctrl+Z and Ctrl+Shift+Z; the actions show them and serve buttons.
        {Command::Undo, "撤销", QKeySequence(QStringLiteral("Ctrl+Z")), false},
        {Command::Redo, "重做", QKeySequence(QStringLiteral("Ctrl+Shift+Z")), false},
    };
    for (const Entry& entry : entries) {
        auto* action = new QAction(QString::fromUtf8(entry.label), this);
        action->setShortcut(entry.shortcut);
        // The shortcuts fire only while focus is in this editor or one of its children.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setCheckable(entry.checkable);
        const Command command = entry.command;
        // The command is copied into the lambda by value, because entry refers into a local array
        // that is gone once this function returns.
        connect(action, &QAction::triggered, this, [this, command] { run(command); });
        addAction(action);
        // Each command appears once in entries, so each key of m_actions has exactly one action;
        // action() gives null for a command not in the table.
        m_actions.insert(command, action);
    }
}

void RichTextEditor::updateActions() {
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        // Undo and Redo are not checkable, so they get an enabled state from the document; every
        // other action gets its checked state from isActive.
        if (it.key() == Command::Undo)
            it.value()->setEnabled(document()->isUndoAvailable());
        else if (it.key() == Command::Redo)
            it.value()->setEnabled(document()->isRedoAvailable());
        else
            it.value()->setChecked(isActive(it.key()));
    }
}

// --- loading

void RichTextEditor::loadContent(const QString& html) {
    // Identical HTML skips the reread, so the cursor is reset to the start only when the document
    // is actually replaced.
    if (html != m_html)
        replaceDocument(html, 0);
    // Clearing both stacks keeps undo from stepping back into the previously shown note;
    // rememberUndoState then records the empty stacks as the new baseline.
    document()->clearUndoRedoStacks();
    rememberUndoState();
    updateActions();
}

void RichTextEditor::reloadContent(const QString& html) {
    if (html == m_html)
        return;
    // The current position is passed on; replaceDocument clamps it if the new text is shorter.
    replaceDocument(html, textCursor().position());
}

void RichTextEditor::replaceDocument(const QString& html, int cursorPosition) {
    // While m_loading is set, onContentsChanged ignores the signals the read fires, so a load is
    // neither guarded nor reported.
    m_loading = true;
    // The cursor is placed before the edit ends: placed afterwards, it asks the layout where it
    // is, which lays out the whole new text at once instead of the screen shown first.
    QTextCursor edit(document());
    edit.beginEditBlock();
    HtmlFragmentReader::read(html, document());
    // m_html holds the writer's output for what was read, not the incoming HTML, so
    // onContentsChanged always compares writer output with writer output.
    m_html = HtmlFragmentWriter::write(document());
    QTextCursor cursor(document());
    // characterCount includes the final paragraph separator, so the last valid position is
    // characterCount() - 1; with one 5-character block the count is 6 and a position of 40 is
    // clamped to 5.
    cursor.setPosition(qBound(0, cursorPosition, document()->characterCount() - 1));
    setTextCursor(cursor);
    edit.endEditBlock();
    m_loading = false;
    document()->setModified(false);
    // Taken after the edit block closes, so the baseline includes any step the replacement added.
    rememberUndoState();
    viewport()->update();
}

QString RichTextEditor::plainText() const {
    return HtmlFragmentWriter::plainText(document());
}

// --- changes

void RichTextEditor::rememberUndoState() {
    m_undoSteps = document()->availableUndoSteps();
    m_redoSteps = document()->availableRedoSteps();
}

void RichTextEditor::onContentsChanged() {
    // m_reverting covers the revert's own undo or redo; while m_refused is set, further changes
    // wait for the pending revert as well.
    if (m_loading || m_reverting || m_refused)
        return;
    const QString html = HtmlFragmentWriter::write(document());
    // The comparison is on serialized HTML, so a change the writer does not express is neither
    // guarded nor reported.
    if (html == m_html) { // a change of display only (an empty block's format, say)
        rememberUndoState();
        return;
    }
    // Without a guard, every change is kept.
    if (m_guard && !m_guard()) {
        // Taken back once QTextEdit has finished the operation that made the change (undoing
        // from inside it would pull the document from under it): at the end of the event or
        // command at hand, or else on the next turn of the event loop.
        m_refused = true;
        // The queued call is only a fallback: if an event or command has already settled the
        // change, m_refused is clear and this call does nothing.
        QMetaObject::invokeMethod(this, &RichTextEditor::settleRefusedChange, Qt::QueuedConnection);
        return;
    }
    m_html = html;
    // keyPressEvent compares this counter before and after a key to tell whether the key produced
    // a kept change.
    ++m_keptChanges;
    rememberUndoState();
    emit contentEdited(m_html);
}

bool RichTextEditor::settleRefusedChange() {
    if (!m_refused)
        return false;
    m_refused = false;
    m_reverting = true;
    // The counts are compared with the baseline from the last kept state. With a baseline of 4
    // undo and 0 redo steps, an undo leaves 3 and 1, so a redo restores the state. Typing, or a
    // redo from 3 and 1, gives 5 or 4 undo steps, so an undo restores it.
    const int undo = document()->availableUndoSteps();
    const int redo = document()->availableRedoSteps();
    if (undo < m_undoSteps && redo > m_redoSteps)
        QTextEdit::redo(); // the refused change was an undo
    else if (undo > m_undoSteps)
        QTextEdit::undo(); // a new step, or a redo
    // The HTML comparison decides whether the undo or redo actually returned to the kept state.
    const bool restored = HtmlFragmentWriter::write(document()) == m_html;
    m_reverting = false;
    // QTextDocument merges a keystroke into the step before it: then undo cannot take back
    // this change alone, and the kept text is loaded again instead.
    if (!restored)
        replaceDocument(m_html, textCursor().position());
    rememberUndoState();
    // A composition still under way keeps input pending, so the signal waits until it ends too.
    if (!hasPendingInput())
        emit pendingInputSettled();
    return true;
}

bool RichTextEditor::event(QEvent* event) {
    // QTextEdit finishes handling the event before settling, so a refused change from keys, mouse,
    // drops or input methods is taken back before the event returns.
    const bool handled = QTextEdit::event(event);
    settleRefusedChange();
    return handled;
}

bool RichTextEditor::viewportEvent(QEvent* event) {
    const bool handled = QTextEdit::viewportEvent(event);
    // Mouse and drag-and-drop events reach the viewport rather than the editor itself, so they are
    // settled here too.
    settleRefusedChange();
    return handled;
}

// --- commands

void RichTextEditor::run(Command command) {
    using notecmd::Mark;
    // Commands edit a copy of the cursor; setTextCursor afterwards makes the new selection and
    // typing format take effect.
    QTextCursor cursor = textCursor();
    switch (command) {
    case Command::Bold:
        notecmd::toggleMark(cursor, Mark::Bold);
        break;
    case Command::Italic:
        notecmd::toggleMark(cursor, Mark::Italic);
        break;
    case Command::Strike:
        notecmd::toggleMark(cursor, Mark::Strike);
        break;
    case Command::Underline:
        notecmd::toggleMark(cursor, Mark::Underline);
        break;
    case Command::InlineCode:
        notecmd::toggleMark(cursor, Mark::Code);
        break;
    case Command::CodeBlock:
        notecmd::toggleCodeBlock(cursor);
        break;
    case Command::Heading1:
        notecmd::toggleHeading(cursor, 1);
        break;
    case Command::Heading2:
        notecmd::toggleHeading(cursor, 2);
        break;
    case Command::BulletList:
        notecmd::toggleList(cursor, Frame::Kind::BulletList);
        break;
    case Command::OrderedList:
        notecmd::toggleList(cursor, Frame::Kind::OrderedList);
        break;
    case Command::Quote:
        notecmd::toggleQuote(cursor);
        break;
    case Command::Undo:
        // QTextEdit's undo can itself be refused by the guard, hence the settle; the early return
        // skips the format sync.
        undo();
        settleRefusedChange();
        return;
    case Command::Redo:
        redo();
        settleRefusedChange();
        return;
    }
    setTextCursor(cursor);
    // After a revert the block's kind is unchanged, so the typing format is synced only for kept
    // block-kind commands.
    if (!settleRefusedChange() &&
        (command == Command::CodeBlock || command == Command::Heading1 || command == Command::Heading2))
        syncTypingFormat();
    viewport()->update();
    emit formatStateChanged();
}

bool RichTextEditor::isActive(Command command) const {
    using notecmd::Mark;
    const QTextCursor cursor = textCursor();
    switch (command) {
    case Command::Bold:
        return notecmd::hasMark(cursor, Mark::Bold);
    case Command::Italic:
        return notecmd::hasMark(cursor, Mark::Italic);
    case Command::Strike:
        return notecmd::hasMark(cursor, Mark::Strike);
    case Command::Underline:
        return notecmd::hasMark(cursor, Mark::Underline);
    case Command::InlineCode:
        return notecmd::hasMark(cursor, Mark::Code);
    case Command::CodeBlock:
        return notecmd::isCodeBlock(cursor);
    case Command::Heading1:
        return notecmd::isHeading(cursor, 1);
    case Command::Heading2:
        return notecmd::isHeading(cursor, 2);
    case Command::BulletList:
        return notecmd::isInList(cursor, Frame::Kind::BulletList);
    case Command::OrderedList:
        return notecmd::isInList(cursor, Frame::Kind::OrderedList);
    case Command::Quote:
        return notecmd::isInQuote(cursor);
    case Command::Undo:
    case Command::Redo:
        // Undo and Redo are never shown as checked; the return after the switch covers values
        // outside the enum.
        return false;
    }
    return false;
}

void RichTextEditor::syncTypingFormat() {
    QTextCursor cursor = textCursor();
    // Only the caret's typing format is adjusted; a selection keeps its own formats.
    if (cursor.hasSelection())
        return;
    // Marks are kept from the current format and the rest follows the block's style: bold text in
    // a block just turned into a heading stays bold but takes the heading's look.
    const QTextCharFormat wanted =
        notefmt::charFormat(notefmt::marks(cursor.charFormat()), notefmt::blockStyle(cursor.block()));
    // Nothing is set when the format already matches.
    if (cursor.charFormat() == wanted)
        return;
    setCurrentCharFormat(wanted);
}

// --- typing

void RichTextEditor::keyPressEvent(QKeyEvent* event) {
    // While composing or read-only, keys go straight to QTextEdit, so the Enter and Backspace
    // handling and the shortcuts never cut into an input method's work.
    if (m_composing || isReadOnly()) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // Removing KeypadModifier lets keypad Enter match the unmodified case; Shift+Enter and other
    // modified keys fall through to QTextEdit.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (isEnter(event) && modifiers == Qt::NoModifier && handleEnter()) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier && handleBackspace()) {
        event->accept();
        return;
    }
    // The kept-change count before the key lets the check below skip keys that changed nothing,
    // such as arrows.
    const int kept = m_keptChanges;
    QTextEdit::keyPressEvent(event);
    // A refused key has been taken back, so no shortcut may be applied to it.
    if (settleRefusedChange())
        return;
    // Only typing completes a shortcut (not an undo that brings the delimiters back).
    const bool typing = !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                        !event->text().isEmpty() && event->text().back().isPrint();
    // m_composing is checked again because this key event may have started a composition.
    if (typing && m_keptChanges != kept && !m_composing)
        applyTypedShortcut(event->text().back());
}

void RichTextEditor::inputMethodEvent(QInputMethodEvent* event) {
    QTextEdit::inputMethodEvent(event);
    const bool wasComposing = m_composing;
    // A non-empty preedit means the composition is still under way; a commit arrives with an empty
    // preedit and ends it.
    m_composing = !event->preeditString().isEmpty();
    if (wasComposing && !hasPendingInput())
        emit pendingInputSettled();
}

bool RichTextEditor::handleEnter() {
    QTextCursor cursor = textCursor();
    // One edit block, so deleting the selection and making the new structure undo as a single
    // step.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    enterAt(cursor);
    cursor.endEditBlock();
    setTextCursor(cursor);
    // After a kept change, the caret in the new block gets that block's typing format.
    if (!settleRefusedChange())
        syncTypingFormat();
    viewport()->update();
    // Always true, so an unmodified Enter never reaches QTextEdit's own handling.
    return true;
}

void RichTextEditor::enterAt(QTextCursor& cursor) {
    const QTextBlock block = cursor.block();
    const BlockStyle style = notefmt::blockStyle(block);
    // The paragraph keeps the block's nesting, so a block added after a code block or rule stays
    // inside the same lists and quotes.
    const BlockStyle paragraph{BlockKind::Paragraph, 0, {}, style.nesting};
    const auto newParagraphAfter = [&] {
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.insertBlock(notefmt::blockFormat(paragraph), notefmt::charFormat({}, paragraph));
    };

    switch (style.kind) {
    case BlockKind::CodeBlock:
        // Enter on an empty last line leaves the code block.
        if (cursor.atBlockEnd() && block.text().endsWith(LineBreak)) {
            cursor.deletePreviousChar();
            newParagraphAfter();
        } else {
            cursor.insertText(QString(LineBreak));
        }
        return;
    case BlockKind::Rule:
        // The rule block itself is left unchanged and the caret moves into the new paragraph.
        newParagraphAfter();
        return;
    case BlockKind::Paragraph:
    case BlockKind::Heading:
        break;
    }

    // A fence matched before the caret turns the block into a code block with the fence's
    // language; the fence's length counts from the block's start, so exactly the typed fence is
    // removed.
    if (const auto fence = markdown::matchBlock(textBeforeCursor(cursor), markdown::Trigger::Enter)) {
        QTextCursor typed(block);
        typed.setPosition(block.position() + int(fence->length), QTextCursor::KeepAnchor);
        typed.removeSelectedText();
        notecmd::restyle(block, BlockStyle{BlockKind::CodeBlock, 0, fence->language, style.nesting});
        return;
    }

    const BlockNesting& n = style.nesting;
    const qsizetype innermost = n.size() - 1;
    // block.length() includes the block separator, so a length of 1 means no text.
    const bool empty = block.length() <= 1;
    // Inside an item there are three cases. An empty first block of the item leaves the list,
    // another empty block starts a new item, and a block with text is split at the caret.
    if (innermost >= 0 && n.at(innermost).kind == Frame::Kind::Item) {
        if (empty && notecmd::startsFrame(block, innermost))
            notecmd::liftFromItem(block); // Enter in an empty item leaves the list (one level)
        else if (empty)
            notecmd::startNewItem(block);
        else
            notecmd::splitItem(cursor);
        return;
    }
    if (innermost >= 0 && n.at(innermost).kind == Frame::Kind::Quote && empty) {
        // Enter in an empty last paragraph of a quote leaves the quote.
        const QTextBlock next = block.next();
        // The quote is left only when this block is its last one: either no block follows, or the
        // next block starts a new frame at this depth.
        if (!next.isValid() || notecmd::startsFrame(next, innermost)) {
            notecmd::liftFromQuote(block);
            return;
        }
    }
    // A heading ends at its end: what follows is a paragraph.
    const BlockStyle next = style.kind == BlockKind::Heading && cursor.atBlockEnd() ? paragraph : style;
    // The new block takes the caret's character format, so marks carry on across the split.
    cursor.insertBlock(notefmt::blockFormat(next), cursor.charFormat());
}

bool RichTextEditor::handleBackspace() {
    QTextCursor cursor = textCursor();
    // With a selection or the caret inside the text, QTextEdit's default Backspace applies.
    if (cursor.hasSelection() || !cursor.atBlockStart())
        return false;
    const QTextBlock block = cursor.block();
    const BlockStyle style = notefmt::blockStyle(block);
    const BlockStyle paragraph{BlockKind::Paragraph, 0, {}, style.nesting};
    // The block's text stays; only its kind changes, and a later Backspace may then join or lift
    // it.
    if (style.kind != BlockKind::Paragraph) {
        // A heading, code block or rule becomes a paragraph first.
        cursor.beginEditBlock();
        notecmd::restyle(block, paragraph);
        cursor.endEditBlock();
        syncTypingFormat();
        return true;
    }
    const QTextBlock previous = block.previous();
    // The rule is removed along with the separator after it. The merged block is left with the
    // rule's block format and is restyled with this paragraph's style; [rule][para "abc"] becomes
    // one paragraph "abc".
    if (previous.isValid() && notefmt::blockStyle(previous).kind == BlockKind::Rule) {
        cursor.beginEditBlock();
        QTextCursor rule(previous);
        rule.setPosition(block.position(), QTextCursor::KeepAnchor);
        rule.removeSelectedText();
        notecmd::restyle(rule.block(), style);
        cursor.endEditBlock();
        return true;
    }
    const BlockNesting& n = style.nesting;
    const qsizetype innermost = n.size() - 1;
    // At the start of the innermost frame, Backspace lifts the block out one level rather than
    // joining it to the block before.
    if (innermost >= 0 && notecmd::startsFrame(block, innermost)) {
        cursor.beginEditBlock();
        if (n.at(innermost).kind == Frame::Kind::Item)
            notecmd::liftFromItem(block);
        else
            notecmd::liftFromQuote(block);
        cursor.endEditBlock();
        viewport()->update();
        return true;
    }
    // Deleting the separator merges the text into the previous block, which keeps its format;
    // restyling with that block's own style brings the joined characters into line with it.
    if (previous.isValid() && notefmt::blockStyle(previous) != style) {
        // Joining blocks of different kinds: the joined text takes on the look of the first.
        cursor.beginEditBlock();
        cursor.deletePreviousChar();
        notecmd::restyle(cursor.block(), notefmt::blockStyle(cursor.block()));
        cursor.endEditBlock();
        setTextCursor(cursor);
        viewport()->update();
        return true;
    }
    // Blocks of the same style join through QTextEdit's default Backspace.
    return false;
}

void RichTextEditor::applyTypedShortcut(QChar typed) {
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return;
    const QTextBlock block = cursor.block();
    const BlockStyle style = notefmt::blockStyle(block);
    // In code blocks and rules all typed characters stay text.
    if (style.kind == BlockKind::CodeBlock || style.kind == BlockKind::Rule)
        return;
    const QString before = textBeforeCursor(cursor);
    // The typed character must sit just before the caret, or whatever the key inserted is not at
    // the caret and no shortcut applies.
    if (!before.endsWith(typed))
        return;

    // Block shortcuts are tried only after a space or a '-'; other characters only try inline
    // marks.
    if (typed == u' ' || typed == u'-') {
        if (const auto shortcut = markdown::matchBlock(before, markdown::Trigger::Typed)) {
            using Kind = markdown::BlockShortcut::Kind;
            const qsizetype innermost = style.nesting.size() - 1;
            const bool firstOfItem = innermost >= 0 &&
                                     style.nesting.at(innermost).kind == Frame::Kind::Item &&
                                     notecmd::startsFrame(block, innermost);
            const bool wraps = shortcut->kind == Kind::Quote || shortcut->kind == Kind::BulletList ||
                               shortcut->kind == Kind::OrderedList || shortcut->kind == Kind::Rule;
            const bool textAfter = !cursor.atBlockEnd();
            // Lists, quotes and rules do not start inside an item's first line (it has its
            // marker already), nor do they take text after the cursor (rules).
            if ((wraps && (firstOfItem || style.kind != BlockKind::Paragraph)) ||
                (shortcut->kind == Kind::Rule && textAfter))
                return;
            cursor.beginEditBlock();
            QTextCursor typedText(block);
            // The shortcut's length counts from the block's start, so this removes just the typed
            // markup.
            typedText.setPosition(block.position() + int(shortcut->length), QTextCursor::KeepAnchor);
            typedText.removeSelectedText();
            switch (shortcut->kind) {
            case Kind::Heading:
                notecmd::restyle(block, BlockStyle{BlockKind::Heading, shortcut->number, {}, style.nesting});
                break;
            case Kind::CodeBlock:
                notecmd::restyle(block,
                                 BlockStyle{BlockKind::CodeBlock, 0, shortcut->language, style.nesting});
                break;
            case Kind::Quote:
                notecmd::wrapInQuote(block);
                break;
            case Kind::BulletList:
                notecmd::wrapInList(block, Frame::Kind::BulletList, 1);
                break;
            case Kind::OrderedList:
                notecmd::wrapInList(block, Frame::Kind::OrderedList, shortcut->number);
                break;
            case Kind::Rule: {
                // The block becomes the rule; typing goes on in a new paragraph after it.
                notecmd::restyle(block, BlockStyle{BlockKind::Rule, 0, {}, style.nesting});
                const BlockStyle paragraph{BlockKind::Paragraph, 0, {}, style.nesting};
                // Splitting at the block's start leaves the restyled block empty as the rule and
                // moves the caret into the new paragraph, which gets the given format.
                cursor.setPosition(block.position());
                cursor.insertBlock(notefmt::blockFormat(paragraph), notefmt::charFormat({}, paragraph));
                break;
            }
            }
            cursor.endEditBlock();
            setTextCursor(cursor);
            syncTypingFormat();
            viewport()->update();
            return;
        }
    }

    // Inline matching looks only at the text before the caret, so the closing delimiter must be
    // what was just typed.
    const auto shortcut = markdown::matchInline(before);
    if (!shortcut)
        return;
    using Mark = markdown::InlineShortcut::Mark;
    // Inside inline code, delimiters are just text.
    if (shortcut->mark != Mark::Code && notefmt::marks(cursor.charFormat()).code)
        return;
    // The absolute position of the opening delimiter.
    const int from = block.position() + int(shortcut->start);
    const int delimiter = int(shortcut->delimiter);
    const int length = int(shortcut->contentLength);
    notecmd::Mark mark = notecmd::Mark::Code;
    switch (shortcut->mark) {
    case Mark::Bold:
        mark = notecmd::Mark::Bold;
        break;
    case Mark::Italic:
        mark = notecmd::Mark::Italic;
        break;
    case Mark::Strike:
        mark = notecmd::Mark::Strike;
        break;
    case Mark::Code:
        mark = notecmd::Mark::Code;
        break;
    }
    cursor.beginEditBlock();
    QTextCursor edit(document());
    // The closing delimiter is removed first so the positions of the opening one stay valid. For
    // "a **bc**" in a block at 0 (start 2, delimiter 2, content 2), 6 to 8 goes first, then 2 to
    // 4, leaving "a bc" with the mark on 2 to 4.
    edit.setPosition(from + delimiter + length);
    edit.setPosition(from + 2 * delimiter + length, QTextCursor::KeepAnchor);
    edit.removeSelectedText();
    edit.setPosition(from);
    edit.setPosition(from + delimiter, QTextCursor::KeepAnchor);
    edit.removeSelectedText();
    notecmd::setMark(document(), from, from + length, mark, true);
    cursor.endEditBlock();
    // The caret lands right after the marked content.
    cursor.setPosition(from + length);
    // What is typed next is outside the mark.
    notefmt::Marks next = notefmt::marks(cursor.charFormat());
    notecmd::setMarkOf(next, mark, false);
    cursor.setCharFormat(notefmt::charFormat(next, style));
    setTextCursor(cursor);
}

// --- links

void RichTextEditor::mouseReleaseEvent(QMouseEvent* event) {
    QTextEdit::mouseReleaseEvent(event);
    // Only Ctrl with the left button follows a link; a plain click just places the caret.
    if (event->button() != Qt::LeftButton || !(event->modifiers() & Qt::ControlModifier))
        return;
    const QString href = keptLinkTarget(anchorAt(event->position().toPoint()));
    // An empty target from keptLinkTarget emits nothing.
    if (!href.isEmpty())
        emit linkActivated(href);
}

// --- clipboard

bool RichTextEditor::canInsertFromMimeData(const QMimeData* source) const {
    // Anything offering neither HTML nor text, such as an image only, is refused.
    return source && (source->hasHtml() || source->hasText());
}

QMimeData* RichTextEditor::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    auto* mime = new QMimeData;
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    // Taken before cutting: removing the head joins the selection's first block into the copy's
    // first block, which would otherwise keep that block's format. A part of a paragraph below a
    // heading would then be copied as a heading.
    const QTextBlockFormat firstFormat = document()->findBlock(from).blockFormat();
    // The cuts happen on a clone owned by the unique_ptr, so the editor's document is untouched.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    QTextCursor cut(copy.get());
    // The tail is removed first so that from still names the same position when the head is
    // removed.
    cut.setPosition(to);
    cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.setPosition(0);
    cut.setPosition(from, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.setBlockFormat(firstFormat);
    mime->setHtml(HtmlFragmentWriter::write(copy.get()));
    mime->setText(HtmlFragmentWriter::plainText(copy.get()));
    // QTextEdit takes ownership of the returned data.
    return mime;
}

void RichTextEditor::insertFromMimeData(const QMimeData* source) {
    if (!source)
        return;
    QTextCursor cursor = textCursor();
    const bool codeBlock = notefmt::blockStyle(cursor.block()).kind == BlockKind::CodeBlock;
    // In a code block, or without HTML, only plain text is inserted.
    if (codeBlock || !source->hasHtml()) {
        if (source->hasText()) {
            cursor.insertText(insertableText(source->text(), codeBlock));
            setTextCursor(cursor);
            settleRefusedChange();
        }
        return;
    }
    // Rich text goes through the note reader: only what a note can hold comes in.
    QTextDocument pasted;
    HtmlFragmentReader::read(source->html(), &pasted);
    // Pasted frame ids are shifted past the document's; with a next id of 7 the base is 6, so a
    // pasted frame with id 1 becomes 7.
    const int idBase = notecmd::nextFrameId(document()) - 1;
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    // Pasted structure is nested inside the frames around the insertion point.
    const BlockNesting outer = notefmt::blockStyle(cursor.block()).nesting;
    for (QTextBlock block = pasted.begin(); block.isValid(); block = block.next()) {
        BlockStyle style = notefmt::blockStyle(block);
        QList<Frame> frames = outer.frames();
        for (Frame frame : style.nesting.frames()) {
            frame.id += idBase;
            frames.append(frame);
        }
        style.nesting = BlockNesting(std::move(frames));
        // Later pasted blocks become new blocks. The first one merges into the current block,
        // which is restyled only when it is empty and the pasted block has a kind or nesting.
        if (block != pasted.begin())
            cursor.insertBlock(notefmt::blockFormat(style), notefmt::charFormat({}, style));
        else if (cursor.block().length() <= 1 &&
                 (style.kind != BlockKind::Paragraph || !style.nesting.isEmpty()))
            notecmd::restyle(cursor.block(), style);
        // Read after any restyle, so the inserted text keeps only its marks and otherwise follows
        // the target block's style.
        const BlockStyle into = notefmt::blockStyle(cursor.block());
        for (auto it = block.begin(); !it.atEnd(); ++it)
            cursor.insertText(it.fragment().text(),
                              notefmt::charFormat(notefmt::marks(it.fragment().charFormat()), into));
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    settleRefusedChange();
    viewport()->update();
}

// --- drawing list markers and quote bars

void RichTextEditor::paintEvent(QPaintEvent* event) {
    QTextEdit::paintEvent(event);
    QPainter painter(viewport());
    paintStructure(painter, event->rect());
}

void RichTextEditor::paintStructure(QPainter& painter, const QRect& area) {
    // Block rectangles are in document coordinates; subtracting the scroll values maps them into
    // the viewport.
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const QFont baseFont = document()->defaultFont();
    const QColor ink = palette().color(QPalette::Text);
    const QColor base = palette().color(QPalette::Base);
    // Opaque, so the bars of neighbouring blocks may overlap without darkening.
    const QColor bar = QColor::fromRgbF(base.redF() * 0.72f + ink.redF() * 0.28f,
                                        base.greenF() * 0.72f + ink.greenF() * 0.28f,
                                        base.blueF() * 0.72f + ink.blueF() * 0.28f);
    // Bullets cycle with list depth, so depths 1 and 4 share the first symbol.
    static const QString bullets[] = {QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪")};

    // Items seen so far in each open list, by the list's position in the nesting.
    std::vector<qint64> itemCounts;
    BlockNesting previous;
    QHash<int, BlockNesting> nestings; // by block format: a document has few of them
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // Blocks sharing a format share a nesting, so each format index is parsed once per paint.
        auto known = nestings.constFind(block.blockFormatIndex());
        if (known == nestings.cend())
            known = nestings.insert(block.blockFormatIndex(), notefmt::blockStyle(block).nesting);
        const BlockNesting& n = *known;
        // Which frames start here (differ from the block before at or above their index).
        qsizetype same = 0;
        // same counts the leading frames shared with the block before; frames from index same on
        // start at this block.
        while (same < n.size() && same < previous.size() && n.at(same).sameElement(previous.at(same)))
            ++same;
        // Resizing drops the counts of closed lists and gives new positions 0.
        itemCounts.resize(size_t(n.size()), 0);
        for (qsizetype i = same; i < n.size(); ++i)
            if (n.at(i).isList())
                itemCounts[size_t(i)] = 0;
        // An item starting here raises the count of the list just outside it.
        for (qsizetype i = same; i < n.size(); ++i)
            if (n.at(i).kind == Frame::Kind::Item)
                ++itemCounts[size_t(i - 1)];
        // previous and the counts are updated before any block is skipped, so numbering stays
        // right for blocks scrolled out of view.
        previous = n;
        if (n.isEmpty())
            continue;

        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            continue;
        const QRectF rect = document()->documentLayout()->blockBoundingRect(block).translated(offset);
        // Blocks run downwards, so nothing after the first block below the area can be visible.
        if (rect.top() > area.bottom())
            break;
        if (rect.bottom() < area.top())
            continue;
        const QTextBlockFormat format = block.blockFormat();
        const QPointF origin = layout->position() + offset;
        qreal x = origin.x();
        int listDepth = 0;
        for (qsizetype i = 0; i < n.size(); ++i) {
            const Frame& frame = n.at(i);
            const int indent = notefmt::frameIndent(frame.kind);
            if (frame.kind == Frame::Kind::Quote) {
                // The bar reaches over the block's top and bottom margins, so bars of consecutive
                // quoted blocks join.
                painter.fillRect(QRectF(x + 4, rect.top() - format.topMargin(), 3,
                                        rect.height() + format.topMargin() + format.bottomMargin()),
                                 bar);
            } else if (frame.isList()) {
                ++listDepth;
            } else if (i >= same) { // the first block of an item: its marker
                const Frame& list = n.at(i - 1);
                const QString marker =
                    list.kind == Frame::Kind::OrderedList
                        ? QString::number(list.start + itemCounts[size_t(i - 1)] - 1) + u'.'
                        : bullets[(listDepth - 1) % 3];
                const QTextLine line = layout->lineAt(0);
                QFont font = baseFont;
                painter.setFont(font);
                painter.setPen(ink);
                const QFontMetricsF metrics(font);
                const qreal baseline = origin.y() + line.y() + line.ascent();
                const qreal width = metrics.horizontalAdvance(marker);
                // The marker ends 6 px before the item's indented text and shares the baseline of
                // the block's first line.
                painter.drawText(QPointF(x + indent - 6 - width, baseline), marker);
            }
            x += indent;
        }
    }
}

} // namespace mireva
