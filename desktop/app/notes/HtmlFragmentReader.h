#pragma once

#include <QString>

class QTextDocument;

namespace mireva {

// Reads a note's HTML fragment into a QTextDocument with gumbo (never Qt's HTML importer, which
// loses lists' start numbers, code languages and nesting). Knows paragraphs, headings h1-h6,
// bullet and ordered lists (with their start number), list items, blockquotes, code blocks
// (pre > code class="language-x"), horizontal rules, hard line breaks and the marks strong/b,
// em/i, s/strike/del, u/ins, code/kbd/samp/tt and a href. Other elements are read for their
// text; scripts, styles, embedded objects and forms are dropped with their content, and so is
// every attribute but href, start and the code language. In text, a run of white space
// that holds a line end is source layout and reads as one space (none at a block's start or
// end); spaces and tabs without one are kept as typed. Links keep only the targets that
// keptLinkTarget() allows. Nesting is bounded: markup deeper than MaxOpenElements loses the
// deeper tags (their text stays), containers deeper than MaxContainerFrames are flattened.
class HtmlFragmentReader {
public:
    static constexpr int MaxOpenElements = 200;
    static constexpr int MaxContainerFrames = 32;

    // Replaces the document's content with the fragment and clears its undo history.
    static void read(const QString& html, QTextDocument* document);
};

} // namespace mireva
