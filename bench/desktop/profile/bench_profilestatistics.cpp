// What the profile centre computes when the task list, the range or the focus history changes:
// the figures of each range over 10,000 tasks and the seven focus bars over three years of
// daily history. Goal: well under 10 ms for all of it.
#include "focus/FocusStore.h"
#include "profile/ProfileStatistics.h"

#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace mireva;

namespace {

const QDateTime Now(QDate(2026, 3, 8), QTime(15, 0));

// Tasks spread over the last year; a third completed, some of those without a completion time.
QList<Todo> tasks(int count) {
    QList<Todo> todos;
    todos.reserve(count);
    const qint64 now = Now.toMSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        const qint64 created = now - qint64(i % 365) * 24 * 3600 * 1000 - i * 1000;
        QJsonObject record{{"id", QString::number(created)}, {"text", QStringLiteral("任务 %1").arg(i)},
                           {"createdAt", created},           {"completed", i % 3 == 0},
                           {"priority", "medium"},           {"tags", QJsonArray{"工作"}},
                           {"dueDate", "2026-03-09"}};
        if (i % 3 == 0 && i % 9 != 0)
            record.insert("completedAt", created + 3600 * 1000);
        todos.append(Todo(record));
    }
    return todos;
}

QMap<QString, FocusDay> history(int days) {
    QMap<QString, FocusDay> out;
    for (int i = 0; i < days; ++i)
        out.insert(FocusStore::dayKey(Now.date().addDays(-i)), {25 * (1 + i % 6), 1 + i % 6});
    return out;
}

// What a change of the task list costs the open profile: every range's figures and the bars.
void BM_FiguresAndBars(benchmark::State& state) {
    const QList<Todo> todos = tasks(static_cast<int>(state.range(0)));
    const QMap<QString, FocusDay> days = history(3 * 365);
    for (auto _ : state) {
        benchmark::DoNotOptimize(profileFigures(todos, Now));
        benchmark::DoNotOptimize(lastSevenDaysFocus(days, Now.toMSecsSinceEpoch()));
    }
}
BENCHMARK(BM_FiguresAndBars)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_FocusBars(benchmark::State& state) {
    const QMap<QString, FocusDay> days = history(3 * 365);
    for (auto _ : state)
        benchmark::DoNotOptimize(lastSevenDaysFocus(days, Now.toMSecsSinceEpoch()));
}
BENCHMARK(BM_FocusBars)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
