#pragma once

#include <QLoggingCategory>

namespace mireva {

Q_DECLARE_LOGGING_CATEGORY(lcWidget) // the desktop widget window's page

} // namespace mireva
