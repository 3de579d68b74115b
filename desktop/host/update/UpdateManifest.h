#pragma once

#include "SemanticVersion.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace mireva {

// Where one target's package is and its minisign signature (base64 of the signature file).
struct UpdatePackage {
    QString url; // absolute, or relative to the manifest's address
    QByteArray signature;
};

// The update server's description of its latest release: version, notes, publication date and
// the package of each target ("platforms"), or one package for a single target at the top level.
class UpdateManifest {
public:
    // Nothing when the text is not a manifest; error then says why ("invalid value for `pub_date`: …").
    static std::optional<UpdateManifest> parse(const QByteArray& json, QString* error);

    const SemanticVersion& version() const { return m_version; }
    const QString& versionText() const { return m_versionText; }
    const QString& notes() const { return m_notes; }     // empty when there are none
    const QString& pubDate() const { return m_pubDate; } // as written; empty when missing
    const QJsonObject& raw() const { return m_raw; }

    // The package for target: its "platforms" entry, or the top-level one when the manifest has
    // no "platforms". Nothing, with the reason in error, when there is none or it is malformed.
    std::optional<UpdatePackage> packageFor(const QString& target, QString* error) const;

private:
    SemanticVersion m_version;
    QString m_versionText;
    QString m_notes;
    QString m_pubDate;
    QJsonObject m_raw;
};

} // namespace mireva
