#pragma once

#include <QString>

namespace mireva {

// The folder that holds the program's local state: MIREVA_DATA_DIR when set (tests,
// portable use), else the platform's application data folder. Created on first use.
QString appDataDir();

} // namespace mireva
