// Cost of redrawing the task list after one change: rebuilding the list model (sort,
// filter, group) alone, and the whole view (model, row sizes and layout of the list),
// for 1,000 and 10,000 tasks; and of scrolling a long list a page. On the offscreen platform.
#include "account/Session.h"
#include "core/LocalStorage.h"
#include "core/RealClock.h"
#include "core/SettingsStore.h"
#include "shell/WindowContext.h"
#include "tasks/TaskListModel.h"
#include "tasks/TaskListView.h"
#include "tasks/TodoStore.h"
#include "ui/Appearance.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QListView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

using namespace mireva;

namespace {

QList<Todo> makeTodos(int count, qint64 now) {
    static const char* priorities[] = {"high", "medium", "low", nullptr};
    QList<Todo> todos;
    todos.reserve(count);
    for (int i = 0; i < count; ++i) {
        QJsonObject o{{"id", QString::number(now + i)},
                      {"text", QStringLiteral("整理第 %1 周的项目周报并发给团队成员审阅").arg(i)},
                      {"completed", i % 5 == 0},
                      {"createdAt", now + i},
                      {"tags", QJsonArray{QStringLiteral("工作")}}};
        if (priorities[i % 4])
            o.insert("priority", QLatin1String(priorities[i % 4]));
        todos.append(Todo(o));
    }
    return todos;
}

void BM_RebuildListModel(benchmark::State& state) {
    auto storage = LocalStorage::inMemory();
    RealClock clock;
    WindowContext context(QStringLiteral("main"), storage.get(), &clock);
    context.todos().setTodos(makeTodos(static_cast<int>(state.range(0)), clock.nowMs()));
    TaskListModel model(context.todos(), clock.today());
    for (auto _ : state)
        model.rebuild();
}
BENCHMARK(BM_RebuildListModel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A session that is always signed in; the view only asks it.
class SignedIn final : public Session {
public:
    bool isSignedIn() const override { return true; }
    std::optional<QString> nickname() const override { return QStringLiteral("bench"); }
    std::optional<UserProfile> profile() const override { return std::nullopt; }
    bool isLoginModalOpen() const override { return false; }
    QString loginPromptMessage() const override { return {}; }
    void setLoginPromptMessage(const QString&) override {}
    void openLoginModal() override {}
    void closeLoginModal() override {}
    void logout() override {}
    void fetchProfile(std::function<void()> done) override { done(); }
};

// A shown task list over count tasks in memory.
struct ShownList {
    explicit ShownList(int count)
        : todos(makeTodos(count, clock.nowMs())) {
        context.todos().setTodos(todos);
        view.resize(700, 800);
        view.show();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    RealClock clock;
    WindowContext context{QStringLiteral("main"), storage.get(), &clock};
    QList<Todo> todos;
    SignedIn session;
    Appearance appearance{context.settings(), [] {
                              return false;
                          }};
    TaskListView view{context.todos(), session,        context.settings(), context.today(),
                      context.clock(), context.host(), appearance};
};

void BM_ToggleOneTaskInTheView(benchmark::State& state) {
    ShownList list(static_cast<int>(state.range(0)));
    const QString id = list.todos.at(1).id();
    for (auto _ : state) {
        list.context.todos().toggleTodo(id); // writes the store, rebuilds the model, lays out the list
        list.view.listView()->doItemsLayout();
    }
}
BENCHMARK(BM_ToggleOneTaskInTheView)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Scrolling a long list by one page and painting what comes into view.
void BM_ScrollThePageAndPaint(benchmark::State& state) {
    ShownList list(static_cast<int>(state.range(0)));
    QWidget* viewport = list.view.listView()->viewport();
    QScrollBar* bar = list.view.listView()->verticalScrollBar();
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        viewport->render(&image);
    }
}
BENCHMARK(BM_ScrollThePageAndPaint)->Arg(10000)->Unit(benchmark::kMillisecond);

// One 500 ms redraw of the running countdowns: 10,000 tasks, 50 countdowns running on the
// newest urgent tasks (the rows at the top, so their chips are in view), the chips repainted.
void BM_RedrawRunningCountdowns(benchmark::State& state) {
    ShownList list(static_cast<int>(state.range(0)));
    QList<Todo> todos = list.todos;
    int running = 0;
    for (int i = static_cast<int>(todos.size()) - 1; i >= 0 && running < 50; --i) {
        if (i % 4 != 0 || i % 5 == 0) // urgent and open
            continue;
        Todo& t = todos[i];
        t.set(QLatin1String("timerDuration"), 3600);
        t.set(QLatin1String("timerRemaining"), 3600);
        t.set(QLatin1String("timerIsRunning"), true);
        t.set(QLatin1String("timerLastStartedAt"), list.clock.nowMs());
        ++running;
    }
    list.context.todos().setTodos(todos);
    QCoreApplication::processEvents();
    if (list.view.model()->tickingRows().size() != 50)
        state.SkipWithError("not 50 running countdowns");
    QWidget* viewport = list.view.listView()->viewport();
    for (auto _ : state) {
        list.view.redrawCountdowns();
        // Paints the chips' rectangles that came due.
        QCoreApplication::sendPostedEvents(viewport, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(list.view.window(), QEvent::UpdateRequest);
    }
}
BENCHMARK(BM_RedrawRunningCountdowns)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
