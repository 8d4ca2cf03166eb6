// Process entry: initialises the engine runtime as far as it is built, then exits.
#include "engine/core/utility/CommandLine.h"

int main(int argc, const char** argv)
{
    SetupCommandLine(argc, argv);
    return 0;
}
