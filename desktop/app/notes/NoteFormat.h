#pragma once

#include "notes/BlockNesting.h"

#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

class QTextBlock;

namespace mireva {

// How a note's structure lives in QTextDocument formats. What a block or a run *is* (its kind,
// heading level, code language, containers; its marks) sits in a few properties that the HTML
// writer reads; how it looks (sizes, margins, fonts, colours) is derived from that alone, so a
// document read twice from the same HTML has identical formats.
namespace notefmt {

enum Property : int {
    // Text of the block's BlockNesting; absent at the top level.
    Nesting = QTextFormat::UserProperty + 0x4e00,
    // The inline code mark of a run.
    InlineCode,
};

enum class BlockKind { Paragraph, Heading, CodeBlock, Rule };

struct BlockStyle {
    BlockKind kind = BlockKind::Paragraph;
    int headingLevel = 0; // 1..6 for headings
    QString codeLanguage; // code blocks only; may be empty
    BlockNesting nesting;

    bool operator==(const BlockStyle& other) const = default;
};

struct Marks {
    bool strong = false;
    bool em = false;
    bool strike = false;
    bool underline = false;
    bool code = false;
    QString href; // a link when not empty

    bool isEmpty() const { return !strong && !em && !strike && !underline && !code && href.isEmpty(); }
    bool operator==(const Marks& other) const = default;
};

BlockStyle blockStyle(const QTextBlockFormat& format);
BlockStyle blockStyle(const QTextBlock& block);
QTextBlockFormat blockFormat(const BlockStyle& style);

Marks marks(const QTextCharFormat& format);
// The format of a run with these marks in a block of this kind (code blocks take no marks).
QTextCharFormat charFormat(const Marks& marks, const BlockStyle& block);

// Layout of containers: how far each frame indents its blocks, in pixels.
int frameIndent(BlockNesting::Frame::Kind kind);
// The base weight of text in a block of this kind (headings are semi-bold).
int baseWeight(const BlockStyle& block);

// Heading levels accepted anywhere.
constexpr int MaxHeadingLevel = 6;

// A hard line break inside a block (QChar::LineSeparator); in a code block, a line end.
constexpr char16_t LineBreak = 0x2028;

// Characters QTextDocument reads as structure (frame markers, object placeholders): never
// text of a note.
constexpr bool isDocumentMarker(char16_t c) {
    return c == 0xFDD0 || c == 0xFDD1 || c == 0xFFFC;
}

} // namespace notefmt
} // namespace mireva
