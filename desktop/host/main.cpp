/*
 * Hands the command line to the host application and returns its exit status.
 */
#include "HostApplication.h"

int main(int argc, char* argv[]) {
    return mireva::runHostApplication(argc, argv);
}
