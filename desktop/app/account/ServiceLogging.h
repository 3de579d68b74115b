#pragma once

#include <QLoggingCategory>

namespace mireva {

// Failures of service operations, each line led by its operation's label ("Login error:").
// Tokens, passwords and codes are never written.
Q_DECLARE_LOGGING_CATEGORY(lcService)
// Where the sign-in token is kept (keychain, file).
Q_DECLARE_LOGGING_CATEGORY(lcSecrets)

} // namespace mireva
