// Cost of a 200 KB note in the rich-text editor: reading and writing its HTML, opening it
// (read, lay out, paint the first screen) and one keystroke in its middle (the edit, the
// HTML written for the store, and the repaint). On the offscreen platform.
#include "notes/HtmlFragmentReader.h"
#include "notes/HtmlFragmentWriter.h"
#include "notes/RichTextEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

using namespace mireva;

namespace {

// A note of about `bytes` of HTML with every kind of block and mark, mostly Chinese text.
QString makeNote(int bytes) {
    QString html;
    for (int i = 0; html.toUtf8().size() < bytes; ++i) {
        html += QStringLiteral("<h2>第 %1 节 会议记录</h2>").arg(i);
        html += QStringLiteral(
                    "<p>今天讨论了<strong>项目进度</strong>和<em>下周计划</em>，参见<a "
                    "href=\"https://example.com/"
                    "doc/%1\">设计文档</a>。需要跟进的事项包括接口评审、<code>sync</code> 模块的测试以及"
                    "发布前的回归检查。</p>")
                    .arg(i);
        html += QStringLiteral(
            "<ul><li><p>整理需求清单<s>（已取消）</s></p></li><li><p>联系设计师确认<u>配色</u></p>"
            "<ol start=\"3\"><li><p>首页</p></li><li><p>设置页</p></li></ol></li></ul>");
        html += QStringLiteral("<blockquote><p>备注：所有改动需要在周五前合入主分支。</p></blockquote>");
        html += QStringLiteral(
                    "<pre><code class=\"language-cpp\">int main() {\n    return %1;\n}</code></pre><hr>")
                    .arg(i);
    }
    return html;
}

const QString& note() {
    static const QString html = makeNote(200 * 1024);
    return html;
}

void BM_ReadNote(benchmark::State& state) {
    for (auto _ : state) {
        QTextDocument document;
        HtmlFragmentReader::read(note(), &document);
        benchmark::DoNotOptimize(document.blockCount());
    }
    state.counters["bytes"] = double(note().toUtf8().size());
}
BENCHMARK(BM_ReadNote)->Unit(benchmark::kMillisecond);

void BM_WriteNote(benchmark::State& state) {
    QTextDocument document;
    HtmlFragmentReader::read(note(), &document);
    for (auto _ : state)
        benchmark::DoNotOptimize(HtmlFragmentWriter::write(&document));
}
BENCHMARK(BM_WriteNote)->Unit(benchmark::kMillisecond);

// Opening: the editor shows another note, lays it out and paints its first screen.
void BM_OpenNote(benchmark::State& state) {
    RichTextEditor editor;
    editor.resize(800, 600);
    editor.show();
    const QString other = QStringLiteral("<p>another note</p>");
    for (auto _ : state) {
        state.PauseTiming();
        editor.loadContent(other);
        QApplication::processEvents();
        state.ResumeTiming();
        editor.loadContent(note());
        editor.viewport()->repaint(); // QTextEdit lays out what the screen shows; the rest follows in steps
    }
}
BENCHMARK(BM_OpenNote)->Unit(benchmark::kMillisecond);

// One typed character in the middle of the open note, with the HTML the store receives and
// the repaint of the screen.
void BM_KeystrokeInOpenNote(benchmark::State& state) {
    RichTextEditor editor;
    editor.resize(800, 600);
    editor.show();
    editor.loadContent(note());
    QString received;
    QObject::connect(&editor, &RichTextEditor::contentEdited, [&](const QString& html) { received = html; });
    QTextCursor cursor(editor.document()->findBlockByNumber(editor.document()->blockCount() / 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor.setTextCursor(cursor);
    editor.ensureCursorVisible();
    QApplication::processEvents();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&editor, &press);
        editor.viewport()->repaint();
    }
    if (received.isEmpty())
        state.SkipWithError("the keystroke reached no store");
}
BENCHMARK(BM_KeystrokeInOpenNote)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
