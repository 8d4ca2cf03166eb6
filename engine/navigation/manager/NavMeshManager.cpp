#include "engine/navigation/manager/NavMeshManager.h"
#include <algorithm>
#include <new>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/components/NavMeshObstacle.h"
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/query/NavMeshQuery.h"
#include "engine/navigation/settings/HeightMeshQuery.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/navigation/settings/NavMeshSettings.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/services/UnusedAssetCollector.h"

namespace navmeshmanager_detail
{
NavMeshManager* g_Manager = nullptr;
NavMeshManagedPreUpdateFunc g_ManagedPreUpdate = nullptr;

template <typename T> void SwapRemove(dynamic_array<T>& a, size_t i)
{
    if (i + 1 != a.size())
        a[i] = a.back();
    a.pop_back();
}

// The crowd-agent move of one changed transform (batch index = worker query index).
void SyncAgentBatch(void*, uint32_t jobIndex, const TransformAccess* entries, uint32_t count)
{
    NavMeshManager* manager = g_Manager;
    if (manager == nullptr || manager->GetCrowdSystem() == nullptr)
        return;
    CrowdSimulation& crowd = *manager->GetCrowdSystem();
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* t = entries[i].hierarchy->transforms[entries[i].index];
        GameObject* go = t != nullptr ? t->GetGameObjectPtr() : nullptr;
        NavMeshAgent* agent = go != nullptr ? go->QueryComponent<NavMeshAgent>() : nullptr;
        if (agent == nullptr || (agent->GetSyncFlags() & NavMeshAgent::kSyncPosition) == 0 ||
            agent->GetCrowdHandle() == 0)
            continue;
        const Vector3f n = agent->GetSurfaceUp();
        const Quaternionf r = t->GetRotation();
        const float scaleY = Dot(RotateVectorByQuat(r, Vector3f(0, 1, 0)), t->TransformVector(Vector3f(0, 1, 0)));
        const Vector3f p = t->GetPosition() - n * NavMeshAgent::ScaledBaseOffset(agent->m_BaseOffset, scaleY);
        crowd.MoveAgent(agent->GetCrowdHandle(), int(jobIndex % CrowdSimulation::kWorkerQueryCount), p);
    }
}

void ScaleAgentBatch(void*, uint32_t, const TransformAccess* entries, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* t = entries[i].hierarchy->transforms[entries[i].index];
        GameObject* go = t != nullptr ? t->GetGameObjectPtr() : nullptr;
        if (NavMeshAgent* agent = go != nullptr ? go->QueryComponent<NavMeshAgent>() : nullptr)
            agent->UpdateCrowdParameters();
    }
}

// The parameter changes of the scale pass reach the crowd, which is not safe from several
// workers at once: they are gathered here and applied on the main thread.
struct ScaleGather
{
    dynamic_array<TransformAccess> entries{kMemTempAlloc};
};

void WriteBackJob(void* userData, uint32_t index)
{
    AgentWriteBackBatch& batch = static_cast<AgentWriteBackBatch*>(userData)[index];
    for (int32_t i = 0; i < batch.count; ++i)
        batch.results[i] = batch.agents[i]->WriteSimulationToTransform(*batch.accesses[i].hierarchy,
                                                                       batch.accesses[i].index, batch.deltaTime);
}

void ObstacleWorldAxes(const NavMeshObstacle& o, Vector3f& centre, Vector3f& x, Vector3f& y, Vector3f& z)
{
    o.ComputeWorldPose(centre, x, y, z);
}

void OnSceneUnloadedCallback(int32_t handle)
{
    OnSceneUnloadedForNavigation(handle);
}
void OnSceneObjectsLoadedCallback(int32_t handle, AwakeFromLoadQueue& queue, int32_t mode)
{
    OnSceneLoadedForNavigation(handle, queue, mode);
}
void OnCollectCallback(GenericSlowGarbageCollector* collector)
{
    OnCollectReachableForNavigation(collector);
}
void OnMergedCallback(Scene* source, Scene* destination)
{
    OnScenesMergedForNavigation(source, destination);
}

void UnloadSurfacesHook(NavMeshData& data)
{
    if (g_Manager != nullptr)
        g_Manager->UnloadSurfacesOfData(data);
}
void RemoveInstancesHook(NavMeshData& data)
{
    if (g_Manager != nullptr)
        g_Manager->RemoveInstancesOfData(data);
}
} // namespace navmeshmanager_detail

NavMeshManagerServices& GetNavMeshManagerServices()
{
    static NavMeshManagerServices services;
    return services;
}

void SetNavMeshManagedPreUpdate(NavMeshManagedPreUpdateFunc func)
{
    navmeshmanager_detail::g_ManagedPreUpdate = func;
}

NavMeshSurfaceRecord::NavMeshSurfaceRecord() : tileRefs(kMemAI), linkRefs(kMemAI) {}

// ---------------------------------------------------------------------------------------------
// Construction

NavMeshManager::NavMeshManager()
    : m_AvoidancePredictionTime(2.0f), m_PathfindingIterationsPerFrame(100), m_QueryExtents(0.5f, 0.4f, 0.5f),
      m_Agents(kMemDynamicArray), m_Obstacles(kMemDynamicArray), m_OffMeshLinks(kMemDynamicArray), m_Crowd(nullptr),
      m_Carving(nullptr), m_BuildManager(nullptr), m_NavMesh(nullptr), m_NavMeshQuery(nullptr),
      m_HeightMeshQuery(nullptr), m_Instances(nullptr), m_LastBatchCount(0), m_LastWriteBackInline(false),
      m_WriteBackOrder(kMemAI), m_WriteBackAccesses(kMemAI), m_WriteBackAgents(kMemAI), m_WriteBackSizes{},
      m_WriteBackBatchCount(0), m_WriteBackEpoch(0)
{
    if (GetNavMeshManagerServices().createBuildManager != nullptr)
        m_BuildManager = GetNavMeshManagerServices().createBuildManager();
    m_Instances = new (kMemAI, 16, __FILE__, __LINE__) dynamic_array<NavMeshDataInstance>(kMemAI);
}

NavMeshManager::~NavMeshManager()
{
    Cleanup();
    const NavMeshManagerServices& s = GetNavMeshManagerServices();
    if (m_BuildManager != nullptr && s.destroyBuildManager != nullptr)
        s.destroyBuildManager(m_BuildManager);
    m_BuildManager = nullptr;
    if (m_Crowd != nullptr)
        QUARN_DELETE(m_Crowd, kMemAI);
    m_Crowd = nullptr;
    DestroyCarving();
    QUARN_DELETE(m_Instances, kMemAI);
    m_Instances = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Scenes and data

void NavMeshManager::AddDataInstance(int32_t owner, NavMeshData* data)
{
    if (data == nullptr)
        return;
    int32_t id = 0;
    bool found = false;
    for (const NavMeshDataInstance& instance : *m_Instances)
        if (instance.data == data)
        {
            id = instance.surfaceID;
            found = true;
            break;
        }
    if (!found || id == 0)
        id = LoadData(*data);
    m_Instances->push_back(NavMeshDataInstance{data, owner, id});
}

void NavMeshManager::RemoveDataInstance(int32_t owner)
{
    dynamic_array<NavMeshDataInstance>& list = *m_Instances;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].owner == owner)
        {
            const int32_t id = list[i].surfaceID;
            navmeshmanager_detail::SwapRemove(list, i);
            for (const NavMeshDataInstance& other : list)
                if (other.surfaceID == id)
                    return;
            UnloadSurface(id);
            return;
        }
    // No instance for the owner: surface id 0, which no record carries.
}

void NavMeshManager::RemoveInstancesOfData(NavMeshData& data)
{
    dynamic_array<NavMeshDataInstance>& list = *m_Instances;
    for (size_t i = list.size(); i-- > 0;)
        if (list[i].data == &data)
            navmeshmanager_detail::SwapRemove(list, i);
}

void NavMeshManager::UnloadSurfacesOfData(NavMeshData& data)
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    GetSurfaceIDsOfData(ids, &data);
    for (int32_t id : ids)
        UnloadSurface(id);
}

void NavMeshManager::ReassignOwner(int32_t from, int32_t to)
{
    for (NavMeshDataInstance& instance : *m_Instances)
        if (instance.owner == from)
            instance.owner = to;
}

int32_t NavMeshManager::LoadData(NavMeshData& data)
{
    return LoadDataAt(data, data.m_Position, data.m_Rotation);
}

int32_t NavMeshManager::LoadDataAt(NavMeshData& data, const Vector3f& position, const Quaternionf& rotation)
{
    if (m_NavMesh == nullptr)
        InitializeNavMesh();
    if (m_NavMesh == nullptr)
        return 0;
    const int32_t id = AddSurface(data, position, rotation);
    if (id == 0)
    {
        CleanupIfEmpty();
        return 0;
    }
    CarveSurface(id);
    NotifyNavMeshAdded();
    return id;
}

size_t NavMeshManager::LowerBound(int32_t surfaceID) const
{
    size_t lo = 0, hi = m_Surfaces.size();
    while (lo < hi)
    {
        const size_t mid = (lo + hi) / 2;
        if (m_Surfaces[mid].surfaceID < surfaceID)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

const NavMeshSurfaceRecord* NavMeshManager::FindSurface(int32_t surfaceID) const
{
    const size_t i = LowerBound(surfaceID);
    return i < m_Surfaces.size() && m_Surfaces[i].surfaceID == surfaceID ? &m_Surfaces[i] : nullptr;
}

void NavMeshManager::UnloadSurface(int32_t surfaceID)
{
    const NavMeshManagerServices& s = GetNavMeshManagerServices();
    if (m_Carving != nullptr && s.carvingApplyResults != nullptr)
        s.carvingApplyResults(*m_Carving);
    const size_t i = LowerBound(surfaceID);
    if (i >= m_Surfaces.size() || m_Surfaces[i].surfaceID != surfaceID)
        return;
    NavMeshSurfaceRecord& record = m_Surfaces[i];
    if (m_HeightMeshQuery != nullptr)
        m_HeightMeshQuery->RemoveHeightData(surfaceID);
    if (m_NavMesh != nullptr)
    {
        for (uint64_t ref : record.tileRefs)
            if (ref != 0)
                m_NavMesh->RemoveTile(ref, surfaceID, nullptr, nullptr);
        for (uint64_t ref : record.linkRefs)
            m_NavMesh->RemoveOffMeshConnection(ref);
    }
    m_Surfaces.erase(m_Surfaces.begin() + std::ptrdiff_t(i));
    if (m_NavMesh != nullptr)
        m_NavMesh->RemoveSurface(surfaceID);
    CleanupIfEmpty();
}

void NavMeshManager::GetSurfaceIDsOfData(dynamic_array<int32_t>& ids, const NavMeshData* data) const
{
    for (const NavMeshSurfaceRecord& record : m_Surfaces)
        if (record.data == data)
            ids.push_back(record.surfaceID);
}

void NavMeshManager::CleanupIfEmpty()
{
    if (!m_Surfaces.empty() || !m_OffMeshLinks.empty())
        return;
    if (m_NavMesh != nullptr && m_NavMesh->FirstActiveConnection() != nullptr)
        return;
    Cleanup();
}

void NavMeshManager::Cleanup()
{
    // Carving jobs read the surfaces about to go.
    if (m_NavMesh != nullptr)
        ApplyCarvingResults();
    NotifyNavMeshCleanup();
    if (m_NavMesh != nullptr)
        QUARN_DELETE(m_NavMesh, kMemAI);
    m_NavMesh = nullptr;
    if (m_NavMeshQuery != nullptr)
        QUARN_DELETE(m_NavMeshQuery, kMemAI);
    m_NavMeshQuery = nullptr;
    if (m_HeightMeshQuery != nullptr)
        QUARN_DELETE(m_HeightMeshQuery, kMemAI);
    m_HeightMeshQuery = nullptr;
    m_Surfaces.clear();
    m_AvoidancePredictionTime = 2.0f;
    m_PathfindingIterationsPerFrame = 100;
}

bool NavMeshManager::InitializeNavMesh()
{
    Cleanup();
    const char* reason = nullptr;
    m_NavMesh = new (kMemAI, 16, __FILE__, __LINE__) NavMesh();
    if (m_NavMesh == nullptr)
        reason = "Out of memory";
    if (reason == nullptr)
    {
        // The query sizes its search over the mesh with 4096 nodes; its status is not examined.
        m_NavMeshQuery = new (kMemAI, 16, __FILE__, __LINE__) NavMeshQuery(m_NavMesh, 4096);
        if (m_NavMeshQuery == nullptr)
            reason = "Query allocation";
    }
    if (reason == nullptr)
    {
        m_HeightMeshQuery = new (kMemAI, 16, __FILE__, __LINE__) HeightMeshQuery();
        if (m_HeightMeshQuery == nullptr)
            reason = "Height query allocation";
    }
    if (reason == nullptr && !InitializeCrowd())
        reason = "Crowd initialization";
    if (reason != nullptr)
    {
        ErrorStringMsg("Creating NavMesh failed: '%s'", reason);
        Cleanup();
        return false;
    }
    InitializeCarving();
    return true;
}

bool NavMeshManager::InitializeCrowd()
{
    if (m_Crowd == nullptr)
    {
        m_Crowd = new (kMemAI, 16, __FILE__, __LINE__) CrowdSimulation();
        if (!m_Crowd->Init(4))
            return false;
        static const uint8_t kLevels[4][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
        const AvoidanceQualityParams base = m_Crowd->GetAvoidanceParams(0);
        for (int i = 0; i < 4; ++i)
        {
            AvoidanceQualityParams p = base;
            p.divisions = kLevels[i][0];
            p.rings = kLevels[i][1];
            p.depth = kLevels[i][2];
            m_Crowd->SetAvoidanceParams(i + 1, p);
        }
    }
    m_Crowd->m_PredictionTime = m_AvoidancePredictionTime;
    m_Crowd->m_PathIterationsPerUpdate = m_PathfindingIterationsPerFrame;
    return m_Crowd->InitQueries(m_NavMesh, m_HeightMeshQuery, 4096);
}

void NavMeshManager::DestroyCarving()
{
    const NavMeshManagerServices& s = GetNavMeshManagerServices();
    if (m_Carving != nullptr && s.destroyCarving != nullptr)
        s.destroyCarving(m_Carving);
    m_Carving = nullptr;
}

void NavMeshManager::InitializeCarving()
{
    if (m_Carving == nullptr && GetNavMeshManagerServices().createCarving != nullptr)
        m_Carving = GetNavMeshManagerServices().createCarving();
}

int32_t NavMeshManager::AddSurface(NavMeshData& data, const Vector3f& position, const Quaternionf& rotation)
{
    // Running carving jobs read the surface list and the data's tiles.
    ApplyCarvingResults();
    const NavMeshBuildSettings& settings = data.m_NavMeshBuildSettings;
    m_QueryExtents = Vector3f(settings.agentRadius, settings.agentClimb, settings.agentRadius);
    const int32_t id = m_NavMesh->AddSurface(int(data.m_NavMeshTiles.size()), settings, position, rotation);
    NavMeshSurfaceRecord record;
    record.surfaceID = id;
    record.data = &data;
    for (size_t i = 0; i < data.m_NavMeshTiles.size(); ++i)
    {
        dynamic_array<uint8_t>& bytes = data.m_NavMeshTiles[i].m_MeshData;
        // One handle per tile of the data, 0 for an empty one, so tile indices name handles.
        if (bytes.empty())
        {
            record.tileRefs.push_back(0);
            continue;
        }
        PolygonRef ref = 0;
        const NavStatus status = m_NavMesh->AddTile(bytes.data(), int(bytes.size()), 0, id, &ref);
        if (NavStatusFailed(status))
        {
            if (status & (kNavWrongMagic | kNavWrongVersion))
                ErrorString("Loading NavMesh failed - wrong format. Please rebake the NavMesh.");
            else if (status & kNavOutOfMemory)
                ErrorString("Loading NavMesh failed - out of memory.");
            else
                ErrorStringMsg("Loading NavMesh tile #%d failed. Error code: %x", int(i), status);
            // The tiles added before the failure point into the data's bytes: they go with the
            // surface, so nothing unrecorded reads the bytes after the data is freed.
            for (uint64_t added : record.tileRefs)
                if (added != 0)
                    m_NavMesh->RemoveTile(added, id, nullptr, nullptr);
            m_NavMesh->RemoveSurface(id);
            return 0;
        }
        record.tileRefs.push_back(ref);
    }
    // The query samples a square around each point: one voxel wide, so half a cell each way.
    if (m_HeightMeshQuery != nullptr)
        m_HeightMeshQuery->AddHeightData(id, &data.m_HeightMeshes, &data.m_Heightmaps, 0.5f * settings.cellSize,
                                         settings.agentClimb);
    for (const AutoOffMeshLinkData& link : data.m_OffMeshLinks)
    {
        OffMeshConnectionDesc desc;
        desc.start = link.m_Start;
        desc.end = link.m_End;
        desc.up = Vector3f(0, 1, 0);
        desc.width = 0.0f;
        desc.costModifier = -1.0f;
        desc.bidirectional = link.m_LinkDirection;
        desc.flags = 1u << link.m_Area;
        desc.area = link.m_Area;
        desc.linkType = link.m_LinkType;
        desc.userID = 0;
        desc.agentTypeID = data.m_AgentTypeID;
        const PolygonRef ref = m_NavMesh->AddOffMeshConnection(desc, settings.agentRadius, settings.agentClimb);
        if (ref != 0)
            record.linkRefs.push_back(ref);
    }
    const size_t at = LowerBound(id);
    if (at < m_Surfaces.size() && m_Surfaces[at].surfaceID == id)
        m_Surfaces[at] = record;
    else
        m_Surfaces.insert(m_Surfaces.begin() + std::ptrdiff_t(at), record);
    return id;
}

void NavMeshManager::CarveSurface(int32_t surfaceID)
{
    if (m_Carving == nullptr)
        return;
    const NavMeshManagerServices& s = GetNavMeshManagerServices();
    if (s.carvingApplyResults != nullptr)
        s.carvingApplyResults(*m_Carving);
    UpdateObstacles();
    if (s.carvingAddSurface != nullptr)
        s.carvingAddSurface(*m_Carving, surfaceID);
    if (s.carvingPrepare != nullptr)
        s.carvingPrepare(*m_Carving);
    if (s.carvingSchedule != nullptr)
        s.carvingSchedule(*m_Carving);
    if (s.carvingApplyResults != nullptr)
        s.carvingApplyResults(*m_Carving);
}

void NavMeshManager::NotifyNavMeshAdded()
{
    for (size_t i = 0; i < m_Agents.size(); ++i)
        m_Agents[i]->HandleNavMeshAdded();
    if (GetNavMeshManagerServices().linkHandleNavMeshAdded != nullptr)
        for (size_t i = 0; i < m_OffMeshLinks.size(); ++i)
            GetNavMeshManagerServices().linkHandleNavMeshAdded(*m_OffMeshLinks[i]);
}

void NavMeshManager::NotifyNavMeshCleanup()
{
    for (size_t i = 0; i < m_Agents.size(); ++i)
        m_Agents[i]->RemoveFromCrowd();
    if (GetNavMeshManagerServices().linkHandleNavMeshCleanup != nullptr)
        for (size_t i = 0; i < m_OffMeshLinks.size(); ++i)
            GetNavMeshManagerServices().linkHandleNavMeshCleanup(*m_OffMeshLinks[i]);
}

// ---------------------------------------------------------------------------------------------
// Registries

namespace navmeshmanager_detail
{
void WarnAgentAndObstacle(GameObject* go)
{
    WriteLogEntry("NavMeshAgent and NavMeshObstacle components are active at the same time. This can lead to "
                  "errorneous behavior.",
                  0, __FILE__, __LINE__, kLogModeWarning, go != nullptr ? go->GetInstanceID() : 0);
}
} // namespace navmeshmanager_detail

void NavMeshManager::RegisterAgent(NavMeshAgent& agent, int32_t& index)
{
    index = int32_t(m_Agents.size());
    m_Agents.push_back(&agent);
    m_WriteBackEpoch = 0;
    GameObject* go = agent.GetGameObjectPtr();
    if (go == nullptr)
        return;
    if (NavMeshObstacle* obstacle = go->QueryComponent<NavMeshObstacle>())
        if (obstacle->GetRegistryIndex() != -1)
            navmeshmanager_detail::WarnAgentAndObstacle(go);
}

void NavMeshManager::UnregisterAgent(int32_t& index)
{
    if (index < 0 || size_t(index) >= m_Agents.size())
        return;
    const size_t i = size_t(index);
    navmeshmanager_detail::SwapRemove(m_Agents, i);
    m_WriteBackEpoch = 0;
    if (i < m_Agents.size())
        m_Agents[i]->RegistryIndexRef() = int32_t(i);
    index = -1;
}

void NavMeshManager::RegisterObstacle(NavMeshObstacle& obstacle, int32_t& index)
{
    if (m_NavMesh == nullptr)
        InitializeNavMesh();
    m_Obstacles.push_back(ObstacleRecord{&obstacle, -1, 0});
    index = int32_t(m_Obstacles.size()) - 1;
    GameObject* go = obstacle.GetGameObjectPtr();
    if (go == nullptr)
        return;
    if (NavMeshAgent* agent = go->QueryComponent<NavMeshAgent>())
        if (agent->GetRegistryIndex() != -1)
            navmeshmanager_detail::WarnAgentAndObstacle(go);
}

void NavMeshManager::UnregisterObstacle(int32_t& index)
{
    if (index < 0 || size_t(index) >= m_Obstacles.size())
        return;
    const size_t i = size_t(index);
    ObstacleRecord& record = m_Obstacles[i];
    const NavMeshManagerServices& s = GetNavMeshManagerServices();
    if (record.carveHandle != -1 && m_Carving != nullptr && s.carvingRemoveObstacle != nullptr)
        s.carvingRemoveObstacle(*m_Carving, record.carveHandle);
    record.carveHandle = -1;
    if (record.crowdHandle != 0 && m_Crowd != nullptr)
        m_Crowd->RemoveObstacle(record.crowdHandle);
    record.crowdHandle = 0;
    navmeshmanager_detail::SwapRemove(m_Obstacles, i);
    if (i < m_Obstacles.size())
        m_Obstacles[i].obstacle->RegistryIndexRef() = int32_t(i);
    index = -1;
    CleanupIfEmpty();
}

void NavMeshManager::RegisterOffMeshLink(OffMeshLink& link, int32_t& index)
{
    if (m_NavMesh == nullptr)
        InitializeNavMesh();
    index = int32_t(m_OffMeshLinks.size());
    m_OffMeshLinks.push_back(&link);
}

void NavMeshManager::UnregisterOffMeshLink(int32_t& index)
{
    if (index < 0 || size_t(index) >= m_OffMeshLinks.size())
        return;
    const size_t i = size_t(index);
    navmeshmanager_detail::SwapRemove(m_OffMeshLinks, i);
    if (i < m_OffMeshLinks.size() && GetNavMeshManagerServices().setLinkRegistryIndex != nullptr)
        GetNavMeshManagerServices().setLinkRegistryIndex(*m_OffMeshLinks[i], int32_t(i));
    index = -1;
    CleanupIfEmpty();
}

// ---------------------------------------------------------------------------------------------
// The frame

void NavMeshManager::PreUpdate()
{
    // The managed hook logs its own exceptions; the frame goes on either way.
    if (navmeshmanager_detail::g_ManagedPreUpdate != nullptr)
        navmeshmanager_detail::g_ManagedPreUpdate();
    const NavMeshManagerServices& s = GetNavMeshManagerServices();
    if (m_NavMesh != nullptr)
    {
        if (m_Carving != nullptr && s.carvingApplyResults != nullptr)
            s.carvingApplyResults(*m_Carving);
        struct Traversing
        {
            size_t agent;
            int32_t userID;
        };
        dynamic_array<Traversing> traversing(kMemTempAlloc);
        for (size_t i = 0; i < m_Agents.size(); ++i)
        {
            const uint64_t link = m_Agents[i]->GetTraversalLink();
            if (link == 0)
                continue;
            int userID = 0;
            m_NavMesh->GetConnectionUserID(link, userID);
            if (userID != 0)
                traversing.push_back(Traversing{i, userID});
        }
        // The link components (none until they are built elsewhere).
        for (size_t i = 0; i < m_OffMeshLinks.size(); ++i)
        {
            if (IsPlayMode() && s.linkUpdatePlayMode != nullptr)
                s.linkUpdatePlayMode(*m_OffMeshLinks[i]);
            else if (!IsPlayMode() && s.linkRebuild != nullptr)
                s.linkRebuild(*m_OffMeshLinks[i]);
        }
        for (const Traversing& t : traversing)
        {
            Object* object = PPtrDereference(t.userID);
            const uint64_t handle = s.linkHandleOfObject != nullptr ? s.linkHandleOfObject(object) : 0;
            if (handle != 0 && t.agent < m_Agents.size())
                m_Agents[t.agent]->SetTraversalLink(handle);
        }
        UpdateCrowd();
    }
    if (m_BuildManager != nullptr && s.pollBuildOperations != nullptr)
        s.pollBuildOperations(*m_BuildManager);
}

void NavMeshManager::UpdateCrowd()
{
    UpdateCrowdStep(GetActiveDeltaTime());
}

void NavMeshManager::UpdateCrowdStep(float dt)
{
    if (dt == 0.0f || m_Agents.empty() || m_Crowd == nullptr)
        return;
    SyncAgentTransformChanges();
    m_Crowd->Update(dt);
    WriteAgentTransforms(dt);
}

void NavMeshManager::SyncAgentTransformChanges()
{
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (dispatch == nullptr)
        return;
    dispatch->ProcessChanged(NavMeshAgent::GetTransformChangeSystem(), &navmeshmanager_detail::SyncAgentBatch, this,
                             nullptr);
    // Scale changes re-send parameters to the crowd, which takes them on one thread only.
    dynamic_array<TransformAccess> scaled(kMemTempAlloc);
    dispatch->GetChangedTransforms(NavMeshAgent::GetScaleChangeSystem(), scaled);
    navmeshmanager_detail::ScaleAgentBatch(nullptr, 0, scaled.data(), uint32_t(scaled.size()));
}

void NavMeshManager::SyncSingleAgentTransform(NavMeshAgent& agent)
{
    GameObject* go = agent.GetGameObjectPtr();
    if (go == nullptr)
        return;
    const TransformAccess access = go->GetTransform().GetTransformAccess();
    navmeshmanager_detail::SyncAgentBatch(nullptr, 0, &access, 1);
}

int NavMeshManager::ComputeWriteBackBatches(const TransformAccess* accesses, int n, int* sizes)
{
    if (n <= 0)
        return 0;
    const int jobs = std::min(n / 10 + 1, 16);
    int start = 0, count = 0;
    for (int k = 0; k < jobs && start < n; ++k)
    {
        int end = start + (n - start) / (jobs - k);
        while (end < n && end > 0 && accesses[end].hierarchy == accesses[end - 1].hierarchy)
            ++end;
        if (k == jobs - 1)
            end = n;
        sizes[count++] = end - start;
        start = end;
    }
    return count;
}

// The accesses of every agent with a transform in (hierarchy, node, registry position) order
// and their batches, kept for the frames after while `epoch` holds.
void NavMeshManager::SortWriteBackAccesses(int n, uint64_t epoch)
{
    // Sort keys (hierarchy, node, registry position): one pass of plain compares.
    struct Key
    {
        TransformHierarchy* hierarchy;
        uint32_t index;
        int32_t agent;
    };
    dynamic_array<Key> keys(kMemTempAlloc);
    keys.reserve(size_t(n));
    // The keys in the last write-back's order: agents seldom change places between frames, so
    // they usually come out sorted already and the sort is skipped (the order is a total one, so
    // both ways give the same).
    const bool reuse = m_WriteBackOrder.size() == size_t(n);
    for (int k = 0; k < n; ++k)
    {
        const int i = reuse ? m_WriteBackOrder[size_t(k)] : k;
        // Agents without a transform cannot be written; they are left out of the batches.
        GameObject* go = m_Agents[size_t(i)]->GetGameObjectPtr();
        if (go == nullptr)
            continue;
        const TransformAccess a = go->GetTransform().GetTransformAccess();
        keys.push_back(Key{a.hierarchy, a.index, i});
    }
    auto before = [](const Key& x, const Key& y)
    {
        if (x.hierarchy != y.hierarchy)
            return std::less<const void*>()(x.hierarchy, y.hierarchy);
        if (x.index != y.index)
            return x.index < y.index;
        return x.agent < y.agent;
    };
    if (!std::is_sorted(keys.begin(), keys.end(), before))
        std::sort(keys.begin(), keys.end(), before);
    // Kept only while it names every agent (a permutation of the registry).
    m_WriteBackOrder.clear();
    if (keys.size() == size_t(n))
    {
        m_WriteBackOrder.resize_uninitialized(keys.size());
        for (size_t k = 0; k < keys.size(); ++k)
            m_WriteBackOrder[k] = keys[k].agent;
    }
    m_WriteBackAccesses.resize_uninitialized(keys.size());
    m_WriteBackAgents.resize_uninitialized(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
    {
        m_WriteBackAccesses[i] = TransformAccess{keys[i].hierarchy, keys[i].index};
        m_WriteBackAgents[i] = m_Agents[size_t(keys[i].agent)];
    }
    m_WriteBackBatchCount =
        ComputeWriteBackBatches(m_WriteBackAccesses.data(), int(m_WriteBackAccesses.size()), m_WriteBackSizes);
    // Agents without a transform leave fewer accesses than agents; such a frame sorts again
    // next time, as the size check then fails.
    m_WriteBackEpoch = epoch;
}

void NavMeshManager::WriteAgentTransforms(float dt)
{
    const int n = int(m_Agents.size());
    m_LastBatchCount = 0;
    m_LastWriteBackInline = false;
    if (n == 0)
        return;
    const uint64_t epoch = GetTransformPlacementEpoch();
    if (m_WriteBackEpoch != epoch || m_WriteBackAccesses.size() != size_t(n))
        SortWriteBackAccesses(n, epoch);
    dynamic_array<TransformAccess>& accesses = m_WriteBackAccesses;
    dynamic_array<NavMeshAgent*>& agents = m_WriteBackAgents;
    dynamic_array<int32_t> results(kMemTempAlloc);
    const int m = int(accesses.size());
    results.resize_initialized(size_t(m), 0);
    const int* sizes = m_WriteBackSizes;
    const int batchCount = m_WriteBackBatchCount;
    AgentWriteBackBatch batches[16];
    int start = 0;
    for (int k = 0; k < batchCount; ++k)
    {
        batches[k] =
            AgentWriteBackBatch{agents.data() + start, accesses.data() + start, results.data() + start, sizes[k], dt};
        start += sizes[k];
    }
    m_LastBatchCount = batchCount;
    // On one processor a worker could only run once the main thread waits, so the batches run
    // here instead of queueing behind it.
    m_LastWriteBackInline = batchCount > 0 && GetJobSystemProcessorCount() <= 1;
    if (m_LastWriteBackInline)
    {
        for (int k = 0; k < batchCount; ++k)
            navmeshmanager_detail::WriteBackJob(batches, uint32_t(k));
    }
    else if (batchCount > 0)
    {
        JobFence fence;
        ScheduleJobForEach(fence, &navmeshmanager_detail::WriteBackJob, batches, uint32_t(batchCount), nullptr);
        SyncFence(fence);
    }
    for (int i = 0; i < m; ++i)
        if (results[size_t(i)] != 0)
            accesses[size_t(i)].hierarchy->transforms[accesses[size_t(i)].index]->SendTransformChanged(
                uint32_t(results[size_t(i)]));
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
        dispatch->HasChangedAndClear(NavMeshAgent::GetTransformChangeSystem());
}

void NavMeshManager::UpdateObstacles()
{
    UpdateObstaclesStep(GetActiveDeltaTime());
}

void NavMeshManager::UpdateObstaclesStep(float dt)
{
    if (m_Obstacles.empty())
        return;
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
    {
        dynamic_array<TransformAccess> changed(kMemTempAlloc);
        dispatch->GetChangedTransforms(NavMeshObstacle::GetTransformChangeSystem(), changed);
        for (const TransformAccess& a : changed)
        {
            Transform* t = a.hierarchy->transforms[a.index];
            GameObject* go = t != nullptr ? t->GetGameObjectPtr() : nullptr;
            if (NavMeshObstacle* o = go != nullptr ? go->QueryComponent<NavMeshObstacle>() : nullptr)
                o->MarkTransformChanged();
        }
    }
    const NavMeshManagerServices& s = GetNavMeshManagerServices();
    for (ObstacleRecord& record : m_Obstacles)
    {
        NavMeshObstacle& o = *record.obstacle;
        o.UpdateMovementState(dt);
        const bool moving = o.GetMoving() == 1;
        if (m_Carving != nullptr)
        {
            if (o.m_Carve && moving && record.carveHandle != -1)
            {
                if (s.carvingRemoveObstacle != nullptr)
                    s.carvingRemoveObstacle(*m_Carving, record.carveHandle);
                record.carveHandle = -1;
            }
            else if (o.m_Carve && !moving && record.carveHandle == -1)
            {
                if (s.carvingAddObstacle != nullptr)
                    record.carveHandle = s.carvingAddObstacle(*m_Carving, o);
            }
            else if (!o.m_Carve && record.carveHandle != -1)
            {
                if (s.carvingRemoveObstacle != nullptr)
                    s.carvingRemoveObstacle(*m_Carving, record.carveHandle);
                record.carveHandle = -1;
            }
        }
        if (m_Crowd == nullptr)
            continue;
        if (o.m_Carve && !moving)
        {
            if (record.crowdHandle != 0)
                m_Crowd->RemoveObstacle(record.crowdHandle);
            record.crowdHandle = 0;
            continue;
        }
        if (record.crowdHandle == 0)
            record.crowdHandle = m_Crowd->AddObstacle();
        if (record.crowdHandle == 0)
            continue;
        Vector3f centre, x, y, z;
        navmeshmanager_detail::ObstacleWorldAxes(o, centre, x, y, z);
        m_Crowd->SetObstacleMotion(record.crowdHandle, centre, o.GetVelocity());
        const Vector3f extents = o.ComputeScaledExtents();
        if (o.m_Shape == NavMeshObstacle::kCapsule)
            m_Crowd->SetObstacleCapsule(record.crowdHandle, extents, x, y, z);
        else
            m_Crowd->SetObstacleBox(record.crowdHandle, extents, x, y, z);
    }
}

void NavMeshManager::UpdateCarving()
{
    if (m_Carving == nullptr)
        return;
    const NavMeshManagerServices& s = GetNavMeshManagerServices();
    if (s.carvingPrepare != nullptr)
        s.carvingPrepare(*m_Carving);
    if (s.carvingSchedule != nullptr)
        s.carvingSchedule(*m_Carving);
    if (!IsPlayMode() && s.carvingApplyResults != nullptr)
        s.carvingApplyResults(*m_Carving);
}

// ---------------------------------------------------------------------------------------------
// Module start and stop

NavMeshManager* GetNavMeshManagerPtr()
{
    return navmeshmanager_detail::g_Manager;
}

NavMeshManager& GetNavMeshManager()
{
    return *navmeshmanager_detail::g_Manager;
}

void InitializeNavMeshManager()
{
    namespace d = navmeshmanager_detail;
    if (d::g_Manager == nullptr)
        d::g_Manager = new (kMemAI, 16, __FILE__, __LINE__) NavMeshManager();
    PlayerLoopCallbacks[kNavigationUpdate] = &NavMeshPreUpdateCallback;
    PlayerLoopCallbacks[kNavigationPostUpdate] = &NavMeshPostUpdateCallback;
}

void CleanupNavMeshManager()
{
    namespace d = navmeshmanager_detail;
    if (d::g_Manager != nullptr)
        QUARN_DELETE(d::g_Manager, kMemAI);
    d::g_Manager = nullptr;
    // A slot another step chained onto keeps that step; the callbacks do nothing without a
    // manager.
    if (PlayerLoopCallbacks[kNavigationUpdate] == &NavMeshPreUpdateCallback)
        PlayerLoopCallbacks[kNavigationUpdate] = nullptr;
    if (PlayerLoopCallbacks[kNavigationPostUpdate] == &NavMeshPostUpdateCallback)
        PlayerLoopCallbacks[kNavigationPostUpdate] = nullptr;
}

void OnNavMeshSettingsClassInitialize()
{
    namespace d = navmeshmanager_detail;
    InitializeNavMeshManager();
    GetSceneEvents().sceneUnloaded.Register(&d::OnSceneUnloadedCallback);
    // Once the scene's objects are registered and its managers assigned, before they wake: its
    // agents then find the scene's navigation data when they join.
    GetSceneLoadEvents().sceneObjectsLoaded.Register(&d::OnSceneObjectsLoadedCallback);
    EngineCallbacks::Get()[kUnusedAssetRootCallbacks].Register(&d::OnCollectCallback);
    GetSceneEvents().scenesMerged.Register(&d::OnMergedCallback);
}

void OnNavMeshSettingsClassCleanup()
{
    namespace d = navmeshmanager_detail;
    GetSceneEvents().sceneUnloaded.Unregister(&d::OnSceneUnloadedCallback);
    GetSceneLoadEvents().sceneObjectsLoaded.Unregister(&d::OnSceneObjectsLoadedCallback);
    EngineCallbacks::Get()[kUnusedAssetRootCallbacks].Unregister(&d::OnCollectCallback);
    GetSceneEvents().scenesMerged.Unregister(&d::OnMergedCallback);
    CleanupNavMeshManager();
}

void NavMeshPreUpdateCallback()
{
    if (NavMeshManager* m = GetNavMeshManagerPtr())
        m->PreUpdate();
}

void NavMeshPostUpdateCallback()
{
    if (NavMeshManager* m = GetNavMeshManagerPtr())
    {
        m->UpdateObstacles();
        m->UpdateCarving();
    }
}

void InstallNavMeshManagerHooks()
{
    NavigationClassHooks& hooks = GetNavigationClassHooks();
    hooks.initializeClass = &OnNavMeshSettingsClassInitialize;
    hooks.cleanupClass = &OnNavMeshSettingsClassCleanup;
    NavMeshDataDestroyHooks& destroy = GetNavMeshDataDestroyHooks();
    destroy.unloadSurfacesOf = &navmeshmanager_detail::UnloadSurfacesHook;
    destroy.removeInstancesOf = &navmeshmanager_detail::RemoveInstancesHook;
}

// ---------------------------------------------------------------------------------------------
// Engine callbacks

void OnSceneLoadedForNavigation(int32_t sceneHandle, AwakeFromLoadQueue& loaded, int32_t mode)
{
    NavMeshManager* manager = GetNavMeshManagerPtr();
    if (manager == nullptr)
        return;
    NavMeshSettings* settings = nullptr;
    if (mode == 1 || mode == 5)
    {
        // The first loaded settings object in instance-id order, whatever bucket holds it.
        int32_t best = 0;
        for (int b = 0; b < AwakeFromLoadQueue::kBucketCount; ++b)
            for (const AwakeFromLoadQueue::Item& item : loaded.GetBucket(b))
            {
                Object* o = PPtrDereference(item.instanceID);
                if (o == nullptr || !o->IsDerivedFrom(&TypeStorage::NavMeshSettings))
                    continue;
                if (settings == nullptr || item.instanceID < best)
                {
                    settings = static_cast<NavMeshSettings*>(o);
                    best = item.instanceID;
                }
            }
    }
    else
        settings = GetNavMeshSettings();
    if (settings == nullptr)
        return;
    manager->AddDataInstance(sceneHandle, settings->GetNavMeshData());
}

void OnSceneUnloadedForNavigation(int32_t sceneHandle)
{
    if (NavMeshManager* manager = GetNavMeshManagerPtr())
        manager->RemoveDataInstance(sceneHandle);
}

void OnCollectReachableForNavigation(GenericSlowGarbageCollector* collector)
{
    NavMeshManager* manager = GetNavMeshManagerPtr();
    if (manager == nullptr || collector == nullptr)
        return;
    for (const NavMeshSurfaceRecord& record : manager->GetSurfaces())
        if (record.data != nullptr)
            MarkObjectReachable(record.data->GetInstanceID(), *collector);
}

void OnScenesMergedForNavigation(Scene* source, Scene* destination)
{
    NavMeshManager* manager = GetNavMeshManagerPtr();
    if (manager == nullptr || source == nullptr || destination == nullptr)
        return;
    manager->ReassignOwner(source->GetHandle(), destination->GetHandle());
}
