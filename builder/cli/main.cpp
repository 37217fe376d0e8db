// veltpack: the builder's command line. Everything it does is in the
// library (lib/cli.h), where the tests run it too.
#include <iostream>

#include "lib/cli.h"

int main(int argc, char** argv) {
    return veltpack::RunCli(argc, argv, std::cout, std::cerr);
}
