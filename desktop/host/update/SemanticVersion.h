#pragma once

#include <QString>
#include <QStringList>

#include <compare>
#include <optional>

namespace mireva {

// A version as Semantic Versioning 2.0 writes it (MAJOR.MINOR.PATCH[-PRE.RELEASE][+BUILD]),
// ordered by its precedence: numbers numerically, a pre-release before its release,
// pre-release identifiers one by one (numeric ones numerically and before alphanumeric ones),
// build metadata ignored.
class SemanticVersion {
public:
    // A leading "v" is allowed; anything else outside the grammar gives none.
    static std::optional<SemanticVersion> parse(QStringView text);

    quint64 major() const { return m_major; }
    quint64 minor() const { return m_minor; }
    quint64 patch() const { return m_patch; }
    const QStringList& preRelease() const { return m_preRelease; }
    const QString& build() const { return m_build; }
    QString toString() const;

    // Precedence: versions that differ only in build metadata are equal.
    friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }

private:
    quint64 m_major = 0;
    quint64 m_minor = 0;
    quint64 m_patch = 0;
    QStringList m_preRelease;
    QString m_build;
};

} // namespace mireva
