/*
 * Holds the shell's UI state in plain fields and persists it through PersistedStore. The
 * constructor hands the base the seven member names and hydrates once. toState() packs every field
 * into one JSON object, and applyState() reads them back field by field. Each mutator sets all of
 * its fields first and then calls commit() once, so openBindPhone()'s three changes are committed
 * together.
 */
#include "AppStore.h"

#include "core/Json.h"
#include "core/StoreKeys.h"

namespace mireva {

namespace {
// These member names are listed once for the PersistedStore constructor and used again by
// toState() and applyState(); a key added to one place must be added to all three.
constexpr QLatin1String CurrentMode("currentMode");
constexpr QLatin1String ShowSettings("showSettings");
constexpr QLatin1String ShowProfile("showProfile");
constexpr QLatin1String ProfileTab("profileTab");
constexpr QLatin1String PendingBindPhone("pendingBindPhone");
constexpr QLatin1String ShowLegalModal("showLegalModal");
constexpr QLatin1String LegalDocType("legalDocType");
} // namespace

AppStore::AppStore(StorageView* storage, QObject* parent)
    : PersistedStore(keys::App,
                     {CurrentMode, ShowSettings, ShowProfile, ProfileTab, PendingBindPhone, ShowLegalModal,
                      LegalDocType},
                     storage, parent) {
    // Called from this derived constructor, after the fields have their defaults; virtual calls
    // made here reach AppStore's overrides.
    hydrate();
}

QJsonObject AppStore::toState() const {
    return QJsonObject{{CurrentMode, m_currentMode},           {ShowSettings, m_showSettings},
                       {ShowProfile, m_showProfile},           {ProfileTab, m_profileTab},
                       {PendingBindPhone, m_pendingBindPhone}, {ShowLegalModal, m_showLegalModal},
                       {LegalDocType, m_legalDocType}};
}

// Each read takes a value only when it has the field's JSON type. An absent or mistyped field
// keeps the current value: {"showSettings":"yes"} leaves showSettings as it was.
void AppStore::applyState(const QJsonObject& f) {
    json::read(f, CurrentMode, m_currentMode);
    json::read(f, ShowSettings, m_showSettings);
    json::read(f, ShowProfile, m_showProfile);
    json::read(f, ProfileTab, m_profileTab);
    json::read(f, PendingBindPhone, m_pendingBindPhone);
    json::read(f, ShowLegalModal, m_showLegalModal);
    json::read(f, LegalDocType, m_legalDocType);
}

void AppStore::setMode(const QString& mode) {
    m_currentMode = mode;
    commit();
}

void AppStore::toggleSettings() {
    m_showSettings = !m_showSettings;
    commit();
}

void AppStore::toggleProfile() {
    m_showProfile = !m_showProfile;
    commit();
}

void AppStore::setShowProfile(bool show) {
    m_showProfile = show;
    commit();
}

void AppStore::setProfileTab(const QString& tab) {
    m_profileTab = tab;
    commit();
}

void AppStore::openProfileWithTab(const QString& tab) {
    m_showProfile = true;
    m_profileTab = tab;
    commit();
}

// Phone binding always opens on the profile's home tab. The pending flag stays set, and persisted,
// until clearPendingBindPhone().
void AppStore::openBindPhone() {
    m_showProfile = true;
    m_profileTab = QStringLiteral("home");
    m_pendingBindPhone = true;
    commit();
}

void AppStore::clearPendingBindPhone() {
    m_pendingBindPhone = false;
    commit();
}

void AppStore::openLegalModal(const QString& type) {
    m_showLegalModal = true;
    m_legalDocType = type;
    commit();
}

// m_legalDocType is left as it was, so the last document type stays stored after the modal closes.
void AppStore::closeLegalModal() {
    m_showLegalModal = false;
    commit();
}

} // namespace mireva
