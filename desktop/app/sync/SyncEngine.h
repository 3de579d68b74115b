#pragma once

#include "SyncBaseStore.h"
#include "SyncEndpoint.h"
#include "SyncPolicy.h"
#include "core/Clock.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace mireva {

// Keeps one list (tasks or notes) of the signed-in user in step with the service,
// without losing an edit made on either side:
//
// - every run starts with a download, merged three ways against the last agreed list
//   (ListMerge); only the merged result is ever uploaded, so no path uploads a list
//   that was not reconciled with the service in this run;
// - an upload carries the agreed revision as If-Match; when the service's list moved on
//   (412) the engine downloads, merges and uploads once more, at once the first time
//   and after a growing pause when it happens again;
// - a failed request is retried after 0.5 s, 1 s, 2 s ... at most 30 s, until it
//   succeeds or the user signs out;
// - an expired sign-in (401) stops the run with every local change kept; signing in
//   again as the same user merges against the kept base;
// - a sign-out parks changes the service never got, and the same user's next sign-in
//   takes them up again; another user never gets them.
//
// The binding of the list supplies the requests (SyncEndpoint), the store
// (SyncLocalList) and the merge rules (SyncPolicy), and tells the engine when things
// happen: start() at sign-in or when a signed-in window starts, localChanged() after
// each local change (after the store's own debounce), remoteChanged() when the live
// channel reports news, resume() when the machine wakes or the network returns.
class SyncEngine : public QObject {
    Q_OBJECT
public:
    enum class State {
        SignedOut,      // nobody to sync for
        Downloading,    //
        Uploading,      //
        Idle,           // in step with the service as far as known
        WaitingToRetry, // after a failure or a repeated 412
        SignInExpired,  // the service refused the session; changes are kept
    };
    Q_ENUM(State)

    static constexpr int FirstRetryDelayMs = 500;
    static constexpr int MaxRetryDelayMs = 30'000;
    // The pause before the retry that follows `failures` failed rounds (0: the first).
    static int retryDelayMs(int failures);

    // list names the list in storage ("todos", "notes"). endpoint, local, bases and
    // clock outlive the engine.
    SyncEngine(QString list, SyncPolicy policy, SyncEndpoint* endpoint, SyncLocalList* local,
               SyncBaseStore* bases, Clock* clock, QObject* parent = nullptr);
    ~SyncEngine() override;

    void start(const QString& userId);
    void localChanged();
    void remoteChanged();
    void resume();
    // The user signed out: changes the service never got are parked for the user's next
    // sign-in on this device, and the local list belongs to no one.
    void signOut();
    // The session ended without the user (the service refused the token): requests stop,
    // the local list stays the user's, so the same user's next sign-in merges against the
    // kept base and another user's parks it first.
    void sessionEnded();

    State state() const { return m_state; }
    std::optional<QString> userId() const { return m_user; }
    // Local changes the service has not confirmed yet.
    bool hasPendingChanges() const { return m_pending; }
    // When this device and the service last agreed on the list (kept across restarts).
    std::optional<qint64> lastSuccessMs() const { return m_lastSuccess; }
    // When the next retry runs, while waiting for it.
    std::optional<qint64> retryAtMs() const { return m_retryAt; }

signals:
    // State, pending changes or the last success changed.
    void statusChanged();
    // A 401: the user has to sign in again; nothing local was dropped.
    void signInExpired();
    // A merge kept both versions of a text edited on two devices.
    void conflictCopiesMade(const QStringList& ids);

private:
    enum class Retry { Download, Upload };

    void download();
    void upload();
    void onDownloaded(const SyncAnswer& answer);
    void onUploaded(const SyncList& sent, const SyncAnswer& answer);
    void afterPreconditionFailed();
    void retryLater(Retry what, int delayMs);
    void succeed();
    void expire();
    void stopActivity();
    // Wraps a callback so that an answer for an earlier run is dropped.
    SyncEndpoint::Done forThisRun(std::function<void(const SyncAnswer&)> fn);

    std::optional<SyncBase> agreedBase() const;
    // Keeps base in memory and, unless told otherwise, in storage.
    void keepBase(SyncBase base, bool store = true);
    // Storage failures of the engine's own keys are logged: the run goes on in memory.
    void storeSafely(const char* what, const std::function<void()>& write);
    bool differsFromAgreed(const SyncList& local) const;
    void setState(State state);
    void setPending(bool pending);

    QString m_list;
    SyncPolicy m_policy;
    SyncEndpoint* m_endpoint;
    SyncLocalList* m_local;
    SyncBaseStore* m_bases;
    Clock* m_clock;

    State m_state = State::SignedOut;
    std::optional<QString> m_user;
    std::optional<SyncBase> m_base; // also in memory, for a run whose storage fails
    bool m_ownList = false;         // the local list holds this user's records
    bool m_threeWay = false;        // ... and there is a base to merge it against
    bool m_reconciled = false;      // downloaded and merged in this run
    bool m_pending = false;
    bool m_changedDuringUpload = false;
    bool m_remoteNewsDuringRequest = false;
    int m_failures = 0; // consecutive rounds that ended in a failure or a 412
    std::optional<qint64> m_lastSuccess;
    std::optional<qint64> m_retryAt;
    quint64 m_run = 0;
    Clock::TimerId m_retryTimer = Clock::NoTimer;
};

} // namespace mireva
