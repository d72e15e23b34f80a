// velmora-service: see AdminCommands.h and --help.
#include <iostream>
#include <string>
#include <vector>

#include "AdminCommands.h"

// Passes the arguments after the program name and the standard streams to RunCommandLine; its
// result is the exit code.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return vm::service::RunCommandLine(args, std::cin, std::cout, std::cerr);
}
