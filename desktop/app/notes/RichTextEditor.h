#pragma once

#include <QHash>
#include <QString>
#include <QTextEdit>

#include <functional>

class QAction;

namespace mireva {

// The note body editor: a QTextEdit whose document holds a note read by HtmlFragmentReader
// and is given back by HtmlFragmentWriter. It draws list markers and quote bars itself (the
// structure lives in block properties, see NoteFormat), turns markdown shortcuts into
// structure and marks as they are typed (never while an input method composes), and reports
// every kept change of the document as HTML.
//
// A change is first put to the edit guard (the sign-in check lives with the session, in a
// layer above): when it refuses, the change is taken back at once and nothing is reported.
class RichTextEditor : public QTextEdit {
    Q_OBJECT
public:
    enum class Command {
        Bold,
        Italic,
        Strike,
        Underline,
        InlineCode,
        CodeBlock,
        Heading1,
        Heading2,
        BulletList,
        OrderedList,
        Quote,
        Undo,
        Redo,
    };
    Q_ENUM(Command)

    // Asked before a change of the document is kept; false takes the change back.
    using EditGuard = std::function<bool()>;

    explicit RichTextEditor(QWidget* parent = nullptr);

    static QString defaultPlaceholder() { return QStringLiteral("记录你的灵感，支持 markdown 短语法..."); }
    // The placeholder of the desktop widget's note tab.
    static QString widgetPlaceholder() {
        return QStringLiteral("在这里输入任何想法，支持 markdown 短语法...");
    }

    // Shows another note's body. Not an edit: nothing is reported and the guard is not asked.
    // The document is replaced only when the body differs from what the editor holds; the
    // undo history starts afresh either way.
    void loadContent(const QString& html);
    // Takes in a change of the same note made elsewhere, keeping the cursor where it can.
    void reloadContent(const QString& html);

    // The document as an HTML fragment (as last loaded or kept).
    QString html() const { return m_html; }
    // The document's text, blocks separated by a blank line.
    QString plainText() const;

    void setEditGuard(EditGuard guard) { m_guard = std::move(guard); }

    // Input under way that is not yet a kept change: an input-method composition, or a
    // refused change waiting to be taken back. A reload now would cut it off.
    bool hasPendingInput() const { return m_composing || m_refused; }

    void run(Command command);
    bool isActive(Command command) const;
    // The action behind a command, with its label and shortcut; a toolbar shows these.
    QAction* action(Command command) const { return m_actions.value(command); }

signals:
    // A change of the document was kept; html is the whole document.
    void contentEdited(const QString& html);
    // Ctrl+click on a link whose target is kept (http, https, mailto, tel).
    void linkActivated(const QString& href);
    // What isActive() answers may have changed.
    void formatStateChanged();
    // hasPendingInput() became false.
    void pendingInputSettled();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void createActions();
    void updateActions();
    void onContentsChanged();
    // Takes back a change the guard refused; false when there is none.
    bool settleRefusedChange();
    void rememberUndoState();
    void replaceDocument(const QString& html, int cursorPosition);

    bool handleEnter();
    void enterAt(QTextCursor& cursor);
    bool handleBackspace();
    void applyTypedShortcut(QChar typed);
    // The format of the next typed text follows the block's kind, keeping its marks.
    void syncTypingFormat();

    void paintStructure(QPainter& painter, const QRect& area);

    EditGuard m_guard;
    QString m_html;
    bool m_loading = false;
    bool m_reverting = false;
    bool m_refused = false;
    bool m_composing = false;
    int m_undoSteps = 0;
    int m_redoSteps = 0;
    int m_keptChanges = 0;
    QHash<Command, QAction*> m_actions;
};

} // namespace mireva
