#pragma once
// The records of the crowd: handles, an agent's settings, its corridor, walls, neighbours and
// corners, its off-mesh traversal, the obstacles, and the avoidance quality levels.
#include <cfloat>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/query/NavMeshQuery.h"

// Bits 0-3 kind (1 agent, 2 obstacle), 4-35 slot, 36-51 the slot's salt; 0 is never a handle.
typedef uint64_t CrowdHandle;
enum CrowdHandleKind : uint32_t
{
    kCrowdAgentHandle = 1,
    kCrowdObstacleHandle = 2,
};
inline CrowdHandle MakeCrowdHandle(uint32_t kind, uint32_t slot, uint32_t salt)
{
    return CrowdHandle(kind & 0xF) | (CrowdHandle(slot) << 4) | (CrowdHandle(salt & 0xFFFF) << 36);
}
inline uint32_t CrowdHandleKindOf(CrowdHandle h) { return uint32_t(h & 0xF); }
inline uint32_t CrowdHandleSlot(CrowdHandle h) { return uint32_t((h >> 4) & 0xFFFFFFFFu); }
inline uint32_t CrowdHandleSalt(CrowdHandle h) { return uint32_t((h >> 36) & 0xFFFF); }
// The next salt of a freed slot: 16 bits, never 0.
inline uint32_t NextCrowdSalt(uint32_t salt)
{
    const uint32_t next = (salt + 1) & 0xFFFF;
    return next == 0 ? 1 : next;
}

enum MemberUpdateFlags : uint8_t
{
    kMemberObstacleAvoidance = 1,
    kMemberAutoTraverseOffMeshLink = 2,
    kMemberAutoBraking = 4,
    kMemberAutoRepath = 8,
};

struct MemberSettings
{
    float radius = 0.5f;
    float height = 2.0f;
    float maxAcceleration = 8.0f;
    float maxSpeed = 3.5f;
    float stoppingDistance = 0.0f;
    uint8_t priority = 49;
    uint8_t updateFlags = 0;
    uint8_t avoidanceQuality = 0;
};

struct AvoidanceQualityParams
{
    float velocityBias;
    float desiredVelocityWeight;
    float currentVelocityWeight;
    float timeOfImpactWeight;
    uint8_t divisions;
    uint8_t rings;
    uint8_t depth;
};
const int kAvoidanceQualityLevels = 5;
// The level an agent's quality byte stands for: anything outside 0..4 reads as level 4.
inline int AvoidanceQualityLevel(int quality)
{
    return quality < 0 || quality >= kAvoidanceQualityLevels ? kAvoidanceQualityLevels - 1 : quality;
}

struct LocalWallSegment
{
    Vector3f start;
    Vector3f end;
    float distanceSqr;
};

class NavMeshQuery;
struct QueryFilter;

struct LocalWalls
{
    Vector3f centre;
    uint64_t polygon;
    float range;
    LocalWallSegment segments[8];
    int32_t count;
    void Clear()
    {
        centre = Vector3f(FLT_MAX, FLT_MAX, FLT_MAX);
        polygon = 0;
        range = 0.0f;
        count = 0;
    }
    // Gathers the (at most 8) nearest wall segments within range of position around polygon;
    // polygon 0 clears them.
    void Update(uint64_t polygon, const Vector3f& position, NavMeshQuery& query, const QueryFilter& filter, float range);
};

// Corner flags the crowd steers by (as the corner finder writes them).
enum CrowdCornerFlags : uint8_t
{
    kCrowdCornerEnd = 2,
    kCrowdCornerOffMeshStart = 4,
};

struct CrowdNeighbour
{
    uint64_t handle;
    float time;
};

enum CorridorFlags : uint8_t
{
    kCorridorValid = 1,
    kCorridorPartial = 2,
};

// The polygons from where the agent stands to its target, with both positions.
struct AgentCorridor
{
    Vector3f position;
    Vector3f target;
    dynamic_array<uint64_t> path;
    uint8_t flags;
    uint32_t stamp;
    const NavMesh* navMesh;

    AgentCorridor() : position(0, 0, 0), target(0, 0, 0), path(kMemAI), flags(0), stamp(0), navMesh(nullptr) {}

    uint64_t FirstPolygon() const { return path.empty() ? 0 : path[0]; }
    uint64_t LastPolygon() const { return path.empty() ? 0 : path[path.size() - 1]; }
    bool IsValid() const { return (flags & kCorridorValid) != 0; }
    bool IsPartial() const { return (flags & kCorridorPartial) != 0; }
    uint32_t CurrentStamp() const { return navMesh != nullptr ? navMesh->GetChangeCounter() : 0; }

    void Reset(uint64_t polygon, const Vector3f& p);
    void AssignPath(const Vector3f& newTarget, const uint64_t* refs, int count, bool partial, const NavMeshQuery& query);
    void CollapseToTarget();
    bool SlideStart(const Vector3f& p, NavMeshQuery& query, const QueryFilter& filter);
    // Up to maxCorners steering corners; the status keeps the partial-result detail.
    NavStatus ComputeCorners(Vector3f* corners, uint8_t* cornerFlags, uint64_t* cornerRefs, int* count, int maxCorners,
                             const NavMeshQuery& query) const;
    bool ShortcutTowards(const Vector3f& point, const NavMeshQuery& query, const QueryFilter& filter);
    bool EnterOffMeshLink(uint64_t link, Vector3f& start, Vector3f& end);
    // Replaces the corridor up to its furthest polygon found in prefix by the prefix up to it.
    bool MergePrefix(const uint64_t* prefix, int count);
};

enum AgentTargetState : uint8_t
{
    kTargetNone = 0,
    kTargetWaitingInQueue = 1,
    kTargetSearching = 2,
};

enum AgentState : uint8_t
{
    kAgentIdle = 0,
    kAgentWalking = 1,
    kAgentOnOffMeshLink = 2,
    kAgentArrivingAtOffMeshLink = 3,
};

enum MemberFlags : uint8_t
{
    kMemberActive = 1,
    kMemberStopping = 2,
    kMemberQueued = 4,
    kMemberStopped = 8,
    kMemberHasDestination = 16,
    kMemberNeedsNewPath = 32,
    kMemberKeptFlags = 0xC0,
};

struct CrowdMember
{
    AgentCorridor corridor;
    LocalWalls walls;
    MemberSettings params;
    CrowdNeighbour neighbours[8];
    int32_t neighbourCount; // the next free slot while this one is free
    uint64_t cornerPolygons[4];
    Vector3f cornerPositions[4];
    uint8_t cornerFlags[4];
    int32_t cornerCount;
    Vector3f simulatedPosition;
    Vector3f displacement;
    Vector3f desiredVelocity;
    Vector3f velocity;
    Vector3f newVelocity;
    Vector3f previousPosition;
    float remainingDistance;
    float topologyTime;
    float desiredSpeed;
    Vector3f requestedTarget;
    Vector3f targetPosition;
    uint64_t targetPolygon;
    uint8_t targetState;
    uint8_t agentState;
    uint8_t flags;
    uint32_t salt;

    CrowdMember();
};

struct OffMeshTraversal
{
    Vector3f startPosition;
    Vector3f linkStart;
    Vector3f linkEnd;
    uint64_t linkPolygon = 0;
    float elapsed = 0.0f;
    float linkLength = 0.0f;
};

enum ObstacleShape : uint32_t
{
    kObstacleFree = 0,
    kObstacleCapsule = 1,
    kObstacleBox = 2,
};

struct CrowdObstacle
{
    Vector3f position;
    Vector3f velocity;
    Vector3f extents;
    Vector3f bounds;
    Vector3f axisX;
    Vector3f axisY;
    Vector3f axisZ;
    uint32_t shape = kObstacleFree;
    uint32_t nextFree = 0;
    uint32_t salt = 1;
};

// A path search as it was explored: every opened or closed node with its parent's list index.
struct PathSearchSnapshot
{
    uint64_t agentHandle = 0;
    uint64_t startPolygon = 0;
    uint64_t endPolygon = 0;
    Vector3f startPosition;
    Vector3f endPosition;
    dynamic_array<int32_t> parents{kMemAI};
    dynamic_array<Vector3f> positions{kMemAI};
    int32_t visitedCount = 0;

    void Capture(NavMeshQuery& query, uint64_t start, uint64_t end, const Vector3f& startPos,
                 const Vector3f& endPos);
};
