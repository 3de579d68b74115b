// Cost of switching the calendar to another month: the texts of the 42 cells (lunar day, solar
// term, festivals, holiday marks), the tasks of each cell out of 10,000 (reading the task records
// included), both together, and the shown grid: its model's cells and one paint of the grid.
// Each iteration shows the next month, as the arrow does. On the offscreen platform.
#include "calendar/CalendarGrid.h"
#include "calendar/CalendarGridView.h"
#include "calendar/CalendarModel.h"
#include "calendar/DayAnnotator.h"
#include "calendar/DayTasks.h"
#include "calendar/HolidaySchedule.h"
#include "calendar/SolarTermTable.h"
#include "core/LocalStorage.h"
#include "core/RealClock.h"
#include "core/SettingsStore.h"
#include "tasks/Priority.h"
#include "tasks/Todo.h"
#include "tasks/TodoStore.h"
#include "ui/Appearance.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QImage>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace mireva;

namespace {

// Tasks spread over two years around 2025, a fifth of them completed, some without a day.
QList<Todo> makeTodos(int count) {
    static const char* priorities[] = {"high", "medium", "low", nullptr};
    const QDate start(2024, 7, 1);
    QList<Todo> todos;
    todos.reserve(count);
    for (int i = 0; i < count; ++i) {
        QJsonObject o{{"id", QString::number(1'700'000'000'000 + i)},
                      {"text", QStringLiteral("整理第 %1 周的项目周报并发给团队成员审阅").arg(i)},
                      {"completed", i % 5 == 0},
                      {"createdAt", qint64(1'700'000'000'000) + i}};
        if (i % 10 != 0)
            o.insert("dueDate", CalendarGrid::dayKey(start.addDays((i * 37) % 730)));
        if (priorities[i % 4])
            o.insert("priority", QLatin1String(priorities[i % 4]));
        todos.append(Todo(o));
    }
    return todos;
}

QList<CalendarTask> calendarTasks(const QList<Todo>& todos) {
    QList<CalendarTask> tasks;
    tasks.reserve(todos.size());
    for (const Todo& todo : todos)
        tasks.append({parseDayKey(todo.dueDate().value_or(QString())), todo.completed(),
                      priorityLevel(todo.priority()).weight, todo.createdAt()});
    return tasks;
}

void BM_MonthTexts(benchmark::State& state) {
    const HolidaySchedule holidays = HolidaySchedule::load(HolidaySchedule::shippedDir(), QString());
    const DayAnnotator annotator(SolarTermTable::builtIn(), holidays);
    CalendarGrid grid(QDate(2025, 1, 1));
    for (auto _ : state) {
        grid.next();
        const QList<DayAnnotation> cells = annotator.annotate(grid.cells());
        for (const DayAnnotation& cell : cells)
            benchmark::DoNotOptimize(cell.cellText());
    }
}
BENCHMARK(BM_MonthTexts)->Unit(benchmark::kMicrosecond);

// Far from the months ICU has seen: every iteration jumps years ahead.
void BM_MonthTextsColdYears(benchmark::State& state) {
    const HolidaySchedule holidays;
    const DayAnnotator annotator(SolarTermTable::builtIn(), holidays);
    int step = 0;
    for (auto _ : state) {
        ++step;
        const QDate month(1900 + (step * 7) % 200, 1 + step % 12, 1);
        benchmark::DoNotOptimize(annotator.annotate(CalendarGrid::monthCells(month)));
    }
}
BENCHMARK(BM_MonthTextsColdYears)->Unit(benchmark::kMicrosecond);

// What the view recomputes when the task store changes.
void BM_ReadTasks(benchmark::State& state) {
    const QList<Todo> todos = makeTodos(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(calendarTasks(todos));
}
BENCHMARK(BM_ReadTasks)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MonthBuckets(benchmark::State& state) {
    const QList<CalendarTask> tasks = calendarTasks(makeTodos(static_cast<int>(state.range(0))));
    CalendarGrid grid(QDate(2024, 6, 1));
    for (auto _ : state) {
        grid.next();
        const QList<QDate> cells = grid.cells();
        const DayBuckets buckets(tasks, cells.first(), static_cast<int>(cells.size()));
        benchmark::DoNotOptimize(buckets.tasksOn(20).size());
    }
}
BENCHMARK(BM_MonthBuckets)->Arg(10000)->Unit(benchmark::kMillisecond);

// Everything a month switch computes before painting: the cells' texts and tasks, and the
// dialog order of the busiest cell.
void BM_MonthSwitch(benchmark::State& state) {
    const QList<CalendarTask> tasks = calendarTasks(makeTodos(static_cast<int>(state.range(0))));
    const HolidaySchedule holidays = HolidaySchedule::load(HolidaySchedule::shippedDir(), QString());
    const DayAnnotator annotator(SolarTermTable::builtIn(), holidays);
    CalendarGrid grid(QDate(2024, 6, 1));
    for (auto _ : state) {
        grid.next();
        const QList<QDate> cells = grid.cells();
        const QList<DayAnnotation> texts = annotator.annotate(cells);
        const DayBuckets buckets(tasks, cells.first(), static_cast<int>(cells.size()));
        int busiest = 0;
        for (int cell = 1; cell < buckets.days(); ++cell)
            if (buckets.tasksOn(cell).size() > buckets.tasksOn(busiest).size())
                busiest = cell;
        benchmark::DoNotOptimize(dayDialogOrder(tasks, buckets.tasksOn(busiest)));
        benchmark::DoNotOptimize(texts.size());
    }
}
BENCHMARK(BM_MonthSwitch)->Arg(10000)->Unit(benchmark::kMillisecond);

// The grid as the page shows it, over a task store holding count tasks.
struct ShownGrid {
    explicit ShownGrid(int count)
        : holidays(HolidaySchedule::load(HolidaySchedule::shippedDir(), QString())) {
        todos.setTodos(makeTodos(count));
        grid.resize(1000, 620); // the grid of a 1100 x 750 window
        grid.show();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    StorageView storageView{storage.get()};
    RealClock clock;
    SettingsStore settings{&storageView};
    TodoStore todos{&storageView, &clock, &settings};
    Appearance appearance{settings, [] {
                              return false;
                          }};
    HolidaySchedule holidays;
    DayAnnotator annotator{SolarTermTable::builtIn(), holidays};
    CalendarModel model{todos, annotator, QDate(2024, 6, 1)};
    CalendarGridView grid{&model, appearance};
};

// A month switch as the user sees it: the model places the 42 cells (texts and tasks) and the
// grid paints them once.
void BM_MonthSwitchPainted(benchmark::State& state) {
    ShownGrid shown(static_cast<int>(state.range(0)));
    QImage image(shown.grid.viewport()->size() * shown.grid.devicePixelRatio(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(shown.grid.devicePixelRatio());
    int month = 0;
    for (auto _ : state) {
        // Back and forth over two years of tasks.
        if (++month % 24 == 0)
            shown.model.goTo(QDate(2024, 6, 1));
        else
            shown.model.next();
        shown.grid.viewport()->render(&image);
    }
}
BENCHMARK(BM_MonthSwitchPainted)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

// What a change of one task costs the shown grid: the store's list read again, the cells'
// tasks placed anew and the grid painted.
void BM_StoreChangePainted(benchmark::State& state) {
    ShownGrid shown(static_cast<int>(state.range(0)));
    const QString id = shown.todos.todos().at(1).id();
    QImage image(shown.grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        shown.todos.toggleTodo(id);
        shown.grid.viewport()->render(&image);
    }
}
BENCHMARK(BM_StoreChangePainted)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::installApplicationFont(); // the program's fonts, as the cells are drawn in them
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
