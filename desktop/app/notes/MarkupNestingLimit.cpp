/*
 * Makes one forward pass over UTF-8 markup with a Scanner that keeps its own stack of open element
 * names and roughly imitates HTML tree building. Comments and markup starting <! or <? are
 * skipped, raw-text contents are jumped over, and start tags first pop the elements whose end HTML
 * implies. When maxOpen elements are already open, a new start tag is recorded as a dropped byte
 * range; after that first drop, end tags naming no open element are recorded too. run then copies
 * the input without those ranges, or gives nullopt when nothing was dropped.
 */
#include "notes/MarkupNestingLimit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mireva {

namespace {

using Name = std::string_view;

bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool oneOf(Name name, std::initializer_list<Name> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isVoid(Name n) {
    // Void elements never get an end tag, so open() does not push them.
    return oneOf(n, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
                     "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content the tokenizer reads as text up to their end tag.
bool isRawText(Name n) {
    return oneOf(
        n, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"});
}

bool closesParagraph(Name n) {
    // Start tags that close an open p, as an HTML parser does when a block starts inside a
    // paragraph.
    return oneOf(n,
                 {"address", "article", "aside",   "blockquote", "center",   "details",    "dialog", "dir",
                  "div",     "dl",      "dd",      "dt",         "fieldset", "figcaption", "figure", "footer",
                  "form",    "h1",      "h2",      "h3",         "h4",       "h5",         "h6",     "header",
                  "hgroup",  "hr",      "li",      "listing",    "main",     "menu",       "nav",    "ol",
                  "p",       "pre",     "section", "summary",    "table",    "ul"});
}

bool isHeading(Name n) {
    return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6';
}

bool isScopeBarrier(Name n) {
    // Elements that stop closeImplied's search down the stack, so a p or li outside a table, cell
    // or button is not closed from inside one.
    return oneOf(n, {"applet", "button", "caption", "html", "marquee", "math", "object", "svg", "table", "td",
                     "template", "th"});
}

// m_open is the stack of names, and m_openCount counts each name on it so that isOpen is one map
// lookup rather than a stack walk. m_dropped holds [begin, end) byte ranges in increasing order,
// since scanning only moves forward.
class Scanner {
public:
    Scanner(QByteArrayView in, int maxOpen)
        : m_in(in.data(), size_t(in.size()))
        , m_maxOpen(maxOpen) {}

    std::optional<QByteArray> run() {
        size_t i = 0;
        while (i < m_in.size()) {
            const size_t lt = m_in.find('<', i);
            if (lt == Name::npos)
                break;
            // tag always returns a position past lt, so the loop advances on every tag.
            i = tag(lt);
        }
        if (m_dropped.empty())
            return std::nullopt;
        QByteArray out;
        out.reserve(qsizetype(m_in.size()));
        size_t from = 0;
        // Copies the gaps between dropped ranges: a 20-byte input with drop [5,9) gives bytes 0–4
        // and 9–19, 16 bytes in all.
        for (const auto& [begin, end] : m_dropped) {
            out.append(m_in.data() + from, qsizetype(begin - from));
            from = end;
        }
        out.append(m_in.data() + from, qsizetype(m_in.size() - from));
        return out;
    }

private:
    // Reads the markup at lt and returns where scanning goes on.
    size_t tag(size_t lt) {
        const size_t n = m_in.size();
        if (m_in.compare(lt, 4, "<!--") == 0) {
            const size_t end = m_in.find("-->", lt + 4);
            // An unclosed comment runs to the end of the input, since all the rest is comment
            // text.
            return end == Name::npos ? n : end + 3;
        }
        if (lt + 1 < n && (m_in[lt + 1] == '!' || m_in[lt + 1] == '?'))
            return skipPast('>', lt + 2);
        const bool endTag = lt + 1 < n && m_in[lt + 1] == '/';
        size_t p = lt + (endTag ? 2 : 1);
        if (p >= n || !isAsciiAlpha(m_in[p]))
            return lt + 1;
        std::string name;
        while (p < n && !isSpace(m_in[p]) && m_in[p] != '/' && m_in[p] != '>')
            name += lower(m_in[p++]);
        if (endTag) {
            const size_t end = skipPast('>', p);
            // Once markup is too deep, end tags of elements that are not open go too: each
            // would make gumbo search its whole stack of open elements.
            if (!closeTo(name) && !m_dropped.empty() && name != "p" && name != "br")
                m_dropped.emplace_back(lt, end);
            return end;
        }
        bool selfClosing = false;
        p = skipAttributes(p, selfClosing);
        open(name, selfClosing, lt, p);
        if (isRawText(name))
            return skipRawText(name, p);
        if (name == "plaintext")
            return n;
        return p;
    }

    size_t skipPast(char c, size_t from) const {
        const size_t at = m_in.find(c, from);
        return at == Name::npos ? m_in.size() : at + 1;
    }

    // From after the tag name to after the closing '>', across quoted attribute values.
    size_t skipAttributes(size_t p, bool& selfClosing) const {
        const size_t n = m_in.size();
        while (p < n) {
            const char c = m_in[p];
            if (c == '>')
                return p + 1;
            if (c == '/' && p + 1 < n && m_in[p + 1] == '>') {
                selfClosing = true;
                return p + 2;
            }
            if (c == '=') {
                ++p;
                while (p < n && isSpace(m_in[p]))
                    ++p;
                if (p < n && (m_in[p] == '"' || m_in[p] == '\'')) {
                    // Quoted values are jumped over whole, so a > inside one does not end the tag.
                    p = skipPast(m_in[p], p + 1);
                    continue;
                }
                while (p < n && !isSpace(m_in[p]) && m_in[p] != '>')
                    ++p;
                continue;
            }
            ++p;
        }
        return n;
    }

    size_t skipRawText(const std::string& name, size_t from) const {
        const size_t n = m_in.size();
        for (size_t p = m_in.find("</", from); p != Name::npos; p = m_in.find("</", p + 2)) {
            size_t q = p + 2;
            size_t k = 0;
            while (k < name.size() && q < n && lower(m_in[q]) == name[k]) {
                ++q;
                ++k;
            }
            // The name must end at a blank, >, / or the end of input, so </scriptx> does not close
            // script.
            if (k == name.size() && (q >= n || isSpace(m_in[q]) || m_in[q] == '>' || m_in[q] == '/'))
                return p; // the end tag itself is read as one
        }
        return n;
    }

    // Inside svg or math a self-closing start tag is complete and is not pushed.
    bool inForeignContent() const { return isOpen("svg") || isOpen("math"); }

    bool isOpen(const std::string& name) const {
        const auto it = m_openCount.find(name);
        return it != m_openCount.end() && it->second > 0;
    }

    void push(const std::string& name) {
        m_open.push_back(name);
        ++m_openCount[name];
    }

    void popTo(size_t size) {
        while (m_open.size() > size) {
            --m_openCount[m_open.back()];
            m_open.pop_back();
        }
    }

    // Pops up to and including the nearest `name`, searching down to a stop element.
    void closeImplied(const std::string& name, std::initializer_list<Name> stops) {
        // The count map answers the common case of nothing to close without walking the stack.
        if (!isOpen(name))
            return;
        for (size_t k = m_open.size(); k-- > 0;) {
            if (m_open[k] == name) {
                popTo(k);
                return;
            }
            if (isScopeBarrier(m_open[k]) || oneOf(m_open[k], stops))
                return;
        }
    }

    // Pops up to and including the nearest `name`; false when none is open.
    bool closeTo(const std::string& name) {
        // Unlike closeImplied there are no barriers, and a positive count means the walk below
        // finds the name.
        if (!isOpen(name))
            return false;
        for (size_t k = m_open.size(); k-- > 0;) {
            if (m_open[k] == name) {
                popTo(k);
                return true;
            }
        }
        return false;
    }

    void open(const std::string& name, bool selfClosing, size_t begin, size_t end) {
        // Implied closes run before the depth check, so a sibling that ends its predecessor frees
        // a slot first. With maxOpen 3 and html, ul, li open, a new li pops the old li and is
        // pushed as the third element.
        if (closesParagraph(name))
            closeImplied(std::string("p"), {});
        if (name == "li")
            closeImplied("li", {"ul", "ol"});
        if (name == "dd" || name == "dt") {
            closeImplied("dd", {"dl"});
            closeImplied("dt", {"dl"});
        }
        if (name == "td" || name == "th") {
            closeImplied("td", {"tr"});
            closeImplied("th", {"tr"});
        }
        if (name == "tr")
            closeImplied("tr", {"table", "tbody", "thead", "tfoot"});
        // An option directly inside an option closes it, and so does an optgroup.
        if ((name == "option" || name == "optgroup") && !m_open.empty() && m_open.back() == "option")
            popTo(m_open.size() - 1);
        // A heading opened directly inside another heading closes that heading first.
        if (isHeading(name) && !m_open.empty() && isHeading(m_open.back()))
            popTo(m_open.size() - 1);
        if (isVoid(name) || isRawText(name) || (selfClosing && inForeignContent()))
            return;
        if (int(m_open.size()) >= m_maxOpen) {
            // Only the start tag's bytes are dropped; the content inside it stays as part of the
            // enclosing element.
            m_dropped.emplace_back(begin, end);
            return;
        }
        push(name);
    }

    std::string_view m_in;
    int m_maxOpen;
    std::vector<std::string> m_open;
    std::unordered_map<std::string, int> m_openCount;
    std::vector<std::pair<size_t, size_t>> m_dropped;
};

} // namespace

std::optional<QByteArray> limitMarkupNesting(QByteArrayView utf8, int maxOpen) {
    return Scanner(utf8, maxOpen).run();
}

} // namespace mireva
