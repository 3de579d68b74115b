#pragma once

#include <QLoggingCategory>

namespace mireva {

Q_DECLARE_LOGGING_CATEGORY(lcCalendar) // lunar calendar, solar terms, holiday files

} // namespace mireva
