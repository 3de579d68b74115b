#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace mireva {

QString appDataDir() {
    QString dir = qEnvironmentVariable("MIREVA_DATA_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

QString pluginPath(const QString& name, const QString& installedDir) {
    // The suffixes a plugin has on each platform, tried one by one: a wildcard would list the
    // program's folder (all of /usr/bin once installed) and compile a regular expression.
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const char* suffix : {".so", ".dll", ".dylib", ".bundle"})
        if (QFileInfo::exists(programDir.filePath(name + QLatin1String(suffix))))
            return programDir.filePath(name);
    return QDir::cleanPath(programDir.absoluteFilePath(installedDir) + QLatin1Char('/') + name);
}

QString pluginPath(const QString& name) {
    return pluginPath(name, QStringLiteral(MIREVA_INSTALLED_PLUGIN_DIR));
}

} // namespace mireva
