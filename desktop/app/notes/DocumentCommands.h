#pragma once

#include "notes/NoteFormat.h"

#include <QList>
#include <QTextBlock>
#include <QTextCursor>

class QTextDocument;

namespace mireva {

// Edits of a note's document that keep its structure well formed: block kinds, lists,
// quotes and marks. Each command is one undo step. They work on the given cursor (its
// selection, or the block holding it) and leave it where the user would expect it.
namespace notecmd {

using notefmt::BlockKind;
using notefmt::BlockStyle;
using Frame = BlockNesting::Frame;

enum class Mark { Bold, Italic, Strike, Underline, Code };

// Puts the mark on or off in a set of marks.
void setMarkOf(notefmt::Marks& marks, Mark mark, bool on);

// --- queries
// The mark is on every selected character, or on the text typed next.
bool hasMark(const QTextCursor& cursor, Mark mark);
bool isHeading(const QTextCursor& cursor, int level);
bool isCodeBlock(const QTextCursor& cursor);
// The block holding the cursor is in a list of that kind (its innermost list).
bool isInList(const QTextCursor& cursor, Frame::Kind kind);
bool isInQuote(const QTextCursor& cursor);

// Whether the block is the first of the container whose frame is at `index` in its nesting.
bool startsFrame(const QTextBlock& block, qsizetype index);

// --- commands (toolbar and shortcuts)
void toggleMark(QTextCursor& cursor, Mark mark);
void toggleHeading(QTextCursor& cursor, int level);
void toggleCodeBlock(QTextCursor& cursor);
void toggleList(QTextCursor& cursor, Frame::Kind kind);
void toggleQuote(QTextCursor& cursor);

// --- pieces of typing behaviour
// A container frame id not used in the document yet.
int nextFrameId(const QTextDocument* document);
// Gives the block a new style, keeping its text and marks; the runs' look follows the style.
void restyle(const QTextBlock& block, const BlockStyle& style);
// Puts the marked range [from, to) of one block on or off.
void setMark(QTextDocument* document, int from, int to, Mark mark, bool on);
// Makes the block the item of a list: of the list right before it when that is a list of the
// same kind at the same level whose numbering it continues (ordered) or any (bullet);
// otherwise of a new list starting at `start`.
void wrapInList(const QTextBlock& block, Frame::Kind kind, int start);
void wrapInQuote(const QTextBlock& block);
// Takes the block out of its innermost list item: into the parent list as a new item (taking
// the item's later content along), or out of the list at the top level.
void liftFromItem(const QTextBlock& block);
// Takes the block out of its innermost quote.
void liftFromQuote(const QTextBlock& block);
// The block and what follows it in the same item go to a new item right after.
void startNewItem(const QTextBlock& block);
// Splits the cursor's list item at the cursor: the text after it, and what follows in the same
// item, goes to a new item right after.
void splitItem(QTextCursor& cursor);

} // namespace notecmd
} // namespace mireva
