// The stored data behind the program's memory and persistence figures, on a real SQLite file.
//
//   store_file seed PATH TASKS NOTES   writes TASKS tasks and NOTES notes through the stores
//   store_file persist PATH [CHANGES]  changes one task at a time in the stored list and prints
//                                      the median time of one change (change and write), in ms
//   store_file memory PATH             loads the stored tasks as the program's two windows do and
//                                      prints the heap each step adds (KiB) and its processor
//                                      time, for a breakdown
#include "SampleTasks.h"
#include "core/LocalStorage.h"
#include "core/RealClock.h"
#include "notes/NoteStore.h"
#include "tasks/TaskListModel.h"
#include "tasks/TodoStore.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <vector>

using namespace mireva;

namespace {

QList<Todo> makeTodos(int count, qint64 now) {
    QList<Todo> todos;
    todos.reserve(count);
    for (int i = 0; i < count; ++i)
        todos.append(Todo(bench::sampleTask(i, now)));
    return todos;
}

QList<QJsonObject> makeNotes(int count, qint64 now) {
    QList<QJsonObject> notes;
    for (int i = 0; i < count; ++i) {
        QString body;
        for (int p = 0; p < 6; ++p)
            body +=
                QStringLiteral("<p>第 %1 段：会议记录，下周一前完成方案初稿，并与设计组确认交互细节。</p>")
                    .arg(p);
        notes.append(Note(QString::number(now - i), QStringLiteral("便签 %1").arg(i), body, now - i).json());
    }
    return notes;
}

int seed(const QString& path, int tasks, int notes) {
    auto storage = LocalStorage::openFile(path);
    StorageView view(storage.get());
    RealClock clock;
    TodoStore todoStore(&view, &clock);
    todoStore.setTodos(makeTodos(tasks, clock.nowMs()));
    NoteStore noteStore(&view, &clock);
    noteStore.replaceNotes(makeNotes(notes, clock.nowMs()));
    return todoStore.isSaved() && noteStore.isSaved() ? 0 : 1;
}

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int persist(const QString& path, int changes) {
    auto storage = LocalStorage::openFile(path);
    StorageView view(storage.get());
    RealClock clock;
    TodoStore store(&view, &clock);
    const qsizetype count = store.todos().size();
    if (count == 0)
        return 1;
    std::vector<double> ms;
    std::vector<double> cpu;
    for (int i = 0; i < changes; ++i) {
        // A change that schedules no upload: the timer of one task, spread over the list.
        const QString id = store.todos().at((i * 7919) % count).id();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuMs();
        store.setTodoTimer(id, 60 + i);
        cpu.push_back(cpuMs() - cpuStart);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!store.isSaved())
            return 1;
    }
    const double first = ms.front();
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    // Wall time includes the disk's sync; processor time of this thread shows what a loaded
    // machine's scheduling adds to it.
    std::printf("tasks %lld\npersist_first_ms %.3f\npersist_median_ms %.3f\npersist_median_cpu_ms %.3f\n",
                static_cast<long long>(count), first, ms[ms.size() / 2], cpu[cpu.size() / 2]);
    return 0;
}

// Bytes the heap holds in use now (small blocks and mapped ones).
qint64 heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

qint64 rssKib() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    long resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

int memory(const QString& path) {
    qint64 last = heapInUse();
    const qint64 start = last;
    double lastCpu = cpuMs();
    const auto step = [&](const char* what) {
        const qint64 now = heapInUse();
        const double cpu = cpuMs();
        std::printf("%-44s %8.0f KiB heap  %7.1f ms  (total %8.0f KiB, RSS %ld KiB)\n", what,
                    (now - last) / 1024.0, cpu - lastCpu, (now - start) / 1024.0, long(rssKib()));
        last = now;
        lastCpu = cpu;
    };
    auto storage = LocalStorage::openFile(path);
    StorageView mainView(storage.get());
    StorageView widgetView(storage.get());
    RealClock clock;
    step("storage opened");
    TodoStore mainStore(&mainView, &clock);
    step("main window's task store (reads the file)");
    TodoStore widgetStore(&widgetView, &clock);
    step("widget window's task store");
    TaskListModel model(mainStore, QDate::currentDate());
    step("main window's task list model");
    NoteStore notes(&mainView, &clock);
    NoteStore widgetNotes(&widgetView, &clock);
    step("both windows' note stores");
    malloc_trim(0);
    step("after malloc_trim");
    std::printf("tasks %lld rows %d\n", static_cast<long long>(mainStore.todos().size()), model.rowCount());
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == "seed")
        return seed(args[2], args[3].toInt(), args[4].toInt());
    if ((args.size() == 3 || args.size() == 4) && args[1] == "persist")
        return persist(args[2], args.size() == 4 ? args[3].toInt() : 201);
    if (args.size() == 3 && args[1] == "memory")
        return memory(args[2]);
    std::fprintf(stderr, "usage: store_file seed PATH TASKS NOTES | persist PATH [CHANGES] | memory PATH\n");
    return 2;
}
