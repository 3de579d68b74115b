/*
 * Drives RichTextEditor through real key, mouse and clipboard input and checks the HTML it holds
 * afterwards. Most slots build an editor, seed it with the load helper, which turns ¦, « and »
 * marks into a cursor or selection, act on it through test::typeKeys, run, paste or shortcuts,
 * then compare html() with an expected fragment. Edits are observed through the contentEdited
 * signal and an edit-guard lambda that counts how often it is asked and may refuse. Slots that
 * depend on painting, focus or mouse positions show the editor and wait for its window first.
 */
#include "EditorTyping.h"

#include "notes/HtmlFragmentWriter.h"
#include "notes/RichTextEditor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace mireva;
using Command = RichTextEditor::Command;

namespace {

// Loads html in which ¦ marks the cursor, or « and » a selection, and takes the marks out
// (the editor has no guard yet, so that is allowed); the undo history starts empty.
void load(RichTextEditor& editor, const QString& html) {
    // The marks go in as ordinary characters of the loaded text and are only searched for in the
    // built document.
    editor.loadContent(html);
    QTextDocument* document = editor.document();
    int anchor = -1;
    int position = -1;
    // The « is removed before » is searched for, so the later position already reflects the
    // earlier removal: in <p>«ab»</p>, « goes at 0 and » is then found at 2, not 3.
    for (const QChar mark : {QChar(u'¦'), QChar(u'«'), QChar(u'»')}) {
        QTextCursor found = document->find(QString(mark));
        // A mark that is absent yields a null cursor and is skipped.
        if (found.isNull())
            continue;
        found.removeSelectedText();
        // After the mark is removed, the cursor position is where the mark stood.
        const int at = found.position();
        if (mark == u'«')
            anchor = at;
        else
            position = at;
    }
    QTextCursor cursor(document);
    // With no ¦ or » the cursor goes to the end of the document, and a lone « is ignored.
    if (position < 0)
        cursor.movePosition(QTextCursor::End);
    else if (anchor >= 0) {
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(position);
    }
    editor.setTextCursor(cursor);
    // Clearing the stacks last keeps the mark removals out of the undo history, so each test
    // starts with Undo unavailable.
    document->clearUndoRedoStacks();
}

QImage render(RichTextEditor& editor) {
    QImage image(editor.size(), QImage::Format_ARGB32);
    // The white fill makes pixels the editor leaves unpainted equal between renders, so image
    // comparisons see only what the editor draws.
    image.fill(Qt::white);
    editor.render(&image);
    return image;
}

} // namespace

class TestRichTextEditor : public QObject {
    Q_OBJECT

private slots:
    void loadingIsNotAnEdit() {
        RichTextEditor editor;
        int asked = 0;
        editor.setEditGuard([&] {
            ++asked;
            return true;
        });
        QSignalSpy edited(&editor, &RichTextEditor::contentEdited);
        // loadContent replaces the document without emitting contentEdited, asking the guard or
        // leaving an undo step.
        editor.loadContent(QStringLiteral("<h1>A</h1><ul><li><p>b</p></li></ul>"));
        QCOMPARE(editor.html(), QStringLiteral("<h1>A</h1><ul><li><p>b</p></li></ul>"));
        // plainText() separates blocks with an empty line, so a heading and a list item give
        // A\n\nb.
        QCOMPARE(editor.plainText(), QStringLiteral("A\n\nb"));
        QCOMPARE(edited.count(), 0);
        QCOMPARE(asked, 0);
        QVERIFY(!editor.document()->isUndoAvailable());
        QVERIFY(!editor.action(Command::Undo)->isEnabled());
    }

    // A note opened in a shown editor takes typing at its start, one character after another.
    void typingAfterOpeningStartsAtTheTop() {
        RichTextEditor editor;
        editor.resize(400, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // Loading and typing q first leaves the cursor after text of an earlier note, so the next
        // load has to move it back.
        load(editor, QStringLiteral("<p>old</p>"));
        test::typeKeys(&editor, QStringLiteral("q"));
        QString body;
        for (int i = 0; i < 200; ++i)
            body += QStringLiteral("<p>line %1</p>").arg(i);
        editor.loadContent(body);
        // A fresh load puts the cursor at position 0 even though the earlier cursor was further
        // on.
        QCOMPARE(editor.textCursor().position(), 0);
        test::typeKeys(&editor, QStringLiteral("xy"));
        // xy lands at the start of the first paragraph, and position 2 shows both characters went
        // in one after the other.
        QVERIFY(editor.html().startsWith(QStringLiteral("<p>xyline 0</p><p>line 1</p>")));
        QCOMPARE(editor.textCursor().position(), 2);
    }

    // After another note is loaded, undo never brings back the text of the note before, even
    // when the two bodies are the same and the document is kept.
    void loadingStartsAFreshUndoHistory_data() {
        QTest::addColumn<QString>("next");
        QTest::newRow("another body") << "<p>other</p>";
        // After x is typed at the end of first, the html is <p>firstx</p>, so this row reloads
        // exactly the body already shown.
        QTest::newRow("the same body") << "<p>firstx</p>";
    }
    void loadingStartsAFreshUndoHistory() {
        QFETCH(QString, next);
        RichTextEditor editor;
        load(editor, QStringLiteral("<p>first</p>"));
        test::typeKeys(&editor, QStringLiteral("x"));
        QVERIFY(editor.document()->isUndoAvailable());
        QSignalSpy edited(&editor, &RichTextEditor::contentEdited);
        editor.loadContent(next);
        // With the history started afresh, the undo key changes nothing and emits nothing.
        test::typeKeys(&editor, QStringLiteral("↶"));
        QCOMPARE(editor.html(), next);
        QCOMPARE(edited.count(), 0);
        QVERIFY(!editor.action(Command::Undo)->isEnabled());
    }

    // A change of the open note made elsewhere comes in without counting as an edit, and the
    // cursor stays where it can.
    void reloadKeepsTheCursor_data() {
        QTest::addColumn<QString>("changed");
        QTest::addColumn<int>("position");
        QTest::newRow("longer") << "<p>abcdef</p><p>more</p>" << 3;
        // The cursor was at 3, between c and d; the one-letter body only reaches 1, so the cursor
        // ends at its end.
        QTest::newRow("shorter than the cursor") << "<p>a</p>" << 1;
    }
    void reloadKeepsTheCursor() {
        QFETCH(QString, changed);
        QFETCH(int, position);
        RichTextEditor editor;
        load(editor, QStringLiteral("<p>abc¦def</p>"));
        int asked = 0;
        editor.setEditGuard([&] {
            ++asked;
            return true;
        });
        QSignalSpy edited(&editor, &RichTextEditor::contentEdited);
        // reloadContent, like loadContent, neither asks the guard nor emits contentEdited, but it
        // keeps the cursor position where the new body allows.
        editor.reloadContent(changed);
        QCOMPARE(editor.html(), changed);
        QCOMPARE(editor.textCursor().position(), position);
        QCOMPARE(edited.count(), 0);
        QCOMPARE(asked, 0);
    }

    void everyChangeIsReported() {
        RichTextEditor editor;
        int asked = 0;
        editor.setEditGuard([&] {
            ++asked;
            return true;
        });
        QSignalSpy edited(&editor, &RichTextEditor::contentEdited);
        // a, b and backspace make three changes with html <p>a</p>, <p>ab</p>, <p>a</p>; each
        // signal's first argument is the html after that change, and the guard is asked once per
        // change.
        test::typeKeys(&editor, QStringLiteral("ab⌫"));
        QCOMPARE(edited.count(), 3);
        QCOMPARE(edited.at(1).at(0).toString(), QStringLiteral("<p>ab</p>"));
        QCOMPARE(edited.last().at(0).toString(), QStringLiteral("<p>a</p>"));
        QCOMPARE(asked, 3);
        QVERIFY(editor.action(Command::Undo)->isEnabled());
    }

    // When the guard refuses, the change is taken back at once: the document is as before,
    // nothing is reported, and the guard was asked once.
    void refusedChangeIsTakenBack_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("accepted"); // typed while the guard still lets changes through
        QTest::addColumn<QString>("refused");  // typed once it refuses, or a command
        QTest::newRow("typing") << "<p>keep¦</p>"
                                << ""
                                << "x";
        QTest::newRow("typing into an accepted word") << "<p>keep¦</p>"
                                                      << "a"
                                                      << "b";
        QTest::newRow("backspace") << "<p>keep¦</p>"
                                   << ""
                                   << "⌫";
        QTest::newRow("enter") << "<ul><li><p>a¦</p></li></ul>"
                               << ""
                               << "⏎";
        QTest::newRow("hard break") << "<p>a¦</p>"
                                    << ""
                                    << "↲";
        QTest::newRow("undo") << "<p>keep¦</p>"
                              << "x"
                              << "↶";
        // x followed by undo leaves a redo step, so the refused key has something to redo.
        QTest::newRow("redo") << "<p>keep¦</p>"
                              << "x↶"
                              << "↷";
        QTest::newRow("bold") << "<p>«keep»</p>"
                              << ""
                              << "bold";
        QTest::newRow("bullet list") << "<p>keep¦</p>"
                                     << ""
                                     << "list";
        QTest::newRow("paste") << "<p>keep¦</p>"
                               << ""
                               << "paste";
    }
    void refusedChangeIsTakenBack() {
        QFETCH(QString, initial);
        QFETCH(QString, accepted);
        QFETCH(QString, refused);
        RichTextEditor editor;
        load(editor, initial);
        bool allow = true;
        int asked = 0;
        editor.setEditGuard([&] {
            ++asked;
            return allow;
        });
        // Accepted keys run while the guard still allows; the counter is reset afterwards so only
        // asks for the refused change are counted.
        test::typeKeys(&editor, accepted);
        const QString before = editor.html();
        const QString textBefore = editor.document()->toPlainText();
        allow = false;
        asked = 0;
        QSignalSpy edited(&editor, &RichTextEditor::contentEdited);
        // The words bold, list and paste name actions done directly; any other value is typed as
        // keys.
        if (refused == QLatin1String("bold")) {
            editor.run(Command::Bold);
        } else if (refused == QLatin1String("list")) {
            editor.run(Command::BulletList);
        } else if (refused == QLatin1String("paste")) {
            QApplication::clipboard()->setText(QStringLiteral("pasted"));
            editor.paste();
        } else {
            test::typeKeys(&editor, refused);
        }
        QCOMPARE(editor.html(), before);
        // Writing the document again must give the same fragment as html(), so the document itself
        // was restored, not only the html it reports.
        QCOMPARE(HtmlFragmentWriter::write(editor.document()), before);
        QCOMPARE(editor.document()->toPlainText(), textBefore);
        QCOMPARE(edited.count(), 0);
        // Exactly one ask: the refused change is tried once and taken back, not retried.
        QCOMPARE(asked, 1);

        // Once allowed again, editing goes on from there.
        allow = true;
        // Moving to the end makes z an append even where the refused action left a selection, as
        // in the bold row.
        editor.moveCursor(QTextCursor::End);
        test::typeKeys(&editor, QStringLiteral("z"));
        QCOMPARE(edited.count(), 1);
        QVERIFY(editor.plainText().endsWith(u'z'));
    }

    void placeholder() {
        RichTextEditor editor;
        editor.resize(300, 120);
        QCOMPARE(editor.placeholderText(), QStringLiteral("记录你的灵感，支持 markdown 短语法..."));
        // An editor that was never loaded or edited reports an empty string, not an empty
        // paragraph.
        QCOMPARE(editor.html(), QString());
        const QImage withPlaceholder = render(editor);
        editor.setPlaceholderText(QString());
        QVERIFY(render(editor) != withPlaceholder); // drawn while the document is empty
        // The default placeholder is restored before typing so the rest of the test runs with the
        // stock editor.
        editor.setPlaceholderText(RichTextEditor::defaultPlaceholder());
        test::typeKeys(&editor, QStringLiteral("x"));
        // Typing into the empty document wraps the text in a paragraph.
        QCOMPARE(editor.html(), QStringLiteral("<p>x</p>"));
        QCOMPARE(editor.plainText(), QStringLiteral("x"));
    }

    void commands_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("active");
        QTest::newRow("bold") << "<p>a«b»c</p>" << Command::Bold << ""
                              << "<p>a<strong>b</strong>c</p>" << true;
        QTest::newRow("bold off") << "<p><strong>«ab»</strong>c</p>" << Command::Bold << ""
                                  << "<p>abc</p>" << false;
        // Bold over a partly bold selection makes all of it bold instead of toggling off.
        QTest::newRow("bold over mixed") << "<p>«a<strong>b</strong>»</p>" << Command::Bold << ""
                                         << "<p><strong>ab</strong></p>" << true;
        QTest::newRow("bold for what is typed") << "<p>a¦</p>" << Command::Bold << "x"
                                                << "<p>a<strong>x</strong></p>" << true;
        QTest::newRow("italic") << "<p>«a»</p>" << Command::Italic << ""
                                << "<p><em>a</em></p>" << true;
        QTest::newRow("strike") << "<p>a«bc»</p>" << Command::Strike << ""
                                << "<p>a<s>bc</s></p>" << true;
        QTest::newRow("underline") << "<p>«a»</p>" << Command::Underline << ""
                                   << "<p><u>a</u></p>" << true;
        QTest::newRow("inline code") << "<p>«a»</p>" << Command::InlineCode << ""
                                     << "<p><code>a</code></p>" << true;
        QTest::newRow("heading 1") << "<p>t¦</p>" << Command::Heading1 << ""
                                   << "<h1>t</h1>" << true;
        QTest::newRow("heading 1 off") << "<h1>t¦</h1>" << Command::Heading1 << ""
                                       << "<p>t</p>" << false;
        QTest::newRow("heading 2 from 1") << "<h1>t¦</h1>" << Command::Heading2 << ""
                                          << "<h2>t</h2>" << true;
        // Heading2 on an h2 toggles it back to a paragraph, keeps the strong mark and leaves the
        // command inactive.
        QTest::newRow("bold heading stays bold") << "<h2><strong>«t»</strong></h2>" << Command::Heading2 << ""
                                                 << "<p><strong>t</strong></p>" << false;
        QTest::newRow("code block") << "<p>x¦</p>" << Command::CodeBlock << ""
                                    << "<pre><code>x</code></pre>" << true;
        // Turning a block into a code block removes its inline marks.
        QTest::newRow("code block drops marks") << "<p><strong>x¦</strong></p>" << Command::CodeBlock << ""
                                                << "<pre><code>x</code></pre>" << true;
        QTest::newRow("code block off") << "<pre><code>x¦</code></pre>" << Command::CodeBlock << ""
                                        << "<p>x</p>" << false;
        QTest::newRow("bullet list") << "<p>a¦</p>" << Command::BulletList << ""
                                     << "<ul><li><p>a</p></li></ul>" << true;
        QTest::newRow("bullet list off") << "<ul><li><p>a¦</p></li></ul>" << Command::BulletList << ""
                                         << "<p>a</p>" << false;
        QTest::newRow("bullet list of two") << "<p>«a</p><p>b»</p>" << Command::BulletList << ""
                                            << "<ul><li><p>a</p></li><li><p>b</p></li></ul>" << true;
        QTest::newRow("ordered from bullets")
            << "<ul><li><p>a¦</p></li><li><p>b</p></li></ul>" << Command::OrderedList << ""
            << "<ol><li><p>a</p></li><li><p>b</p></li></ol>" << true;
        QTest::newRow("list in a quote") << "<blockquote><p>a¦</p></blockquote>" << Command::OrderedList << ""
                                         << "<blockquote><ol><li><p>a</p></li></ol></blockquote>" << true;
        QTest::newRow("quote") << "<p>a¦</p>" << Command::Quote << ""
                               << "<blockquote><p>a</p></blockquote>" << true;
        // The selection ends at offset 0 of the second block, so only the first block becomes a
        // heading, and isActive is expected to be false afterwards.
        QTest::newRow("selection ending at a block start") << "<p>«a</p><p>»b</p>" << Command::Heading1 << ""
                                                           << "<h1>a</h1><p>b</p>" << false;
        QTest::newRow("quote of two") << "<p>«a</p><p>b»</p>" << Command::Quote << ""
                                      << "<blockquote><p>a</p><p>b</p></blockquote>" << true;
        QTest::newRow("quote off") << "<blockquote><p>a¦</p></blockquote>" << Command::Quote << ""
                                   << "<p>a</p>" << false;
    }
    void commands() {
        QFETCH(QString, initial);
        QFETCH(Command, command);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(bool, active);
        RichTextEditor editor;
        load(editor, initial);
        const QString original = editor.html();
        editor.run(command);
        test::typeKeys(&editor, typed);
        QCOMPARE(editor.html(), expected);
        // isActive and the action's checked state must agree with each other and with the expected
        // value.
        QCOMPARE(editor.isActive(command), active);
        QCOMPARE(editor.action(command)->isChecked(), active);
        if (typed.isEmpty()) { // one undo step takes the command back
            editor.undo();
            QCOMPARE(editor.html(), original);
        }
    }

    void enterAndBackspace_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("new item") << "<ul><li><p>a¦</p></li></ul>"
                                  << "⏎b"
                                  << "<ul><li><p>a</p></li><li><p>b</p></li></ul>";
        QTest::newRow("split item") << "<ol start=\"4\"><li><p>a¦b</p></li></ol>"
                                    << "⏎"
                                    << "<ol start=\"4\"><li><p>a</p></li><li><p>b</p></li></ol>";
        // Enter splits at the cursor, and the rest of the item, including its later paragraph,
        // moves into the new item with x typed at its start.
        QTest::newRow("split takes the rest of the item")
            << "<ul><li><p>a¦</p><p>more</p></li></ul>"
            << "⏎x"
            << "<ul><li><p>a</p></li><li><p>x</p><p>more</p></li></ul>";
        // Enter in an empty last item removes it and adds an empty paragraph after the list.
        QTest::newRow("empty item leaves the list") << "<ul><li><p>a</p></li><li><p>¦</p></li></ul>"
                                                    << "⏎"
                                                    << "<ul><li><p>a</p></li></ul><p></p>";
        // An empty nested item moves out to the outer list and takes the nested items after it
        // along as its own sublist.
        QTest::newRow("empty nested item moves out one level")
            << "<ul><li><p>a</p><ul><li><p>¦</p></li><li><p>c</p></li></ul></li></ul>"
            << "⏎"
            << "<ul><li><p>a</p></li><li><p></p><ul><li><p>c</p></li></ul></li></ul>";
        QTest::newRow("backspace at the first item") << "<ul><li><p>¦a</p></li></ul>"
                                                     << "⌫"
                                                     << "<p>a</p>";
        QTest::newRow("backspace twice joins") << "<ul><li><p>a</p></li><li><p>¦b</p></li></ul>"
                                               << "⌫⌫"
                                               << "<ul><li><p>ab</p></li></ul>";
        QTest::newRow("backspace leaves the quote") << "<blockquote><p>¦q</p></blockquote>"
                                                    << "⌫"
                                                    << "<p>q</p>";
        QTest::newRow("enter leaves the quote") << "<blockquote><p>q</p><p>¦</p></blockquote>"
                                                << "⏎"
                                                << "<blockquote><p>q</p></blockquote><p></p>";
        QTest::newRow("backspace ends a heading") << "<h2>¦T</h2>"
                                                  << "⌫"
                                                  << "<p>T</p>";
        QTest::newRow("backspace removes a rule") << "<p>a</p><hr><p>¦b</p>"
                                                  << "⌫"
                                                  << "<p>a</p><p>b</p>";
        // Joining takes the kind of the block before, a heading here, and keeps the strong mark of
        // the joined text.
        QTest::newRow("joined text takes the heading") << "<h1>T</h1><p>¦<strong>b</strong></p>"
                                                       << "⌫"
                                                       << "<h1>T<strong>b</strong></h1>";
        QTest::newRow("hard break") << "<p>a¦b</p>"
                                    << "↲"
                                    << "<p>a<br>b</p>";
        QTest::newRow("heading then paragraph") << "<h1>T¦</h1>"
                                                << "⏎x"
                                                << "<h1>T</h1><p>x</p>";
        QTest::newRow("split heading") << "<h1>A¦B</h1>"
                                       << "⏎"
                                       << "<h1>A</h1><h1>B</h1>";
        // Inside a code block Enter adds a line to the same block and keeps its language class.
        QTest::newRow("code block line") << "<pre><code class=\"language-js\">a¦</code></pre>"
                                         << "⏎b"
                                         << "<pre><code class=\"language-js\">a\nb</code></pre>";
        // A second Enter on the empty last code line leaves the block: the empty line is dropped
        // and x goes into a new paragraph.
        QTest::newRow("leave code block") << "<pre><code>a¦</code></pre>"
                                          << "⏎⏎x"
                                          << "<pre><code>a</code></pre><p>x</p>";
    }
    void enterAndBackspace() {
        QFETCH(QString, initial);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        RichTextEditor editor;
        load(editor, initial);
        test::typeKeys(&editor, keys);
        QCOMPARE(editor.html(), expected);
    }

    void shortcutsRunCommands_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        // Each row clicks one key combination over the selection «ab» loaded below.
        QTest::newRow("Ctrl+B") << int(Qt::Key_B) << int(Qt::ControlModifier) << "<p><strong>ab</strong></p>";
        QTest::newRow("Ctrl+I") << int(Qt::Key_I) << int(Qt::ControlModifier) << "<p><em>ab</em></p>";
        QTest::newRow("Ctrl+Shift+X")
            << int(Qt::Key_X) << int(Qt::ControlModifier | Qt::ShiftModifier) << "<p><s>ab</s></p>";
        QTest::newRow("Ctrl+Alt+1") << int(Qt::Key_1) << int(Qt::ControlModifier | Qt::AltModifier)
                                    << "<h1>ab</h1>";
        QTest::newRow("Ctrl+Alt+C") << int(Qt::Key_C) << int(Qt::ControlModifier | Qt::AltModifier)
                                    << "<pre><code>ab</code></pre>";
        QTest::newRow("Ctrl+Shift+B") << int(Qt::Key_B) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                      << "<blockquote><p>ab</p></blockquote>";
    }
    void shortcutsRunCommands() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        RichTextEditor editor;
        editor.show();
        editor.activateWindow();
        // Shortcuts need an active window, so the slot shows, activates and waits for it before
        // the key click.
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        load(editor, QStringLiteral("<p>«ab»</p>"));
        QTest::keyClick(&editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(editor.html(), expected);
    }

    // Copying writes our fragment; pasting reads HTML through the note reader.
    void clipboard_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rich text") << "<p>x¦</p>"
                                   << "<p>a <b>b</b></p><ul><li>c</li></ul>"
                                   << ""
                                   << "<p>xa <strong>b</strong></p><ul><li><p>c</p></li></ul>";
        // The event attribute, the script element with its text and the javascript link are gone,
        // while the text a and b stays.
        QTest::newRow("hostile html")
            << "<p>¦</p>"
            << "<p onclick=\"x()\">a<script>alert(1)</script><a href=\"javascript:y\">b</a></p>"
            << ""
            << "<p>ab</p>";
        QTest::newRow("list into a quote")
            << "<blockquote><p>¦</p></blockquote>"
            << "<ol start=\"2\"><li><p>i</p></li></ol>"
            << ""
            << "<blockquote><ol start=\"2\"><li><p>i</p></li></ol></blockquote>";
        // Plain text pasted into a code block keeps its lines, with \r\n turned into \n.
        QTest::newRow("plain lines into code") << "<pre><code>¦</code></pre>"
                                               << ""
                                               << "a\nb\r\nc"
                                               << "<pre><code>a\nb\nc</code></pre>";
        // Into a code block the text form is used even when HTML is offered, so the markup shows
        // up escaped as text.
        QTest::newRow("html into code stays text") << "<pre><code>¦</code></pre>"
                                                   << "<p>a</p>"
                                                   << "<p>a</p>"
                                                   << "<pre><code>&lt;p&gt;a&lt;/p&gt;</code></pre>";
    }
    void clipboard() {
        QFETCH(QString, target);
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        RichTextEditor editor;
        load(editor, target);
        // The clipboard takes ownership of the QMimeData, so it is not deleted here; an empty
        // column leaves that format out.
        auto* mime = new QMimeData;
        if (!html.isEmpty())
            mime->setHtml(html);
        if (!text.isEmpty())
            mime->setText(text);
        QApplication::clipboard()->setMimeData(mime);
        editor.paste();
        QCOMPARE(editor.html(), expected);
    }

    void copyAndPasteKeepsEverything() {
        // The fragment mixes a heading, an ordered list starting at 3 with a nested bullet list, a
        // bold link, a code block with a language inside a quote and a rule.
        const QString html = QStringLiteral(
            "<h2>T</h2><ol start=\"3\"><li><p><a "
            "href=\"https://x.test\"><strong>a</strong></a></p><ul><li><p>b</p></li>"
            "</ul></li></ol><blockquote><pre><code class=\"language-go\">x\ny</code></pre></blockquote><hr>");
        RichTextEditor from;
        load(from, html);
        from.selectAll();
        from.copy();
        RichTextEditor into;
        // Loading an empty string gives an empty document with the cursor at its end, so the paste
        // fills it whole.
        load(into, QString());
        into.paste();
        // Copy and paste together must reproduce the fragment exactly.
        QCOMPARE(into.html(), html);
    }

    void ctrlClickOpensKeptLinks() {
        RichTextEditor editor;
        editor.resize(400, 200);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        load(editor, QStringLiteral("<p><a href=\"https://example.com/a\">link</a> plain</p>"));
        QTextCursor inLink(editor.document());
        // Offset 2 lies inside the word link, and the center of its cursor rectangle is a point on
        // the linked text.
        inLink.setPosition(2);
        const QPoint inside = editor.cursorRect(inLink).center();
        QSignalSpy opened(&editor, &RichTextEditor::linkActivated);
        QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, inside);
        // A plain click only places the cursor and does not open the link.
        QCOMPARE(opened.count(), 0);
        QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::ControlModifier, inside);
        // A Ctrl click emits linkActivated once, carrying the href of the link.
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("https://example.com/a"));
    }

    // List markers are drawn by the editor: an ordered list starting at 3 draws another
    // number than one starting at 1, in the margin before the same text.
    void drawsListStartNumbers() {
        RichTextEditor one;
        RichTextEditor three;
        for (RichTextEditor* editor : {&one, &three})
            editor->resize(300, 100);
        // The editors are not shown; render paints each widget into its image anyway.
        one.loadContent(QStringLiteral("<ol><li><p>item</p></li></ol>"));
        three.loadContent(QStringLiteral("<ol start=\"3\"><li><p>item</p></li></ol>"));
        const QImage a = render(one);
        const QImage b = render(three);
        // Pixels left of x = 38 hold the marker and must differ between start 1 and start 3; the
        // 200 by 40 strip from there holds the item text and must match exactly.
        const int textStart = 8 + 28 + 2;
        QVERIFY(a.copy(0, 0, textStart, 40) != b.copy(0, 0, textStart, 40));
        QCOMPARE(a.copy(textStart, 0, 200, 40), b.copy(textStart, 0, 200, 40));
    }
};

// QTEST_MAIN supplies main() with an application object; the moc include is needed for the
// Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(TestRichTextEditor)
#include "tst_richtexteditor.moc"
