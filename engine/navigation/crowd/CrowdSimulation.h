#pragma once
// CrowdSimulation: the agents and obstacles that move over the navigation mesh, addressed by
// salted handles in pools that double when full, with per-agent filters and off-mesh traversal
// state, the path request queue served in order under an iteration budget, the corridor upkeep
// (the corridor check runs as parallel jobs, one worker query per range) and the query set.
// Main thread, except MoveAgent (distinct worker queries) and the corridor check's jobs.
#include <cstdint>
#include <set>
#include "engine/core/memory/STLAllocator.h"
#include "engine/navigation/crowd/CrowdTypes.h"
#include "engine/navigation/crowd/NeighbourGrid.h"
#include "engine/navigation/crowd/PathRequestQueue.h"

class HeightMeshQuery;
class AvoidanceSolver;

class CrowdSimulation
{
public:
    enum
    {
        kWorkerQueryCount = 16,
        kPathResultChunk = 32,
    };

    CrowdSimulation();
    ~CrowdSimulation();
    CrowdSimulation(const CrowdSimulation&) = delete;
    CrowdSimulation& operator=(const CrowdSimulation&) = delete;

    bool Init(int maxAgents);
    bool InitQueries(const NavMesh* navMesh, const HeightMeshQuery* heightMeshQuery, int maxNodes);
    void Purge();

    // Agents.
    CrowdHandle CreateAgent(const Vector3f& position, uint32_t areaMask, int32_t agentTypeID,
                            const MemberSettings& params);
    void DestroyAgent(CrowdHandle handle);
    CrowdMember* AgentFromHandle(CrowdHandle handle);
    const CrowdMember* AgentFromHandle(CrowdHandle handle) const;
    OffMeshTraversal* GetOffMeshTraversal(CrowdHandle handle);
    const QueryFilter* GetAgentFilter(CrowdHandle handle) const;
    // A size that is no finite number, or a rate or distance that is NaN, keeps the member's last
    // value; values below their floor take it, the speed is held at 1e15.
    void SetAgentParams(CrowdHandle handle, const MemberSettings& params);
    void UpdateAgentFilter(CrowdHandle handle, uint32_t areaMask, int32_t agentTypeID);
    void SetAreaCosts(CrowdHandle handle, const float* costs, int count);
    void MoveAgent(CrowdHandle handle, int queryIndex, const Vector3f& position);
    Vector3f AgentUpVector(CrowdHandle handle) const;
    void SetTraversalLink(CrowdHandle handle, uint64_t ref);
    // Gives the agent's off-mesh link back; moveToEnd puts the agent at the link's end.
    void ReleaseOffMeshLink(CrowdHandle handle, bool moveToEnd);

    // Obstacles.
    CrowdHandle AddObstacle();
    void RemoveObstacle(CrowdHandle handle);
    CrowdObstacle* ObstacleFromHandle(CrowdHandle handle);
    void SetObstacleMotion(CrowdHandle handle, const Vector3f& position, const Vector3f& velocity);
    void SetObstacleCapsule(CrowdHandle handle, const Vector3f& extents, const Vector3f& axisX, const Vector3f& axisY,
                            const Vector3f& axisZ);
    void SetObstacleBox(CrowdHandle handle, const Vector3f& extents, const Vector3f& axisX, const Vector3f& axisY,
                        const Vector3f& axisZ);

    // Quality table: levels 0..4; the setter refuses others, the getter reads them as level 4.
    bool SetAvoidanceParams(int index, const AvoidanceQualityParams& params);
    const AvoidanceQualityParams& GetAvoidanceParams(int index) const;

    // Paths.
    bool SetAgentDestination(CrowdHandle handle, const Vector3f& position);
    void ServePathQueue();
    // The corridor check over the active agents, split over up to 16 jobs (each with its worker
    // query), waited for before returning.
    void CheckCorridors();
    // One range of the check with the given worker query (the job body; also callable inline).
    void CheckCorridorRange(int first, int count, NavMeshQuery& query);
    void RefineOnePath(float dt);
    // The distance left to the destination; infinity while it is not known (a path pending, a
    // path not ending among the corners, the only destination asked refused).
    float RemainingDistance(const CrowdMember& agent) const;
    // The length from the agent through its corners (what steering brakes by).
    float DistanceAlongCorners(const CrowdMember& agent) const;
    bool ResearchStart(CrowdMember& agent, const QueryFilter& filter);

    // Neighbours: the grid is rebuilt on the main thread, then each agent's neighbours and walls
    // are gathered per range (the neighbour job body; reads only the grid and other agents).
    void BuildNeighbourGrid();
    void CollectNeighbourObstacles(CrowdMember& agent) const;
    void UpdateAgentWalls(CrowdMember& agent, NavMeshQuery& query, const QueryFilter& filter) const;
    void CollectNeighboursRange(int first, int count, NavMeshQuery& query);
    const NeighbourGrid& GetNeighbourGrid() const { return m_NeighbourGrid; }
    // Avoidance: each agent's new velocity from its neighbours and walls (the first half of the
    // avoidance job; writes only the agents of the range).
    void AvoidAgent(CrowdMember& agent, AvoidanceSolver& solver) const;
    void AvoidRange(int first, int count);
    // The rotation of the tile holding the agent's first corridor polygon; identity without one.
    Quaternionf AgentTileRotation(const CrowdMember& agent) const;

    // The frame update: repairs, path requests, neighbours, steering, avoidance and integration,
    // collisions, surface moves, off-mesh links and measured velocities. Per-agent phases run as
    // jobs over ranges of the active list (range i uses worker query i). dt > 0.
    void Update(float dt);
    // The job ranges for n agents with the given worker count: sizes written to sizes, count returned.
    static int ComputeJobRanges(int n, int workers, int* sizes);
    void SteerRange(int first, int count, float dt, NavMeshQuery& query);
    void IntegrateRange(int first, int count, float dt);
    void ResolveCollisions();
    void SurfaceMoveRange(int first, int count, NavMeshQuery& query);
    void StartOffMeshLinks(float dt);
    void TraverseOffMeshLinks(float dt);
    void MeasureVelocityRange(int first, int count, float dt);

    // State read by the frame update, the manager and the tests.
    int GetAgentCapacity() const { return m_AgentCapacity; }
    int GetObstacleCapacity() const { return m_ObstacleCapacity; }
    int GetActiveAgentCount() const { return m_ActiveAgentCount; }
    int GetActiveObstacleCount() const { return m_ActiveObstacleCount; }
    // The number of items the neighbour grid is sized for: 8 x (agents + obstacles).
    int GetNeighbourGridCapacity() const { return m_NeighbourGridCapacity; }
    const dynamic_array<int32_t>& GetPathQueue() const { return m_PathQueue; }
    const dynamic_array<int32_t>& GetActiveAgents() const { return m_ActiveAgents; }
    CrowdHandle AgentHandleOfSlot(int slot) const;
    PathRequestQueue& GetPathRequestQueue() { return m_PathRequests; }
    uint32_t GetRunningRequestID() const { return m_RunningRequestID; }
    NavMeshQuery* GetMainQuery() const { return m_MainQuery; }
    NavMeshQuery* GetWorkerQuery(int i) const { return m_WorkerQueries[i]; }
    const PathSearchSnapshot* FindSnapshot(CrowdHandle handle) const;
    size_t GetSnapshotCount() const { return m_Snapshots.size(); }
    bool IsLinkInUse(uint64_t ref) const { return m_LinksInUse.count(ref) != 0; }
    void MarkLinkInUse(uint64_t ref) { m_LinksInUse.insert(ref); }

    bool m_SnapshotsOn;
    float m_PredictionTime;
    int32_t m_PathIterationsPerUpdate;
    // Worker threads the update plans its jobs for; negative asks the job queue.
    int32_t m_JobWorkerCount;

private:
    bool GrowAgents(int n);
    bool GrowObstacles(int n);
    void RebuildNeighbourGrid()
    {
        m_NeighbourGridCapacity = 8 * (m_AgentCapacity + m_ObstacleCapacity);
        m_NeighbourGrid.Init(m_NeighbourGridCapacity);
    }
    int AgentSlot(CrowdHandle handle) const;
    int ObstacleSlot(CrowdHandle handle) const;
    void SnapToHeightMesh(Vector3f& p) const;
    void RemoveFromPathQueue(int slot);
    void AbandonRunningSearch();
    void StoreSnapshot(CrowdHandle handle, PathSearchSnapshot* snapshot);
    void DeleteSnapshot(CrowdHandle handle);
    void LoseAgent(CrowdMember& agent, uint64_t currentPolygon);

    NavMeshQuery* m_WorkerQueries[kWorkerQueryCount];
    int32_t m_AgentCapacity;
    int32_t m_FirstFreeAgent;
    int32_t m_ActiveAgentCount;
    int32_t m_ObstacleCapacity;
    int32_t m_FirstFreeObstacle;
    int32_t m_ActiveObstacleCount;
    QueryFilter* m_DefaultFilter;
    dynamic_array<CrowdMember> m_Agents;
    dynamic_array<OffMeshTraversal> m_Traversals;
    dynamic_array<QueryFilter> m_Filters;
    dynamic_array<uint64_t> m_PathResult;
    dynamic_array<CrowdObstacle> m_Obstacles;
    dynamic_array<int32_t> m_PathQueue;
    dynamic_array<int32_t> m_ActiveAgents;
    dynamic_array<int32_t> m_ActiveObstacles;
    dynamic_array<PathSearchSnapshot*> m_Snapshots;
    PathRequestQueue m_PathRequests;
    AvoidanceQualityParams m_Quality[kAvoidanceQualityLevels];
    int32_t m_NeighbourGridCapacity;
    NeighbourGrid m_NeighbourGrid;
    // Positions at the start of steering, by slot: separation reads these, so an agent that
    // arrives (and is moved) in one job never changes what another job sees.
    dynamic_array<Vector3f> m_SteerPositions;
    std::set<uint64_t, std::less<uint64_t>, stl_allocator<uint64_t, kMemAI>> m_LinksInUse;
    uint32_t m_RunningRequestID;
    NavMeshQuery* m_MainQuery;
    const HeightMeshQuery* m_HeightMeshQuery;
};
