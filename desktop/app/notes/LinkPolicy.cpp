/*
 * Trims blanks and control characters from both ends of a link target, then reads the scheme
 * before the first colon. The trimmed target is returned only when that scheme is one of four
 * listed ones, compared without regard to case.
 */
#include "notes/LinkPolicy.h"

namespace mireva {

namespace {

bool isBlankOrControl(QChar c) {
    // Every code unit up to and including space counts, so tabs, newlines and NUL are trimmed
    // alike.
    return c.unicode() <= 0x20;
}

bool isSchemeChar(QChar c, bool first) {
    const char16_t u = c.unicode();
    const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (first)
        return letter;
    return letter || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

} // namespace

QString keptLinkTarget(QStringView href) {
    while (!href.isEmpty() && isBlankOrControl(href.front()))
        href = href.sliced(1);
    while (!href.isEmpty() && isBlankOrControl(href.back()))
        href.chop(1);
    const qsizetype colon = href.indexOf(u':');
    // A colon at index 0 means an empty scheme, and no colon means a scheme-less address; both
    // give an empty text.
    if (colon <= 0)
        return {};
    for (qsizetype i = 0; i < colon; ++i)
        if (!isSchemeChar(href[i], i == 0))
            return {};
    const QStringView scheme = href.first(colon);
    for (const char* kept : {"http", "https", "mailto", "tel"})
        if (scheme.compare(QLatin1String(kept), Qt::CaseInsensitive) == 0)
            return href.toString();
    return {};
}

} // namespace mireva
