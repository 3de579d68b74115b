#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

namespace mireva {

// Starting the program with the user's session.
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual bool isEnabled() const = 0;
    virtual bool setEnabled(bool enabled) = 0;
};

// The freedesktop.org way: a desktop entry in $XDG_CONFIG_HOME/autostart that starts the
// program with the given arguments.
class XdgAutostart final : public Autostart {
public:
    XdgAutostart(QString identifier, QString productName, QString executable, QStringList arguments);

    bool isEnabled() const override;
    bool setEnabled(bool enabled) override;

    QString entryPath() const;
    // The Exec line, quoted as desktop entries require.
    QString execLine() const;

private:
    QString m_identifier;
    QString m_productName;
    QString m_executable;
    QStringList m_arguments;
};

// The Windows way: a value named after the product under the user's Run key,
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, whose data is the
// command line that starts the program with the given arguments.
class RunKeyAutostart final : public Autostart {
public:
    static inline const QString UserRunKey =
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

    // runKey: the Run key (QSettings::NativeFormat on Windows; any QSettings elsewhere).
    RunKeyAutostart(std::unique_ptr<QSettings> runKey, QString valueName, QString executable,
                    QStringList arguments);
    ~RunKeyAutostart() override;

    bool isEnabled() const override;
    bool setEnabled(bool enabled) override;

    // The value's data: each part quoted the way Windows splits a command line.
    QString commandLine() const;

private:
    std::unique_ptr<QSettings> m_runKey;
    QString m_valueName;
    QString m_executable;
    QStringList m_arguments;
};

std::unique_ptr<Autostart> createPlatformAutostart(const QString& identifier, const QString& productName,
                                                   const QStringList& arguments);

} // namespace mireva
