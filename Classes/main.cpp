// Process entry: initialises the engine runtime as far as it is built, then exits.
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/CommandLine.h"

int main(int argc, const char** argv)
{
    SetupCommandLine(argc, argv);
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    GetMemoryManager().InitializeMainThread();

    GetMemoryManager().FrameMaintenance(true);
    GetMemoryManager().ThreadCleanup();
    return 0;
}
