#include "EditorTyping.h"

#include "notes/EditorToolbar.h"
#include "notes/RichTextEditor.h"

#include <QFrame>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

using namespace mireva;
using Command = RichTextEditor::Command;

namespace {

// An editor under its toolbar in one shown window.
struct Window {
    QWidget window;
    RichTextEditor* editor = new RichTextEditor;
    EditorToolbar* toolbar;

    explicit Window(EditorToolbar::Size size = EditorToolbar::Size::Regular)
        : toolbar(new EditorToolbar(editor, size)) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(toolbar);
        column->addWidget(editor);
        window.resize(500, 300);
        window.show();
        window.activateWindow();
        editor->setFocus();
    }
};

} // namespace

class TestEditorToolbar : public QObject {
    Q_OBJECT

private slots:
    void buttonsInGroups() {
        Window w;
        QStringList row;
        const auto children = w.toolbar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget* child : children) {
            if (auto* button = qobject_cast<QToolButton*>(child))
                row << button->accessibleName();
            else if (qobject_cast<QFrame*>(child))
                row << QStringLiteral("|");
        }
        QCOMPARE(row.join(u' '),
                 QStringLiteral(
                     "加粗 斜体 删除线 代码块 | 一级标题 二级标题 | 无序列表 有序列表 引用 | 撤销 重做"));
    }

    void toolTips_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("bold") << Command::Bold << "加粗 (Ctrl+B)";
        QTest::newRow("italic") << Command::Italic << "斜体 (Ctrl+I)";
        QTest::newRow("strike") << Command::Strike << "删除线 (Ctrl+Shift+X)";
        QTest::newRow("code block") << Command::CodeBlock << "代码块 (Ctrl+Alt+C)";
        QTest::newRow("heading 1") << Command::Heading1 << "一级标题 (Ctrl+Alt+1)";
        QTest::newRow("heading 2") << Command::Heading2 << "二级标题 (Ctrl+Alt+2)";
        QTest::newRow("bullet list") << Command::BulletList << "无序列表 (Ctrl+Shift+8)";
        QTest::newRow("ordered list") << Command::OrderedList << "有序列表 (Ctrl+Shift+7)";
        QTest::newRow("quote") << Command::Quote << "引用 (Ctrl+Shift+B)";
        QTest::newRow("undo") << Command::Undo << "撤销 (Ctrl+Z)";
        QTest::newRow("redo") << Command::Redo << "重做 (Ctrl+Shift+Z)";
    }
    void toolTips() {
        QFETCH(Command, command);
        QFETCH(QString, toolTip);
        Window w;
        QCOMPARE(w.toolbar->button(command)->toolTip(), toolTip);
    }

    // A button applies its command to the selection and leaves the editor focused.
    void pressingKeepsFocusAndSelection() {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.editor->loadContent(QStringLiteral("<p>abc</p>"));
        QTextCursor cursor(w.editor->document());
        cursor.setPosition(1);
        cursor.setPosition(2, QTextCursor::KeepAnchor);
        w.editor->setTextCursor(cursor);
        QTest::mouseClick(w.toolbar->button(Command::Strike), Qt::LeftButton);
        QCOMPARE(w.editor->html(), QStringLiteral("<p>a<s>b</s>c</p>"));
        QVERIFY(w.editor->hasFocus());
        QCOMPARE(w.editor->textCursor().selectedText(), QStringLiteral("b"));
        QVERIFY(w.toolbar->button(Command::Strike)->isChecked());
        QTest::mouseClick(w.toolbar->button(Command::Strike), Qt::LeftButton);
        QCOMPARE(w.editor->html(), QStringLiteral("<p>abc</p>"));
        QVERIFY(!w.toolbar->button(Command::Strike)->isChecked());
    }

    void checkedWhileActive_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("position");
        QTest::addColumn<QList<Command>>("active");
        QTest::newRow("bold text") << "<p>a<strong>bc</strong></p>" << 2 << QList<Command>{Command::Bold};
        QTest::newRow("plain text") << "<p>a<strong>bc</strong></p>" << 1 << QList<Command>{};
        QTest::newRow("heading") << "<h2>t</h2>" << 1 << QList<Command>{Command::Heading2};
        QTest::newRow("ordered item in a quote") << "<blockquote><ol><li><p>x</p></li></ol></blockquote>" << 1
                                                 << QList<Command>{Command::OrderedList, Command::Quote};
        QTest::newRow("code block") << "<pre><code>x</code></pre>" << 1 << QList<Command>{Command::CodeBlock};
    }
    void checkedWhileActive() {
        QFETCH(QString, html);
        QFETCH(int, position);
        QFETCH(QList<Command>, active);
        Window w;
        w.editor->loadContent(html);
        QTextCursor cursor(w.editor->document());
        cursor.setPosition(position);
        w.editor->setTextCursor(cursor);
        for (Command command :
             {Command::Bold, Command::Italic, Command::Strike, Command::CodeBlock, Command::Heading1,
              Command::Heading2, Command::BulletList, Command::OrderedList, Command::Quote})
            QCOMPARE(w.toolbar->button(command)->isChecked(), active.contains(command));
    }

    void undoAndRedoOnlyWhenPossible() {
        Window w;
        w.editor->loadContent(QStringLiteral("<p>a</p>"));
        QToolButton* undo = w.toolbar->button(Command::Undo);
        QToolButton* redo = w.toolbar->button(Command::Redo);
        QVERIFY(!undo->isEnabled());
        QVERIFY(!redo->isEnabled());
        w.editor->moveCursor(QTextCursor::End);
        test::typeKeys(w.editor, QStringLiteral("b"));
        QVERIFY(undo->isEnabled());
        QTest::mouseClick(undo, Qt::LeftButton);
        QCOMPARE(w.editor->html(), QStringLiteral("<p>a</p>"));
        QVERIFY(!undo->isEnabled());
        QVERIFY(redo->isEnabled());
        QTest::mouseClick(redo, Qt::LeftButton);
        QCOMPARE(w.editor->html(), QStringLiteral("<p>ab</p>"));
    }

    void compactFormIsSmaller() {
        Window regular;
        Window compact(EditorToolbar::Size::Compact);
        QVERIFY(compact.toolbar->sizeHint().height() < regular.toolbar->sizeHint().height());
        QVERIFY(compact.toolbar->sizeHint().width() < regular.toolbar->sizeHint().width());
        QCOMPARE(compact.toolbar->button(Command::Bold)->toolTip(), QStringLiteral("加粗 (Ctrl+B)"));
    }
};

QTEST_MAIN(TestEditorToolbar)
#include "tst_editortoolbar.moc"
