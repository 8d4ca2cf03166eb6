#include "engine/graphics/mesh/MeshIDGenerator.h"

#include <algorithm>
#include <functional>

#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"

namespace meshidgenerator_detail
{
const uint32_t kMaxMeshID = 0xFFFFFFu;

struct IDPool
{
    dynamic_array<uint32_t> freeIDs = dynamic_array<uint32_t>(kMemUtility); // a min-heap
    uint32_t next = 1;
};
IDPool* g_Pool = nullptr;

void InitializeCallback(void*)
{
    MeshIDGenerator::Initialize();
}
void CleanupCallback(void*)
{
    MeshIDGenerator::Cleanup();
}
RegisterRuntimeInitializeAndCleanup g_Registration(&InitializeCallback, &CleanupCallback, 0);
} // namespace meshidgenerator_detail

namespace MeshIDGenerator
{
void Initialize()
{
    if (meshidgenerator_detail::g_Pool == nullptr)
        meshidgenerator_detail::g_Pool = QUARN_NEW(meshidgenerator_detail::IDPool, kMemUtility)();
}

void Cleanup()
{
    if (meshidgenerator_detail::g_Pool != nullptr)
        QUARN_DELETE(meshidgenerator_detail::g_Pool, kMemUtility);
    meshidgenerator_detail::g_Pool = nullptr;
}

uint32_t Allocate()
{
    namespace d = meshidgenerator_detail;
    Initialize();
    d::IDPool& pool = *d::g_Pool;
    if (!pool.freeIDs.empty())
    {
        std::pop_heap(pool.freeIDs.begin(), pool.freeIDs.end(), std::greater<uint32_t>());
        const uint32_t id = pool.freeIDs.back();
        pool.freeIDs.pop_back();
        return id;
    }
    if (pool.next > d::kMaxMeshID)
        return 0;
    return pool.next++;
}

void Release(uint32_t id)
{
    namespace d = meshidgenerator_detail;
    if (id == 0 || d::g_Pool == nullptr)
        return;
    d::g_Pool->freeIDs.push_back(id);
    std::push_heap(d::g_Pool->freeIDs.begin(), d::g_Pool->freeIDs.end(), std::greater<uint32_t>());
}
} // namespace MeshIDGenerator
