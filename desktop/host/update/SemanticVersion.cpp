/*
 * Parses Semantic Versioning text into its parts and orders versions by precedence. parse strips
 * build metadata first, then the pre-release, then checks the three-number core, so a '-' inside
 * build metadata is never read as the start of a pre-release. The anonymous helpers check
 * character classes and leading zeros and compare pre-release identifiers. operator<=> uses them
 * after the three numbers and ignores m_build.
 */
#include "SemanticVersion.h"

#include <algorithm>

namespace mireva {

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isDigits(QStringView s) {
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), isDigit);
}

// [0-9A-Za-z-]+
bool isIdentifier(QStringView s) {
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) {
        return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-';
    });
}

// Digits without a leading zero (a lone "0" is fine).
bool isNumber(QStringView s) {
    // "00" and "01" fail, while "0" and "10" pass.
    return isDigits(s) && (s.size() == 1 || s.front() != u'0');
}

std::optional<quint64> parseNumber(QStringView s) {
    if (!isNumber(s))
        return std::nullopt;
    bool ok = false;
    // toULongLong fails above 18446744073709551615, so an overlong number gives no version rather
    // than a wrapped one.
    const quint64 value = s.toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Numeric identifiers compare by value: with no leading zeros, a longer one is larger.
std::strong_ordering compareIdentifiers(const QString& a, const QString& b) {
    const bool aNumeric = isDigits(a), bNumeric = isDigits(b);
    if (aNumeric && bNumeric) {
        // This relies on parse having rejected leading zeros. Example: "10" against "9" has sizes
        // 2 and 1 and is greater. Equal sizes compare character by character, which for digits is
        // numeric order, and digit strings too long for quint64 still compare.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return QString::compare(a, b) <=> 0;
    }
    // Numeric sorts before alphanumeric: "1" < "alpha".
    if (aNumeric != bNumeric)
        return aNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return QString::compare(a, b, Qt::CaseSensitive) <=> 0; // ASCII order
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(QStringView text) {
    // Only a lowercase 'v' is stripped.
    if (text.startsWith(u'v'))
        text = text.sliced(1);
    SemanticVersion version;

    // Splitting at '+' first keeps "1.0.0+build-5" from taking "-5" as a pre-release.
    const qsizetype plus = text.indexOf(u'+');
    if (plus >= 0) {
        const QStringView build = text.sliced(plus + 1);
        for (const QStringView part : build.split(u'.'))
            if (!isIdentifier(part))
                return std::nullopt;
        version.m_build = build.toString();
        text = text.first(plus);
    }
    const qsizetype dash = text.indexOf(u'-');
    if (dash >= 0) {
        for (const QStringView part : text.sliced(dash + 1).split(u'.')) {
            // A numeric identifier with a leading zero such as "01" is rejected, while an
            // alphanumeric one such as "0a" is allowed.
            if (!isIdentifier(part) || (isDigits(part) && !isNumber(part)))
                return std::nullopt;
            version.m_preRelease << part.toString();
        }
        text = text.first(dash);
    }
    const QList<QStringView> core = text.split(u'.');
    if (core.size() != 3)
        return std::nullopt;
    const auto major = parseNumber(core[0]), minor = parseNumber(core[1]), patch = parseNumber(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.m_major = *major;
    version.m_minor = *minor;
    version.m_patch = *patch;
    return version;
}

QString SemanticVersion::toString() const {
    QString text = QStringLiteral("%1.%2.%3").arg(m_major).arg(m_minor).arg(m_patch);
    if (!m_preRelease.isEmpty())
        text += u'-' + m_preRelease.join(u'.');
    if (!m_build.isEmpty())
        text += u'+' + m_build;
    return text;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
    if (const auto c = a.m_major <=> b.m_major; c != 0)
        return c;
    if (const auto c = a.m_minor <=> b.m_minor; c != 0)
        return c;
    if (const auto c = a.m_patch <=> b.m_patch; c != 0)
        return c;
    // Both empty: equal. Otherwise the release beats its pre-release: 1.0.0 > 1.0.0-rc.1.
    if (a.m_preRelease.isEmpty() || b.m_preRelease.isEmpty())
        return b.m_preRelease.size() == a.m_preRelease.size() ? std::strong_ordering::equal
               : a.m_preRelease.isEmpty()                     ? std::strong_ordering::greater
                                                              : std::strong_ordering::less;
    const qsizetype common = std::min(a.m_preRelease.size(), b.m_preRelease.size());
    for (qsizetype i = 0; i < common; ++i)
        if (const auto c = compareIdentifiers(a.m_preRelease[i], b.m_preRelease[i]); c != 0)
            return c;
    // When all shared identifiers match, the longer list is larger: 1.0.0-alpha < 1.0.0-alpha.1.
    return a.m_preRelease.size() <=> b.m_preRelease.size();
}

} // namespace mireva
