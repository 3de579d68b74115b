// Merging a downloaded task list with the local one against the agreed base: 10,000
// tasks, 1% changed on each side (some of them the same tasks, one in ten with the
// text edited on both sides). "Parsed" reads all three lists from JSON text, as after a
// restart; "Shared" has the local list share the unchanged records with the base, as
// within one run.
#include "SampleTasks.h"
#include "sync/ListMerge.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace mireva;

namespace {

constexpr qint64 Now = 1'767'225'600'000;

QJsonObject makeTask(int i) {
    return bench::sampleTask(i, Now);
}

SyncList reparsed(const QJsonArray& array) {
    return SyncList::fromJson(QJsonDocument::fromJson(QJsonDocument(array).toJson()).array());
}

struct Lists {
    SyncList base;
    SyncList local;
    SyncList remote;
};

Lists makeLists(int count, bool shared) {
    QJsonArray base;
    for (int i = 0; i < count; ++i)
        base.append(makeTask(i));
    QJsonArray local = base;
    QJsonArray remote = base;
    const int changed = count / 100;
    for (int k = 0; k < changed; ++k) {
        // Local: every 100th task from 0; remote: every 100th from 37, and one in ten of
        // the local ones as well (both changed).
        const int li = k * 100;
        QJsonObject l = local.at(li).toObject();
        l.insert("text", l.value("text").toString() + QStringLiteral("（本机）"));
        l.insert("updatedAt", Now + 1'000'000 + k);
        local.replace(li, l);

        const int ri = k % 10 == 0 ? li : k * 100 + 37;
        QJsonObject r = remote.at(ri).toObject();
        r.insert(k % 10 == 0 ? "text" : "priority",
                 k % 10 == 0 ? QJsonValue(QStringLiteral("别处改的")) : QJsonValue(QStringLiteral("high")));
        r.insert("updatedAt", Now + 2'000'000 + k);
        remote.replace(ri, r);
    }
    local.prepend(makeTask(count + 1)); // one addition on each side
    remote.prepend(makeTask(count + 2));
    if (shared)
        return {SyncList::fromJson(base), SyncList::fromJson(local), reparsed(remote)};
    return {reparsed(base), reparsed(local), reparsed(remote)};
}

SyncPolicy taskPolicy() {
    SyncPolicy p;
    p.textFields = {QStringLiteral("text")};
    p.markedField = QStringLiteral("text");
    p.fieldGroups = {{QStringLiteral("completed"), QStringLiteral("completedAt")}};
    return p;
}

void BM_MergeTasks(benchmark::State& state) {
    const Lists lists = makeLists(static_cast<int>(state.range(0)), state.range(1) != 0);
    const SyncPolicy policy = taskPolicy();
    for (auto _ : state) {
        ListMergeResult result = mergeLists(&lists.base, lists.local, lists.remote, policy);
        benchmark::DoNotOptimize(result);
        if (result.conflictCopies.size() != state.range(0) / 1000)
            state.SkipWithError("unexpected number of conflict copies");
    }
}
BENCHMARK(BM_MergeTasks)
    ->ArgNames({"tasks", "shared"})
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
