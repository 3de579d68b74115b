/*
 * Derives a note's title from the plain text of its body, but only while the current title is
 * empty or a default one.
 */
#include "notes/NoteTitle.h"

namespace mireva::notetitle {

namespace {

constexpr qsizetype MaxLength = 20;

bool isWhite(QChar c) {
    // U+FEFF counts as white space too, so a leading byte-order mark does not end up in a title.
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QStringView trimmed(QStringView text) {
    while (!text.isEmpty() && isWhite(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isWhite(text.back()))
        text.chop(1);
    return text;
}

} // namespace

QString automatic(const QString& plainText) {
    QStringView line = trimmed(plainText);
    if (const qsizetype end = line.indexOf(u'\n'); end >= 0)
        line = line.first(end);
    if (line.size() > MaxLength) {
        qsizetype cut = MaxLength;
        // Example: when code unit 20 (index 19) is a high surrogate followed by its low half, the
        // cut falls at 19.
        if (line[cut - 1].isHighSurrogate() && line[cut].isLowSurrogate())
            --cut;
        line = line.first(cut);
    }
    return line.toString();
}

bool isReplaceable(const QString& title) {
    return title.isEmpty() || title == newNoteTitle() || title == untitledTitle();
}

std::optional<QString> afterBodyEdit(const QString& currentTitle, const QString& plainText) {
    // A blank body leaves the title as it is.
    if (!isReplaceable(currentTitle) || trimmed(plainText).isEmpty())
        return std::nullopt;
    return automatic(plainText);
}

} // namespace mireva::notetitle
