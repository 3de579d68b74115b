#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

namespace mireva {

class Host;

enum class ShortcutState { Pressed, Released };

// A system-wide keyboard shortcut service of one platform. Keys are written "Alt+T".
class ShortcutBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool registerShortcut(const QString& keys, QString* error) = 0;

signals:
    void triggered(const QString& keys, mireva::ShortcutState state);
};

// The program's three global shortcuts and what they do, on press only.
class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    GlobalShortcuts(Host& host, std::unique_ptr<ShortcutBackend> backend, QObject* parent = nullptr);
    ~GlobalShortcuts() override;

    static QStringList keys() {
        return {QStringLiteral("Alt+T"), QStringLiteral("Alt+W"), QStringLiteral("Alt+F")};
    }

    // Registers Alt+T, Alt+W, Alt+F in this order. One that cannot be registered (held by
    // another program, or no way to grab keys here) is skipped with a warning; the list of
    // the registered ones is returned.
    QStringList registerAll();

    void handle(const QString& keys, ShortcutState state);

private:
    Host& m_host;
    std::unique_ptr<ShortcutBackend> m_backend;
};

std::unique_ptr<ShortcutBackend> createPlatformShortcutBackend();

} // namespace mireva
