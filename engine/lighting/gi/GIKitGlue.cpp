#include "engine/lighting/gi/GIKitGlue.h"

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/core/memory/MemoryMacros.h"
#include "platform/gikit/GiData.h"

void* GIKitAllocator::Allocate(size_t size, size_t alignment, const char*)
{
    if (size == 0)
        return nullptr;
    return QUARN_MALLOC_NULL(kMemGI, size, alignment < 16 ? 16 : alignment);
}

void GIKitAllocator::Free(void* ptr, const char*)
{
    if (ptr != nullptr)
        QUARN_FREE(kMemGI, ptr);
}

namespace gikitglue
{
void ForwardKitLog(uint32_t type, const char* message, void*)
{
    if (type == Enlighten::kLogError)
        ErrorString(message);
    else if (type == Enlighten::kLogWarning)
        WarningString(message);
    else
        LogString(message);
}
} // namespace gikitglue

void InstallGIKit(GIKitAllocator* allocator)
{
    Geo::SetAllocator(allocator);
    Enlighten::LogDispatcher::SetHandler(&gikitglue::ForwardKitLog, nullptr);
}

void RemoveGIKit()
{
    Enlighten::LogDispatcher::SetHandler(nullptr, nullptr);
    Geo::SetAllocator(nullptr);
}
