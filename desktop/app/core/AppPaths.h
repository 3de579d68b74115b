#pragma once

#include <QString>

namespace mireva {

// The folder that holds the program's local state: MIREVA_DATA_DIR when set (tests,
// portable use), else the platform's application data folder. Created on first use.
QString appDataDir();

// The file of the plugin name (without its suffix): next to the program when there is one
// there (a build), else in installedDir (a package).
QString pluginPath(const QString& name, const QString& installedDir);

} // namespace mireva
