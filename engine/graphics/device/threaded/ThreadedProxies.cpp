#include "engine/graphics/device/threaded/ThreadedProxies.h"
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Mutex.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/threaded/GfxCommandIds.h"

namespace threadedproxies_detail
{
ThreadedVertexDeclarationCache* g_SharedCache = nullptr;
Mutex g_SharedCacheMutex;
} // namespace threadedproxies_detail

bool IsReservedGfxCommand(uint32_t id)
{
    if (id < 10001 || id > 10190)
        return false;
    return (id >= 10021 && id <= 10025) || id == 10028 || id == 10029 || id == 10040 || id == 10045 ||
           id == 10117 || (id >= 10125 && id <= 10132) || (id >= 10138 && id <= 10146) || id == 10172 ||
           id == 10180;
}

VertexDeclaration* ThreadedVertexDeclaration::Resolve(GfxDevice& device)
{
    if (real == nullptr)
        real = device.GetVertexDeclaration(description.channels);
    return real;
}

ThreadedVertexDeclarationCache::ThreadedVertexDeclarationCache() : m_RefCount(1) {}

ThreadedVertexDeclarationCache::~ThreadedVertexDeclarationCache()
{
    CommitPendingVertexDeclarations();
    ClearVertexDeclarations();
}

VertexDeclaration* ThreadedVertexDeclarationCache::CreateVertexDeclaration(const ChannelLayout& description)
{
    return QUARN_NEW_ALIGNED(ThreadedVertexDeclaration, kMemGfxThread, 16)(description);
}

void ThreadedVertexDeclarationCache::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    QuarnDeleteObject(declaration, kMemGfxThread);
}

ThreadedVertexDeclarationCache* ThreadedVertexDeclarationCache::AddReference()
{
    namespace d = threadedproxies_detail;
    Mutex::AutoLock lock(d::g_SharedCacheMutex);
    if (d::g_SharedCache == nullptr)
        d::g_SharedCache = QUARN_NEW_ALIGNED(ThreadedVertexDeclarationCache, kMemGfxDevice, 16)();
    else
        d::g_SharedCache->m_RefCount.fetch_add(1, std::memory_order_acq_rel);
    return d::g_SharedCache;
}

void ThreadedVertexDeclarationCache::RemoveReference()
{
    namespace d = threadedproxies_detail;
    Mutex::AutoLock lock(d::g_SharedCacheMutex);
    ThreadedVertexDeclarationCache* cache = d::g_SharedCache;
    if (cache == nullptr)
        return;
    cache->CommitPendingVertexDeclarations();
    if (cache->m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        QuarnDeleteObject(cache, kMemGfxDevice);
        d::g_SharedCache = nullptr;
    }
}

ThreadedVertexDeclarationCache* ThreadedVertexDeclarationCache::GetShared()
{
    return threadedproxies_detail::g_SharedCache;
}
