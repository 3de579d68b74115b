#include "Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace mireva {

namespace {

// Quoting of one Exec argument: reserved characters need double quotes, and inside them
// '"', '`', '$' and '\' are escaped with a backslash.
QString quoteExecArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return QString(argument).replace(QLatin1Char('%'), QStringLiteral("%%"));
    QString quoted;
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c == QLatin1Char('%') ? QStringLiteral("%%") : QString(c);
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

XdgAutostart::XdgAutostart(QString identifier, QString productName, QString executable, QStringList arguments)
    : m_identifier(std::move(identifier))
    , m_productName(std::move(productName))
    , m_executable(std::move(executable))
    , m_arguments(std::move(arguments)) {}

QString XdgAutostart::entryPath() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + m_identifier + QStringLiteral(".desktop");
}

QString XdgAutostart::execLine() const {
    QStringList parts{quoteExecArgument(m_executable)};
    for (const auto& a : m_arguments)
        parts << quoteExecArgument(a);
    return parts.join(QLatin1Char(' '));
}

bool XdgAutostart::isEnabled() const {
    return QFile::exists(entryPath());
}

bool XdgAutostart::setEnabled(bool enabled) {
    const QString path = entryPath();
    if (!enabled)
        return !QFile::exists(path) || QFile::remove(path);

    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=%1\n"
                                         "Exec=%2\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(m_productName, execLine());
    file.write(entry.toUtf8());
    return file.commit();
}

std::unique_ptr<Autostart> createPlatformAutostart(const QString& identifier, const QString& productName,
                                                   const QStringList& arguments) {
    return std::make_unique<XdgAutostart>(identifier, productName, QCoreApplication::applicationFilePath(),
                                          arguments);
}

} // namespace mireva
