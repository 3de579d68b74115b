#pragma once

#include <QLoggingCategory>

namespace mireva {

Q_DECLARE_LOGGING_CATEGORY(lcFocus) // the focus timer and the completion announcement

} // namespace mireva
