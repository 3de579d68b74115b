/*
 * Prints the message in the local 8-bit encoding, flushes standard error, then exits with code 1.
 */
#include "Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace mireva {

void fatal(const QString& message) {
    std::fprintf(stderr, "mireva: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::exit(1);
}

} // namespace mireva
