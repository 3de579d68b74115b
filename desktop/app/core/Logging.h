#pragma once

#include <QLoggingCategory>

namespace mireva {

Q_DECLARE_LOGGING_CATEGORY(lcStorage) // local storage and persisted stores

} // namespace mireva
