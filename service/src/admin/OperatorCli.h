#pragma once

#include <ostream>

namespace mireva::service {

// `mireva-server operator grant PHONE | revoke PHONE | list [--database URL]`: the only way the
// operator role is given or taken. argv[0] is "operator". Returns the process's exit code.
int runOperatorCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace mireva::service
