/*
 * Exercises mergeLists, a three-way merge of a local list and a service list of JSON records
 * against the last agreed base, under the task-like or note-like SyncPolicy. Each case builds
 * records with the helpers below, merges them, and checks the resulting records and their order,
 * the changesLocal and needsUpload flags, and the ids of any conflict copies. A null base selects
 * the first-sync rules, and records are compared through their JSON.
 */
#include "SyncPolicies.h"
#include "sync/ListMerge.h"

#include <QJsonArray>
#include <QTest>

using namespace mireva;
using mireva::test::noteLikePolicy;
using mireva::test::taskLikePolicy;

namespace {

// Builds a task with fixed defaults. Entries in more are inserted afterwards, so they replace any
// default with the same key.
QJsonObject task(const QString& id, const QString& text, qint64 changedAt, const QJsonObject& more = {}) {
    QJsonObject o{
        {"id", id}, {"text", text}, {"completed", false}, {"createdAt", 1000}, {"updatedAt", changedAt}};
    for (auto it = more.begin(); it != more.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Takes o by value, so the caller's object is left unchanged while a variant of it is derived.
QJsonObject with(QJsonObject o, const QJsonObject& more) {
    for (auto it = more.begin(); it != more.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

SyncList list(std::initializer_list<QJsonObject> records) {
    SyncList out;
    for (const QJsonObject& r : records)
        out.append(r);
    return out;
}

// A list of the given records, leaving out empty objects (a record that is absent).
SyncList listOf(const QList<QJsonObject>& records) {
    SyncList out;
    for (const QJsonObject& r : records)
        if (!r.isEmpty())
            out.append(r);
    return out;
}

QStringList ids(const SyncList& records) {
    QStringList out;
    for (const SyncRecord& r : records)
        out << r.id();
    return out;
}

QStringList texts(const SyncList& records) {
    QStringList out;
    for (const SyncRecord& r : records)
        out << r.json().value("text").toString();
    return out;
}

// Returns an empty object for a missing id, which matches the {} that cells_data uses for a record
// expected to be absent.
QJsonObject recordOf(const SyncList& records, const QString& id) {
    const SyncRecord* r = records.find(id);
    return r ? r->json() : QJsonObject();
}

} // namespace

class TestListMerge : public QObject {
    Q_OBJECT
private slots:
    // One record on each side, unchanged, changed, added or deleted against the base,
    // beside a record nobody touched.
    void cells_data() {
        QTest::addColumn<QJsonObject>("base"); // {}: not in the base
        QTest::addColumn<QJsonObject>("local");
        QTest::addColumn<QJsonObject>("remote");
        QTest::addColumn<QJsonObject>("expected"); // {}: not in the result
        QTest::addColumn<bool>("changesLocal");
        QTest::addColumn<bool>("needsUpload");

        // localEdit carries the newest stamp (300) and remoteEdit one in between (200). Both keep
        // the base text, so no case here makes a conflict copy.
        const QJsonObject base = task("1", "买牛奶", 100);
        const QJsonObject localEdit = task("1", "买牛奶", 300, {{"priority", "high"}});
        const QJsonObject remoteEdit = task("1", "买牛奶", 200, {{"dueDate", "2026-01-02"}});
        const QJsonObject none;

        // changesLocal means the result differs from the local list; needsUpload means it differs
        // from the service's list.
        QTest::newRow("unchanged / unchanged") << base << base << base << base << false << false;
        QTest::newRow("unchanged / changed") << base << base << remoteEdit << remoteEdit << true << false;
        QTest::newRow("unchanged / deleted") << base << base << none << none << true << false;
        QTest::newRow("changed / unchanged") << base << localEdit << base << localEdit << false << true;
        // An edit beats a deletion on the other side, whichever side deleted.
        QTest::newRow("changed / deleted: the edit survives")
            << base << localEdit << none << localEdit << false << true;
        QTest::newRow("deleted / unchanged") << base << none << base << none << false << true;
        QTest::newRow("deleted / changed: the edit survives")
            << base << none << remoteEdit << remoteEdit << true << false;
        QTest::newRow("deleted / deleted") << base << none << none << none << false << false;
        QTest::newRow("added / absent") << none << localEdit << none << localEdit << false << true;
        QTest::newRow("absent / added") << none << none << remoteEdit << remoteEdit << true << false;
        // Identical additions already agree, so neither side has anything to take.
        QTest::newRow("added / added alike") << none << localEdit << localEdit << localEdit << false << false;
        // Two devices chose one id: the later record wins; the texts are equal, so no copy.
        QTest::newRow("added / added, local later")
            << none << localEdit << remoteEdit << localEdit << false << true;
        // Lowering the local stamp to 150 makes the service's addition the later one.
        QTest::newRow("added / added, remote later")
            << none << with(localEdit, {{"updatedAt", 150}}) << remoteEdit << remoteEdit << true << false;
    }
    void cells() {
        QFETCH(QJsonObject, base);
        QFETCH(QJsonObject, local);
        QFETCH(QJsonObject, remote);
        QFETCH(QJsonObject, expected);
        QFETCH(bool, changesLocal);
        QFETCH(bool, needsUpload);

        // This record is touched by no side and carries an unknown nested field. It must come
        // through unchanged and stay first.
        const QJsonObject untouched = task("0", "别动我", 50, {{"x-future", QJsonObject{{"a", 1}}}});
        const SyncList baseList = listOf({untouched, base});
        const ListMergeResult result =
            mergeLists(&baseList, listOf({untouched, local}), listOf({untouched, remote}), taskLikePolicy());

        // One record when the cell's record is expected to be absent, otherwise two.
        QCOMPARE(result.records.size(), expected.isEmpty() ? 1 : 2);
        QCOMPARE(result.records.at(0).json(), untouched);
        QCOMPARE(recordOf(result.records, "1"), expected);
        QCOMPARE(result.changesLocal, changesLocal);
        QCOMPARE(result.needsUpload, needsUpload);
        QVERIFY(result.conflictCopies.isEmpty());
    }

    // Changed on both sides: the later record wins field by field where both changed;
    // what only one side changed is kept from that side.
    void bothChanged_data() {
        QTest::addColumn<QJsonObject>("local");
        QTest::addColumn<QJsonObject>("remote");
        QTest::addColumn<QJsonObject>("expected");

        const QJsonObject base = task("1", "写周报", 100, {{"priority", "low"}});
        // updatedAt decides fields changed on both sides: the local value at 300 beats the
        // service's at 200.
        QTest::newRow("one field, local later") << with(base, {{"priority", "high"}, {"updatedAt", 300}})
                                                << with(base, {{"priority", "medium"}, {"updatedAt", 200}})
                                                << with(base, {{"priority", "high"}, {"updatedAt", 300}});
        QTest::newRow("one field, remote later") << with(base, {{"priority", "high"}, {"updatedAt", 200}})
                                                 << with(base, {{"priority", "medium"}, {"updatedAt", 300}})
                                                 << with(base, {{"priority", "medium"}, {"updatedAt", 300}});
        // On equal stamps, the service's value wins.
        QTest::newRow("one field, same time: the service's")
            << with(base, {{"priority", "high"}, {"updatedAt", 200}})
            << with(base, {{"priority", "medium"}, {"updatedAt", 200}})
            << with(base, {{"priority", "medium"}, {"updatedAt", 200}});
        QTest::newRow("separate fields: both edits kept")
            << with(base, {{"priority", "high"}, {"updatedAt", 300}})
            << with(base, {{"completed", true}, {"completedAt", 250}, {"updatedAt", 250}})
            << with(base,
                    {{"priority", "high"}, {"completed", true}, {"completedAt", 250}, {"updatedAt", 300}});
        // Only the service removed priority, so the removal stands even though the service's
        // record is older. The local dueDate is kept too.
        QTest::newRow("a field removed on the losing side")
            << with(base, {{"dueDate", "2026-03-01"}, {"updatedAt", 300}}) <<
            [&] {
                QJsonObject o = with(base, {{"updatedAt", 200}});
                o.remove("priority");
                return o;
            }()
            << [&] {
                   QJsonObject o = with(base, {{"dueDate", "2026-03-01"}, {"updatedAt", 300}});
                   o.remove("priority");
                   return o;
               }();
        // Starting and pausing a countdown touch different fields of one group: the
        // group comes whole from the later side, never half from each.
        const QJsonObject timerBase = with(base, {{"timerDuration", 300},
                                                  {"timerRemaining", 300},
                                                  {"timerIsRunning", false},
                                                  {"timerLastStartedAt", 10}});
        // timerRemaining was changed only on the older service side, yet it stays at the base 300.
        // The timer field group is taken whole from the later local side.
        QTest::newRow("field group from one side")
            << with(timerBase, {{"timerIsRunning", true}, {"timerLastStartedAt", 5000}, {"updatedAt", 300}})
            << with(timerBase, {{"timerRemaining", 120}, {"updatedAt", 200}})
            << with(timerBase, {{"timerIsRunning", true}, {"timerLastStartedAt", 5000}, {"updatedAt", 300}});
        // Fields the policy doesn't name merge like any other: each is taken from the side that
        // changed it.
        QTest::newRow("unknown fields: each side's change kept")
            << with(base, {{"x-a", "local"}, {"updatedAt", 300}})
            << with(base, {{"x-b", QJsonArray{1, 2}}, {"x-c", QJsonObject{{"k", "v"}}}, {"updatedAt", 200}})
            << with(base, {{"x-a", "local"},
                           {"x-b", QJsonArray{1, 2}},
                           {"x-c", QJsonObject{{"k", "v"}}},
                           {"updatedAt", 300}});
    }
    void bothChanged() {
        QFETCH(QJsonObject, local);
        QFETCH(QJsonObject, remote);
        QFETCH(QJsonObject, expected);
        const SyncList base = list({task("1", "写周报", 100, {{"priority", "low"}})});
        const ListMergeResult result = mergeLists(&base, list({local}), list({remote}), taskLikePolicy());
        QCOMPARE(result.records.size(), 1);
        QCOMPARE(result.records.at(0).json(), expected);
        QVERIFY(result.conflictCopies.isEmpty());
        // A side needs updating exactly when the merged record differs from what that side holds.
        QCOMPARE(result.needsUpload, expected != remote);
        QCOMPARE(result.changesLocal, expected != local);
    }

    // A text edited on both sides: the later version stays, the other becomes a new
    // record right after it, marked, without its reminder.
    void textEditedOnBothSides_data() {
        QTest::addColumn<bool>("localLater");
        QTest::newRow("local later") << true;
        QTest::newRow("remote later") << false;
    }
    void textEditedOnBothSides() {
        QFETCH(bool, localLater);
        // These three fields are the policy's copyOmits, which the conflict copy must drop.
        const QJsonObject reminder{
            {"sms_reminder", true}, {"reminder_offset", qint64(1'800'000'000'000)}, {"sms_sent", 0}};
        const SyncList base =
            list({task("a", "前", 10), task("1", "买牛奶", 100, reminder), task("z", "后", 10)});
        // The winner is whichever side is stamped 300; the other side has 200. The service side
        // also raises priority, which is not a text edit.
        const QJsonObject local = task("1", "买燕麦奶", localLater ? 300 : 200, reminder);
        const QJsonObject remote =
            task("1", "买两盒牛奶", localLater ? 200 : 300, with(reminder, {{"priority", "high"}}));
        const ListMergeResult result =
            mergeLists(&base, list({task("a", "前", 10), local, task("z", "后", 10)}),
                       list({task("a", "前", 10), remote, task("z", "后", 10)}), taskLikePolicy());

        QCOMPARE(result.conflictCopies.size(), 1);
        const QString copyId = result.conflictCopies.first();
        // The copy's id is derived from the original's, with a "1-" prefix.
        QVERIFY(copyId.startsWith("1-"));
        // The copy sits directly after the winner, and the neighbours keep their places.
        QCOMPARE(ids(result.records), (QStringList{"a", "1", copyId, "z"}));
        const QJsonObject winner = recordOf(result.records, "1");
        const QJsonObject copy = recordOf(result.records, copyId);
        QCOMPARE(winner.value("text").toString(), localLater ? "买燕麦奶" : "买两盒牛奶");
        // The field-by-field merge still runs on the winner, so the service's priority edit
        // survives even when the local text wins.
        QCOMPARE(winner.value("priority").toString(), "high"); // the remote side's other edit
        QCOMPARE(winner.value("sms_reminder"), QJsonValue(true));
        // The copy holds the losing text, with a marker appended to the policy's markedField.
        QCOMPARE(copy.value("text").toString(),
                 localLater ? "买两盒牛奶（冲突副本）" : "买燕麦奶（冲突副本）");
        // Both cases give 200, because the copy keeps the losing side's stamp.
        QCOMPARE(copy.value("updatedAt").toInteger(), 200);
        QVERIFY(!copy.contains("sms_reminder") && !copy.contains("reminder_offset") &&
                !copy.contains("sms_sent"));
        // Both sides lack the copy, so both must be updated.
        QVERIFY(result.needsUpload);
        QVERIFY(result.changesLocal);

        // Merging the same collision again (an interrupted sync) makes no second copy.
        const ListMergeResult again =
            mergeLists(&base, result.records, list({task("a", "前", 10), remote, task("z", "后", 10)}),
                       taskLikePolicy());
        // Feeding the earlier result back as the local list yields no second copy and the same
        // records, so an interrupted sync can be repeated.
        QVERIFY(again.conflictCopies.isEmpty());
        QCOMPARE(again.records, result.records);
    }

    // Two devices made a record under one id (the same millisecond) with different
    // texts: both are kept.
    void sameIdAddedOnBothSidesWithOtherTexts() {
        const SyncList base = list({task("0", "旧", 10)});
        // Id 5 is absent from the base and added on both sides with different texts. The later
        // local record keeps the id, and the service's becomes a marked copy after it.
        const ListMergeResult result =
            mergeLists(&base, list({task("0", "旧", 10), task("5", "本机加的", 300)}),
                       list({task("0", "旧", 10), task("5", "别处加的", 200)}), taskLikePolicy());
        QCOMPARE(result.conflictCopies.size(), 1);
        QCOMPARE(texts(result.records), (QStringList{"旧", "本机加的", "别处加的（冲突副本）"}));
    }

    void textPolicyOfNotes_data() {
        QTest::addColumn<QJsonObject>("local");
        QTest::addColumn<QJsonObject>("remote");
        QTest::addColumn<QStringList>("titles");

        // For notes, both title and content are text fields, and the title carries the conflict
        // marker.
        const QJsonObject base{{"id", "n1"}, {"title", "会议"}, {"content", "<p>a</p>"}, {"updatedAt", 100}};
        QTest::newRow("content on both sides") << with(base, {{"content", "<p>本机</p>"}, {"updatedAt", 300}})
                                               << with(base, {{"content", "<p>别处</p>"}, {"updatedAt", 200}})
                                               << QStringList{"会议", "会议（冲突副本）"};
        // Different text fields changed on different sides merge without a copy, and the title
        // comes from the local side.
        QTest::newRow("title here, content there")
            << with(base, {{"title", "周会"}, {"updatedAt", 300}})
            << with(base, {{"content", "<p>别处</p>"}, {"updatedAt", 200}}) << QStringList{"周会"};
        // Equal new texts are no conflict, whatever the stamps.
        QTest::newRow("the same new text on both sides")
            << with(base, {{"content", "<p>同</p>"}, {"updatedAt", 300}})
            << with(base, {{"content", "<p>同</p>"}, {"updatedAt", 200}}) << QStringList{"会议"};
    }
    void textPolicyOfNotes() {
        QFETCH(QJsonObject, local);
        QFETCH(QJsonObject, remote);
        QFETCH(QStringList, titles);
        const SyncList base =
            list({{{"id", "n1"}, {"title", "会议"}, {"content", "<p>a</p>"}, {"updatedAt", 100}}});
        const ListMergeResult result = mergeLists(&base, list({local}), list({remote}), noteLikePolicy());
        QStringList got;
        for (const SyncRecord& r : result.records)
            got << r.json().value("title").toString();
        QCOMPARE(got, titles);
        // Each title beyond the first is one conflict copy.
        QCOMPARE(result.conflictCopies.size(), titles.size() - 1);
    }

    // Local order stays; a record only the service has follows the record before it in
    // the service's list.
    void order_data() {
        QTest::addColumn<QStringList>("base");
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("remote");
        QTest::addColumn<QStringList>("expected");

        // R2 follows a and R3 follows c, as in the service's list. R1, first on the service, lands
        // after the local-only L and before a.
        QTest::newRow("additions on both sides")
            << QStringList{"a", "b", "c"} << QStringList{"L", "a", "b", "c"}
            << QStringList{"R1", "a", "R2", "b", "c", "R3"}
            << QStringList{"L", "R1", "a", "R2", "b", "c", "R3"};
        // The local order c, b, a is kept, and R follows b, its predecessor on the service.
        QTest::newRow("local order differs from the service's")
            << QStringList{"a", "b", "c"} << QStringList{"c", "b", "a"} << QStringList{"a", "b", "R", "c"}
            << QStringList{"c", "b", "R", "a"};
        // a is unchanged locally but deleted on the service, so it is dropped and R takes the
        // front.
        QTest::newRow("anchor deleted on the service") << QStringList{"a", "b"} << QStringList{"a", "b"}
                                                       << QStringList{"R", "b"} << QStringList{"R", "b"};
        // With nothing shared, local records come first and the service's records after them.
        QTest::newRow("nothing shared") << QStringList{} << QStringList{"L1", "L2"} << QStringList{"R1", "R2"}
                                        << QStringList{"L1", "L2", "R1", "R2"};
    }
    void order() {
        QFETCH(QStringList, base);
        QFETCH(QStringList, local);
        QFETCH(QStringList, remote);
        QFETCH(QStringList, expected);
        // Each id doubles as its text, with one fixed stamp, so only presence and order differ
        // between the sides.
        const auto make = [](const QStringList& idList) {
            SyncList out;
            for (const QString& id : idList)
                out.append(task(id, id, 10));
            return out;
        };
        const SyncList baseList = make(base);
        QCOMPARE(ids(mergeLists(&baseList, make(local), make(remote), taskLikePolicy()).records), expected);
    }

    // No base yet: a fresh installation or the list a sign-out left.
    void firstSync_data() {
        QTest::addColumn<bool>("notes");
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("remote");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("needsUpload");

        // Under KeepLocalRecords, local-only records stay, placed ahead of the service's, and
        // their presence asks for an upload.
        QTest::newRow("tasks: local-only first, then the service's")
            << false << QStringList{"s1", "s2"} << QStringList{"r1", "r2"}
            << QStringList{"s1", "s2", "r1", "r2"} << true;
        QTest::newRow("tasks: empty service keeps the local list")
            << false << QStringList{"s1"} << QStringList{} << QStringList{"s1"} << true;
        QTest::newRow("tasks: empty local takes the service's")
            << false << QStringList{} << QStringList{"r1"} << QStringList{"r1"} << false;
        // Under PreferService, the service's list replaces the local one. When the service's list
        // is empty, the local list is kept and uploaded instead.
        QTest::newRow("notes: the service's list replaces")
            << true << QStringList{"1"} << QStringList{"r1", "r2"} << QStringList{"r1", "r2"} << false;
        QTest::newRow("notes: empty service keeps the local list")
            << true << QStringList{"1"} << QStringList{} << QStringList{"1"} << true;
    }
    void firstSync() {
        QFETCH(bool, notes);
        QFETCH(QStringList, local);
        QFETCH(QStringList, remote);
        QFETCH(QStringList, expected);
        QFETCH(bool, needsUpload);
        const auto make = [](const QStringList& idList) {
            SyncList out;
            for (const QString& id : idList)
                out.append(task(id, id, 10));
            return out;
        };
        const ListMergeResult result =
            mergeLists(nullptr, make(local), make(remote), notes ? noteLikePolicy() : taskLikePolicy());
        QCOMPARE(ids(result.records), expected);
        QCOMPARE(result.needsUpload, needsUpload);
    }

    // Before the first agreement a record on both sides may be a stale copy: the later
    // one wins (the service's when neither is stamped) and no conflict copy is made.
    void firstSyncSameIdNoCopy() {
        // Both records are stamped 0, so neither is later and the service's record wins.
        const QJsonObject stale = task("1", "旧文字", 0);
        const QJsonObject current = task("1", "新文字", 0);
        ListMergeResult result = mergeLists(nullptr, list({stale}), list({current}), taskLikePolicy());
        QCOMPARE(result.records, list({current}));
        QVERIFY(result.conflictCopies.isEmpty());

        const QJsonObject offlineEdit = task("1", "离线改的", 500);
        result = mergeLists(nullptr, list({offlineEdit}), list({current}), taskLikePolicy());
        // A later local stamp (500) wins even before any base exists, and it must be uploaded.
        QCOMPARE(result.records, list({offlineEdit}));
        QVERIFY(result.needsUpload);
    }

    // Tasks another user assigned: the service's copy wins and they never ask for an upload.
    void recordsThatFollowTheService() {
        // assigner_id "9" differs from the signed-in "7", so taskLikePolicy's followsService holds
        // for this record but not for own.
        const QJsonObject received = task("r", "别人派的", 100, {{"assigner_id", "9"}});
        const QJsonObject completedHere = with(received, {{"completed", true}, {"updatedAt", 900}});
        const QJsonObject own = task("o", "自己的", 100, {{"assigner_id", "7"}});
        const SyncList base = list({received, own});

        ListMergeResult result =
            mergeLists(&base, list({completedHere, own}), list({received, own}), taskLikePolicy());
        // The local completion at 900 is discarded, and the service's older copy is taken.
        QCOMPARE(result.records, list({received, own}));
        QVERIFY(!result.needsUpload);

        // Withdrawn by the assigner: gone, though changed here.
        result = mergeLists(&base, list({completedHere, own}), list({own}), taskLikePolicy());
        // Here a local edit doesn't save the record from the service's deletion, unlike the
        // edit-beats-delete rule checked in cells.
        QCOMPARE(result.records, list({own}));
        QVERIFY(!result.needsUpload);
    }

    // The service refuses a list with one id twice: a second local record under a used
    // id (or under none) is kept under a new id.
    void duplicateLocalIdsGetNewIds() {
        const SyncList base = list({task("1", "一", 10)});
        const SyncList local =
            list({task("1", "一", 10), task("1", "同毫秒", 20), task("1-2", "已占用", 10)});
        const ListMergeResult result = mergeLists(&base, local, base, taskLikePolicy());
        // It gets "1-3", the next suffix not in use, and keeps its position.
        QCOMPARE(ids(result.records), (QStringList{"1", "1-3", "1-2"}));
        QCOMPARE(recordOf(result.records, "1-3").value("text").toString(), "同毫秒");
        // The renamed record is new to both the service and the local list.
        QVERIFY(result.needsUpload);
        QVERIFY(result.changesLocal);
    }
};

QTEST_GUILESS_MAIN(TestListMerge)
#include "tst_listmerge.moc"
