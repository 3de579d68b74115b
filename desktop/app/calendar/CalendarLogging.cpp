#include "CalendarLogging.h"

namespace mireva {

Q_LOGGING_CATEGORY(lcCalendar, "mireva.calendar")

} // namespace mireva
