/*
 * Finds members in JSON text by scanning bytes without building values. Scanner moves one position
 * forward, skipping strings, nested brackets and literals, and sets a failure flag that stays set.
 * forEachMember() walks one object level with it and hands each key to a callback that must
 * consume the value. cutMember() uses this to find text.outer.member exactly once and splice it
 * out with one comma. memberText() takes the last matching member of one object. valueOf() turns
 * found text into a QJsonValue: simple values are read directly, and everything else goes through
 * QJsonDocument.
 */
#include "JsonScan.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace mireva::json {

namespace {

// Only the four JSON whitespace bytes count as blanks.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A forward-only reader over JSON text that skips values without building them.
class Scanner {
public:
    explicit Scanner(QByteArrayView text)
        : m_text(text) {}

    qsizetype pos() const { return m_pos; }
    bool failed() const { return m_failed; }

    void skipSpace() {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
    }
    // Consumes c after blanks; false (and failed) otherwise.
    bool expect(char c) {
        skipSpace();
        // On a mismatch the position stays put and m_failed stays set for good; callers check
        // failed() at their own checkpoints.
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        m_failed = true;
        return false;
    }
    bool peek(char c) {
        skipSpace();
        return m_pos < m_text.size() && m_text[m_pos] == c;
    }
    // A string, returned as written between its quotes.
    QByteArrayView string() {
        if (!expect('"'))
            return {};
        const qsizetype start = m_pos;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            // A backslash skips the next byte, so \" does not end the string. The returned view
            // keeps the escapes: "a\"b" gives a\"b.
            if (c == '\\')
                ++m_pos;
            else if (c == '"')
                return m_text.sliced(start, m_pos - 1 - start);
        }
        m_failed = true;
        return {};
    }
    void skipValue() {
        skipSpace();
        if (m_pos >= m_text.size()) {
            m_failed = true;
            return;
        }
        // The first byte picks the kind. Anything other than a quote or an opening bracket is
        // skipped as a literal without checking its spelling.
        switch (m_text[m_pos]) {
        case '"':
            string();
            return;
        case '{':
        case '[':
            skipNested();
            return;
        default:
            skipLiteral();
        }
    }

private:
    // An object or array: brackets are counted outside strings; the parse of the whole
    // text (or of the element) checks the rest.
    void skipNested() {
        // The opening bracket itself raises depth to 1. Strings are skipped whole, so brackets
        // inside them are not counted; both bracket kinds share one counter.
        int depth = 0;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '"') {
                string();
                if (m_failed)
                    return;
                continue;
            }
            ++m_pos;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return;
            }
        }
        // Reached when the text ends before depth returns to 0.
        m_failed = true;
    }
    void skipLiteral() {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            // A literal ends at the first delimiter or blank. An empty one, such as a value
            // position holding ':', fails.
            if (c == ',' || c == ']' || c == '}' || isSpace(c))
                break;
            ++m_pos;
        }
        if (m_pos == start)
            m_failed = true;
    }

    QByteArrayView m_text;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

struct Span {
    qsizetype begin = -1; // the member's key
    qsizetype end = -1;   // after its value
};

// Walks the members of the object at the scanner; for each, calls onMember(key, keyStart)
// with the scanner before the value, which the callback consumes. False when not well formed.
template <typename OnMember> bool forEachMember(Scanner& s, OnMember onMember) {
    if (!s.expect('{'))
        return false;
    // An empty object {} ends at once, without calling onMember.
    if (s.peek('}'))
        return s.expect('}');
    do {
        s.skipSpace();
        // Blanks are skipped first so keyStart points at the key's opening quote; the cut removes
        // the member from there.
        const qsizetype keyStart = s.pos();
        const QByteArrayView key = s.string();
        if (s.failed() || !s.expect(':'))
            return false;
        if (!onMember(key, keyStart) || s.failed())
            return false;
    } while (s.peek(',') && s.expect(','));
    return s.expect('}');
}

} // namespace

namespace {

// Finds the member text.<outer>.<member>, lets readValue(scanner) consume its value and returns
// the text without the member; none when the text is not shaped so (see cutMemberArray()).
template <typename ReadValue>
std::optional<QByteArray> cutMember(const QByteArray& text, QByteArrayView outer, QByteArrayView member,
                                    ReadValue readValue) {
    Scanner s(text);
    Span span;
    int outerSeen = 0;
    int memberSeen = 0;
    // At the top level, keys other than outer are skipped. Each outer value must itself be an
    // object, walked by the inner forEachMember().
    const bool wellFormed = forEachMember(s, [&](QByteArrayView key, qsizetype) {
        if (key != outer) {
            s.skipValue();
            return true;
        }
        ++outerSeen;
        return forEachMember(s, [&](QByteArrayView innerKey, qsizetype keyStart) {
            if (innerKey != member) {
                s.skipValue();
                return true;
            }
            // Every match is counted, even after the first, so the check below can reject a
            // repeated member.
            ++memberSeen;
            span.begin = keyStart;
            if (!readValue(s))
                return false;
            span.end = s.pos();
            return true;
        });
    });
    s.skipSpace();
    // Trailing text after the top object, a missing or repeated outer key, or a missing or
    // repeated member all give none; the caller then parses the whole text.
    if (!wellFormed || s.pos() != text.size() || outerSeen != 1 || memberSeen != 1)
        return std::nullopt;

    // Remove the member with one comma beside it: the one after it, else the one before.
    qsizetype begin = span.begin;
    qsizetype end = span.end;
    qsizetype after = end;
    while (after < text.size() && isSpace(text[after]))
        ++after;
    if (after < text.size() && text[after] == ',') {
        end = after + 1;
    } else {
        qsizetype before = begin - 1;
        // The search back stops at the object's own brace when the member is alone, and then only
        // the member is removed: {"a":{"y":[]}} becomes {"a":{}}.
        while (before >= 0 && text[before] != ',' && text[before] != '{')
            --before;
        if (before >= 0 && text[before] == ',')
            begin = before;
    }
    return text.left(begin) + text.mid(end);
}

} // namespace

std::optional<CutArray> cutMemberArray(const QByteArray& text, QByteArrayView outer, QByteArrayView member) {
    CutArray cut;
    std::optional<QByteArray> rest = cutMember(text, outer, member, [&](Scanner& s) {
        if (!s.expect('['))
            return false;
        if (!s.peek(']')) {
            do {
                s.skipSpace();
                const qsizetype start = s.pos();
                s.skipValue();
                if (s.failed())
                    return false;
                // Each element is a view into text, so text must outlive every use of
                // cut.elements.
                cut.elements.append(QByteArrayView(text).sliced(start, s.pos() - start));
            } while (s.peek(',') && s.expect(','));
        }
        // An empty array [] ends at the peek with no elements.
        return s.expect(']');
    });
    if (!rest)
        return std::nullopt;
    cut.rest = std::move(*rest);
    return cut;
}

std::optional<CutValue> cutMemberValue(const QByteArray& text, QByteArrayView outer, QByteArrayView member) {
    CutValue cut;
    std::optional<QByteArray> rest = cutMember(text, outer, member, [&](Scanner& s) {
        s.skipSpace();
        const qsizetype start = s.pos();
        s.skipValue();
        if (s.failed())
            return false;
        // cut.value is also a view into text, with the same lifetime rule.
        cut.value = QByteArrayView(text).sliced(start, s.pos() - start);
        return true;
    });
    if (!rest)
        return std::nullopt;
    cut.rest = std::move(*rest);
    return cut;
}

namespace {

// A key written with escapes, as UTF-8 (rare: writers escape only what they must).
QByteArray unescapedKey(QByteArrayView written) {
    // The raw key is wrapped in a one-element JSON array so QJsonDocument decodes its escapes; a
    // key written a\"b compares equal to a"b.
    QByteArray wrapped = "[\"";
    wrapped += written;
    wrapped += "\"]";
    return QJsonDocument::fromJson(wrapped).array().at(0).toString().toUtf8();
}

} // namespace

std::optional<QByteArrayView> memberText(QByteArrayView objectText, QByteArrayView member) {
    Scanner s(objectText);
    std::optional<QByteArrayView> found;
    const bool wellFormed = forEachMember(s, [&](QByteArrayView key, qsizetype) {
        s.skipSpace();
        const qsizetype start = s.pos();
        s.skipValue();
        // Every member is scanned, and found is overwritten on each match, so the last match wins.
        // The unescaping parse runs only for keys that contain a backslash.
        if (!s.failed() && (key == member || (key.contains('\\') && unescapedKey(key) == member)))
            found = objectText.sliced(start, s.pos() - start);
        return true;
    });
    // A malformed object gives none, even when a match was seen before the fault.
    return wellFormed ? found : std::nullopt;
}

QJsonValue memberValue(QByteArrayView objectText, QByteArrayView member) {
    const std::optional<QByteArrayView> text = memberText(objectText, member);
    return text ? valueOf(*text) : QJsonValue(QJsonValue::Undefined);
}

std::optional<QString> memberString(QByteArrayView objectText, QByteArrayView member) {
    const std::optional<QByteArrayView> text = memberText(objectText, member);
    if (!text || !text->startsWith('"'))
        return std::nullopt;
    // Without escapes, the bytes between the quotes are the string; with escapes, the parser
    // decodes it.
    if (!text->contains('\\'))
        return QString::fromUtf8(text->sliced(1, text->size() - 2));
    return valueOf(*text).toString();
}

QJsonValue valueOf(QByteArrayView v) {
    if (v.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    switch (v.front()) {
    case '"':
        if (!v.contains('\\'))
            return QString::fromUtf8(v.sliced(1, v.size() - 2));
        break;
    case 't':
        if (v == "true")
            return true;
        break;
    case 'f':
        if (v == "false")
            return false;
        break;
    case 'n':
        if (v == "null")
            return QJsonValue(QJsonValue::Null);
        break;
    case '{':
    case '[':
        break;
    default: {
        // An integer that fits is kept exact, as the parser keeps it; other numbers as double.
        bool ok = false;
        const bool integral = !v.contains('.') && !v.contains('e') && !v.contains('E');
        if (integral) {
            const qint64 n = v.toLongLong(&ok);
            if (ok)
                return n;
        }
        const double d = v.toDouble(&ok);
        if (ok)
            return d;
        break;
    }
    }
    // Text that is not read directly goes through the parser as a one-element array: escaped
    // strings, objects, arrays and literals that match none of the direct cases. Text that does
    // not parse gives at(0) of an empty array, an undefined value.
    QByteArray wrapped;
    wrapped.reserve(v.size() + 2);
    wrapped += '[';
    wrapped += v;
    wrapped += ']';
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

} // namespace mireva::json
