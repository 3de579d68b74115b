#include "notes/NoteFormat.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextLength>

namespace mireva::notefmt {

namespace {

const QStringList& monospace() {
    static const QStringList families{QStringLiteral("monospace")};
    return families;
}

// Font size steps of QTextCharFormat::FontSizeAdjustment for h1..h6.
int headingSizeAdjustment(int level) {
    switch (level) {
    case 1:
        return 3;
    case 2:
        return 2;
    case 3:
        return 1;
    default:
        return 0;
    }
}

constexpr char CodeFence = '`';

} // namespace

BlockStyle blockStyle(const QTextBlockFormat& format) {
    BlockStyle style;
    if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
        style.kind = BlockKind::Rule;
    } else if (format.hasProperty(QTextFormat::BlockCodeFence)) {
        style.kind = BlockKind::CodeBlock;
        style.codeLanguage = format.stringProperty(QTextFormat::BlockCodeLanguage);
    } else if (const int level = format.headingLevel(); level >= 1 && level <= MaxHeadingLevel) {
        style.kind = BlockKind::Heading;
        style.headingLevel = level;
    }
    if (format.hasProperty(Nesting))
        style.nesting = BlockNesting::parse(format.stringProperty(Nesting));
    return style;
}

BlockStyle blockStyle(const QTextBlock& block) {
    return blockStyle(block.blockFormat());
}

QTextBlockFormat blockFormat(const BlockStyle& style) {
    QTextBlockFormat f;
    int indent = 0;
    for (const BlockNesting::Frame& frame : style.nesting.frames())
        indent += frameIndent(frame.kind);
    if (!style.nesting.isEmpty())
        f.setProperty(Nesting, style.nesting.toString());
    switch (style.kind) {
    case BlockKind::Paragraph:
        f.setTopMargin(3);
        f.setBottomMargin(3);
        break;
    case BlockKind::Heading:
        f.setHeadingLevel(style.headingLevel);
        f.setTopMargin(style.headingLevel <= 2 ? 12 : 8);
        f.setBottomMargin(4);
        break;
    case BlockKind::CodeBlock:
        f.setProperty(QTextFormat::BlockCodeFence, CodeFence);
        if (!style.codeLanguage.isEmpty())
            f.setProperty(QTextFormat::BlockCodeLanguage, style.codeLanguage);
        f.setBackground(QColor(127, 127, 127, 38));
        f.setTopMargin(6);
        f.setBottomMargin(6);
        indent += 8;
        f.setRightMargin(8);
        break;
    case BlockKind::Rule:
        f.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                      QTextLength(QTextLength::PercentageLength, 100));
        f.setTopMargin(6);
        f.setBottomMargin(6);
        break;
    }
    if (indent > 0)
        f.setLeftMargin(indent);
    return f;
}

Marks marks(const QTextCharFormat& format) {
    Marks m;
    m.strong = format.fontWeight() >= QFont::Bold;
    m.em = format.fontItalic();
    m.strike = format.fontStrikeOut();
    m.underline = format.underlineStyle() == QTextCharFormat::SingleUnderline;
    m.code = format.boolProperty(InlineCode);
    if (format.isAnchor())
        m.href = format.anchorHref();
    return m;
}

int baseWeight(const BlockStyle& block) {
    return block.kind == BlockKind::Heading ? QFont::DemiBold : QFont::Normal;
}

QTextCharFormat charFormat(const Marks& m, const BlockStyle& block) {
    QTextCharFormat f;
    if (block.kind == BlockKind::CodeBlock) {
        f.setFontFamilies(monospace());
        f.setFontFixedPitch(true);
        return f;
    }
    if (block.kind == BlockKind::Heading) {
        if (const int step = headingSizeAdjustment(block.headingLevel))
            f.setProperty(QTextFormat::FontSizeAdjustment, step);
    }
    if (m.strong)
        f.setFontWeight(QFont::Bold);
    else if (baseWeight(block) != QFont::Normal)
        f.setFontWeight(baseWeight(block));
    if (m.em)
        f.setFontItalic(true);
    if (m.strike)
        f.setFontStrikeOut(true);
    if (m.underline)
        f.setFontUnderline(true);
    if (m.code) {
        f.setProperty(InlineCode, true);
        f.setFontFamilies(monospace());
        f.setFontFixedPitch(true);
        f.setBackground(QColor(127, 127, 127, 46));
    }
    if (!m.href.isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(m.href);
        f.setForeground(QColor(0x25, 0x63, 0xeb));
    }
    return f;
}

int frameIndent(BlockNesting::Frame::Kind kind) {
    switch (kind) {
    case BlockNesting::Frame::Kind::Quote:
        return 20;
    case BlockNesting::Frame::Kind::Item:
        return 28;
    case BlockNesting::Frame::Kind::BulletList:
    case BlockNesting::Frame::Kind::OrderedList:
        return 0;
    }
    return 0;
}

} // namespace mireva::notefmt
