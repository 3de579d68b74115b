/*
 * Turns the program's path and arguments into a platform autostart entry. On Windows it is a value
 * under the user's Run key whose command line is quoted for CommandLineToArgvW; elsewhere it is an
 * XDG .desktop file in the user's autostart directory, whose Exec line uses desktop-entry quoting.
 * Both implementations judge enabled only by whether the value or file exists, and write or remove
 * it in setEnabled. createPlatformAutostart chooses between them at compile time and passes the
 * running program's own path.
 */
#include "Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace mireva {

namespace {

// Quoting of one Exec argument: reserved characters need double quotes, and inside them
// '"', '`', '$' and '\' are escaped with a backslash.
QString quoteExecArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted so it stays an argument: it becomes "".
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return QString(argument).replace(QLatin1Char('%'), QStringLiteral("%%"));
    QString quoted;
    for (QChar c : argument) {
        // For example a"b becomes "a\"b", and a b% becomes "a b%%".
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c == QLatin1Char('%') ? QStringLiteral("%%") : QString(c);
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Quoting of one argument as CommandLineToArgvW reads it: quotes around an argument with
// a space, a tab or a quote (or none at all); a quote inside is escaped with a backslash,
// and so are the backslashes before it.
QString quoteWindowsArgument(const QString& argument) {
    // Plain arguments pass through unchanged (--minimized stays as it is); an empty one becomes
    // "".
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) &&
        !argument.contains(QLatin1Char('\t')) && !argument.contains(QLatin1Char('"')))
        return argument;
    QString quoted = QStringLiteral("\"");
    int backslashes = 0;
    for (QChar c : argument) {
        // Backslashes are only counted until the next character shows whether they precede a
        // quote.
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"'))
            backslashes = backslashes * 2 + 1;
        // Backslashes not followed by a quote are written as they are: C:\my dir becomes "C:\my
        // dir".
        quoted += QString(backslashes, QLatin1Char('\\')) + c;
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled so that it stays a quote.
    quoted += QString(backslashes * 2, QLatin1Char('\\')) + QLatin1Char('"');
    return quoted;
}

} // namespace

RunKeyAutostart::RunKeyAutostart(std::unique_ptr<QSettings> runKey, QString valueName, QString executable,
                                 QStringList arguments)
    : m_runKey(std::move(runKey))
    , m_valueName(std::move(valueName))
    , m_executable(std::move(executable))
    , m_arguments(std::move(arguments)) {}

RunKeyAutostart::~RunKeyAutostart() = default;

QString RunKeyAutostart::commandLine() const {
    // The program's path always in quotes: Windows reads an unquoted path with spaces
    // as several candidate programs.
    QStringList parts{QLatin1Char('"') + QDir::toNativeSeparators(m_executable) + QLatin1Char('"')};
    for (const QString& a : m_arguments)
        parts << quoteWindowsArgument(a);
    return parts.join(QLatin1Char(' '));
}

bool RunKeyAutostart::isEnabled() const {
    // Only presence is checked; a stored command line that points elsewhere still counts as
    // enabled.
    return m_runKey->contains(m_valueName);
}

bool RunKeyAutostart::setEnabled(bool enabled) {
    if (enabled)
        m_runKey->setValue(m_valueName, commandLine());
    else
        m_runKey->remove(m_valueName);
    // sync writes the change out now, so status() reports whether this write failed.
    m_runKey->sync();
    return m_runKey->status() == QSettings::NoError;
}

XdgAutostart::XdgAutostart(QString identifier, QString productName, QString executable, QStringList arguments)
    : m_identifier(std::move(identifier))
    , m_productName(std::move(productName))
    , m_executable(std::move(executable))
    , m_arguments(std::move(arguments)) {}

QString XdgAutostart::entryPath() const {
    // With the usual ~/.config location this gives ~/.config/autostart/<identifier>.desktop.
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

    // The result of mkpath is not checked; a missing directory shows up as a failed open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file that replaces the entry only on commit, so a failed
    // write leaves any earlier entry as it was.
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
#ifdef Q_OS_WIN
    // On Windows the value is named after the product, so the identifier is not needed.
    Q_UNUSED(identifier)
    return std::make_unique<RunKeyAutostart>(
        std::make_unique<QSettings>(RunKeyAutostart::UserRunKey, QSettings::NativeFormat), productName,
        QCoreApplication::applicationFilePath(), arguments);
#else
    return std::make_unique<XdgAutostart>(identifier, productName, QCoreApplication::applicationFilePath(),
                                          arguments);
#endif
}

} // namespace mireva
