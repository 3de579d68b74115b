#include "notes/HtmlFragmentWriter.h"

#include "notes/LinkPolicy.h"
#include "notes/NoteFormat.h"

#include <QHash>
#include <QTextBlock>
#include <QTextDocument>

#include <vector>

namespace mireva {

namespace {

using notefmt::BlockKind;
using notefmt::BlockStyle;
using notefmt::Marks;
using Frame = BlockNesting::Frame;

using notefmt::LineBreak;
constexpr char16_t NoBreakSpace = 0x00A0;

void appendEscapedAttribute(QString& out, QStringView value) {
    for (QChar c : value) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += c;
        }
    }
}

// Text with the markup characters escaped; in inline text a hard break becomes <br>, in a
// code block a line end.
void appendEscapedText(QString& out, QStringView text, bool code) {
    qsizetype from = 0;
    const auto flush = [&](qsizetype to) {
        out += text.sliced(from, to - from);
        from = to + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text[i].unicode()) {
        case u'&':
            flush(i);
            out += QLatin1String("&amp;");
            break;
        case u'<':
            flush(i);
            out += QLatin1String("&lt;");
            break;
        case u'>':
            flush(i);
            out += QLatin1String("&gt;");
            break;
        case NoBreakSpace:
            flush(i);
            out += QLatin1String("&nbsp;");
            break;
        case LineBreak:
            flush(i);
            out += code ? QLatin1String("\n") : QLatin1String("<br>");
            break;
        case 0xFDD0:
        case 0xFDD1:
        case 0xFFFC:
            flush(i);
            break;
        default:
            break;
        }
    }
    out += text.sliced(from);
}

// One open inline element.
struct MarkTag {
    enum Kind { Link, Strong, Em, Strike, Underline, Code } kind;
    QString href;
    bool operator==(const MarkTag& other) const = default;
};

// The marks of a run as elements, outermost first.
std::vector<MarkTag> markTags(const Marks& m) {
    std::vector<MarkTag> tags;
    if (const QString href = keptLinkTarget(m.href); !href.isEmpty())
        tags.push_back({MarkTag::Link, href});
    if (m.strong)
        tags.push_back({MarkTag::Strong, {}});
    if (m.em)
        tags.push_back({MarkTag::Em, {}});
    if (m.strike)
        tags.push_back({MarkTag::Strike, {}});
    if (m.underline)
        tags.push_back({MarkTag::Underline, {}});
    if (m.code)
        tags.push_back({MarkTag::Code, {}});
    return tags;
}

const char* tagName(MarkTag::Kind kind) {
    switch (kind) {
    case MarkTag::Link:
        return "a";
    case MarkTag::Strong:
        return "strong";
    case MarkTag::Em:
        return "em";
    case MarkTag::Strike:
        return "s";
    case MarkTag::Underline:
        return "u";
    case MarkTag::Code:
        return "code";
    }
    return "span";
}

void openMark(QString& out, const MarkTag& tag) {
    out += u'<';
    out += QLatin1String(tagName(tag.kind));
    if (tag.kind == MarkTag::Link) {
        out += QLatin1String(" href=\"");
        appendEscapedAttribute(out, tag.href);
        out += u'"';
    }
    out += u'>';
}

void closeMark(QString& out, const MarkTag& tag) {
    out += QLatin1String("</");
    out += QLatin1String(tagName(tag.kind));
    out += u'>';
}

// What the formats of a document mean, read once per format: a document has few distinct
// formats and many blocks and runs.
class FormatMeanings {
public:
    const BlockStyle& block(const QTextBlock& block) {
        auto it = m_blocks.constFind(block.blockFormatIndex());
        if (it == m_blocks.cend())
            it = m_blocks.insert(block.blockFormatIndex(), notefmt::blockStyle(block));
        return *it;
    }
    const std::vector<MarkTag>& marks(const QTextFragment& fragment) {
        auto it = m_marks.constFind(fragment.charFormatIndex());
        if (it == m_marks.cend())
            it = m_marks.insert(fragment.charFormatIndex(), markTags(notefmt::marks(fragment.charFormat())));
        return *it;
    }

private:
    QHash<int, BlockStyle> m_blocks;
    QHash<int, std::vector<MarkTag>> m_marks;
};

void writeInline(QString& out, const QTextBlock& block, FormatMeanings& meanings) {
    std::vector<MarkTag> open;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const std::vector<MarkTag>& tags = meanings.marks(fragment);
        size_t common = 0;
        while (common < open.size() && common < tags.size() && open[common] == tags[common])
            ++common;
        while (open.size() > common) {
            closeMark(out, open.back());
            open.pop_back();
        }
        for (size_t i = common; i < tags.size(); ++i) {
            openMark(out, tags[i]);
            open.push_back(tags[i]);
        }
        appendEscapedText(out, fragment.text(), false);
    }
    while (!open.empty()) {
        closeMark(out, open.back());
        open.pop_back();
    }
}

void openFrame(QString& out, const Frame& frame) {
    switch (frame.kind) {
    case Frame::Kind::Quote:
        out += QLatin1String("<blockquote>");
        break;
    case Frame::Kind::BulletList:
        out += QLatin1String("<ul>");
        break;
    case Frame::Kind::OrderedList:
        if (frame.start == 1) {
            out += QLatin1String("<ol>");
        } else {
            out += QLatin1String("<ol start=\"");
            out += QString::number(frame.start);
            out += QLatin1String("\">");
        }
        break;
    case Frame::Kind::Item:
        out += QLatin1String("<li>");
        break;
    }
}

void closeFrame(QString& out, const Frame& frame) {
    switch (frame.kind) {
    case Frame::Kind::Quote:
        out += QLatin1String("</blockquote>");
        break;
    case Frame::Kind::BulletList:
        out += QLatin1String("</ul>");
        break;
    case Frame::Kind::OrderedList:
        out += QLatin1String("</ol>");
        break;
    case Frame::Kind::Item:
        out += QLatin1String("</li>");
        break;
    }
}

void writeTextBlock(QString& out, const QTextBlock& block, const char* tag, FormatMeanings& meanings) {
    out += u'<';
    out += QLatin1String(tag);
    out += u'>';
    writeInline(out, block, meanings);
    out += QLatin1String("</");
    out += QLatin1String(tag);
    out += u'>';
}

void writeBlock(QString& out, const QTextBlock& block, const BlockStyle& style, FormatMeanings& meanings) {
    static const char* const headings[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
    switch (style.kind) {
    case BlockKind::Paragraph:
        writeTextBlock(out, block, "p", meanings);
        break;
    case BlockKind::Heading:
        writeTextBlock(out, block, headings[style.headingLevel - 1], meanings);
        break;
    case BlockKind::CodeBlock:
        out += QLatin1String("<pre><code");
        if (!style.codeLanguage.isEmpty()) {
            out += QLatin1String(" class=\"language-");
            appendEscapedAttribute(out, style.codeLanguage);
            out += u'"';
        }
        out += u'>';
        appendEscapedText(out, block.text(), true);
        out += QLatin1String("</code></pre>");
        break;
    case BlockKind::Rule:
        out += QLatin1String("<hr>");
        // A rule holds no text; should some have been typed into it, it is kept after it.
        if (block.length() > 1)
            writeTextBlock(out, block, "p", meanings);
        break;
    }
}

bool isEmptyDocument(const QTextDocument* document) {
    if (document->blockCount() != 1)
        return false;
    const QTextBlock block = document->firstBlock();
    const BlockStyle style = notefmt::blockStyle(block);
    return block.length() <= 1 && style.kind == BlockKind::Paragraph && style.nesting.isEmpty();
}

} // namespace

QString HtmlFragmentWriter::write(const QTextDocument* document) {
    if (isEmptyDocument(document))
        return {};
    QString out;
    out.reserve(document->characterCount() + document->characterCount() / 4 + 64);
    std::vector<Frame> open;
    FormatMeanings meanings;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const BlockStyle& style = meanings.block(block);
        const QList<Frame>& frames = style.nesting.frames();
        size_t common = 0;
        while (common < open.size() && common < size_t(frames.size()) &&
               open[common].sameElement(frames[common]))
            ++common;
        while (open.size() > common) {
            closeFrame(out, open.back());
            open.pop_back();
        }
        for (qsizetype i = qsizetype(common); i < frames.size(); ++i) {
            openFrame(out, frames[i]);
            open.push_back(frames[i]);
        }
        writeBlock(out, block, style, meanings);
    }
    while (!open.empty()) {
        closeFrame(out, open.back());
        open.pop_back();
    }
    return out;
}

QString HtmlFragmentWriter::plainText(const QTextDocument* document) {
    QString out;
    bool first = true;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (notefmt::blockStyle(block).kind == BlockKind::Rule && block.length() <= 1)
            continue;
        if (!first)
            out += QLatin1String("\n\n");
        first = false;
        for (QChar c : block.text()) {
            if (c.unicode() == LineBreak)
                out += u'\n';
            else if (!notefmt::isDocumentMarker(c.unicode()))
                out += c;
        }
    }
    return out;
}

} // namespace mireva
