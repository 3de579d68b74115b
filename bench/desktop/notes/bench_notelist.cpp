// The note list with 1,000 notes after one edit: the note moves to the top of the list. Measured
// are the list's re-sort alone (the model rebuilt from the store) and the whole edit as a
// keystroke makes it (the store's change, written to storage, and the re-sort).
#include "core/Clock.h"
#include "core/LocalStorage.h"
#include "notes/NoteListModel.h"
#include "notes/NoteStore.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace mireva;

namespace {

// A clock that steps one millisecond per reading, so each edit is the newest.
class SteppingClock final : public Clock {
public:
    qint64 nowMs() const override { return ++m_now; }
    void stop(TimerId) override {}
    bool isActive(TimerId) const override { return false; }

protected:
    TimerId startTimer(int, bool, QObject*, std::function<void()>) override { return NoTimer; }

private:
    mutable qint64 m_now = 1'767'225'600'000;
};

QList<QJsonObject> notes(int count) {
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i) {
        QString body;
        for (int p = 0; p < 4; ++p)
            body += QStringLiteral(
                        "<p>第 %1 条便签的第 %2 段：<strong>会议</strong>记录与<em>待办</em>事项。</p>")
                        .arg(i)
                        .arg(p);
        out.append(Note(QString::number(1'700'000'000'000 + i), QStringLiteral("便签 %1").arg(i), body,
                        1'700'000'000'000 + i * 1000)
                       .json());
    }
    return out;
}

struct ListOf1000 {
    SteppingClock clock;
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    StorageView view{storage.get()};
    NoteStore store{&view, &clock};
    std::unique_ptr<NoteListModel> model;
    int next = 0;

    ListOf1000() {
        store.replaceNotes(notes(1000));
        model = std::make_unique<NoteListModel>(store);
    }
    // A note from the bottom half of the list, a different one each time.
    QString someNote() { return store.notes().at(500 + (next++ % 400)).id(); }
};

void BM_ResortAfterEdit(benchmark::State& state) {
    ListOf1000 list;
    QObject::disconnect(&list.store, nullptr, list.model.get(), nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        const QString id = list.someNote();
        list.store.updateNote(id,
                              {.title = {}, .content = QStringLiteral("<p>新的内容 %1</p>").arg(list.next)});
        state.ResumeTiming();
        list.model->rebuild();
    }
    if (list.model->idAt(0) != list.store.notes().at(500 + (list.next - 1) % 400).id())
        state.SkipWithError("the edited note is not on top");
}
BENCHMARK(BM_ResortAfterEdit)->Unit(benchmark::kMillisecond);

void BM_EditWithStorageAndResort(benchmark::State& state) {
    ListOf1000 list;
    for (auto _ : state) {
        state.PauseTiming();
        const QString id = list.someNote();
        const QString html = QStringLiteral("<p>新的内容 %1</p>").arg(list.next);
        state.ResumeTiming();
        list.store.updateNote(id, {.title = {}, .content = html});
    }
    if (list.model->idAt(0) != list.store.notes().at(500 + (list.next - 1) % 400).id())
        state.SkipWithError("the edited note is not on top");
}
BENCHMARK(BM_EditWithStorageAndResort)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
