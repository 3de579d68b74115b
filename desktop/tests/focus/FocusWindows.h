#pragma once

#include "core/Json.h"
#include "core/LocalStorage.h"
#include "core/StoreKeys.h"
#include "fakes/ManualClock.h"
#include "focus/FocusStore.h"

#include <QJsonObject>

#include <memory>

namespace mireva {

// 2026-01-01 08:00 in Shanghai, where the desktop tests run.
inline constexpr qint64 FocusTestStart = 1'767'225'600'000;

// The focus stores of the two windows over one storage, each re-reading its store when the other
// window wrote it, as the window's storage listener does. "Quitting" drops both stores; the
// storage stays.
struct FocusWindows {
    ManualClock clock{FocusTestStart};
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    StorageView mainView{storage.get()};
    StorageView widgetView{storage.get()};
    std::unique_ptr<FocusStore> main;
    std::unique_ptr<FocusStore> widget;

    FocusWindows() {
        follow(mainView, main);
        follow(widgetView, widget);
        start();
    }
    void start() {
        main = std::make_unique<FocusStore>(&mainView, &clock);
        widget = std::make_unique<FocusStore>(&widgetView, &clock);
    }
    void quit() {
        main.reset();
        widget.reset();
    }
    // Hands every pending storage notification to the other window.
    void sync() { storage->deliverNotifications(); }
    // Moves time on in one-second steps, letting the other window follow after each.
    void runSeconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.advance(1000);
            sync();
        }
    }
    QJsonObject stored() const {
        const auto text = storage->getItem(keys::Focus);
        return text ? json::parseObject(*text).value_or(QJsonObject{}) : QJsonObject{};
    }
    QJsonValue storedField(QLatin1String name) const {
        return stored().value(QLatin1String("state")).toObject().value(name);
    }

private:
    static void follow(StorageView& view, std::unique_ptr<FocusStore>& store) {
        QObject::connect(&view, &StorageView::changed, &view, [&store](const QString& key) {
            if (key == keys::Focus && store)
                store->hydrate();
        });
    }
};

} // namespace mireva
