/*
 * Recognises Markdown shortcuts in the text typed so far in a block. matchBlock tests the whole
 * prefix against block patterns: fences, rules, quotes, lists and headings. matchInline checks
 * whether the last character closes a delimited run. Both are pure functions over the given text
 * and return positions and lengths for the caller to apply; neither touches a document.
 */
#include "notes/MarkdownInputRules.h"

#include <QRegularExpression>

namespace mireva::markdown {

namespace {

bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Text closed by `delimiter` (one or two of `mark`) at the end of `typed`: the content is not
// empty, holds no `mark`, neither starts nor ends with white space, and the opening
// delimiter does not follow a letter or digit (so 2*3*4 and snake_case_names stay as typed)
// nor another `mark`.
std::optional<InlineShortcut> closedBy(QStringView typed, QChar mark, qsizetype delimiter,
                                       InlineShortcut::Mark kind) {
    const qsizetype n = typed.size();
    // The shortest match is one character between both delimiters, e.g. 5 characters for **a**
    // with delimiter 2.
    if (n < 2 * delimiter + 1)
        return std::nullopt;
    for (qsizetype i = n - delimiter; i < n; ++i)
        if (typed[i] != mark)
            return std::nullopt;
    const qsizetype contentEnd = n - delimiter;
    qsizetype contentStart = contentEnd;
    // Walks back from the closing delimiter to the nearest earlier mark, and the content lies
    // between. For "x **ab**", contentEnd is 6, contentStart stops at 4 and open is 2, giving
    // start 2 and content length 2.
    while (contentStart > 0 && typed[contentStart - 1] != mark)
        --contentStart;
    const qsizetype open = contentStart - delimiter;
    if (contentStart == contentEnd || open < 0)
        return std::nullopt;
    for (qsizetype i = open; i < contentStart; ++i)
        if (typed[i] != mark)
            return std::nullopt;
    // For "**a*" with delimiter 1, open is 1 and typed[0] is a mark, so no italic is made that
    // would leave a stray asterisk in front.
    if (open > 0 && (typed[open - 1] == mark || isAsciiAlnum(typed[open - 1])))
        return std::nullopt;
    if (typed[contentStart].isSpace() || typed[contentEnd - 1].isSpace())
        return std::nullopt;
    return InlineShortcut{kind, open, delimiter, contentEnd - contentStart};
}

} // namespace

std::optional<BlockShortcut> matchBlock(QStringView typed, Trigger trigger) {
    using Kind = BlockShortcut::Kind;
    const qsizetype n = typed.size();
    if (trigger == Trigger::Enter) {
        // On Enter only a whole-line fence counts. The word after it becomes the language, and the
        // length is the whole line: "```cpp" gives language cpp and length 6.
        static const QRegularExpression fence(QStringLiteral("^(?:```|~~~)([^\\s`~]*)$"));
        const auto m = fence.match(typed);
        if (!m.hasMatch())
            return std::nullopt;
        return BlockShortcut{Kind::CodeBlock, 0, m.captured(1), n};
    }
    // Checked before the trailing-space test because this shortcut is completed by its third
    // hyphen, not by a space.
    if (typed == u"---")
        return BlockShortcut{Kind::Rule, 0, {}, n};
    // Every remaining shortcut is at least one marker followed by the space just typed.
    if (n < 2 || typed.back() != u' ')
        return std::nullopt;
    if (typed == u"___ " || typed == u"*** ")
        return BlockShortcut{Kind::Rule, 0, {}, n};
    if (typed == u"> ")
        return BlockShortcut{Kind::Quote, 0, {}, n};
    // Only a lone -, + or * before the space opens a bullet list, so "-- " matches nothing here.
    if (n == 2 && (typed[0] == u'-' || typed[0] == u'+' || typed[0] == u'*'))
        return BlockShortcut{Kind::BulletList, 0, {}, n};
    static const QRegularExpression heading(QStringLiteral("^(#{1,6}) $"));
    if (const auto m = heading.match(typed); m.hasMatch())
        return BlockShortcut{Kind::Heading, int(m.capturedLength(1)), {}, n};
    static const QRegularExpression ordered(QStringLiteral("^(\\d{1,9})\\. $"));
    if (const auto m = ordered.match(typed); m.hasMatch())
        return BlockShortcut{Kind::OrderedList, m.captured(1).toInt(), {}, n};
    static const QRegularExpression fence(QStringLiteral("^(?:```|~~~)([^\\s`~]*) $"));
    if (const auto m = fence.match(typed); m.hasMatch())
        return BlockShortcut{Kind::CodeBlock, 0, m.captured(1), n};
    return std::nullopt;
}

std::optional<InlineShortcut> matchInline(QStringView typed) {
    using Mark = InlineShortcut::Mark;
    if (typed.isEmpty())
        return std::nullopt;
    switch (typed.back().unicode()) {
    // The double delimiter is tried first so that **word** closes as bold. For *word* the bold
    // test fails at once because its last two characters are not both marks.
    case u'*':
        if (auto bold = closedBy(typed, u'*', 2, Mark::Bold))
            return bold;
        return closedBy(typed, u'*', 1, Mark::Italic);
    case u'_':
        if (auto bold = closedBy(typed, u'_', 2, Mark::Bold))
            return bold;
        return closedBy(typed, u'_', 1, Mark::Italic);
    case u'~':
        // Strikethrough needs two tildes, so a single ~ closes nothing.
        return closedBy(typed, u'~', 2, Mark::Strike);
    case u'`':
        return closedBy(typed, u'`', 1, Mark::Code);
    default:
        return std::nullopt;
    }
}

} // namespace mireva::markdown
