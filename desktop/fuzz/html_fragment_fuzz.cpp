// Feeds arbitrary bytes to the note HTML reader and checks what the writer makes of them:
// only our own elements come out, and the written form reads back into itself.
#include "notes/HtmlFragmentReader.h"
#include "notes/HtmlFragmentWriter.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace mireva;

namespace {

QString written(const QString& html) {
    QTextDocument document;
    HtmlFragmentReader::read(html, &document);
    HtmlFragmentWriter::plainText(&document);
    return HtmlFragmentWriter::write(&document);
}

void fail(const char* what, const QString& out) {
    std::fprintf(stderr, "%s\n%s\n", what, out.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QGuiApplication(*argc, *argv);
    Q_UNUSED(app);
    // Fill Qt's lazily built caches once, so they do not count as leaks of the first input.
    written(QStringLiteral("<h1>a</h1><ol start=\"2\"><li><p><a href=\"https://x\"><strong><em><s><u><code>b"
                           "</code></u></s></em></strong></a><br></p></li></ol><blockquote><pre><code class="
                           "\"language-c\">c</code></pre><hr></blockquote>"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString out = written(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    static const QRegularExpression tag(QStringLiteral(
        "<(?!/?(?:p|h[1-6]|ul|li|blockquote|pre|strong|em|s|u)>|/?(?:ol|code|a)>|"
        "ol start=\"-?\\d+\">|code class=\"language-[^\"]+\">|a href=\"(?i:https?|mailto|tel):|hr>|br>)"));
    if (tag.match(out).hasMatch())
        fail("an element the writer never writes", out);
    if (written(out) != out)
        fail("the written form does not read back into itself", out);
    return 0;
}
