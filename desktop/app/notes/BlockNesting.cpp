#include "notes/BlockNesting.h"

#include <limits>

namespace mireva {

namespace {

bool isKind(QChar c) {
    return c == u'q' || c == u'b' || c == u'o' || c == u'i';
}

} // namespace

BlockNesting BlockNesting::parse(QStringView text) {
    // Read by hand: this runs for every block each time a document is written or drawn.
    QList<Frame> frames;
    const auto number = [&text](qsizetype& i, bool& ok) {
        const bool negative = i < text.size() && text[i] == u'-';
        if (negative)
            ++i;
        qint64 value = 0;
        const qsizetype first = i;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            value = qMin<qint64>(value * 10 + (text[i].unicode() - u'0'), qint64(1) << 40);
        ok = i > first && value <= std::numeric_limits<int>::max();
        return int(negative ? -value : value);
    };
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype partStart = i;
        const QChar kind = text[i++];
        bool ok = false;
        Frame frame;
        frame.id = number(i, ok);
        bool valid = isKind(kind) && ok && frame.id > 0;
        if (valid && i < text.size() && text[i] == u'.') {
            ++i;
            const int start = number(i, ok);
            valid = kind == u'o' && ok;
            frame.start = start;
        }
        valid = valid && (i == text.size() || text[i] == u'/');
        while (i < text.size() && text[i] != u'/')
            ++i;
        ++i; // past the separator
        if (!valid || partStart == i)
            continue;
        frame.kind = Frame::Kind(kind.toLatin1());
        // An item belongs right after a list; a list gets its item.
        const bool afterList = !frames.isEmpty() && frames.constLast().isList();
        if (frame.kind == Frame::Kind::Item && !afterList)
            continue;
        if (frame.kind != Frame::Kind::Item && afterList)
            frames.append(Frame{Frame::Kind::Item, frames.constLast().id, 1});
        frames.append(frame);
    }
    if (!frames.isEmpty() && frames.constLast().isList())
        frames.append(Frame{Frame::Kind::Item, frames.constLast().id, 1});
    return BlockNesting(std::move(frames));
}

QString BlockNesting::toString() const {
    QString out;
    for (const Frame& f : m_frames) {
        if (!out.isEmpty())
            out += u'/';
        out += QChar(char(f.kind));
        out += QString::number(f.id);
        if (f.kind == Frame::Kind::OrderedList && f.start != 1) {
            out += u'.';
            out += QString::number(f.start);
        }
    }
    return out;
}

BlockNesting BlockNesting::with(const Frame& frame) const {
    QList<Frame> frames = m_frames;
    frames.append(frame);
    return BlockNesting(std::move(frames));
}

BlockNesting BlockNesting::withFrameReplaced(qsizetype i, const Frame& frame) const {
    QList<Frame> frames = m_frames;
    frames[i] = frame;
    return BlockNesting(std::move(frames));
}

qsizetype BlockNesting::innermostItem() const {
    for (qsizetype i = size() - 1; i >= 0; --i)
        if (m_frames[i].kind == Frame::Kind::Item)
            return i;
    return -1;
}

qsizetype BlockNesting::innermostQuote() const {
    for (qsizetype i = size() - 1; i >= 0; --i)
        if (m_frames[i].kind == Frame::Kind::Quote)
            return i;
    return -1;
}

int BlockNesting::listDepth() const {
    int depth = 0;
    for (const Frame& f : m_frames)
        depth += f.isList() ? 1 : 0;
    return depth;
}

} // namespace mireva
