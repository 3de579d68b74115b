#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace mireva {

// The containers a block of a note sits in, outermost first: quotes, lists and list items.
// QTextDocument has no nested containers, so each block carries this chain as a property
// (see NoteFormat); blocks next to each other whose frames share kind and id belong to
// the same container element. Every list frame is directly followed by an item frame.
class BlockNesting {
public:
    struct Frame {
        enum class Kind : char { Quote = 'q', BulletList = 'b', OrderedList = 'o', Item = 'i' };
        Kind kind = Kind::Quote;
        int id = 0;
        int start = 1; // ordered lists only: the number of the first item

        bool isList() const { return kind == Kind::BulletList || kind == Kind::OrderedList; }
        // Same element: kind and id agree (the start number only counts for the first block).
        bool sameElement(const Frame& other) const { return kind == other.kind && id == other.id; }
        bool operator==(const Frame& other) const = default;
    };

    BlockNesting() = default;
    explicit BlockNesting(QList<Frame> frames)
        : m_frames(std::move(frames)) {}

    // Reads the property text; anything malformed is left out, and a list frame without
    // its item frame gets one (same id), so every chain read is well formed.
    static BlockNesting parse(QStringView text);
    QString toString() const;

    const QList<Frame>& frames() const { return m_frames; }
    bool isEmpty() const { return m_frames.isEmpty(); }
    qsizetype size() const { return m_frames.size(); }
    const Frame& at(qsizetype i) const { return m_frames.at(i); }

    // The chain without its frames from index i on.
    BlockNesting truncated(qsizetype i) const { return BlockNesting(m_frames.first(qMin(i, size()))); }
    BlockNesting with(const Frame& frame) const;
    BlockNesting withFrameReplaced(qsizetype i, const Frame& frame) const;

    // Index of the innermost item frame, or -1.
    qsizetype innermostItem() const;
    // Index of the innermost quote frame, or -1.
    qsizetype innermostQuote() const;
    // How many list frames the chain holds.
    int listDepth() const;

    bool operator==(const BlockNesting& other) const = default;

private:
    QList<Frame> m_frames;
};

} // namespace mireva
