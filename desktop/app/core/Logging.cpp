#include "Logging.h"

namespace mireva {

Q_LOGGING_CATEGORY(lcStorage, "mireva.storage")

} // namespace mireva
