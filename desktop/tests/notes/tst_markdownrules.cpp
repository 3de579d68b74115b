/*
 * Checks the Markdown-style shortcuts of RichTextEditor by loading starting HTML, typing a key
 * string and comparing the editor's whole HTML afterward. The data-driven shortcuts test covers
 * block shortcuts, inline marks, how Enter continues or leaves lists, quotes and code blocks, and
 * undoing a shortcut. Each row gives the starting content, the keys and the exact expected HTML. A
 * separate test sends input method events to show that composition keeps shortcuts from completing
 * and that they work again once it ends.
 */
#include "EditorTyping.h"

#include "notes/RichTextEditor.h"

#include <QInputMethodEvent>
#include <QTest>
#include <QTextCursor>

using namespace mireva;

namespace {

// An editor holding `html` with the cursor at its end.
void prepare(RichTextEditor& editor, const QString& html) {
    // Loading replaces the whole document. Moving to End afterward makes typed keys land after any
    // initial content, which the "not at the start" row relies on: typing "# b" after "a" joins
    // that paragraph.
    editor.loadContent(html);
    editor.moveCursor(QTextCursor::End);
}

} // namespace

// Qt Test runs every private slot; shortcuts runs once per row supplied by shortcuts_data.
class TestMarkdownRules : public QObject {
    Q_OBJECT

private slots:
    // Each row holds the initial HTML, the keys and the expected HTML, and an empty initial value
    // means an empty document. In keys, ⏎ marks an Enter and ↶ an undo, as the row names show.
    // Expected strings are compared whole, so they fix exact tags and attributes such as start on
    // ordered lists.
    void shortcuts_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        // Block shortcuts at the start of a paragraph.
        QTest::newRow("heading 1") << ""
                                   << "# Title"
                                   << "<h1>Title</h1>";
        // The heading forms on the space itself, so an empty heading remains.
        QTest::newRow("heading 1 empty") << ""
                                         << "# "
                                         << "<h1></h1>";
        QTest::newRow("heading 3") << ""
                                   << "### x"
                                   << "<h3>x</h3>";
        QTest::newRow("heading 6") << ""
                                   << "###### x"
                                   << "<h6>x</h6>";
        // Seven number signs are more than the six heading levels, so the text stays as typed.
        QTest::newRow("seven number signs") << ""
                                            << "####### x"
                                            << "<p>####### x</p>";
        // A block marker needs a following space; without one nothing converts.
        QTest::newRow("no space") << ""
                                  << "#x"
                                  << "<p>#x</p>";
        QTest::newRow("quote") << ""
                               << "> said"
                               << "<blockquote><p>said</p></blockquote>";
        QTest::newRow("bullet hyphen") << ""
                                       << "- a"
                                       << "<ul><li><p>a</p></li></ul>";
        QTest::newRow("bullet plus") << ""
                                     << "+ a"
                                     << "<ul><li><p>a</p></li></ul>";
        QTest::newRow("bullet asterisk") << ""
                                         << "* a"
                                         << "<ul><li><p>a</p></li></ul>";
        QTest::newRow("ordered") << ""
                                 << "1. one"
                                 << "<ol><li><p>one</p></li></ol>";
        // The typed number becomes the list's start attribute. A list from 1 omits it, as in the
        // row above, while 0 still writes start="0".
        QTest::newRow("ordered from 5") << ""
                                        << "5. five"
                                        << "<ol start=\"5\"><li><p>five</p></li></ol>";
        QTest::newRow("ordered from 0") << ""
                                        << "0. zero"
                                        << "<ol start=\"0\"><li><p>zero</p></li></ol>";
        // A number becomes a list marker only with its full stop.
        QTest::newRow("number without stop") << ""
                                             << "1 x"
                                             << "<p>1 x</p>";
        // On space a fence turns the paragraph into a code block, and text typed after it goes
        // inside the code.
        QTest::newRow("code fence on space") << ""
                                             << "``` x"
                                             << "<pre><code>x</code></pre>";
        // Letters between the fence and the space become a language- prefixed class on code. Tilde
        // fences work the same way, and the info text may hold symbols such as c++.
        QTest::newRow("code fence with language") << ""
                                                  << "```js x"
                                                  << "<pre><code class=\"language-js\">x</code></pre>";
        QTest::newRow("tilde fence") << ""
                                     << "~~~c++ x"
                                     << "<pre><code class=\"language-c++\">x</code></pre>";
        // Enter also completes a fence, with or without a language.
        QTest::newRow("code fence on Enter") << ""
                                             << "```python⏎x"
                                             << "<pre><code class=\"language-python\">x</code></pre>";
        QTest::newRow("plain fence on Enter") << ""
                                              << "```⏎x"
                                              << "<pre><code>x</code></pre>";
        // Three hyphens make a rule at once, without a space. An empty paragraph follows the rule
        // and receives later typing, as the next row shows.
        QTest::newRow("rule of hyphens") << ""
                                         << "---"
                                         << "<hr><p></p>";
        QTest::newRow("rule then text") << ""
                                        << "---after"
                                        << "<hr><p>after</p>";
        // Underscores and asterisks make a rule here when a space follows them.
        QTest::newRow("rule of underscores") << ""
                                             << "___ "
                                             << "<hr><p></p>";
        QTest::newRow("rule of asterisks") << ""
                                           << "*** "
                                           << "<hr><p></p>";
        // Block shortcuts act only at the start of a paragraph, so after "a" the keys stay text.
        QTest::newRow("not at the start") << "<p>a</p>"
                                          << "# b"
                                          << "<p>a# b</p>";
        // After Enter the cursor is in a new paragraph, and shortcuts work there again.
        QTest::newRow("in a later paragraph") << "<p>a</p>"
                                              << "⏎- b"
                                              << "<p>a</p><ul><li><p>b</p></li></ul>";

        // Inline shortcuts, completed by the closing delimiter; what follows is unmarked.
        QTest::newRow("bold") << ""
                              << "**bold** x"
                              << "<p><strong>bold</strong> x</p>";
        QTest::newRow("bold underscores") << ""
                                          << "__bold__ x"
                                          << "<p><strong>bold</strong> x</p>";
        // A single asterisk or underscore gives emphasis.
        QTest::newRow("italic") << ""
                                << "*it* x"
                                << "<p><em>it</em> x</p>";
        QTest::newRow("italic underscore") << ""
                                           << "_it_ x"
                                           << "<p><em>it</em> x</p>";
        QTest::newRow("strike") << ""
                                << "~~gone~~ x"
                                << "<p><s>gone</s> x</p>";
        // Inside backticks, other delimiters are kept as typed.
        QTest::newRow("inline code") << ""
                                     << "`a*b` x"
                                     << "<p><code>a*b</code> x</p>";
        // Marks complete even between Chinese characters, with no spaces around the delimiters.
        QTest::newRow("in Chinese text") << ""
                                         << "这是**重点**内容"
                                         << "<p>这是<strong>重点</strong>内容</p>";
        QTest::newRow("after words") << ""
                                     << "say *this*"
                                     << "<p>say <em>this</em></p>";
        // Asterisks between digits are not treated as marks.
        QTest::newRow("inside a word") << ""
                                       << "2*3*4"
                                       << "<p>2*3*4</p>";
        // Underscores inside a word stay as typed.
        QTest::newRow("snake case") << ""
                                    << "snake_case_name"
                                    << "<p>snake_case_name</p>";
        // A blank right after the opening delimiter, or nothing at all between the delimiters,
        // leaves the text as typed.
        QTest::newRow("blank inside") << ""
                                      << "** x**"
                                      << "<p>** x**</p>";
        QTest::newRow("empty") << ""
                               << "****"
                               << "<p>****</p>";
        QTest::newRow("single tilde") << ""
                                      << "~a~"
                                      << "<p>~a~</p>";
        // Only the inner italic completes. The outer pair has a blank before its closing
        // delimiter, so it stays as typed.
        QTest::newRow("nested marks") << ""
                                      << "**bold *both* **"
                                      << "<p>**bold <em>both</em> **</p>";
        // Once the fence makes a code block, asterisks typed in it are kept.
        QTest::newRow("code keeps delimiters") << ""
                                               << "``` **x**"
                                               << "<pre><code>**x**</code></pre>";

        // Lists go on with Enter and end with Enter in an empty item.
        QTest::newRow("next item") << ""
                                   << "- a⏎b"
                                   << "<ul><li><p>a</p></li><li><p>b</p></li></ul>";
        // Enter in an empty item ends the list, and the text that follows goes into a plain
        // paragraph.
        QTest::newRow("leave list") << ""
                                    << "- a⏎⏎b"
                                    << "<ul><li><p>a</p></li></ul><p>b</p>";
        // Continuing an ordered list keeps its start attribute, and the new item carries no number
        // of its own in the HTML.
        QTest::newRow("ordered goes on") << ""
                                         << "3. a⏎b"
                                         << "<ol start=\"3\"><li><p>a</p></li><li><p>b</p></li></ol>";
        // A list marker typed right after a list of the same kind adds to that list instead of
        // starting a second one.
        QTest::newRow("bullet joins the list before") << ""
                                                      << "- a⏎⏎- b"
                                                      << "<ul><li><p>a</p></li><li><p>b</p></li></ul>";
        QTest::newRow("next number joins") << ""
                                           << "1. a⏎⏎2. b"
                                           << "<ol><li><p>a</p></li><li><p>b</p></li></ol>";
        // An ordered item joins the list above only when its number follows on. Here 7 after 1
        // opens a new list with start 7.
        QTest::newRow("other number starts anew")
            << ""
            << "1. a⏎⏎7. b"
            << "<ol><li><p>a</p></li></ol><ol start=\"7\"><li><p>b</p></li></ol>";
        // In an item's first line a further list marker stays text, while a heading marker still
        // converts, as the next row shows.
        QTest::newRow("no list in an item's first line") << ""
                                                         << "- - x"
                                                         << "<ul><li><p>- x</p></li></ul>";
        QTest::newRow("heading in an item") << ""
                                            << "- # x"
                                            << "<ul><li><h1>x</h1></li></ul>";
        // Enter at the end of a heading gives a plain paragraph, not another heading.
        QTest::newRow("heading ends with Enter") << ""
                                                 << "# T⏎body"
                                                 << "<h1>T</h1><p>body</p>";
        // Quotes end the way lists do, on Enter in an empty line.
        QTest::newRow("leave quote") << ""
                                     << "> q⏎⏎out"
                                     << "<blockquote><p>q</p></blockquote><p>out</p>";
        // In code, Enter adds a line inside the block, and lines are joined by a newline
        // character. A second Enter on an empty line leaves the block, and that empty line is not
        // kept.
        QTest::newRow("code lines") << ""
                                    << "``` a⏎b⏎⏎c"
                                    << "<pre><code>a\nb</code></pre><p>c</p>";

        // A shortcut is one undo step: undo gives back what was typed.
        QTest::newRow("undo heading") << ""
                                      << "# ↶"
                                      << "<p># </p>";
        // Undo reverts the conversion but keeps every typed delimiter, including the closing ones.
        QTest::newRow("undo bold") << ""
                                   << "**b**↶"
                                   << "<p>**b**</p>";
        QTest::newRow("undo list") << ""
                                   << "- ↶"
                                   << "<p>- </p>";
    }
    // For each row, a fresh editor gets its starting content, then the keys, then its HTML is
    // compared whole.
    void shortcuts() {
        QFETCH(QString, initial);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        RichTextEditor editor;
        prepare(editor, initial);
        test::typeKeys(&editor, keys);
        QCOMPARE(editor.html(), expected);
    }

    // While an input method composes, keys complete no shortcut; committed text completes none.
    void notDuringComposition() {
        RichTextEditor editor;
        prepare(editor, QString());
        // "**bold*" leaves the bold one asterisk short. The closing asterisk then arrives only
        // through the input method, first as preedit and then as committed text.
        test::typeKeys(&editor, QStringLiteral("**bold*"));
        // A preedit with no attributes means composition is under way.
        QInputMethodEvent composing(QStringLiteral("*"), {});
        QCoreApplication::sendEvent(&editor, &composing);
        // Committing the same asterisk ends composition, yet the bold still does not complete.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("*"));
        QCoreApplication::sendEvent(&editor, &commit);
        QCOMPARE(editor.html(), QStringLiteral("<p>**bold**</p>"));

        // In the second case, a preedit starts after "#", and a space typed while it is still
        // active must not make a heading.
        editor.loadContent(QString());
        test::typeKeys(&editor, QStringLiteral("#"));
        QInputMethodEvent preedit(QStringLiteral("ni"), {});
        QCoreApplication::sendEvent(&editor, &preedit);
        test::typeKeys(&editor, QStringLiteral(" "));
        // The preedit "ni" is not part of the HTML; only the typed "# " is.
        QCOMPARE(editor.html(), QStringLiteral("<p># </p>"));

        // Once the composition has ended, typing completes shortcuts again.
        QInputMethodEvent done;
        // An empty commit string ends the composition that is still under way.
        done.setCommitString(QString());
        QCoreApplication::sendEvent(&editor, &done);
        // Fresh content again, so only the typed "# x" counts.
        editor.loadContent(QString());
        test::typeKeys(&editor, QStringLiteral("# x"));
        QCOMPARE(editor.html(), QStringLiteral("<h1>x</h1>"));
    }
};

// QTEST_MAIN provides the application object that the editor widget needs.
QTEST_MAIN(TestMarkdownRules)
#include "tst_markdownrules.moc"
