#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace mireva {

// gumbo's tree building takes time proportional to the depth of open elements for each tag,
// so markup nested tens of thousands deep takes minutes to parse. This pass follows the open
// elements roughly (end tags, void elements, raw text, the implied ends of p, li, dd/dt,
// headings, table cells) and removes every start tag that would hold more than maxOpen
// elements open; from then on, end tags of elements that are not open go too. Well-formed
// markup below the limit comes back unchanged (nullopt).
std::optional<QByteArray> limitMarkupNesting(QByteArrayView utf8, int maxOpen);

} // namespace mireva
