// While a session runs, the main window's tick writes the whole focus store once a second and the
// other window reloads it. Cost of the write and of the reload with a year of daily history, on a
// real SQLite file and in memory.
#include "core/LocalStorage.h"
#include "core/RealClock.h"
#include "focus/FocusStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace mireva;

namespace {

struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<StorageView> mainView;
    std::unique_ptr<StorageView> widgetView;
    RealClock clock;
    std::unique_ptr<FocusStore> main;
    std::unique_ptr<FocusStore> widget;

    Setup(int days, bool onFile) {
        storage = onFile ? LocalStorage::openFile(QDir(dir.path()).filePath("localstorage.sqlite"))
                         : LocalStorage::inMemory();
        mainView = std::make_unique<StorageView>(storage.get());
        widgetView = std::make_unique<StorageView>(storage.get());
        main = std::make_unique<FocusStore>(mainView.get(), &clock);
        QJsonObject history;
        const QDate today = clock.today();
        int total = 0;
        for (int i = 0; i < days; ++i) {
            const int minutes = 25 * (1 + i % 6);
            history.insert(FocusStore::dayKey(today.addDays(-i)),
                           QJsonObject{{"minutes", minutes}, {"count", 1 + i % 6}});
            total += minutes;
        }
        main->setState({{"focusHistory", history},
                        {"totalAccumulatedMinutes", total},
                        {"focusSessionsCount", days * 3},
                        {"isActive", true}});
        widget = std::make_unique<FocusStore>(widgetView.get(), &clock);
        storage->deliverNotifications();
    }
};

// One tick: the main window writes the whole store.
void BM_FocusTickWrite(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)), state.range(1) != 0);
    int left = 1500;
    for (auto _ : state)
        s.main->setTimeLeft(left > 0 ? --left : (left = 1500));
    state.SetLabel(state.range(1) ? "sqlite file" : "in memory");
    state.counters["bytes"] = static_cast<double>(s.storage->getItem("korvix-focus-storage")->size());
}

// The other window's reload after a tick: read the key, parse, merge.
void BM_OtherWindowReload(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)), state.range(1) != 0);
    int left = 1500;
    for (auto _ : state) {
        state.PauseTiming();
        s.main->setTimeLeft(--left);
        state.ResumeTiming();
        s.widget->hydrate();
    }
    state.SetLabel(state.range(1) ? "sqlite file" : "in memory");
    if (s.widget->focusHistory().size() != state.range(0) || s.widget->timeLeft() != left)
        state.SkipWithError("the reload lost the history or the tick");
}

} // namespace

BENCHMARK(BM_FocusTickWrite)->ArgsProduct({{365, 3650}, {1, 0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OtherWindowReload)->ArgsProduct({{365, 3650}, {1, 0}})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
