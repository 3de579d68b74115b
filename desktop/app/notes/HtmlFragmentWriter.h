#pragma once

#include <QString>

class QTextDocument;

namespace mireva {

// Writes a note's document as the clean HTML fragment HtmlFragmentReader reads back into the
// same document: <p>, <h1>-<h6>, <ul>/<ol start="N"> with <li>, <blockquote>,
// <pre><code class="language-x">, <hr>, <br> and the marks <a href>, <strong>, <em>, <s>, <u>,
// <code> (nested in that order, outermost first). No whitespace between elements, no other
// attributes. A document that is one empty paragraph writes as an empty text.
class HtmlFragmentWriter {
public:
    static QString write(const QTextDocument* document);

    // The document's text, its blocks separated by a blank line and hard breaks as line ends;
    // horizontal rules give no block.
    static QString plainText(const QTextDocument* document);
};

} // namespace mireva
