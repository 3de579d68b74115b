#include "notes/DocumentCommands.h"

#include <QTextDocument>

#include <vector>

namespace mireva::notecmd {

namespace {

BlockNesting nestingOf(const QTextBlock& block) {
    return notefmt::blockStyle(block).nesting;
}

// Blocks from the selection's start to its end (the cursor's block without a selection).
QList<QTextBlock> selectedBlocks(const QTextCursor& cursor) {
    QList<QTextBlock> blocks;
    const QTextDocument* document = cursor.document();
    QTextBlock block = document->findBlock(cursor.selectionStart());
    QTextBlock last = document->findBlock(cursor.selectionEnd());
    // A selection that ends where a block starts does not take that block in.
    if (last != block && cursor.selectionEnd() == last.position())
        last = last.previous();
    for (; block.isValid(); block = block.next()) {
        blocks.append(block);
        if (block == last)
            break;
    }
    return blocks;
}

bool sameUpTo(const BlockNesting& a, const BlockNesting& b, qsizetype index) {
    if (a.size() <= index || b.size() <= index)
        return false;
    for (qsizetype i = 0; i <= index; ++i)
        if (!a.at(i).sameElement(b.at(i)))
            return false;
    return true;
}

void setNesting(const QTextBlock& block, const BlockNesting& nesting) {
    BlockStyle style = notefmt::blockStyle(block);
    style.nesting = nesting;
    QTextCursor(block).setBlockFormat(notefmt::blockFormat(style));
}

BlockNesting withoutFrames(const BlockNesting& nesting, qsizetype from, qsizetype count) {
    QList<Frame> frames = nesting.frames();
    frames.remove(from, count);
    return BlockNesting(std::move(frames));
}

BlockNesting withFrames(const BlockNesting& nesting, qsizetype at, const QList<Frame>& inserted) {
    QList<Frame> frames = nesting.frames();
    for (qsizetype i = 0; i < inserted.size(); ++i)
        frames.insert(at + i, inserted[i]);
    return BlockNesting(std::move(frames));
}

// Where a new container around these blocks goes: after their common containers, but never
// between a list and its item.
qsizetype commonDepth(const QList<QTextBlock>& blocks) {
    BlockNesting first = nestingOf(blocks.first());
    qsizetype depth = first.size();
    for (const QTextBlock& block : blocks) {
        const BlockNesting n = nestingOf(block);
        qsizetype d = 0;
        while (d < depth && d < n.size() && first.at(d).sameElement(n.at(d)))
            ++d;
        depth = d;
    }
    if (depth > 0 && first.at(depth - 1).isList())
        --depth;
    return depth;
}

bool markOf(const notefmt::Marks& marks, Mark mark) {
    switch (mark) {
    case Mark::Bold:
        return marks.strong;
    case Mark::Italic:
        return marks.em;
    case Mark::Strike:
        return marks.strike;
    case Mark::Underline:
        return marks.underline;
    case Mark::Code:
        return marks.code;
    }
    return false;
}

struct Run {
    int from;
    int to;
    QTextCharFormat format;
};

// The runs of a block inside [from, to).
std::vector<Run> runsOf(const QTextBlock& block, int from, int to) {
    std::vector<Run> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const int start = qMax(from, f.position());
        const int end = qMin(to, f.position() + f.length());
        if (start < end)
            runs.push_back({start, end, f.charFormat()});
    }
    return runs;
}

void setBlockKind(QTextCursor& cursor, const BlockStyle& kind) {
    cursor.beginEditBlock();
    for (const QTextBlock& block : selectedBlocks(cursor)) {
        BlockStyle style = notefmt::blockStyle(block);
        style.kind = kind.kind;
        style.headingLevel = kind.headingLevel;
        style.codeLanguage = kind.codeLanguage;
        restyle(block, style);
    }
    cursor.endEditBlock();
}

} // namespace

void setMarkOf(notefmt::Marks& marks, Mark mark, bool on) {
    switch (mark) {
    case Mark::Bold:
        marks.strong = on;
        break;
    case Mark::Italic:
        marks.em = on;
        break;
    case Mark::Strike:
        marks.strike = on;
        break;
    case Mark::Underline:
        marks.underline = on;
        break;
    case Mark::Code:
        marks.code = on;
        break;
    }
}

bool hasMark(const QTextCursor& cursor, Mark mark) {
    if (!cursor.hasSelection())
        return markOf(notefmt::marks(cursor.charFormat()), mark);
    const QTextDocument* document = cursor.document();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    bool any = false;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        if (notefmt::blockStyle(block).kind == BlockKind::CodeBlock)
            continue;
        for (const Run& run : runsOf(block, from, to)) {
            if (!markOf(notefmt::marks(run.format), mark))
                return false;
            any = true;
        }
    }
    return any;
}

bool isHeading(const QTextCursor& cursor, int level) {
    const BlockStyle style = notefmt::blockStyle(cursor.block());
    return style.kind == BlockKind::Heading && style.headingLevel == level;
}

bool isCodeBlock(const QTextCursor& cursor) {
    return notefmt::blockStyle(cursor.block()).kind == BlockKind::CodeBlock;
}

bool isInList(const QTextCursor& cursor, Frame::Kind kind) {
    const BlockNesting n = nestingOf(cursor.block());
    const qsizetype item = n.innermostItem();
    return item > 0 && n.at(item - 1).kind == kind;
}

bool isInQuote(const QTextCursor& cursor) {
    return nestingOf(cursor.block()).innermostQuote() >= 0;
}

bool startsFrame(const QTextBlock& block, qsizetype index) {
    const QTextBlock previous = block.previous();
    return !previous.isValid() || !sameUpTo(nestingOf(previous), nestingOf(block), index);
}

int nextFrameId(const QTextDocument* document) {
    int max = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const BlockNesting n = nestingOf(block);
        for (const Frame& frame : n.frames())
            max = qMax(max, frame.id);
    }
    return max + 1;
}

void restyle(const QTextBlock& block, const BlockStyle& style) {
    QTextCursor cursor(block);
    cursor.setBlockFormat(notefmt::blockFormat(style));
    cursor.setBlockCharFormat(notefmt::charFormat({}, style));
    for (const Run& run : runsOf(block, block.position(), block.position() + block.length() - 1)) {
        const QTextCharFormat wanted = notefmt::charFormat(notefmt::marks(run.format), style);
        if (wanted == run.format)
            continue;
        cursor.setPosition(run.from);
        cursor.setPosition(run.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(wanted);
    }
}

void setMark(QTextDocument* document, int from, int to, Mark mark, bool on) {
    QTextCursor cursor(document);
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        const BlockStyle style = notefmt::blockStyle(block);
        if (style.kind == BlockKind::CodeBlock)
            continue;
        for (const Run& run : runsOf(block, from, to)) {
            notefmt::Marks marks = notefmt::marks(run.format);
            setMarkOf(marks, mark, on);
            cursor.setPosition(run.from);
            cursor.setPosition(run.to, QTextCursor::KeepAnchor);
            cursor.setCharFormat(notefmt::charFormat(marks, style));
        }
    }
}

void toggleMark(QTextCursor& cursor, Mark mark) {
    const bool on = !hasMark(cursor, mark);
    if (cursor.hasSelection()) {
        cursor.beginEditBlock();
        setMark(cursor.document(), cursor.selectionStart(), cursor.selectionEnd(), mark, on);
        cursor.endEditBlock();
        return;
    }
    // Without a selection the mark applies to what is typed next.
    notefmt::Marks marks = notefmt::marks(cursor.charFormat());
    setMarkOf(marks, mark, on);
    cursor.setCharFormat(notefmt::charFormat(marks, notefmt::blockStyle(cursor.block())));
}

void toggleHeading(QTextCursor& cursor, int level) {
    bool all = true;
    for (const QTextBlock& block : selectedBlocks(cursor)) {
        const BlockStyle style = notefmt::blockStyle(block);
        all = all && style.kind == BlockKind::Heading && style.headingLevel == level;
    }
    setBlockKind(cursor, all ? BlockStyle{} : BlockStyle{BlockKind::Heading, level, {}, {}});
}

void toggleCodeBlock(QTextCursor& cursor) {
    bool all = true;
    for (const QTextBlock& block : selectedBlocks(cursor))
        all = all && notefmt::blockStyle(block).kind == BlockKind::CodeBlock;
    setBlockKind(cursor, all ? BlockStyle{} : BlockStyle{BlockKind::CodeBlock, 0, {}, {}});
}

void toggleList(QTextCursor& cursor, Frame::Kind kind) {
    const QList<QTextBlock> blocks = selectedBlocks(cursor);
    bool allThisKind = true;
    bool allInLists = true;
    for (const QTextBlock& block : blocks) {
        const BlockNesting n = nestingOf(block);
        const qsizetype item = n.innermostItem();
        allInLists = allInLists && item > 0;
        allThisKind = allThisKind && item > 0 && n.at(item - 1).kind == kind;
    }
    cursor.beginEditBlock();
    if (allThisKind) {
        for (const QTextBlock& block : blocks) {
            const BlockNesting n = nestingOf(block);
            setNesting(block, withoutFrames(n, n.innermostItem() - 1, 2));
        }
    } else if (allInLists) {
        // Another kind of list: the whole list changes kind.
        std::vector<int> lists;
        for (const QTextBlock& block : blocks) {
            const BlockNesting n = nestingOf(block);
            lists.push_back(n.at(n.innermostItem() - 1).id);
        }
        for (QTextBlock block = cursor.document()->begin(); block.isValid(); block = block.next()) {
            const BlockNesting n = nestingOf(block);
            for (qsizetype i = 0; i < n.size(); ++i) {
                if (n.at(i).isList() && std::find(lists.begin(), lists.end(), n.at(i).id) != lists.end()) {
                    Frame changed = n.at(i);
                    changed.kind = kind;
                    changed.start = 1;
                    setNesting(block, n.withFrameReplaced(i, changed));
                    break;
                }
            }
        }
    } else {
        const qsizetype depth = commonDepth(blocks);
        int id = nextFrameId(cursor.document());
        const Frame list{kind, id++, 1};
        for (const QTextBlock& block : blocks)
            setNesting(block, withFrames(nestingOf(block), depth, {list, Frame{Frame::Kind::Item, id++, 1}}));
    }
    cursor.endEditBlock();
}

void toggleQuote(QTextCursor& cursor) {
    const QList<QTextBlock> blocks = selectedBlocks(cursor);
    bool all = true;
    for (const QTextBlock& block : blocks)
        all = all && nestingOf(block).innermostQuote() >= 0;
    cursor.beginEditBlock();
    if (all) {
        for (const QTextBlock& block : blocks)
            liftFromQuote(block);
    } else {
        const qsizetype depth = commonDepth(blocks);
        const Frame quote{Frame::Kind::Quote, nextFrameId(cursor.document()), 1};
        for (const QTextBlock& block : blocks)
            setNesting(block, withFrames(nestingOf(block), depth, {quote}));
    }
    cursor.endEditBlock();
}

void wrapInList(const QTextBlock& block, Frame::Kind kind, int start) {
    const BlockNesting n = nestingOf(block);
    const int id = nextFrameId(block.document());
    Frame list{kind, id, start};
    // Join the list right before, at the same level.
    const QTextBlock previous = block.previous();
    if (previous.isValid()) {
        const BlockNesting p = nestingOf(previous);
        const qsizetype at = n.size();
        if (p.size() > at + 1 && p.at(at).kind == kind && (at == 0 || sameUpTo(p, n, at - 1))) {
            int items = 0;
            for (QTextBlock b = previous; b.isValid(); b = b.previous()) {
                const BlockNesting bn = nestingOf(b);
                if (bn.size() <= at || !bn.at(at).sameElement(p.at(at)))
                    break;
                items += startsFrame(b, at + 1) ? 1 : 0;
            }
            if (kind == Frame::Kind::BulletList || p.at(at).start + items == start)
                list = p.at(at);
        }
    }
    setNesting(block, n.with(list).with(Frame{Frame::Kind::Item, id + 1, 1}));
}

void wrapInQuote(const QTextBlock& block) {
    const BlockNesting n = nestingOf(block);
    setNesting(block, n.with(Frame{Frame::Kind::Quote, nextFrameId(block.document()), 1}));
}

void liftFromItem(const QTextBlock& block) {
    const BlockNesting n = nestingOf(block);
    const qsizetype item = n.innermostItem();
    if (item < 1)
        return;
    BlockNesting lifted = withoutFrames(n, item - 1, 2);
    const qsizetype parent = item - 2; // the enclosing item, if the list was nested in one
    if (parent >= 1 && n.at(parent).kind == Frame::Kind::Item) {
        const Frame fresh{Frame::Kind::Item, nextFrameId(block.document()), 1};
        lifted = lifted.withFrameReplaced(parent, fresh);
        // The rest of the old item moves along into the new one.
        for (QTextBlock next = block.next(); next.isValid(); next = next.next()) {
            const BlockNesting nn = nestingOf(next);
            if (!sameUpTo(nn, n, parent))
                break;
            setNesting(next, nn.withFrameReplaced(parent, fresh));
        }
    }
    setNesting(block, lifted);
}

void liftFromQuote(const QTextBlock& block) {
    const BlockNesting n = nestingOf(block);
    const qsizetype quote = n.innermostQuote();
    if (quote >= 0)
        setNesting(block, withoutFrames(n, quote, 1));
}

void startNewItem(const QTextBlock& block) {
    const BlockNesting n = nestingOf(block);
    const qsizetype item = n.innermostItem();
    if (item < 1)
        return;
    const Frame fresh{Frame::Kind::Item, nextFrameId(block.document()), 1};
    for (QTextBlock b = block; b.isValid(); b = b.next()) {
        const BlockNesting bn = nestingOf(b);
        if (b != block && !sameUpTo(bn, n, item))
            break;
        setNesting(b, bn.withFrameReplaced(item, fresh));
    }
}

void splitItem(QTextCursor& cursor) {
    const QTextBlock block = cursor.block();
    BlockStyle style = notefmt::blockStyle(block);
    const qsizetype item = style.nesting.innermostItem();
    const Frame fresh{Frame::Kind::Item, nextFrameId(cursor.document()), 1};
    const BlockNesting old = style.nesting;
    style.nesting = style.nesting.withFrameReplaced(item, fresh);
    if (style.kind == BlockKind::Heading && cursor.atBlockEnd())
        style = BlockStyle{BlockKind::Paragraph, 0, {}, style.nesting};
    cursor.beginEditBlock();
    cursor.insertBlock(notefmt::blockFormat(style), cursor.charFormat());
    for (QTextBlock next = cursor.block().next(); next.isValid(); next = next.next()) {
        const BlockNesting nn = nestingOf(next);
        if (!sameUpTo(nn, old, item))
            break;
        setNesting(next, nn.withFrameReplaced(item, fresh));
    }
    cursor.endEditBlock();
}

} // namespace mireva::notecmd
