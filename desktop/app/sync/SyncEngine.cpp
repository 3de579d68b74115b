/*
 * Runs one list's synchronisation as a state machine. start() settles who owns the local list and
 * takes up parked changes. Each round then downloads, merges against the agreed base with
 * mergeLists, stores the result and the new base, and uploads when the merge asks for it, with the
 * base's etag as the condition. Every answer goes through forThisRun and every retry checks m_run,
 * so after stopActivity bumps the run, answers and timers from earlier runs do nothing. Failures
 * and repeated 412s wait in retryLater, where m_failures counts consecutive bad rounds until
 * succeed() clears it.
 */
#include "SyncEngine.h"

#include "ListMerge.h"
#include "core/LocalStorage.h"

#include <QLoggingCategory>
#include <QPointer>

namespace mireva {

namespace {
Q_LOGGING_CATEGORY(lcSyncEngine, "mireva.sync.engine")
} // namespace

// Doubles from 500 ms once per earlier failure and stops doubling at the cap, so a large count
// cannot overflow: 0 gives 500, 3 gives 4000, 6 gives 32000, which is capped to 30000.
int SyncEngine::retryDelayMs(int failures) {
    qint64 delay = FirstRetryDelayMs;
    for (int i = 0; i < failures && delay < MaxRetryDelayMs; ++i)
        delay *= 2;
    return static_cast<int>(std::min<qint64>(delay, MaxRetryDelayMs));
}

SyncEngine::SyncEngine(QString list, SyncPolicy policy, SyncEndpoint* endpoint, SyncLocalList* local,
                       SyncBaseStore* bases, Clock* clock, QObject* parent)
    : QObject(parent)
    , m_list(std::move(list))
    , m_policy(std::move(policy))
    , m_endpoint(endpoint)
    , m_local(local)
    , m_bases(bases)
    , m_clock(clock) {}

SyncEngine::~SyncEngine() {
    m_clock->stop(m_retryTimer);
}

void SyncEngine::start(const QString& userId) {
    // Bumps the run before anything is reset, so answers for a previous user are dropped.
    stopActivity();
    m_user = userId;
    m_base.reset();
    m_reconciled = false;
    m_failures = 0;

    // Whose records the local list holds decides what the first download merges with.
    const std::optional<QString> owner = m_bases->owner(m_list);
    // True only when an owner is stored and equals userId; with no stored owner it is false, but
    // the list is not treated as foreign either.
    bool ownList = owner == userId;
    if (owner && !ownList) {
        // Another user's list: park what that user never uploaded, and start this user
        // from their own parked changes or from nothing.
        const SyncList foreign = m_local->records();
        const std::optional<SyncBase> foreignBase = m_bases->base(m_list, *owner);
        // Parks the other user's records only when they differ from that user's base, or, with no
        // base, when there are any; a list equal to its base is already on the service.
        if (foreignBase ? !foreign.sameRecords(foreignBase->records) : !foreign.isEmpty())
            storeSafely("parking", [&] { m_bases->park(m_list, *owner, foreign); });
        // The new user starts from an empty list, so the other user's records are never shown to
        // them.
        m_local->replaceRecords(SyncList());
        ownList = true;
    }
    const std::optional<SyncList> parked = m_bases->parked(m_list, userId);
    if (parked) {
        m_local->replaceRecords(*parked);
        ownList = true;
    }
    // The owner is written only when it changes. With no stored owner and nothing parked, ownList
    // stays false and onDownloaded claims the list after the first download.
    if (ownList && owner != userId)
        storeSafely("owner", [&] { m_bases->setOwner(m_list, userId); });
    // The parked copy is removed only after its records are in the local store.
    if (parked)
        storeSafely("unparking", [&] { m_bases->unpark(m_list, userId); });
    // The list a sign-out left (or a fresh installation's) has no base to merge with.
    const std::optional<SyncBase> base = m_bases->base(m_list, userId);
    m_ownList = ownList;
    // A three-way merge needs both a list known to be this user's and a stored base; an unowned
    // list merges without a base even when one exists.
    m_threeWay = ownList && base.has_value();
    if (m_threeWay)
        m_base = base;
    m_lastSuccess = base ? std::optional<qint64>(base->agreedAt) : std::nullopt;
    // Must come after m_threeWay and m_base are set, because differsFromAgreed reads them.
    m_pending = ownList && differsFromAgreed(m_local->records());
    qCDebug(lcSyncEngine) << m_list << "starts; three-way:" << m_threeWay << "pending:" << m_pending;
    emit statusChanged();
    download();
}

void SyncEngine::localChanged() {
    switch (m_state) {
    case State::SignedOut:
        return;
    case State::Idle:
        setPending(true);
        // Before the first merge of the run, a local change waits for a download and never uploads
        // unreconciled records.
        if (m_reconciled)
            upload();
        else
            download();
        return;
    case State::Uploading:
        // The upload in flight carries the older records; onUploaded sees this flag and uploads
        // again.
        m_changedDuringUpload = true;
        setPending(true);
        return;
    case State::Downloading: // the merge reads the list when the answer is there
    case State::WaitingToRetry:
    case State::SignInExpired:
        setPending(true);
        return;
    }
}

void SyncEngine::remoteChanged() {
    switch (m_state) {
    case State::Idle:
        download();
        return;
    case State::Downloading:
    case State::Uploading:
        // succeed() checks this and downloads once more instead of going idle.
        m_remoteNewsDuringRequest = true;
        return;
    case State::WaitingToRetry: // the retry finds the news
    case State::SignedOut:
    case State::SignInExpired:
        return;
    }
}

void SyncEngine::resume() {
    switch (m_state) {
    case State::Idle:
    case State::WaitingToRetry:
        m_clock->stop(m_retryTimer);
        m_retryTimer = Clock::NoTimer;
        // Clears the backoff so the download starts at once, and a later failure waits only 500 ms
        // again.
        m_retryAt.reset();
        m_failures = 0;
        download();
        return;
    case State::Downloading:
    case State::Uploading:
        m_remoteNewsDuringRequest = true;
        return;
    case State::SignedOut:
    case State::SignInExpired:
        return;
    }
}

void SyncEngine::signOut() {
    // Only a list this user owns is parked or disowned; someone else's list or an unowned list is
    // left alone.
    if (m_user && m_bases->owner(m_list) == m_user) {
        const SyncList local = m_local->records();
        // Records equal to the agreed base are already on the service and are not parked.
        if (differsFromAgreed(local))
            storeSafely("parking", [&] { m_bases->park(m_list, *m_user, local); });
        storeSafely("owner", [&] { m_bases->setOwner(m_list, std::nullopt); });
    }
    stopActivity();
    m_user.reset();
    m_base.reset();
    m_threeWay = false;
    m_ownList = false;
    m_reconciled = false;
    m_pending = false;
    m_lastSuccess.reset();
    setState(State::SignedOut);
}

void SyncEngine::sessionEnded() {
    // Calling this again once stopped changes nothing.
    if (m_state == State::SignedOut || m_state == State::SignInExpired)
        return;
    stopActivity();
    setState(State::SignInExpired);
}

void SyncEngine::download() {
    setState(State::Downloading);
    // Cleared here so only news that arrives during this request triggers another download.
    m_remoteNewsDuringRequest = false;
    m_endpoint->download(forThisRun([this](const SyncAnswer& answer) { onDownloaded(answer); }));
}

void SyncEngine::onDownloaded(const SyncAnswer& answer) {
    switch (answer.status) {
    case SyncAnswer::Status::Ok:
        break;
    case SyncAnswer::Status::Unauthorized:
        expire();
        return;
    case SyncAnswer::Status::Dropped:
        // Goes idle with no retry, and the failure count does not change.
        setState(State::Idle);
        return;
    case SyncAnswer::Status::PreconditionFailed: // not an answer to a download; as a failure
    case SyncAnswer::Status::Failed:
        qCWarning(lcSyncEngine).noquote() << "Download of" << m_list << "failed:" << answer.failure;
        retryLater(Retry::Download, retryDelayMs(m_failures));
        return;
    }

    const SyncList local = m_local->records();
    // With no base this is a first agreement, and the policy's firstSync rule decides what
    // happens.
    const std::optional<SyncBase> base = m_threeWay ? agreedBase() : std::nullopt;
    // A list known to be this user's keeps its records at the first agreement, whatever
    // the list's rule for a list of unknown origin.
    SyncPolicy policy = m_policy;
    // Parked changes, or a list kept through an expired sign-in, keep their records even under
    // PreferService.
    if (m_ownList)
        policy.firstSync = SyncPolicy::FirstSync::KeepLocalRecords;
    const ListMergeResult merged = mergeLists(base ? &base->records : nullptr, local, answer.records, policy);
    bool localWritten = true;
    if (merged.changesLocal) {
        try {
            m_local->replaceRecords(merged.records);
        } catch (const StorageError& e) {
            // The store holds the merge in memory only; a base saved now would make the
            // stored list look changed against it after a restart.
            qCWarning(lcSyncEngine) << "Merged" << m_list << "not stored:" << e.what();
            localWritten = false;
        }
    }
    // The first download of an unowned list claims it for this user.
    if (!m_ownList)
        storeSafely("owner", [&] { m_bases->setOwner(m_list, *m_user); });
    // What the service holds is now in the local list too: it is the new base, so the
    // next merge sees only what changes after this point.
    keepBase(SyncBase{answer.records, answer.etag, m_clock->nowMs()}, localWritten);
    m_threeWay = true;
    m_ownList = true;
    m_reconciled = true;
    m_changedDuringUpload = false;
    if (!merged.conflictCopies.isEmpty())
        emit conflictCopiesMade(merged.conflictCopies);
    // The merge holds something the service lacks, so it is uploaded and the pending flag stays
    // set.
    if (merged.needsUpload) {
        setPending(true);
        upload();
        return;
    }
    succeed();
}

void SyncEngine::upload() {
    const SyncList records = m_local->records();
    const std::optional<SyncBase> base = agreedBase();
    m_changedDuringUpload = false;
    setState(State::Uploading);
    m_endpoint->upload(
        records, base ? base->etag : QString(),
        forThisRun([this, records](const SyncAnswer& answer) { onUploaded(records, answer); }));
}

void SyncEngine::onUploaded(const SyncList& sent, const SyncAnswer& answer) {
    switch (answer.status) {
    case SyncAnswer::Status::Ok:
        keepBase(SyncBase{sent, answer.etag, m_clock->nowMs()});
        // Sends the newer local list right away, with the etag just received; pending stays set,
        // and the agreement still counts as a success.
        if (m_changedDuringUpload) {
            m_failures = 0;
            m_lastSuccess = m_clock->nowMs();
            emit statusChanged();
            upload();
            return;
        }
        succeed();
        return;
    case SyncAnswer::Status::PreconditionFailed:
        afterPreconditionFailed();
        return;
    case SyncAnswer::Status::Unauthorized:
        expire();
        return;
    case SyncAnswer::Status::Dropped:
        setState(State::Idle);
        return;
    case SyncAnswer::Status::Failed:
        qCWarning(lcSyncEngine).noquote() << "Upload of" << m_list << "failed:" << answer.failure;
        retryLater(Retry::Upload, retryDelayMs(m_failures));
        return;
    }
}

// The service's list moved on since the agreed base: fetch it, merge, upload once more.
// Right away the first time; a 412 that comes back each time is waited out.
void SyncEngine::afterPreconditionFailed() {
    // The first 412 in a streak downloads at once and counts as a failure, so another 412 in a row
    // waits: it waits retryDelayMs(0) = 500 ms, and the one after that waits 1000 ms.
    if (m_failures == 0) {
        m_failures = 1;
        download();
        return;
    }
    retryLater(Retry::Download, retryDelayMs(m_failures - 1));
}

void SyncEngine::retryLater(Retry what, int delay) {
    // The caller computed the delay from the old count, so the first failure waits 500 ms and only
    // then raises the count to 1.
    ++m_failures;
    m_retryAt = m_clock->nowMs() + delay;
    setState(State::WaitingToRetry);
    // A timer that fires after stopActivity sees a different run and does nothing.
    const quint64 run = m_run;
    m_retryTimer = m_clock->singleShot(delay, this, [this, run, what] {
        if (run != m_run)
            return;
        m_retryTimer = Clock::NoTimer;
        m_retryAt.reset();
        // An upload is retried only when this run has already merged; otherwise the retry
        // downloads.
        if (what == Retry::Upload && m_reconciled)
            upload();
        else
            download();
    });
}

void SyncEngine::succeed() {
    m_failures = 0;
    m_lastSuccess = m_clock->nowMs();
    m_pending = false;
    // News arrived during the request, so it downloads again; download() sets the state.
    if (m_remoteNewsDuringRequest) {
        emit statusChanged();
        download();
        return;
    }
    // Assigned directly because pending and lastSuccess changed, and setState would not emit while
    // already Idle.
    m_state = State::Idle;
    emit statusChanged();
}

void SyncEngine::expire() {
    stopActivity();
    setState(State::SignInExpired);
    emit signInExpired();
}

void SyncEngine::stopActivity() {
    // Every forThisRun callback and retry made before this now sees a different run and is
    // ignored.
    ++m_run;
    m_clock->stop(m_retryTimer);
    m_retryTimer = Clock::NoTimer;
    m_retryAt.reset();
    m_changedDuringUpload = false;
    m_remoteNewsDuringRequest = false;
}

SyncEndpoint::Done SyncEngine::forThisRun(std::function<void(const SyncAnswer&)> fn) {
    // fn runs only while the engine exists and no stopActivity has happened since the request was
    // made.
    return [self = QPointer<SyncEngine>(this), run = m_run, fn = std::move(fn)](SyncAnswer answer) {
        if (self && self->m_run == run)
            fn(answer);
    };
}

std::optional<SyncBase> SyncEngine::agreedBase() const {
    // Storage first: another window may have agreed on a later list since; memory when
    // the write of this run's base failed.
    std::optional<SyncBase> stored = m_user ? m_bases->base(m_list, *m_user) : std::nullopt;
    // Storage wins when its base is as recent or newer; for example, a base another window saved
    // with agreedAt 2000 beats 1500 in memory. Memory is used when storage holds nothing readable
    // or an older base.
    if (stored && (!m_base || stored->agreedAt >= m_base->agreedAt))
        return stored;
    return m_base;
}

void SyncEngine::keepBase(SyncBase base, bool store) {
    // Memory is updated first, so a failed save still leaves the run with its base.
    m_base = base;
    if (!store)
        return;
    try {
        // Only answers of the current run get here, and each such run began with start(), which
        // set m_user; signOut bumps the run before resetting it.
        m_bases->saveBase(m_list, *m_user, base);
    } catch (const StorageError& e) {
        qCWarning(lcSyncEngine) << "Keeping the agreed" << m_list << "in memory only:" << e.what();
    }
}

void SyncEngine::storeSafely(const char* what, const std::function<void()>& write) {
    try {
        write();
    } catch (const StorageError& e) {
        qCWarning(lcSyncEngine) << "Storing the" << what << "of" << m_list << "failed:" << e.what();
    }
}

bool SyncEngine::differsFromAgreed(const SyncList& local) const {
    const std::optional<SyncBase> base = m_threeWay ? agreedBase() : std::nullopt;
    // With no base to compare, any non-empty list counts as unsent.
    return base ? !local.sameRecords(base->records) : !local.isEmpty();
}

void SyncEngine::setState(State state) {
    // statusChanged fires only on a real change.
    if (m_state == state)
        return;
    m_state = state;
    emit statusChanged();
}

void SyncEngine::setPending(bool pending) {
    if (m_pending == pending)
        return;
    m_pending = pending;
    emit statusChanged();
}

} // namespace mireva
