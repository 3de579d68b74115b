#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace mireva {

// Markdown shortcuts recognised while typing. Both matchers look at the text of the block
// from its start up to the cursor, right after the key that may complete a shortcut.
namespace markdown {

// A shortcut at the start of a block, completed by a space, a third hyphen or Enter.
struct BlockShortcut {
    enum class Kind { Heading, Quote, BulletList, OrderedList, CodeBlock, Rule };
    Kind kind;
    int number = 0;   // heading level, or the ordered list's start number
    QString language; // code block
    qsizetype length; // how many characters at the block's start the shortcut typed
};

// How the shortcut was completed.
enum class Trigger { Typed, Enter };

// `typed` ends with the key just typed (for Trigger::Typed); for Enter it is the text
// before the cursor when Enter was pressed.
std::optional<BlockShortcut> matchBlock(QStringView typed, Trigger trigger);

// Text closed between delimiters, completed by typing the closing delimiter.
struct InlineShortcut {
    enum class Mark { Bold, Italic, Strike, Code };
    Mark mark;
    qsizetype start;         // where the opening delimiter starts
    qsizetype delimiter;     // length of each delimiter
    qsizetype contentLength; // the text between the delimiters
};

// `typed` ends with the character just typed.
std::optional<InlineShortcut> matchInline(QStringView typed);

} // namespace markdown
} // namespace mireva
