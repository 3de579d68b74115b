/*
 * Implements mergeLists with a Merger that holds the three lists and the policy by reference and
 * fills an output list in local order. run first has placeRemoteOnly file the records only the
 * service has under the local index they go before or after. It then walks the local list,
 * emitting those groups around each merged local record. put records, per emitted record, whether
 * the result departs from the local list and whether the service needs an upload. freshId and
 * putCopy reserve their new ids in m_newIds, so ids minted within one merge never clash.
 */
#include "ListMerge.h"

#include "core/Json.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <optional>

namespace mireva {

namespace {

class Merger {
public:
    Merger(const SyncList* base, const SyncList& local, const SyncList& remote, const SyncPolicy& policy)
        : m_base(base)
        , m_local(local)
        , m_remote(remote)
        , m_policy(policy) {}

    ListMergeResult run();

private:
    // With no predicate in the policy, no record follows the service. A record that does follow it
    // never raises needsUpload in put.
    bool followsService(const SyncRecord& record) const {
        return m_policy.followsService && m_policy.followsService(record.json());
    }
    const SyncRecord* inBase(const QString& id) const { return m_base ? m_base->find(id) : nullptr; }
    // Counts ids from all three lists plus those minted during this merge, so a new id clashes
    // with nothing the device or the service knows.
    bool idInUse(const QString& id) const {
        return m_local.indexOf(id) >= 0 || m_remote.indexOf(id) >= 0 || inBase(id) || m_newIds.contains(id);
    }

    void placeRemoteOnly();
    std::optional<SyncRecord> keepRemoteOnly(const SyncRecord& remote) const;
    void mergeLocal(qsizetype index);
    void bothSides(const SyncRecord& local, const SyncRecord& remote);
    SyncRecord combine(const SyncRecord& base, const SyncRecord& winner, const SyncRecord& loser) const;
    bool textCollides(const QJsonObject* base, const QJsonObject& a, const QJsonObject& b) const;
    void putCopy(const SyncRecord& loser);
    QString freshId(const QString& stem);
    // Adds a record to the result. sameAsLocal: it is the local record at this place;
    // sameAsRemote: it equals the service's record of its id.
    void put(SyncRecord record, bool sameAsLocal, bool sameAsRemote) {
        m_changesLocal = m_changesLocal || !sameAsLocal;
        m_needsUpload = m_needsUpload || (!sameAsRemote && !followsService(record));
        m_out.append(std::move(record));
    }
    // These records equal the service's own, so only changesLocal is raised.
    void putRemoteOnly(qsizetype localIndex, const QHash<qsizetype, QList<SyncRecord>>& at) {
        if (at.isEmpty())
            return;
        const auto it = at.constFind(localIndex);
        if (it == at.cend())
            return;
        for (const SyncRecord& r : it.value())
            put(r, false, true);
    }

    const SyncList* m_base;
    const SyncList& m_local;
    const SyncList& m_remote;
    const SyncPolicy& m_policy;

    // Computed once, so mergeLocal runs its per-record duplicate check only when the list really
    // has duplicates.
    const bool m_localDuplicates = m_local.hasDuplicateIds();
    QList<SyncRecord> m_out;
    bool m_changesLocal = false;
    bool m_needsUpload = false;
    QStringList m_copies;
    QSet<QString> m_newIds;
    // Records only the service has, by the local position they go before or after.
    QHash<qsizetype, QList<SyncRecord>> m_before;
    QHash<qsizetype, QList<SyncRecord>> m_after;
    QList<SyncRecord> m_tail;
};

ListMergeResult Merger::run() {
    // Only a capacity hint: every local record plus a guess at remote-only additions and copies.
    m_out.reserve(m_local.size() + m_remote.size() / 8 + 8);
    // On a first sync that prefers the service, the service's list is taken whole and needsUpload
    // stays false.
    if (!m_base && m_policy.firstSync == SyncPolicy::FirstSync::PreferService && !m_remote.isEmpty()) {
        m_out = m_remote.records();
        m_changesLocal = !(SyncList(m_out) == m_local);
    } else {
        placeRemoteOnly();
        // For local index i the order is: the remote-only records that preceded the first shared
        // record (filed only under that record's index), then the merged local record, then the
        // remote-only records that followed it in the service's list.
        for (qsizetype i = 0; i < m_local.size(); ++i) {
            putRemoteOnly(i, m_before);
            mergeLocal(i);
            putRemoteOnly(i, m_after);
        }
        // Non-empty only when no service record shares an id with a local one.
        for (const SyncRecord& r : std::as_const(m_tail))
            put(r, false, true);
    }
    ListMergeResult result;
    result.records = SyncList(std::move(m_out));
    result.changesLocal = m_changesLocal;
    result.needsUpload = m_needsUpload;
    result.conflictCopies = m_copies;
    return result;
}

void Merger::placeRemoteOnly() {
    QList<SyncRecord> leading;
    // The local index of the last service record, in service order, that the device also has; -1
    // until one is met.
    qsizetype previousShared = -1;
    const bool remoteDuplicates = m_remote.hasDuplicateIds();
    for (qsizetype j = 0; j < m_remote.size(); ++j) {
        const SyncRecord& remote = m_remote.at(j);
        if (remoteDuplicates && m_remote.indexOf(remote.id()) != j)
            continue; // the service never lists an id twice; if it did, the first counts
        const qsizetype shared = m_local.indexOf(remote.id());
        if (shared >= 0) {
            // Only records before the first shared one collect in leading; later ones attach
            // behind the previous shared record.
            if (previousShared < 0 && !leading.isEmpty())
                m_before[shared] = std::move(leading);
            leading.clear();
            previousShared = shared;
            continue;
        }
        std::optional<SyncRecord> kept = keepRemoteOnly(remote);
        if (!kept) {
            m_needsUpload = true; // the service still has what was deleted here
            continue;
        }
        // For example, service [a, x, b] with local [b, a] files x after a (local index 1), giving
        // [b, a, x].
        if (previousShared >= 0)
            m_after[previousShared].append(std::move(*kept));
        else
            leading.append(std::move(*kept));
    }
    m_tail = std::move(leading); // no shared record at all
}

// A record the service has and this device does not.
std::optional<SyncRecord> Merger::keepRemoteOnly(const SyncRecord& remote) const {
    if (followsService(remote))
        return remote;
    const SyncRecord* base = inBase(remote.id());
    if (!base)
        return remote; // added on the service (or first agreement)
    if (remote == *base)
        return std::nullopt; // deleted here, unchanged there
    return remote;           // deleted here, changed there: the edit survives
}

void Merger::mergeLocal(qsizetype index) {
    const SyncRecord& local = m_local.at(index);
    // For the second record with id "a", freshId tries "a-2", "a-3", and so on. An empty id uses
    // the stem "record". The renamed record differs from both sides, so it is stored and uploaded.
    if (m_localDuplicates && (local.id().isEmpty() || m_local.indexOf(local.id()) != index)) {
        // A second record under one id (or none): it stays, under an id of its own.
        QJsonObject json = local.json();
        json.insert(SyncRecord::IdField,
                    freshId(local.id().isEmpty() ? QStringLiteral("record") : local.id()));
        put(SyncRecord(std::move(json)), false, false);
        return;
    }
    const SyncRecord* remote = m_remote.find(local.id());
    // If either side follows the service, the service's version is used. If the service no longer
    // has the record, it is dropped here with no upload.
    if (followsService(local) || (remote && followsService(*remote))) {
        if (remote)
            put(*remote, *remote == local, true);
        else
            m_changesLocal = true;
        return;
    }
    if (remote) {
        bothSides(local, *remote);
        return;
    }
    // Without a base, every such record is kept and uploaded.
    const SyncRecord* base = inBase(local.id());
    if (base && local == *base) {
        m_changesLocal = true; // deleted on the service, unchanged here
        return;
    }
    put(local, true, false); // added here, or changed here and deleted there
}

void Merger::bothSides(const SyncRecord& local, const SyncRecord& remote) {
    if (local == remote) {
        put(local, true, true);
        return;
    }
    // With a base, a side still equal to it changed nothing, so the other side's version is taken
    // whole.
    const SyncRecord* base = inBase(local.id());
    if (base) {
        if (local == *base) {
            put(remote, false, true);
            return;
        }
        if (remote == *base) {
            put(local, true, false);
            return;
        }
    }
    const bool localWins = local.changedAt() > remote.changedAt();
    const SyncRecord& winner = localWins ? local : remote;
    const SyncRecord& loser = localWins ? remote : local;
    // Added on both sides under one id: nothing tells which fields each side set.
    SyncRecord merged = base ? combine(*base, winner, loser) : winner;
    // A merged record identical to one side raises neither changesLocal (local) nor an upload
    // (remote).
    const bool sameAsLocal = merged == local;
    const bool sameAsRemote = merged == remote;
    put(std::move(merged), sameAsLocal, sameAsRemote);
    // Before the first agreement a difference may just be an old copy, not a collision.
    if (m_base && textCollides(base ? &base->json() : nullptr, local.json(), remote.json()))
        putCopy(loser);
}

// The winner, plus every field (or field group) that only the loser changed.
SyncRecord Merger::combine(const SyncRecord& base, const SyncRecord& winner, const SyncRecord& loser) const {
    // Fields are visited in base, winner, loser order, and each unit is judged once through seen.
    // A unit comes from the loser only when the loser changed one of its members and the winner
    // changed none; a field the loser removed is removed. For example, base {title:A, done:false},
    // winner {title:B, done:false} and loser {title:A, done:true} give {title:B, done:true}.
    const QJsonObject& b = base.json();
    const QJsonObject& w = winner.json();
    const QJsonObject& l = loser.json();
    QJsonObject merged = w;
    QSet<QString> seen;
    const auto unitOf = [this](const QString& field) {
        for (const QStringList& group : m_policy.fieldGroups)
            if (group.contains(field))
                return group;
        return QStringList{field};
    };
    const auto visit = [&](const QJsonObject& object) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString field = it.key();
            // The id and the change time always stay the winner's.
            if (seen.contains(field) || field == SyncRecord::IdField || field == SyncRecord::ChangeTimeField)
                continue;
            const QStringList unit = unitOf(field);
            bool loserChanged = false;
            bool winnerChanged = false;
            for (const QString& f : unit) {
                seen.insert(f);
                // value() of an absent field is undefined, so adding or removing a field counts as
                // a change.
                loserChanged = loserChanged || l.value(f) != b.value(f);
                winnerChanged = winnerChanged || w.value(f) != b.value(f);
            }
            if (!loserChanged || winnerChanged)
                continue;
            for (const QString& f : unit) {
                if (l.contains(f))
                    merged.insert(f, l.value(f));
                else
                    merged.remove(f);
            }
        }
    };
    visit(b);
    visit(w);
    visit(l);
    return SyncRecord(std::move(merged));
}

// A text field collides when the two sides differ and, with a base, each also differs from it.
// Base "x", local "y", remote "z" collides; local "y", remote "x" does not. Without a base, any
// difference collides.
bool Merger::textCollides(const QJsonObject* base, const QJsonObject& a, const QJsonObject& b) const {
    for (const QString& field : m_policy.textFields) {
        const QJsonValue va = a.value(field);
        const QJsonValue vb = b.value(field);
        if (va == vb)
            continue;
        if (!base)
            return true;
        const QJsonValue vbase = base->value(field);
        if (va != vbase && vb != vbase)
            return true;
    }
    return false;
}

void Merger::putCopy(const SyncRecord& loser) {
    // The id is the loser's id plus 8 hex digits of a SHA-1 of its JSON, so the same losing
    // content always yields the same id.
    const QByteArray digest = QCryptographicHash::hash(json::toUtf8(loser.json()), QCryptographicHash::Sha1);
    const QString id = loser.id() + QLatin1Char('-') + QString::fromLatin1(digest.toHex().left(8));
    if (idInUse(id))
        return; // made by an earlier merge of this collision
    QJsonObject copy = loser.json();
    copy.insert(SyncRecord::IdField, id);
    // An absent marked field becomes just the mark, since toString() of an undefined value is
    // empty.
    for (const QString& field : m_policy.copyOmits)
        copy.remove(field);
    if (!m_policy.markedField.isEmpty())
        copy.insert(m_policy.markedField,
                    copy.value(m_policy.markedField).toString() + SyncPolicy::ConflictMark);
    // Reserving the id stops a later freshId or putCopy in this merge from reusing it.
    m_newIds.insert(id);
    m_copies.append(id);
    put(SyncRecord(std::move(copy)), false, false);
}

// Counts up from 2, so stem "a" gives "a-2" unless it is taken, then "a-3"; the loop ends at the
// first unused id.
QString Merger::freshId(const QString& stem) {
    for (int n = 2;; ++n) {
        const QString id = stem + QLatin1Char('-') + QString::number(n);
        if (!idInUse(id)) {
            m_newIds.insert(id);
            return id;
        }
    }
}

} // namespace

// A new Merger for each call, so no state carries over between merges.
ListMergeResult mergeLists(const SyncList* base, const SyncList& local, const SyncList& remote,
                           const SyncPolicy& policy) {
    return Merger(base, local, remote, policy).run();
}

} // namespace mireva
