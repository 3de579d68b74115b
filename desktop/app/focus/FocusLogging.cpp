#include "FocusLogging.h"

namespace mireva {

Q_LOGGING_CATEGORY(lcFocus, "mireva.focus")

} // namespace mireva
