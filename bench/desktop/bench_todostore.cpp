// Cost of one change (serialise the whole task store and write it) in steady use, after
// the other window changed one task, and as the first change after start (no record
// serialised yet); and of one re-read (read, parse, merge). Lists of 1,000 and 10,000
// tasks, on a real SQLite file and on in-memory storage.
#include "SampleTasks.h"
#include "core/LocalStorage.h"
#include "core/RealClock.h"
#include "tasks/TodoStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace mireva;

namespace {

QList<Todo> makeTodos(int count, qint64 now) {
    QList<Todo> todos;
    todos.reserve(count);
    for (int i = 0; i < count; ++i)
        todos.append(Todo(bench::sampleTask(i, now)));
    return todos;
}

struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<StorageView> view;
    RealClock clock;
    std::unique_ptr<TodoStore> store;

    Setup(int count, bool onFile) {
        storage = onFile ? LocalStorage::openFile(QDir(dir.path()).filePath("localstorage.sqlite"))
                         : LocalStorage::inMemory();
        view = std::make_unique<StorageView>(storage.get());
        store = std::make_unique<TodoStore>(view.get(), &clock);
        store->setTodos(makeTodos(count, clock.nowMs()));
    }
};

void BM_PersistTodoStore(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)), state.range(1) != 0);
    int i = 0;
    for (auto _ : state)
        s.store->selectTodo(QString::number(++i)); // one change: no upload timer
    state.SetLabel(state.range(1) ? "sqlite file" : "in memory");
    state.counters["bytes"] = static_cast<double>(s.storage->getItem("korvix-todo-storage")->size());
}

// The first change after the other window changed one task and this one re-read the list.
void BM_PersistAfterOtherWindowChange(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)), state.range(1) != 0);
    StorageView otherView(s.storage.get());
    TodoStore other(&otherView, &s.clock);
    const QString target = other.todos().at(other.todos().size() / 2).id();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        other.setTodoTags(target, {QString::number(++i)});
        s.store->hydrate();
        state.ResumeTiming();
        s.store->selectTodo(QString::number(i));
    }
    state.SetLabel(state.range(1) ? "sqlite file" : "in memory");
}

// The first change after start: no record has been serialised yet.
void BM_FirstPersistAfterStart(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)), state.range(1) != 0);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<TodoStore>(s.view.get(), &s.clock);
        state.ResumeTiming();
        fresh->selectTodo(QString::number(++i));
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
    state.SetLabel(state.range(1) ? "sqlite file" : "in memory");
}

void BM_HydrateTodoStore(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        s.store->hydrate();
    state.SetLabel(state.range(1) ? "sqlite file" : "in memory");
    if (s.store->todos().size() != state.range(0))
        state.SkipWithError("hydration lost tasks");
}

// A window's start: a new store reads the whole stored list.
void BM_HydrateAtStart(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        auto fresh = std::make_unique<TodoStore>(s.view.get(), &s.clock);
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
    state.SetLabel(state.range(1) ? "sqlite file" : "in memory");
}

} // namespace

BENCHMARK(BM_PersistTodoStore)
    ->ArgsProduct({{1000, 10000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PersistAfterOtherWindowChange)
    ->ArgsProduct({{1000, 10000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FirstPersistAfterStart)
    ->ArgsProduct({{1000, 10000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HydrateTodoStore)
    ->ArgsProduct({{1000, 10000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HydrateAtStart)
    ->ArgsProduct({{1000, 10000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
