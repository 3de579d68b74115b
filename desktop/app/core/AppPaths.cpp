#include "AppPaths.h"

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

} // namespace mireva
