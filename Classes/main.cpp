// Process entry: initialises the engine runtime as far as it is built, then shuts it down.
#include "Classes/PlatformLayerSetup.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/CommandLine.h"

int main(int argc, const char** argv)
{
    SetupCommandLine(argc, argv);
    Thread::mainThreadId = Thread::GetCurrentThreadID();
    GetMemoryManager().InitializeMainThread();
    QuarnConfigurePlatformLayer();

    GetMemoryManager().FrameMaintenance(true);
    GetMemoryManager().ThreadCleanup();
    return 0;
}
