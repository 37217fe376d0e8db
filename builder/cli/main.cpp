// veltpack: the builder's command line. Everything it does is in the
// library (commands/cli.h), where the tests run it too.
#include <iostream>

#include "commands/cli.h"

int main(int argc, char** argv) {
    return veltpack::RunCli(argc, argv, std::cout, std::cerr);
}
