#pragma once

#include <QString>

namespace mireva {

// Ends the process at once with the message on standard error and exit code 1.
[[noreturn]] void fatal(const QString& message);

} // namespace mireva
