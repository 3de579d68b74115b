/*
 * Validates an update manifest's JSON and reads its version, notes and publication date, keeping
 * the whole object for later package lookups. parse checks everything except the packages.
 * packageFor reads a package on demand for one target, so a malformed entry for another target
 * does not stop this one. Every failure writes a reason into error through invalid(), naming the
 * member's path.
 */
#include "UpdateManifest.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace mireva {

namespace {

QString invalid(const QString& member, const QString& reason) {
    // For example, member "platforms.linux-x86_64.url" gives "invalid value for
    // `platforms.linux-x86_64.url`: …".
    return QStringLiteral("invalid value for `%1`: %2").arg(member, reason);
}

// An optional text member: absent and null are empty; another type is an error.
bool readText(const QJsonObject& object, const QString& member, QString* out, QString* error) {
    const QJsonValue value = object.value(member);
    // Clearing out keeps a missing member from leaving an earlier value behind.
    if (value.isUndefined() || value.isNull()) {
        out->clear();
        return true;
    }
    if (!value.isString()) {
        *error = invalid(member, QStringLiteral("expected a text"));
        return false;
    }
    *out = value.toString();
    return true;
}

// RFC 3339: a date, a time and an offset ("2026-01-15T08:00:00Z", "2026-01-15T16:00:00.5+08:00").
bool isDateTime(const QString& text) {
    // Static, so it is compiled once. The pattern checks only the layout; value ranges are left to
    // QDateTime below.
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)"));
    if (!form.match(text).hasMatch())
        return false;
    QString iso = text;
    // A match puts the date–time separator at index 10. It, and a lowercase zone letter, are
    // rewritten to uppercase 'T' and 'Z' before QDateTime parses.
    iso[10] = u'T';
    if (iso.endsWith(u'z'))
        iso.back() = u'Z';
    // Catches values the pattern lets through, such as month 13 or hour 25.
    return QDateTime::fromString(iso, Qt::ISODateWithMs).isValid();
}

// where prefixes member names in errors: empty at the top level, "platforms.<target>." for an
// entry. An empty string counts as missing.
std::optional<UpdatePackage> packageIn(const QJsonObject& object, const QString& where, QString* error) {
    const QJsonValue url = object.value(QStringLiteral("url"));
    const QJsonValue signature = object.value(QStringLiteral("signature"));
    if (!url.isString() || url.toString().isEmpty()) {
        *error = invalid(where + QStringLiteral("url"), QStringLiteral("expected the package's address"));
        return std::nullopt;
    }
    if (!signature.isString() || signature.toString().isEmpty()) {
        *error =
            invalid(where + QStringLiteral("signature"), QStringLiteral("expected the package's signature"));
        return std::nullopt;
    }
    // The signature stays base64 text, stored as UTF-8 bytes; it is not decoded here.
    return UpdatePackage{url.toString(), signature.toString().toUtf8()};
}

} // namespace

std::optional<UpdateManifest> UpdateManifest::parse(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("the update manifest is not a JSON object: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    UpdateManifest manifest;
    manifest.m_raw = document.object();
    const QJsonValue version = manifest.m_raw.value(QStringLiteral("version"));
    // A non-text version reads as an empty string here and fails to parse.
    const std::optional<SemanticVersion> parsed = SemanticVersion::parse(version.toString());
    if (!version.isString() || !parsed) {
        *error = invalid(QStringLiteral("version"), QStringLiteral("expected a semantic version"));
        return std::nullopt;
    }
    manifest.m_version = *parsed;
    // The text as written, "v" included, is kept for display and for the package's file name.
    manifest.m_versionText = version.toString();
    if (!readText(manifest.m_raw, QStringLiteral("notes"), &manifest.m_notes, error) ||
        !readText(manifest.m_raw, QStringLiteral("pub_date"), &manifest.m_pubDate, error))
        return std::nullopt;
    if (!manifest.m_pubDate.isEmpty() && !isDateTime(manifest.m_pubDate)) {
        *error =
            invalid(QStringLiteral("pub_date"),
                    QStringLiteral("expected an RFC 3339 date and time, got \"%1\"").arg(manifest.m_pubDate));
        return std::nullopt;
    }
    const QJsonValue platforms = manifest.m_raw.value(QStringLiteral("platforms"));
    // A null "platforms" fails here too, since it is neither undefined nor an object.
    if (!platforms.isUndefined() && !platforms.isObject()) {
        *error = invalid(QStringLiteral("platforms"), QStringLiteral("expected an object keyed by target"));
        return std::nullopt;
    }
    return manifest;
}

std::optional<UpdatePackage> UpdateManifest::packageFor(const QString& target, QString* error) const {
    const QJsonValue platforms = m_raw.value(QStringLiteral("platforms"));
    // parse left "platforms" either undefined or an object, so any other value falls through to
    // the top level.
    if (platforms.isObject()) {
        const QJsonValue entry = platforms.toObject().value(target);
        if (entry.isUndefined()) {
            *error = QStringLiteral("the update manifest has no package for %1").arg(target);
            return std::nullopt;
        }
        // The trailing dot lets where prefix member names; chopped(1) drops it when the entry
        // itself is named.
        const QString where = QStringLiteral("platforms.%1.").arg(target);
        if (!entry.isObject()) {
            *error = invalid(where.chopped(1), QStringLiteral("expected an object with url and signature"));
            return std::nullopt;
        }
        return packageIn(entry.toObject(), where, error);
    }
    // Without "platforms", the top-level url and signature serve any target.
    return packageIn(m_raw, QString(), error);
}

} // namespace mireva
