#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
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
    const QDir programDir(QCoreApplication::applicationDirPath());
    const bool nextToProgram = !programDir.entryList({name + QStringLiteral(".*")}, QDir::Files).isEmpty();
    if (nextToProgram)
        return programDir.filePath(name);
    return QDir::cleanPath(programDir.absoluteFilePath(installedDir) + QLatin1Char('/') + name);
}

} // namespace mireva
