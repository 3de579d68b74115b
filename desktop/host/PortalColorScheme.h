#pragma once

#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace mireva {

// The desktop's light or dark choice as the XDG desktop portal tells it
// ("org.freedesktop.appearance" "color-scheme"), which Qt 6.4 does not read: GNOME, for one,
// switches to dark without changing the palette Qt gives the program. Each answer and each
// change goes to theme::setSystemColorScheme, and the windows get a ThemeChange as when the
// platform's theme switches, so a "system" theme follows at once. Asked without blocking: the
// windows may show before the answer comes. Without a portal nothing changes.
class PortalColorScheme : public QObject {
    Q_OBJECT
public:
    explicit PortalColorScheme(QObject* parent = nullptr);

    // The portal's value: 1 prefers dark, 2 prefers light, anything else states no preference.
    static std::optional<bool> prefersDark(const QVariant& value);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(const QVariant& value);
};

} // namespace mireva
