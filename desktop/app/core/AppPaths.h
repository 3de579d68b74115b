#pragma once

#include <QString>

namespace mireva {

// The folder that holds the program's local state: MIREVA_DATA_DIR when set (tests,
// portable use), else the platform's application data folder. Created on first use.
QString appDataDir();

// The file of a plugin the program loads on first use: the one next to the program when there
// is one (a build folder), else the one in installedDir (the package's plugin folder; a relative
// one is taken from the program's folder). The name has no suffix; QPluginLoader adds the
// platform's.
QString pluginPath(const QString& name, const QString& installedDir);
// The same, with the package's plugin folder as the installed one.
QString pluginPath(const QString& name);

} // namespace mireva
