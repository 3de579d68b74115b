#pragma once

namespace mireva {

// The program: single instance, configuration, windows, tray and shortcuts, event loop.
// Returns the process's exit code.
int runHostApplication(int argc, char* argv[]);

} // namespace mireva
