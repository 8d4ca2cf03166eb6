#include "engine/navigation/manager/NavMeshBuildManager.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/player/jobs/JobQueue.h"

namespace navmeshbuildmanager_detail
{
NavMeshBuildManager* CreateBuildManager()
{
    return new (kMemAI, 16, __FILE__, __LINE__) NavMeshBuildManager();
}
void DestroyBuildManager(NavMeshBuildManager* manager)
{
    QUARN_DELETE(manager, kMemAI);
}
void PollBuildOperations(NavMeshBuildManager& manager)
{
    manager.PollOperations();
}
void CancelBuildOperationsFor(NavMeshData& data)
{
    if (NavMeshManager* m = GetNavMeshManagerPtr())
        if (NavMeshBuildManager* b = m->GetBuildManager())
            b->CancelOperationsFor(data);
}
} // namespace navmeshbuildmanager_detail

void NavMeshBuildTilePayload::Release()
{
    // acq_rel: the last holder sees every other holder's use before it deletes.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        const MemLabelId l = label;
        NavMeshBuildTilePayload* self = this;
        QUARN_DELETE(self, l);
    }
}

NavMeshBuildOperation::~NavMeshBuildOperation()
{
    // An operation released without being integrated still owns its result.
    NavMeshBuildManager::FreeBuildResult(result);
    result = nullptr;
}

NavMeshBuildManager::NavMeshBuildManager() : m_JobQueue(nullptr), m_Operations(kMemAI) {}

NavMeshBuildManager::~NavMeshBuildManager()
{
    if (m_JobQueue != nullptr)
    {
        m_JobQueue->Shutdown(JobQueue::kQuitWhenIdle);
        QUARN_DELETE(m_JobQueue, kMemAI);
        m_JobQueue = nullptr;
    }
    for (NavMeshBuildOperation* operation : m_Operations)
        operation->Release();
    m_Operations.clear();
}

JobQueue& NavMeshBuildManager::GetBuildJobQueue()
{
    if (m_JobQueue == nullptr)
        m_JobQueue = QUARN_NEW(JobQueue, kMemAI)(1, 0x40000, -1, 0, "NavMesh Builder", "Worker");
    return *m_JobQueue;
}

void NavMeshBuildManager::AddOperation(NavMeshBuildOperation* operation)
{
    if (operation != nullptr)
        m_Operations.push_back(operation);
}

void NavMeshBuildManager::PollOperations()
{
    if (m_Operations.empty())
        return;
    dynamic_array<NavMeshBuildOperation*> done(kMemTempAlloc);
    size_t kept = 0;
    for (size_t i = 0; i < m_Operations.size(); ++i)
    {
        NavMeshBuildOperation* operation = m_Operations[i];
        if (operation->IsDone())
            done.push_back(operation);
        else
            m_Operations[kept++] = operation;
    }
    m_Operations.resize_uninitialized(kept);
    for (NavMeshBuildOperation* operation : done)
    {
        IntegrateOperation(*operation);
        operation->InvokeCoroutine();
        operation->Release();
    }
}

void NavMeshBuildManager::CancelOperationsFor(NavMeshData& data)
{
    for (NavMeshBuildOperation* operation : m_Operations)
    {
        if (operation->target != &data)
            continue;
        if (NavMeshBuildResult* result = operation->result)
        {
            result->cancel.store(1, std::memory_order_release);
            if (!result->fence.IsNull())
                SyncFence(result->fence);
        }
        operation->target = nullptr;
    }
}

void NavMeshBuildManager::IntegrateOperation(NavMeshBuildOperation& operation)
{
    if (operation.target != nullptr && operation.result != nullptr)
        ApplyBuildResult(*operation.target, *operation.result, operation.sourceBounds);
    FreeBuildResult(operation.result);
    operation.result = nullptr;
}

void NavMeshBuildManager::ApplyBuildResult(NavMeshData& data, NavMeshBuildResult& result, const AABB& bounds)
{
    if (!result.fence.IsNull())
        SyncFence(result.fence);
    if (result.removeIndices.empty() && result.rebuiltTiles.empty())
        return;
    NavMeshManager* manager = GetNavMeshManagerPtr();
    dynamic_array<int32_t> ids(kMemTempAlloc);
    if (manager != nullptr)
    {
        manager->GetSurfaceIDsOfData(ids, &data);
        for (int32_t id : ids)
            manager->RemoveTiles(id, result.removeIndices);
    }
    dynamic_array<int32_t> changed(kMemTempAlloc);
    // An index outside the data's tiles changes nothing; the surfaces are reloaded either way so
    // the tiles taken out above come back.
    data.UpdateTiles(result.removeIndices, result.rebuiltTiles, changed);
    data.m_SourceBounds = bounds;
    data.m_NavMeshBuildSettings = result.settings;
    if (manager != nullptr)
        for (int32_t id : ids)
            manager->ReloadTiles(id, result, changed);
}

void NavMeshBuildManager::FreeBuildResult(NavMeshBuildResult* result)
{
    if (result == nullptr)
        return;
    if (!result->fence.IsNull())
        SyncFence(result->fence);
    for (NavMeshBuildTilePayload* payload : result->tileWork)
        if (payload != nullptr)
            payload->Release();
    result->tileWork.clear();
    QUARN_DELETE(result, kMemAI);
}

void InstallNavMeshBuildManagerServices()
{
    namespace d = navmeshbuildmanager_detail;
    NavMeshManagerServices& s = GetNavMeshManagerServices();
    s.createBuildManager = &d::CreateBuildManager;
    s.destroyBuildManager = &d::DestroyBuildManager;
    s.pollBuildOperations = &d::PollBuildOperations;
    GetNavMeshDataDestroyHooks().cancelBuildOperationsFor = &d::CancelBuildOperationsFor;
}
