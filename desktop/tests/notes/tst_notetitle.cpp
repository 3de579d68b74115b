/*
 * Checks the two note-title rules with data-driven Qt tests: automatic derives a title from a
 * note's plain text, and afterBodyEdit decides whether an edited body should replace the current
 * title. Each *_data slot fills a table whose columns the matching slot reads with QFETCH, so the
 * test slot runs once per row.
 */
#include "notes/NoteTitle.h"

#include <QTest>

using namespace mireva;

class TestNoteTitle : public QObject {
    Q_OBJECT

private slots:
    void automatic_data() {
        QTest::addColumn<QString>("plainText");
        QTest::addColumn<QString>("title");
        QTest::newRow("one line") << "买菜"
                                  << "买菜";
        QTest::newRow("twelve characters pasted") << "明天上午十点开会讨论预算"
                                                  << "明天上午十点开会讨论预算";
        // Thirty characters are cut to the first twenty.
        QTest::newRow("thirty characters") << "abcdefghijklmnopqrstuvwxyz1234"
                                           << "abcdefghijklmnopqrst";
        QTest::newRow("first line only") << "第一行\n\n第二段"
                                         << "第一行";
        // Leading blank lines, spaces and tabs are skipped and only the first non-blank line is
        // used; the plain space right after the title is expected to remain.
        QTest::newRow("surrounding white space") << " \n\t 标题 \n\n正文"
                                                 << "标题 ";
        QTest::newRow("ideographic space and BOM") << QString::fromUtf8("\u3000\ufeff标题") << "标题";
        QTest::newRow("no-break space") << QString::fromUtf8("\u00a0标题\u00a0") << "标题";
        // Eighteen letters plus the emoji's two UTF-16 units make exactly twenty units, so the
        // emoji fits and only the b after it is cut.
        QTest::newRow("emoji inside the limit")
            << QString(18, u'a') + QString::fromUtf8("😀b") << QString(18, u'a') + QString::fromUtf8("😀");
        // Twenty units would end with half of the emoji: the title stops before it.
        QTest::newRow("emoji across the limit")
            << QString(19, u'a') + QString::fromUtf8("😀") << QString(19, u'a');
        QTest::newRow("single character") << "x"
                                          << "x";
    }
    void automatic() {
        QFETCH(QString, plainText);
        QFETCH(QString, title);
        QCOMPARE(notetitle::automatic(plainText), title);
    }

    void afterBodyEdit_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("plainText");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<QString>("title");
        QTest::newRow("new note") << "新建便签"
                                  << "第一行\n\n第二行" << true << "第一行";
        QTest::newRow("untitled") << "无标题"
                                  << "x" << true << "x";
        QTest::newRow("empty title") << ""
                                     << "hello" << true << "hello";
        // A title the user chose is left alone: the result is empty, so the title column is never
        // compared.
        QTest::newRow("own title stays") << "我的标题"
                                         << "hello" << false << "";
        QTest::newRow("title that only contains the default") << "新建便签 2"
                                                              << "hello" << false << "";
        // A blank body gives nothing to derive a title from, so even a replaceable title stays.
        QTest::newRow("blank body") << "新建便签"
                                    << " \n\n\t" << false << "";
        QTest::newRow("empty body") << ""
                                    << "" << false << "";
    }
    void afterBodyEdit() {
        QFETCH(QString, current);
        QFETCH(QString, plainText);
        QFETCH(bool, changes);
        QFETCH(QString, title);
        const std::optional<QString> result = notetitle::afterBodyEdit(current, plainText);
        QCOMPARE(result.has_value(), changes);
        // The title is read only when a change is expected, because dereferencing an empty
        // optional is undefined.
        if (changes)
            QCOMPARE(*result, title);
    }
};

// QTEST_MAIN supplies main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestNoteTitle)
#include "tst_notetitle.moc"
