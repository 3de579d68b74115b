#include "DocumentDump.h"

#include "notes/BlockNesting.h"
#include "notes/HtmlFragmentReader.h"
#include "notes/HtmlFragmentWriter.h"
#include "notes/LinkPolicy.h"
#include "notes/NoteFormat.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace mireva;

namespace {

QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

QString written(const QString& html) {
    QTextDocument document;
    HtmlFragmentReader::read(html, &document);
    return HtmlFragmentWriter::write(&document);
}

QString dumpOf(const QString& html) {
    QTextDocument document;
    HtmlFragmentReader::read(html, &document);
    return test::dump(document);
}

int count(const QString& text, const QString& what) {
    return int(text.count(what));
}

} // namespace

class TestHtmlFragment : public QObject {
    Q_OBJECT

private slots:
    // The corpus holds fragments in the written form: each reads and writes back byte for
    // byte, and reading what was written gives the same document.
    void roundTripCorpus_data() {
        QTest::addColumn<QString>("html");
        const QDir corpus(QStringLiteral(MIREVA_NOTES_CORPUS));
        const QStringList files = corpus.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
        QVERIFY(files.size() >= 15);
        for (const QString& name : files)
            QTest::newRow(qPrintable(name)) << readFile(corpus.filePath(name));
    }
    void roundTripCorpus() {
        QFETCH(QString, html);
        QTextDocument first;
        HtmlFragmentReader::read(html, &first);
        const QString out = HtmlFragmentWriter::write(&first);
        QCOMPARE(out, html);
        QTextDocument second;
        HtmlFragmentReader::read(out, &second);
        QCOMPARE(test::dump(second), test::dump(first));
    }

    // HTML from elsewhere (other clients, the clipboard) is read into the same kinds and
    // written in the one form; the written form reads back into the same document.
    void foreignFragments_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("synonym marks")
            << "<p><b>b</b><i>i</i><strike>s</strike><del>d</del><ins>n</ins><kbd>k</kbd></p>"
            << "<p><strong>b</strong><em>i</em><s>sd</s><u>n</u><code>k</code></p>";
        QTest::newRow("mark order") << "<p><code><em><strong>x</strong></em></code></p>"
                                    << "<p><strong><em><code>x</code></em></strong></p>";
        QTest::newRow("bare text in items")
            << "<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul>"
            << "<ul><li><p>a</p></li><li><p>b</p><ul><li><p>c</p></li></ul></li></ul>";
        QTest::newRow("pretty printed")
            << "<ul>\n  <li>\n    <p>one\n    two</p>\n  </li>\n</ul>\n<p>\n  end\n</p>\n"
            << "<ul><li><p>one two</p></li></ul><p>end</p>";
        QTest::newRow("unclosed paragraphs") << "<p>a<p>b"
                                             << "<p>a</p><p>b</p>";
        QTest::newRow("divs") << "<div>line</div><div><br></div><div>next</div>"
                              << "<p>line</p><p><br></p><p>next</p>";
        QTest::newRow("attributes")
            << "<p class=\"x\" style=\"color:red\" data-id=\"7\">a <span style=\"x\">b</span></p>"
            << "<p>a b</p>";
        QTest::newRow("start with blanks") << "<ol start=\" 5 \"><li><p>x</p></li></ol>"
                                           << "<ol start=\"5\"><li><p>x</p></li></ol>";
        QTest::newRow("unreadable start") << "<ol start=\"abc\"><li><p>x</p></li></ol>"
                                          << "<ol><li><p>x</p></li></ol>";
        QTest::newRow("code classes") << "<pre><code class=\"hljs language-js extra\">x</code></pre>"
                                      << "<pre><code class=\"language-js\">x</code></pre>";
        QTest::newRow("code without code element") << "<pre>a<br>b\r\nc<b>d</b></pre>"
                                                   << "<pre><code>a\nb\ncd</code></pre>";
        QTest::newRow("list beside items")
            << "<ul><li>a</li><ul><li>b</li></ul><li>c</li></ul>"
            << "<ul><li><p>a</p><ul><li><p>b</p></li></ul></li><li><p>c</p></li></ul>";
        QTest::newRow("content before any item") << "<ul><p>x</p><li>y</li></ul>"
                                                 << "<ul><li><p>x</p></li><li><p>y</p></li></ul>";
        QTest::newRow("paragraph in heading") << "<h1>a<p>b</p>c</h1>"
                                              << "<h1>a</h1><p>b</p><h1>c</h1>";
        QTest::newRow("bare text") << "hello <b>you</b>"
                                   << "<p>hello <strong>you</strong></p>";
        QTest::newRow("plain text with lines") << "one\ntwo"
                                               << "<p>one two</p>";
        QTest::newRow("table") << "<table><tr><td>a</td><td>b</td></tr></table>"
                               << "<p>a</p><p>b</p>";
        QTest::newRow("empty quote") << "<blockquote></blockquote>"
                                     << "<blockquote><p></p></blockquote>";
        QTest::newRow("empty item") << "<ul><li></li></ul>"
                                    << "<ul><li><p></p></li></ul>";
        QTest::newRow("empty list") << "<ul></ul><p>x</p>"
                                    << "<p>x</p>";
        QTest::newRow("one empty paragraph") << "<p></p>"
                                             << "";
        QTest::newRow("anchor without href") << "<p><a name=\"x\">t</a></p>"
                                             << "<p>t</p>";
        QTest::newRow("relative link") << "<p><a href=\"/notes/1\">t</a></p>"
                                       << "<p>t</p>";
        QTest::newRow("entities") << "<p>&lt;&gt;&amp;&quot;&#39;&#x4e2d;&copy;</p>"
                                  << "<p>&lt;&gt;&amp;\"'中©</p>";
        QTest::newRow("comment") << "<p>a<!-- hidden -->b</p>"
                                 << "<p>ab</p>";
        QTest::newRow("li outside a list") << "<li>x</li>"
                                           << "<p>x</p>";
    }
    void foreignFragments() {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(written(html), expected);
        QCOMPARE(dumpOf(expected), dumpOf(html));
    }

    // What the document holds, not only what is written back: kinds, levels, nesting, the
    // start number of an ordered list, the code language, the link target and the marks.
    void documentStructure() {
        QTextDocument document;
        HtmlFragmentReader::read(
            QStringLiteral("<h2>T</h2><ol start=\"4\"><li><p>a</p><ul><li><p>b</p></li></ul></li>"
                           "<li><p><a href=\"https://x.test/\"><strong>c</strong></a></p></li></ol>"
                           "<pre><code class=\"language-rust\">x\ny</code></pre>"),
            &document);
        QCOMPARE(document.blockCount(), 5);
        QTextBlock block = document.firstBlock();
        QCOMPARE(notefmt::blockStyle(block).kind, notefmt::BlockKind::Heading);
        QCOMPARE(notefmt::blockStyle(block).headingLevel, 2);

        block = block.next();
        const BlockNesting a = notefmt::blockStyle(block).nesting;
        QCOMPARE(a.size(), 2);
        QCOMPARE(a.at(0).kind, BlockNesting::Frame::Kind::OrderedList);
        QCOMPARE(a.at(0).start, 4);
        QCOMPARE(a.at(1).kind, BlockNesting::Frame::Kind::Item);

        block = block.next();
        const BlockNesting b = notefmt::blockStyle(block).nesting;
        QCOMPARE(b.size(), 4);
        QVERIFY(b.at(0).sameElement(a.at(0)));
        QVERIFY(b.at(1).sameElement(a.at(1)));
        QCOMPARE(b.at(2).kind, BlockNesting::Frame::Kind::BulletList);

        block = block.next();
        const BlockNesting c = notefmt::blockStyle(block).nesting;
        QVERIFY(c.at(0).sameElement(a.at(0)));
        QVERIFY(!c.at(1).sameElement(a.at(1))); // the second item
        const QTextCharFormat link = block.begin().fragment().charFormat();
        QCOMPARE(notefmt::marks(link).href, QStringLiteral("https://x.test/"));
        QVERIFY(notefmt::marks(link).strong);

        block = block.next();
        QCOMPARE(notefmt::blockStyle(block).kind, notefmt::BlockKind::CodeBlock);
        QCOMPARE(notefmt::blockStyle(block).codeLanguage, QStringLiteral("rust"));
        QCOMPARE(block.text(), QString("x") + QChar(QChar::LineSeparator) + "y");
    }

    // The nesting property is read defensively: whatever a block carries, the chain read is
    // well formed (every list followed by its item, nothing unreadable).
    void nestingProperty_data() {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("read");
        QTest::newRow("well formed") << "q1/b2/i3/o4.-2/i5"
                                     << "q1/b2/i3/o4.-2/i5";
        QTest::newRow("start one is implied") << "o4.1/i5"
                                              << "o4/i5";
        QTest::newRow("list without item") << "q1/b2"
                                           << "q1/b2/i2";
        QTest::newRow("list then quote") << "b2/q3"
                                         << "b2/i2/q3";
        QTest::newRow("item without list") << "i3/q1"
                                           << "q1";
        QTest::newRow("unknown kind") << "x1/q2"
                                      << "q2";
        QTest::newRow("no id") << "q/q0/q-1/q2"
                               << "q2";
        QTest::newRow("start on a bullet list") << "b2.3/q1"
                                                << "q1";
        QTest::newRow("id too large") << "q99999999999/q2"
                                      << "q2";
        QTest::newRow("trailing junk") << "q1x/q2//"
                                       << "q2";
        QTest::newRow("empty") << ""
                               << "";
    }
    void nestingProperty() {
        QFETCH(QString, property);
        QFETCH(QString, read);
        QCOMPARE(BlockNesting::parse(property).toString(), read);
    }

    void plainText_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blocks") << "<h1>T</h1><p>a <strong>b</strong></p><ul><li><p>c</p></li></ul>"
                                << "T\n\na b\n\nc";
        QTest::newRow("hard break") << "<p>one<br>two</p>"
                                    << "one\ntwo";
        QTest::newRow("code lines") << "<pre><code>x\ny</code></pre><p>z</p>"
                                    << "x\ny\n\nz";
        QTest::newRow("empty paragraph kept") << "<p>a</p><p></p><p>b</p>"
                                              << "a\n\n\n\nb";
        QTest::newRow("rule gives no block") << "<p>a</p><hr><p>b</p>"
                                             << "a\n\nb";
    }
    void plainText() {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QTextDocument document;
        HtmlFragmentReader::read(html, &document);
        QCOMPARE(HtmlFragmentWriter::plainText(&document), text);
    }

    void linkTargets_data() {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("kept");
        QTest::newRow("https") << "https://example.com/a?b#c"
                               << "https://example.com/a?b#c";
        QTest::newRow("http upper case") << "HTTP://EXAMPLE.COM"
                                         << "HTTP://EXAMPLE.COM";
        QTest::newRow("mailto") << "mailto:a@b.c"
                                << "mailto:a@b.c";
        QTest::newRow("tel") << "tel:+86 138"
                             << "tel:+86 138";
        QTest::newRow("surrounding blanks") << " \t\nhttps://x.test \n"
                                            << "https://x.test";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "";
        QTest::newRow("javascript mixed case") << "JaVaScRiPt:alert(1)"
                                               << "";
        QTest::newRow("javascript after blanks") << "  javascript:alert(1)"
                                                 << "";
        QTest::newRow("javascript with a tab") << "java\tscript:alert(1)"
                                               << "";
        QTest::newRow("javascript with a control") << QString("\x01javascript:alert(1)") << "";
        QTest::newRow("vbscript") << "vbscript:msgbox"
                                  << "";
        QTest::newRow("data") << "data:text/html,<script>alert(1)</script>"
                              << "";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("relative") << "/notes/1"
                                  << "";
        QTest::newRow("scheme relative") << "//evil.test/x"
                                         << "";
        QTest::newRow("no scheme") << "www.example.com"
                                   << "";
        QTest::newRow("https lookalike") << "https.evil:x"
                                         << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void linkTargets() {
        QFETCH(QString, href);
        QFETCH(QString, kept);
        QCOMPARE(keptLinkTarget(href), kept);
    }

    // Hostile markup reads without running or keeping anything active: only text and the
    // known kinds come out, and the result is a fragment that reads back into itself.
    void hostileMarkup_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("script") << "<script>alert(1)</script><p>a<script>alert(2)</script></p>"
                                << "<p>a</p>";
        QTest::newRow("script in head") << "<head><script>x()</script><title>t</title></head><p>a</p>"
                                        << "<p>a</p>";
        QTest::newRow("style") << "<style>p{}</style><p style=\"x:expression(alert(1))\">a</p>"
                               << "<p>a</p>";
        QTest::newRow("event attributes")
            << "<p onclick=\"x()\" onmouseover=\"y()\"><strong onload=\"z()\">a</strong></p>"
            << "<p><strong>a</strong></p>";
        QTest::newRow("image with onerror") << "<p>a<img src=x onerror=alert(1)>b</p>"
                                            << "<p>ab</p>";
        QTest::newRow("javascript link") << "<p><a href=\"javascript:alert(1)\">x</a></p>"
                                         << "<p>x</p>";
        QTest::newRow("entity encoded javascript link")
            << "<p><a href=\"&#106;avascript&colon;alert(1)\">x</a></p>"
            << "<p>x</p>";
        QTest::newRow("data link") << "<p><a href=\"data:text/html;base64,PHNjcmlwdD4=\">x</a></p>"
                                   << "<p>x</p>";
        QTest::newRow("iframe object embed")
            << "<iframe src=\"https://x\">f</iframe><object>o</object><embed src=x>"
               "<p>a</p>"
            << "<p>a</p>";
        QTest::newRow("svg script")
            << "<svg><script>alert(1)</script><a href=\"https://x\">s</a></svg><p>a</p>"
            << "<p>a</p>";
        QTest::newRow("form") << "<form action=\"https://x\"><input value=v><button>b</button>"
                                 "<textarea>t</textarea><select><option>o</option></select>text</form>"
                              << "<p>text</p>";
        QTest::newRow("template and noscript")
            << "<p>a</p><template><p>t</p></template><noscript><p>n</p></noscript>"
            << "<p>a</p>";
        QTest::newRow("meta refresh") << "<meta http-equiv=\"refresh\" content=\"0;url=https://x\"><p>a</p>"
                                      << "<p>a</p>";
        QTest::newRow("link in code class")
            << "<pre><code class=\"language-&quot;><script>x</script>\">c</code></pre>"
            << "<pre><code class=\"language-&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">c"
               "</code></pre>";
        // QTextDocument reads these as frame and object markers: gumbo already replaces them.
        QTest::newRow("document structure characters")
            << QString("<p>a") + QChar(0xFDD0) + QChar(0xFDD1) + QChar(0xFFFC) + QChar(0x0001) + "b</p>"
            << QString("<p>a") + QString(3, QChar(0xFFFD)) + "b</p>";
        QTest::newRow("paragraph separator") << QString("<p>a") + QChar(0x2029) + "b</p>"
                                             << "<p>a b</p>";
        QTest::newRow("null and invalid")
            << QString::fromUtf8("<p>a\0b\xff</p>", 10) << QString::fromUtf8("<p>ab\xef\xbf\xbd</p>");
        QTest::newRow("lone surrogate reference")
            << "<p>&#xD800;</p>" << QString::fromUtf8("<p>\xef\xbf\xbd</p>");
        QTest::newRow("stray end tags") << "</p></li></ul></blockquote><p>a</p></div>"
                                        << "<p>a</p>";
        QTest::newRow("unterminated") << "<p><strong>a<em>b"
                                      << "<p><strong>a<em>b</em></strong></p>";
        QTest::newRow("unterminated comment") << "<p>a</p><!-- <script>"
                                              << "<p>a</p>";
    }
    void hostileMarkup() {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        const QString out = written(html);
        QCOMPARE(out, expected);
        QCOMPARE(written(out), out);
    }

    // Deep nesting neither overflows a stack nor takes the quadratic time gumbo needs for
    // deep markup: the depth of what is read is bounded, and the text is kept.
    void deepNesting_data() {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::newRow("div") << "<div>"
                             << "</div>";
        QTest::newRow("blockquote") << "<blockquote>"
                                    << "</blockquote>";
        QTest::newRow("list") << "<ul><li>"
                              << "</li></ul>";
        QTest::newRow("ordered list unclosed") << "<ol><li>"
                                               << "";
        QTest::newRow("bold") << "<b>"
                              << "</b>";
        QTest::newRow("link") << "<a href=\"https://x.test\">"
                              << "</a>";
        QTest::newRow("formatting reopened") << "<b></p>"
                                             << "";
        QTest::newRow("pre") << "<pre>"
                             << "";
        QTest::newRow("self-closing div") << "<div/>"
                                          << "";
        QTest::newRow("span") << "<span>"
                              << "</span>";
        QTest::newRow("table") << "<table><tr><td>"
                               << "</td></tr></table>";
    }
    void deepNesting() {
        QFETCH(QString, open);
        QFETCH(QString, close);
        const int depth = 100'000;
        const QString html = open.repeated(depth) + QStringLiteral("deep text") + close.repeated(depth);
        QTextDocument document;
        HtmlFragmentReader::read(html, &document);
        QVERIFY(HtmlFragmentWriter::plainText(&document).contains(QStringLiteral("deep text")));
        int maxFrames = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            maxFrames = qMax(maxFrames, int(notefmt::blockStyle(block).nesting.size()));
        QVERIFY2(maxFrames <= HtmlFragmentReader::MaxContainerFrames, qPrintable(QString::number(maxFrames)));
        const QString out = HtmlFragmentWriter::write(&document);
        QCOMPARE(written(out), out);
    }

    // Well-formed nesting up to the container limit reads in full.
    void nestingUpToTheLimit() {
        const int lists = HtmlFragmentReader::MaxContainerFrames / 2;
        QString html;
        for (int i = 0; i < lists; ++i)
            html += QStringLiteral("<ul><li><p>%1</p>").arg(i);
        for (int i = 0; i < lists; ++i)
            html += QStringLiteral("</li></ul>");
        QCOMPARE(written(html), html);
        const QString deeper = QStringLiteral("<ul><li><p>x</p>") + html + QStringLiteral("</li></ul>");
        const QString out = written(deeper);
        QCOMPARE(count(out, QStringLiteral("<ul>")), lists);
        QCOMPARE(count(out, QStringLiteral("<p>")), lists + 1);
    }

    void largeText() {
        const QString line = QStringLiteral("一段很长的文字 with some ASCII text too, ");
        const QString text = line.repeated(5 * 1024 * 1024 / line.toUtf8().size() + 1);
        QVERIFY(text.toUtf8().size() > 5 * 1024 * 1024);
        QTextDocument one;
        HtmlFragmentReader::read(QStringLiteral("<p>") + text + QStringLiteral("</p>"), &one);
        QCOMPARE(one.blockCount(), 1);
        QCOMPARE(HtmlFragmentWriter::plainText(&one), text);

        // The same amount split into many paragraphs with marks.
        QString many;
        for (int i = 0; i < 40'000; ++i)
            many += QStringLiteral("<p>第%1段 <strong>bold</strong> <em>em</em> and some more text here</p>")
                        .arg(i);
        QVERIFY(many.toUtf8().size() > 2 * 1024 * 1024);
        QTextDocument two;
        HtmlFragmentReader::read(many, &two);
        QCOMPARE(two.blockCount(), 40'000);
        QCOMPARE(HtmlFragmentWriter::write(&two), many);
    }
};

QTEST_MAIN(TestHtmlFragment)
#include "tst_htmlfragment.moc"
