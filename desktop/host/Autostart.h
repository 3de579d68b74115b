#pragma once

#include <QString>
#include <QStringList>

#include <memory>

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

std::unique_ptr<Autostart> createPlatformAutostart(const QString& identifier, const QString& productName,
                                                   const QStringList& arguments);

} // namespace mireva
