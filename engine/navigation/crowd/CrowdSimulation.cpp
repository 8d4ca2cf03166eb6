#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/carving/ShapeGeometry.h"
#include <cmath>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/settings/HeightMeshQuery.h"

namespace crowdsimulation_detail
{
const AvoidanceQualityParams kDefaultQuality = {0.7f, 0.2f, 0.1f, 2.0f, 7, 3, 3};

Vector3f SearchExtents(float radius)
{
    return Vector3f(20.0f * radius, 15.0f * radius, 20.0f * radius);
}

constexpr float kMinAgentSize = 0.00001f;
constexpr float kMaxAgentSpeed = 1e15f;

float SoundSize(float v, float last)
{
    if (!std::isfinite(v))
        return last;
    return v > kMinAgentSize ? v : kMinAgentSize;
}

float SoundRate(float v, float last)
{
    if (std::isnan(v))
        return last;
    return v > 0.0f ? v : 0.0f;
}
} // namespace crowdsimulation_detail

CrowdSimulation::CrowdSimulation()
    : m_SnapshotsOn(false), m_PredictionTime(2.0f), m_PathIterationsPerUpdate(100), m_JobWorkerCount(-1), m_WorkerQueries(),
      m_AgentCapacity(0), m_FirstFreeAgent(0), m_ActiveAgentCount(0), m_ObstacleCapacity(0), m_FirstFreeObstacle(0),
      m_ActiveObstacleCount(0), m_DefaultFilter(nullptr), m_Agents(kMemAI), m_Traversals(kMemAI), m_Filters(kMemAI),
      m_PathResult(kMemAI), m_Obstacles(kMemAI), m_PathQueue(kMemAI), m_ActiveAgents(kMemAI),
      m_ActiveObstacles(kMemAI), m_Snapshots(kMemAI), m_NeighbourGridCapacity(0), m_SteerPositions(kMemAI), m_RunningRequestID(0),
      m_MainQuery(nullptr), m_HeightMeshQuery(nullptr)
{
    for (AvoidanceQualityParams& q : m_Quality)
        q = crowdsimulation_detail::kDefaultQuality;
}

CrowdSimulation::~CrowdSimulation()
{
    Purge();
}

void CrowdSimulation::Purge()
{
    if (m_DefaultFilter != nullptr)
        QUARN_DELETE(m_DefaultFilter, kMemAI);
    for (CrowdMember& a : m_Agents)
        a.corridor.path.clear_dealloc();
    m_NeighbourGridCapacity = 0;
    if (m_MainQuery != nullptr)
        QUARN_DELETE(m_MainQuery, kMemAI);
    for (PathSearchSnapshot*& s : m_Snapshots)
        QUARN_DELETE(s, kMemAI);
    m_Snapshots.clear();
    for (NavMeshQuery*& q : m_WorkerQueries)
        if (q != nullptr)
            QUARN_DELETE(q, kMemAI);
    m_PathRequests.Purge();
    m_Agents.clear();
    m_Traversals.clear();
    m_Filters.clear();
    m_Obstacles.clear();
    m_PathQueue.clear();
    m_ActiveAgents.clear();
    m_ActiveObstacles.clear();
    m_LinksInUse.clear();
    m_AgentCapacity = m_FirstFreeAgent = m_ActiveAgentCount = 0;
    m_ObstacleCapacity = m_FirstFreeObstacle = m_ActiveObstacleCount = 0;
    m_RunningRequestID = 0;
}

bool CrowdSimulation::Init(int maxAgents)
{
    Purge();
    for (AvoidanceQualityParams& q : m_Quality)
        q = crowdsimulation_detail::kDefaultQuality;
    m_DefaultFilter = QUARN_NEW_ALIGNED(QueryFilter, kMemAI, 16)();
    if (!GrowAgents(maxAgents))
        return false;
    GrowObstacles(maxAgents);
    m_PathResult.resize_initialized(kPathResultChunk, 0);
    return true;
}

bool CrowdSimulation::InitQueries(const NavMesh* navMesh, const HeightMeshQuery* heightMeshQuery, int maxNodes)
{
    if (!m_PathRequests.Init(navMesh, maxNodes))
        return false;
    if (m_MainQuery != nullptr)
        QUARN_DELETE(m_MainQuery, kMemAI);
    m_MainQuery = QUARN_NEW(NavMeshQuery, kMemAI)(navMesh, maxNodes < 512 ? maxNodes : 512);
    if (!NavStatusSucceeded(m_MainQuery->GetInitStatus()))
    {
        QUARN_DELETE(m_MainQuery, kMemAI);
        return false;
    }
    for (NavMeshQuery*& q : m_WorkerQueries)
    {
        if (q != nullptr)
            QUARN_DELETE(q, kMemAI);
        q = QUARN_NEW(NavMeshQuery, kMemAI)(navMesh, 500);
    }
    m_HeightMeshQuery = heightMeshQuery;
    return true;
}

bool CrowdSimulation::GrowAgents(int n)
{
    if (m_AgentCapacity >= n || n <= 0)
        return false;
    const int old = m_AgentCapacity;
    m_Agents.resize(size_t(n));
    m_Traversals.resize(size_t(n));
    m_Filters.resize(size_t(n));
    for (int k = old; k < n; ++k)
    {
        CrowdMember& a = m_Agents[size_t(k)];
        a = CrowdMember();
        a.neighbourCount = k + 1;
        a.salt = 1;
        m_Traversals[size_t(k)] = OffMeshTraversal();
    }
    m_AgentCapacity = n;
    m_FirstFreeAgent = old;
    RebuildNeighbourGrid();
    return true;
}

bool CrowdSimulation::GrowObstacles(int n)
{
    if (m_ObstacleCapacity >= n)
        return true;
    const int old = m_ObstacleCapacity;
    m_Obstacles.resize(size_t(n));
    for (int k = old; k < n; ++k)
    {
        m_Obstacles[size_t(k)] = CrowdObstacle();
        m_Obstacles[size_t(k)].nextFree = uint32_t(k + 1);
    }
    m_ObstacleCapacity = n;
    m_FirstFreeObstacle = old;
    RebuildNeighbourGrid();
    return true;
}

int CrowdSimulation::AgentSlot(CrowdHandle handle) const
{
    if (CrowdHandleKindOf(handle) != kCrowdAgentHandle)
        return -1;
    const uint32_t slot = CrowdHandleSlot(handle);
    if (slot >= uint32_t(m_AgentCapacity) || (m_Agents[slot].salt & 0xFFFF) != CrowdHandleSalt(handle))
        return -1;
    return int(slot);
}

int CrowdSimulation::ObstacleSlot(CrowdHandle handle) const
{
    if (CrowdHandleKindOf(handle) != kCrowdObstacleHandle)
        return -1;
    const uint32_t slot = CrowdHandleSlot(handle);
    if (slot >= uint32_t(m_ObstacleCapacity) || (m_Obstacles[slot].salt & 0xFFFF) != CrowdHandleSalt(handle))
        return -1;
    return int(slot);
}

CrowdHandle CrowdSimulation::AgentHandleOfSlot(int slot) const
{
    return MakeCrowdHandle(kCrowdAgentHandle, uint32_t(slot), m_Agents[size_t(slot)].salt);
}

CrowdMember* CrowdSimulation::AgentFromHandle(CrowdHandle handle)
{
    const int slot = AgentSlot(handle);
    return slot < 0 ? nullptr : &m_Agents[size_t(slot)];
}
const CrowdMember* CrowdSimulation::AgentFromHandle(CrowdHandle handle) const
{
    const int slot = AgentSlot(handle);
    return slot < 0 ? nullptr : &m_Agents[size_t(slot)];
}
OffMeshTraversal* CrowdSimulation::GetOffMeshTraversal(CrowdHandle handle)
{
    const int slot = AgentSlot(handle);
    return slot < 0 ? nullptr : &m_Traversals[size_t(slot)];
}
const QueryFilter* CrowdSimulation::GetAgentFilter(CrowdHandle handle) const
{
    const int slot = AgentSlot(handle);
    return slot < 0 ? nullptr : &m_Filters[size_t(slot)];
}

void CrowdSimulation::SnapToHeightMesh(Vector3f& p) const
{
    if (m_HeightMeshQuery != nullptr && m_HeightMeshQuery->HasHeightData())
        m_HeightMeshQuery->GetHeight(p);
}

CrowdHandle CrowdSimulation::CreateAgent(const Vector3f& position, uint32_t areaMask, int32_t agentTypeID,
                                         const MemberSettings& params)
{
    if (m_MainQuery == nullptr || m_MainQuery->GetNavMesh() == nullptr || m_DefaultFilter == nullptr)
        return 0;
    QueryFilter filter = *m_DefaultFilter;
    filter.areaMask = areaMask;
    filter.agentTypeID = agentTypeID;
    PolygonRef ref = 0;
    Vector3f point = position;
    m_MainQuery->FindNearestPoly(position, crowdsimulation_detail::SearchExtents(params.radius), filter, &ref, &point);
    if (ref == 0)
        return 0;
    SnapToHeightMesh(point);
    if (m_FirstFreeAgent == m_AgentCapacity && !GrowAgents(m_AgentCapacity == 0 ? 1 : 2 * m_AgentCapacity))
        return 0;
    const int slot = m_FirstFreeAgent;
    CrowdMember& a = m_Agents[size_t(slot)];
    m_FirstFreeAgent = a.neighbourCount;
    m_Filters[size_t(slot)] = filter;
    a.corridor.navMesh = m_MainQuery->GetNavMesh();
    a.corridor.Reset(ref, point);
    a.walls.Clear();
    a.neighbourCount = 0;
    a.cornerCount = 0;
    a.simulatedPosition = point;
    a.requestedTarget = point;
    a.displacement = a.desiredVelocity = a.velocity = a.newVelocity = a.previousPosition = Vector3f(0, 0, 0);
    a.topologyTime = 0.0f;
    a.desiredSpeed = 0.0f;
    a.remainingDistance = -1.0f;
    a.targetState = kTargetNone;
    a.agentState = kAgentIdle;
    a.targetPolygon = 0;
    a.flags = uint8_t((a.flags & kMemberKeptFlags) | kMemberActive);
    m_Traversals[size_t(slot)] = OffMeshTraversal();
    m_ActiveAgents.push_back(slot);
    ++m_ActiveAgentCount;
    const CrowdHandle handle = MakeCrowdHandle(kCrowdAgentHandle, uint32_t(slot), a.salt);
    // A reused slot holds its last agent's settings: a new agent's refused ones are the defaults.
    a.params = MemberSettings();
    SetAgentParams(handle, params);
    return handle;
}

void CrowdSimulation::ReleaseOffMeshLink(CrowdHandle handle, bool moveToEnd)
{
    const int slot = AgentSlot(handle);
    if (slot < 0)
        return;
    OffMeshTraversal& t = m_Traversals[size_t(slot)];
    if (t.linkPolygon == 0)
        return;
    CrowdMember& a = m_Agents[size_t(slot)];
    m_LinksInUse.erase(t.linkPolygon);
    t.linkPolygon = 0;
    a.agentState = kAgentWalking;
    a.remainingDistance = -1.0f;
    if (moveToEnd)
        a.simulatedPosition = t.linkEnd;
}

void CrowdSimulation::RemoveFromPathQueue(int slot)
{
    for (size_t i = 0; i < m_PathQueue.size(); ++i)
        if (m_PathQueue[i] == slot)
        {
            m_PathQueue.erase(m_PathQueue.begin() + i);
            return;
        }
}

void CrowdSimulation::AbandonRunningSearch()
{
    m_PathRequests.Abandon();
    m_RunningRequestID = 0;
}

void CrowdSimulation::DestroyAgent(CrowdHandle handle)
{
    const int slot = AgentSlot(handle);
    if (slot < 0)
        return;
    ReleaseOffMeshLink(handle, false);
    CrowdMember& a = m_Agents[size_t(slot)];
    a.flags = uint8_t(a.flags & ~kMemberActive);
    a.corridor.path.clear();
    if (a.targetState != kTargetNone)
    {
        RemoveFromPathQueue(slot);
        if (a.targetState == kTargetSearching)
            AbandonRunningSearch();
        a.targetState = kTargetNone;
    }
    DeleteSnapshot(handle);
    a.neighbourCount = m_FirstFreeAgent;
    m_FirstFreeAgent = slot;
    a.salt = NextCrowdSalt(a.salt);
    for (size_t i = 0; i < m_ActiveAgents.size(); ++i)
        if (m_ActiveAgents[i] == slot)
        {
            m_ActiveAgents.erase(m_ActiveAgents.begin() + i);
            break;
        }
    --m_ActiveAgentCount;
}

void CrowdSimulation::SetAgentParams(CrowdHandle handle, const MemberSettings& params)
{
    CrowdMember* a = AgentFromHandle(handle);
    if (a == nullptr)
        return;
    // The agent component's floors, for every caller: a size that is no finite number keeps the
    // member's last one (an infinite or NaN size gives every destination a search box that finds
    // nothing), a rate or distance that is no number keeps its last, one below its floor is the
    // floor, and the speed is held as the component holds it.
    namespace d = crowdsimulation_detail;
    MemberSettings kept = params;
    kept.radius = d::SoundSize(params.radius, a->params.radius);
    kept.height = d::SoundSize(params.height, a->params.height);
    kept.maxAcceleration = d::SoundRate(params.maxAcceleration, a->params.maxAcceleration);
    kept.stoppingDistance = d::SoundRate(params.stoppingDistance, a->params.stoppingDistance);
    kept.maxSpeed = d::SoundRate(params.maxSpeed, a->params.maxSpeed);
    kept.maxSpeed = kept.maxSpeed > d::kMaxAgentSpeed ? d::kMaxAgentSpeed : kept.maxSpeed;
    a->params = kept;
}

void CrowdSimulation::UpdateAgentFilter(CrowdHandle handle, uint32_t areaMask, int32_t agentTypeID)
{
    const int slot = AgentSlot(handle);
    if (slot < 0)
        return;
    CrowdMember& a = m_Agents[size_t(slot)];
    QueryFilter& filter = m_Filters[size_t(slot)];
    if (filter.agentTypeID != agentTypeID)
    {
        filter.agentTypeID = agentTypeID;
        PolygonRef ref = 0;
        Vector3f point = a.simulatedPosition;
        if (m_MainQuery != nullptr)
            m_MainQuery->FindNearestPoly(a.simulatedPosition, crowdsimulation_detail::SearchExtents(a.params.radius),
                                         filter, &ref, &point);
        a.corridor.Reset(ref, point);
        a.corridor.flags = uint8_t(a.corridor.flags & ~kCorridorValid);
        a.agentState = kAgentIdle;
        a.remainingDistance = -1.0f;
    }
    else if (filter.areaMask != areaMask)
    {
        filter.areaMask = areaMask;
        if (a.cornerCount > 0 || a.corridor.path.size() > 1 || a.corridor.IsPartial())
            a.corridor.stamp = 0;
        if (a.targetState == kTargetSearching && m_RunningRequestID != 0 &&
            m_PathRequests.GetRequestID() == m_RunningRequestID)
            m_PathRequests.ZeroStamp();
    }
}

void CrowdSimulation::SetAreaCosts(CrowdHandle handle, const float* costs, int count)
{
    const int slot = AgentSlot(handle);
    if (slot < 0 || count <= 0)
        return;
    const int n = count < 32 ? count : 32;
    for (int k = 0; k < n; ++k)
        m_Filters[size_t(slot)].areaCost[k] = costs[k];
}

void CrowdSimulation::MoveAgent(CrowdHandle handle, int queryIndex, const Vector3f& position)
{
    const int slot = AgentSlot(handle);
    if (slot < 0 || queryIndex < 0 || queryIndex >= kWorkerQueryCount || m_WorkerQueries[queryIndex] == nullptr)
        return;
    CrowdMember& a = m_Agents[size_t(slot)];
    if (a.agentState == kAgentOnOffMeshLink)
    {
        a.simulatedPosition = position;
        a.remainingDistance = -1.0f;
        return;
    }
    a.corridor.SlideStart(position, *m_WorkerQueries[queryIndex], m_Filters[size_t(slot)]);
    Vector3f p = a.corridor.position;
    SnapToHeightMesh(p);
    a.simulatedPosition = p;
    a.remainingDistance = -1.0f;
    if (a.agentState == kAgentIdle)
    {
        // Where the slide stopped, so the corridor and the agent agree.
        a.corridor.Reset(a.corridor.FirstPolygon(), a.corridor.position);
        a.cornerCount = 0;
    }
}

Vector3f CrowdSimulation::AgentUpVector(CrowdHandle handle) const
{
    const int slot = AgentSlot(handle);
    if (slot < 0 || m_MainQuery == nullptr)
        return Vector3f(0, 1, 0);
    Vector3f up;
    const uint64_t link = m_Traversals[size_t(slot)].linkPolygon;
    if (link != 0 && NavStatusSucceeded(m_MainQuery->GetPolygonUpVector(link, up)))
        return up;
    const uint64_t first = m_Agents[size_t(slot)].corridor.FirstPolygon();
    if (first != 0 && NavStatusSucceeded(m_MainQuery->GetPolygonUpVector(first, up)))
        return up;
    return Vector3f(0, 1, 0);
}

void CrowdSimulation::SetTraversalLink(CrowdHandle handle, uint64_t ref)
{
    if (OffMeshTraversal* t = GetOffMeshTraversal(handle))
        t->linkPolygon = ref;
}

CrowdHandle CrowdSimulation::AddObstacle()
{
    if (m_FirstFreeObstacle == m_ObstacleCapacity)
        GrowObstacles(m_ObstacleCapacity == 0 ? 1 : 2 * m_ObstacleCapacity);
    const int slot = m_FirstFreeObstacle;
    CrowdObstacle& o = m_Obstacles[size_t(slot)];
    m_FirstFreeObstacle = int32_t(o.nextFree);
    const uint32_t salt = o.salt;
    o = CrowdObstacle();
    o.salt = salt;
    o.shape = kObstacleCapsule;
    m_ActiveObstacles.push_back(slot);
    ++m_ActiveObstacleCount;
    return MakeCrowdHandle(kCrowdObstacleHandle, uint32_t(slot), salt);
}

void CrowdSimulation::RemoveObstacle(CrowdHandle handle)
{
    const int slot = ObstacleSlot(handle);
    if (slot < 0)
        return;
    CrowdObstacle& o = m_Obstacles[size_t(slot)];
    o.shape = kObstacleFree;
    o.salt = NextCrowdSalt(o.salt);
    o.nextFree = uint32_t(m_FirstFreeObstacle);
    m_FirstFreeObstacle = slot;
    for (size_t i = 0; i < m_ActiveObstacles.size(); ++i)
        if (m_ActiveObstacles[i] == slot)
        {
            m_ActiveObstacles.erase(m_ActiveObstacles.begin() + i);
            break;
        }
    --m_ActiveObstacleCount;
}

CrowdObstacle* CrowdSimulation::ObstacleFromHandle(CrowdHandle handle)
{
    const int slot = ObstacleSlot(handle);
    return slot < 0 ? nullptr : &m_Obstacles[size_t(slot)];
}

void CrowdSimulation::SetObstacleMotion(CrowdHandle handle, const Vector3f& position, const Vector3f& velocity)
{
    if (CrowdObstacle* o = ObstacleFromHandle(handle))
    {
        o->position = position;
        o->velocity = velocity;
    }
}

void CrowdSimulation::SetObstacleCapsule(CrowdHandle handle, const Vector3f& extents, const Vector3f& axisX,
                                         const Vector3f& axisY, const Vector3f& axisZ)
{
    CrowdObstacle* o = ObstacleFromHandle(handle);
    if (o == nullptr)
        return;
    o->shape = kObstacleCapsule;
    o->extents = extents;
    o->axisX = axisX;
    o->axisY = axisY;
    o->axisZ = axisZ;
    o->bounds = CapsuleHalfExtents(extents, axisY);
}

void CrowdSimulation::SetObstacleBox(CrowdHandle handle, const Vector3f& extents, const Vector3f& axisX,
                                     const Vector3f& axisY, const Vector3f& axisZ)
{
    CrowdObstacle* o = ObstacleFromHandle(handle);
    if (o == nullptr)
        return;
    o->shape = kObstacleBox;
    o->extents = extents;
    o->axisX = axisX;
    o->axisY = axisY;
    o->axisZ = axisZ;
    o->bounds = BoxHalfExtents(extents, axisX, axisY, axisZ);
}

bool CrowdSimulation::SetAvoidanceParams(int index, const AvoidanceQualityParams& params)
{
    // Only the five levels exist.
    if (index < 0 || index >= kAvoidanceQualityLevels)
        return false;
    m_Quality[index] = params;
    return true;
}

const AvoidanceQualityParams& CrowdSimulation::GetAvoidanceParams(int index) const
{
    return m_Quality[AvoidanceQualityLevel(index)];
}

const PathSearchSnapshot* CrowdSimulation::FindSnapshot(CrowdHandle handle) const
{
    for (const PathSearchSnapshot* s : m_Snapshots)
        if (s->agentHandle == handle)
            return s;
    return nullptr;
}

void CrowdSimulation::StoreSnapshot(CrowdHandle handle, PathSearchSnapshot* snapshot)
{
    snapshot->agentHandle = handle;
    for (PathSearchSnapshot*& s : m_Snapshots)
        if (s->agentHandle == handle)
        {
            QUARN_DELETE(s, kMemAI);
            s = snapshot;
            return;
        }
    m_Snapshots.push_back(snapshot);
}

void CrowdSimulation::DeleteSnapshot(CrowdHandle handle)
{
    for (size_t i = 0; i < m_Snapshots.size(); ++i)
        if (m_Snapshots[i]->agentHandle == handle)
        {
            QUARN_DELETE(m_Snapshots[i], kMemAI);
            m_Snapshots.erase(m_Snapshots.begin() + i);
            return;
        }
}
