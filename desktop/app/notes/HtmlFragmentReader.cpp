#include "notes/HtmlFragmentReader.h"

#include "notes/LinkPolicy.h"
#include "notes/MarkupNestingLimit.h"
#include "notes/NoteFormat.h"

#include <QTextCursor>
#include <QTextDocument>

#include <gumbo.h>

#include <memory>
#include <vector>

namespace mireva {

namespace {

using notefmt::BlockKind;
using notefmt::BlockStyle;
using notefmt::Marks;
using Frame = BlockNesting::Frame;

using notefmt::LineBreak;

enum class Role {
    Inline,    // read for its text (span, font, unknown elements, ...)
    Mark,      // strong, em, a, ...
    Boundary,  // block-level element without a meaning here: ends a paragraph
    TextBlock, // p, h1-h6
    List,      // ul, ol
    Item,      // li
    Quote,     // blockquote
    Code,      // pre
    Rule,      // hr
    Break,     // br
    Dropped,   // read neither the element nor its content
};

Role roleOf(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
        return Role::TextBlock;
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
        return Role::List;
    case GUMBO_TAG_LI:
        return Role::Item;
    case GUMBO_TAG_BLOCKQUOTE:
        return Role::Quote;
    case GUMBO_TAG_PRE:
        return Role::Code;
    case GUMBO_TAG_HR:
        return Role::Rule;
    case GUMBO_TAG_BR:
        return Role::Break;
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_B:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_I:
    case GUMBO_TAG_S:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_U:
    case GUMBO_TAG_INS:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_A:
        return Role::Mark;
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_META:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_MAP:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_DATALIST:
        return Role::Dropped;
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
        return Role::Boundary;
    default:
        return Role::Inline;
    }
}

const char* attribute(const GumboElement& element, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&element.attributes, name);
    return a ? a->value : nullptr;
}

bool isHtmlWhitespace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isLineEnding(char16_t c) {
    return c == u'\n' || c == u'\r' || c == u'\f';
}

// Characters that are document structure or mean nothing in a note.
bool isUnwanted(char16_t c) {
    return notefmt::isDocumentMarker(c) || (c < 0x20 && c != u'\t') || c == 0x7F;
}

// The ordered list's start number: an integer, 1 when absent or unreadable.
int listStart(const GumboElement& element) {
    const char* value = attribute(element, "start");
    if (!value)
        return 1;
    bool ok = false;
    const int start = QString::fromUtf8(value).trimmed().toInt(&ok);
    return ok ? start : 1;
}

// "language-x" among the classes of pre's code child.
QString codeLanguage(const GumboNode& pre) {
    const GumboVector& children = pre.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_WHITESPACE)
            continue;
        if (child->type != GUMBO_NODE_ELEMENT || child->v.element.tag != GUMBO_TAG_CODE)
            return {};
        const char* classes = attribute(child->v.element, "class");
        if (!classes)
            return {};
        const QString text = QString::fromUtf8(classes).simplified();
        for (const QString& token : text.split(u' ', Qt::SkipEmptyParts))
            if (token.startsWith(QLatin1String("language-")) && token.size() > 9)
                return token.mid(9);
        return {};
    }
    return {};
}

// The text of a code block: every text below pre, br as a line end.
QString codeText(const GumboNode& pre) {
    QString raw;
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{&pre, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next >= node->v.element.children.length) {
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(node->v.element.children.data[next++]);
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            raw += QString::fromUtf8(child->v.text.text);
            break;
        case GUMBO_NODE_ELEMENT:
            if (child->v.element.tag == GUMBO_TAG_BR)
                raw += u'\n';
            else if (roleOf(child->v.element.tag) != Role::Dropped)
                stack.emplace_back(child, 0);
            break;
        default:
            break;
        }
    }
    QString text;
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char16_t c = raw[i].unicode();
        if (c == u'\r' && i + 1 < raw.size() && raw[i + 1] == u'\n')
            continue;
        if (c == u'\n' || c == u'\r' || c == 0x2029 || c == LineBreak)
            text += QChar(LineBreak);
        else if (!isUnwanted(c))
            text += QChar(c);
    }
    return text;
}

// Builds the document block by block while the element tree is walked.
class Builder {
public:
    explicit Builder(QTextDocument* document)
        : m_cursor(document) {}

    // --- containers
    struct OpenFrame {
        Frame frame;
        bool implicitItem = false; // an item opened for content standing directly in a list
        bool hasBlocks = false;
        int lastItemId = 0; // lists: the id of their last item, for content after it
    };

    // Whether `frames` more frames fit, counting the item that content in a bare list gets.
    bool canOpen(int frames) const {
        const bool bareList = !m_frames.empty() && m_frames.back().frame.isList();
        return int(m_frames.size()) + frames + (bareList ? 1 : 0) <= HtmlFragmentReader::MaxContainerFrames;
    }

    void openList(Frame::Kind kind, int start) {
        endTextBlock();
        ensureItemForContent();
        m_frames.push_back({Frame{kind, 0, start}});
    }

    void closeList() {
        endTextBlock();
        if (!m_frames.empty() && m_frames.back().frame.kind == Frame::Kind::Item)
            m_frames.pop_back();
        m_frames.pop_back();
    }

    bool innermostIsList() const {
        if (m_frames.empty())
            return false;
        if (m_frames.back().frame.isList())
            return true;
        return m_frames.back().implicitItem;
    }

    void openItem() {
        endTextBlock();
        if (m_frames.back().implicitItem)
            closeItem();
        m_frames.push_back({Frame{Frame::Kind::Item, 0, 1}});
    }

    void closeItem() {
        endTextBlock();
        // An empty li still shows its bullet; an item opened for a stray empty list does not.
        if (!m_frames.back().hasBlocks && !m_frames.back().implicitItem)
            emptyParagraph();
        const int id = m_frames.back().frame.id;
        m_frames.pop_back();
        m_frames.back().lastItemId = id;
    }

    void openQuote() {
        endTextBlock();
        ensureItemForContent();
        m_frames.push_back({Frame{Frame::Kind::Quote, 0, 1}});
    }

    void closeQuote() {
        endTextBlock();
        if (!m_frames.back().hasBlocks)
            emptyParagraph();
        m_frames.pop_back();
    }

    // --- blocks
    void beginTextBlock(BlockKind kind, int level) {
        endTextBlock();
        m_style = BlockStyle{kind, level, {}, {}};
        newBlock();
        m_charBlock = m_style;
        m_open = true;
        m_lineStart = true;
        m_pendingSpace = false;
    }

    void endTextBlock() {
        m_open = false;
        m_pendingSpace = false;
    }

    void addRule() {
        endTextBlock();
        m_style = BlockStyle{BlockKind::Rule, 0, {}, {}};
        newBlock();
    }

    void addCodeBlock(const QString& language, const QString& text) {
        endTextBlock();
        m_style = BlockStyle{BlockKind::CodeBlock, 0, language, {}};
        newBlock();
        if (!text.isEmpty())
            m_cursor.insertText(text, notefmt::charFormat({}, m_style));
    }

    // Inline text; whitespace-only text between blocks is layout and not read.
    void addText(QStringView text, const Marks& marks, BlockKind implicitKind, int implicitLevel) {
        if (!m_open) {
            qsizetype first = 0;
            while (first < text.size() && isHtmlWhitespace(text[first].unicode()))
                ++first;
            if (first == text.size())
                return;
            text = text.sliced(first);
            beginTextBlock(implicitKind, implicitLevel);
        }
        QString out;
        out.reserve(text.size() + 1);
        for (qsizetype i = 0; i < text.size();) {
            const char16_t c = text[i].unicode();
            if (isHtmlWhitespace(c)) {
                // A run with a line end is source layout and reads as one space; spaces and
                // tabs typed into a note are kept as they are.
                qsizetype end = i;
                bool layout = false;
                for (; end < text.size() && isHtmlWhitespace(text[end].unicode()); ++end)
                    layout = layout || isLineEnding(text[end].unicode());
                if (layout) {
                    m_pendingSpace = !m_lineStart || !out.isEmpty();
                } else {
                    flushSpace(out);
                    out += text.sliced(i, end - i);
                }
                i = end;
                continue;
            }
            ++i;
            if (isUnwanted(c))
                continue;
            flushSpace(out);
            out += c == 0x2029 ? QChar(u' ') : QChar(c);
        }
        if (!out.isEmpty()) {
            m_cursor.insertText(out, notefmt::charFormat(marks, m_charBlock));
            m_lineStart = false;
        }
    }

    void addBreak(const Marks& marks, BlockKind implicitKind, int implicitLevel) {
        if (!m_open)
            beginTextBlock(implicitKind, implicitLevel);
        m_pendingSpace = false;
        m_cursor.insertText(QString(QChar(LineBreak)), notefmt::charFormat(marks, m_charBlock));
        m_lineStart = true;
    }

    void finish() {
        endTextBlock();
        if (!m_anyBlock) {
            m_style = BlockStyle{};
            newBlock();
        }
    }

private:
    void flushSpace(QString& out) {
        if (m_pendingSpace)
            out += u' ';
        m_pendingSpace = false;
    }

    // Content standing directly in a list goes into the list's last item, or a new one.
    void ensureItemForContent() {
        if (m_frames.empty() || !m_frames.back().frame.isList())
            return;
        OpenFrame item{Frame{Frame::Kind::Item, m_frames.back().lastItemId, 1}};
        item.implicitItem = true;
        item.hasBlocks = item.frame.id != 0;
        m_frames.push_back(item);
    }

    void emptyParagraph() {
        m_style = BlockStyle{};
        newBlock();
    }

    void newBlock() {
        ensureItemForContent();
        QList<Frame> frames;
        frames.reserve(qsizetype(m_frames.size()));
        for (OpenFrame& open : m_frames) {
            if (open.frame.id == 0)
                open.frame.id = m_nextId++;
            open.hasBlocks = true;
            frames.append(open.frame);
        }
        m_style.nesting = BlockNesting(std::move(frames));
        const QTextCharFormat chars = notefmt::charFormat({}, m_style);
        if (m_anyBlock) {
            m_cursor.insertBlock(notefmt::blockFormat(m_style), chars);
        } else {
            m_cursor.setBlockFormat(notefmt::blockFormat(m_style));
            m_cursor.setBlockCharFormat(chars);
            m_anyBlock = true;
        }
    }

    QTextCursor m_cursor;
    std::vector<OpenFrame> m_frames;
    int m_nextId = 1;
    bool m_anyBlock = false;
    BlockStyle m_style;
    BlockStyle m_charBlock; // the open text block, for its runs' formats
    bool m_open = false;
    bool m_lineStart = true;
    bool m_pendingSpace = false;
};

// What leaving an element undoes.
enum class Leave { Nothing, EndBlock, CloseList, CloseItem, CloseQuote, EndTextBlock, PopMarks };

struct Visit {
    const GumboNode* node;
    unsigned next = 0;
    Leave leave = Leave::Nothing;
};

class TreeReader {
public:
    explicit TreeReader(QTextDocument* document)
        : m_build(document) {}

    void read(const GumboNode* root) {
        m_marks.push_back({});
        m_implicit.push_back({BlockKind::Paragraph, 0});
        std::vector<Visit> stack;
        stack.push_back({root});
        while (!stack.empty()) {
            Visit& top = stack.back();
            const GumboVector& children = top.node->v.element.children;
            if (top.next >= children.length) {
                leave(top.leave);
                stack.pop_back();
                continue;
            }
            const auto* child = static_cast<const GumboNode*>(children.data[top.next++]);
            switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
                m_build.addText(QString::fromUtf8(child->v.text.text), m_marks.back(),
                                m_implicit.back().first, m_implicit.back().second);
                break;
            case GUMBO_NODE_ELEMENT:
                if (child->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
                    if (auto leaveAction = enter(*child))
                        stack.push_back({child, 0, *leaveAction});
                }
                break;
            default: // comments, CDATA, templates
                break;
            }
        }
        m_build.finish();
    }

private:
    // Starts reading an element; the action for its end, or nothing when its children are
    // not to be walked.
    std::optional<Leave> enter(const GumboNode& node) {
        const GumboElement& element = node.v.element;
        const BlockKind implicitKind = m_implicit.back().first;
        const int implicitLevel = m_implicit.back().second;
        switch (roleOf(element.tag)) {
        case Role::Dropped:
            return std::nullopt;
        case Role::Inline:
            return Leave::Nothing;
        case Role::Boundary:
            m_build.endTextBlock();
            return Leave::EndBlock;
        case Role::Break:
            m_build.addBreak(m_marks.back(), implicitKind, implicitLevel);
            return std::nullopt;
        case Role::Rule:
            m_build.addRule();
            return std::nullopt;
        case Role::Code:
            m_build.addCodeBlock(codeLanguage(node), codeText(node));
            return std::nullopt;
        case Role::TextBlock: {
            const BlockKind kind = element.tag == GUMBO_TAG_P ? BlockKind::Paragraph : BlockKind::Heading;
            const int level = kind == BlockKind::Heading ? 1 + int(element.tag - GUMBO_TAG_H1) : 0;
            m_build.beginTextBlock(kind, level);
            m_implicit.emplace_back(kind, level);
            return Leave::EndTextBlock;
        }
        case Role::List:
            if (!m_build.canOpen(2)) {
                m_build.endTextBlock();
                return Leave::EndBlock;
            }
            m_build.openList(element.tag == GUMBO_TAG_OL ? Frame::Kind::OrderedList : Frame::Kind::BulletList,
                             element.tag == GUMBO_TAG_OL ? listStart(element) : 1);
            return Leave::CloseList;
        case Role::Item:
            if (!m_build.innermostIsList()) {
                m_build.endTextBlock();
                return Leave::EndBlock;
            }
            m_build.openItem();
            return Leave::CloseItem;
        case Role::Quote:
            if (!m_build.canOpen(1)) {
                m_build.endTextBlock();
                return Leave::EndBlock;
            }
            m_build.openQuote();
            return Leave::CloseQuote;
        case Role::Mark:
            m_marks.push_back(withMark(m_marks.back(), element));
            return Leave::PopMarks;
        }
        return Leave::Nothing;
    }

    static Marks withMark(Marks marks, const GumboElement& element) {
        switch (element.tag) {
        case GUMBO_TAG_STRONG:
        case GUMBO_TAG_B:
            marks.strong = true;
            break;
        case GUMBO_TAG_EM:
        case GUMBO_TAG_I:
            marks.em = true;
            break;
        case GUMBO_TAG_S:
        case GUMBO_TAG_STRIKE:
        case GUMBO_TAG_DEL:
            marks.strike = true;
            break;
        case GUMBO_TAG_U:
        case GUMBO_TAG_INS:
            marks.underline = true;
            break;
        case GUMBO_TAG_A:
            if (const char* href = attribute(element, "href"))
                marks.href = keptLinkTarget(QString::fromUtf8(href));
            break;
        default:
            marks.code = true;
            break;
        }
        return marks;
    }

    void leave(Leave action) {
        switch (action) {
        case Leave::Nothing:
            break;
        case Leave::EndBlock:
            m_build.endTextBlock();
            break;
        case Leave::EndTextBlock:
            m_build.endTextBlock();
            m_implicit.pop_back();
            break;
        case Leave::CloseList:
            m_build.closeList();
            break;
        case Leave::CloseItem:
            m_build.closeItem();
            break;
        case Leave::CloseQuote:
            m_build.closeQuote();
            break;
        case Leave::PopMarks:
            m_marks.pop_back();
            break;
        }
    }

    Builder m_build;
    std::vector<Marks> m_marks;
    // The kind of block that loose inline content opens: a paragraph, or the heading whose
    // element it stands in.
    std::vector<std::pair<BlockKind, int>> m_implicit;
};

const GumboNode* bodyOf(const GumboOutput& output) {
    const GumboVector& children = output.root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

} // namespace

void HtmlFragmentReader::read(const QString& html, QTextDocument* document) {
    QByteArray utf8 = html.toUtf8();
    if (auto limited = limitMarkupNesting(utf8, MaxOpenElements))
        utf8 = std::move(*limited);

    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    const auto destroy = [&options](GumboOutput* output) {
        gumbo_destroy_output(&options, output);
    };
    std::unique_ptr<GumboOutput, decltype(destroy)> output(
        gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size())), destroy);

    document->setUndoRedoEnabled(false);
    // One edit block, the clearing included: cursors skip laying out each block after each
    // insertion, and a view's layout sees the whole document replaced and lays it out in
    // steps, the part on screen first.
    QTextCursor edit(document);
    edit.beginEditBlock();
    document->clear();
    TreeReader reader(document);
    if (const GumboNode* body = output ? bodyOf(*output) : nullptr)
        reader.read(body);
    else
        Builder(document).finish();
    edit.endEditBlock();
    document->setUndoRedoEnabled(true);
}

} // namespace mireva
