/*
 * Defines the lcWidget logging category under the name mireva.widget.
 */
#include "WidgetLogging.h"

namespace mireva {

Q_LOGGING_CATEGORY(lcWidget, "mireva.widget")

} // namespace mireva
