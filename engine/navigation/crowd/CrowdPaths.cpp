// Destinations, the path request queue, the corridor check and the topology optimiser.
#include <cmath>
#include <limits>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/query/NavGeometry.h"
#include "engine/player/jobs/JobQueue.h"

namespace crowdpaths_detail
{
Vector3f Extents(float radius)
{
    return Vector3f(20.0f * radius, 15.0f * radius, 20.0f * radius);
}

float Distance(const Vector3f& a, const Vector3f& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

struct CheckJob
{
    CrowdSimulation* crowd;
    int total;
    int jobs;
};

void RunCheckJob(void* userData, uint32_t index)
{
    CheckJob& job = *static_cast<CheckJob*>(userData);
    const int per = (job.total + job.jobs - 1) / job.jobs;
    const int first = int(index) * per;
    const int count = first + per > job.total ? job.total - first : per;
    if (count > 0)
        job.crowd->CheckCorridorRange(first, count, *job.crowd->GetWorkerQuery(int(index)));
}
} // namespace crowdpaths_detail

bool CrowdSimulation::SetAgentDestination(CrowdHandle handle, const Vector3f& position)
{
    const int slot = AgentSlot(handle);
    if (slot < 0 || m_MainQuery == nullptr)
        return false;
    CrowdMember& a = m_Agents[size_t(slot)];
    a.flags |= kMemberHasDestination;
    PolygonRef ref = 0;
    Vector3f nearest = position;
    m_MainQuery->FindNearestPoly(position, crowdpaths_detail::Extents(a.params.radius), m_Filters[size_t(slot)], &ref,
                                 &nearest);
    if (ref == 0)
    {
        a.targetPolygon = 0;
        a.remainingDistance = RemainingDistance(a);
        return false;
    }
    // Only a destination taken is kept: the crowd's own new paths ask for it again, and a
    // refused one (no number, off the mesh) would end the walk at the next of them.
    a.requestedTarget = position;
    if (a.agentState != kAgentOnOffMeshLink)
        a.agentState = kAgentWalking;
    if (a.targetState == kTargetSearching)
    {
        if (ref == a.targetPolygon)
            return true;
        AbandonRunningSearch();
        // The running agent is always first in the queue.
        if (!m_PathQueue.empty())
            m_PathQueue.erase(m_PathQueue.begin());
    }
    else if (a.targetState == kTargetWaitingInQueue)
    {
        a.targetPolygon = ref;
        return true;
    }
    else if (ref == a.corridor.LastPolygon() && a.corridor.stamp != 0 && a.corridor.stamp == a.corridor.CurrentStamp())
    {
        a.corridor.target = nearest;
        a.remainingDistance = -1.0f;
        // The corners led to the old target: until the next update measures the new one, the
        // remaining distance is the straight way to it, not what was left of the old way.
        a.cornerCount = 0;
        return true;
    }
    m_PathQueue.push_back(slot);
    a.targetPolygon = ref;
    a.targetState = kTargetWaitingInQueue;
    a.flags |= kMemberQueued;
    a.targetPosition = nearest;
    a.remainingDistance = RemainingDistance(a);
    return true;
}

void CrowdSimulation::ServePathQueue()
{
    if (m_MainQuery == nullptr)
        return;
    int budget = m_PathIterationsPerUpdate;
    size_t i = 0;
    while (i < m_PathQueue.size() && budget > 0)
    {
        const int slot = m_PathQueue[i];
        CrowdMember& a = m_Agents[size_t(slot)];
        const QueryFilter& filter = m_Filters[size_t(slot)];
        if ((a.flags & kMemberActive) == 0 || (a.flags & kMemberQueued) == 0)
        {
            if (a.targetState == kTargetSearching)
                AbandonRunningSearch();
            a.targetState = kTargetNone;
        }
        if (a.targetState == kTargetWaitingInQueue)
        {
            PolygonRef ref = 0;
            Vector3f nearest = a.requestedTarget;
            m_MainQuery->FindNearestPoly(a.requestedTarget, crowdpaths_detail::Extents(a.params.radius), filter, &ref,
                                         &nearest);
            a.targetPolygon = ref;
            a.targetPosition = nearest;
            uint32_t id = m_RunningRequestID;
            if (ref != 0 && a.corridor.FirstPolygon() != 0)
            {
                id = m_PathRequests.Request(a.corridor.FirstPolygon(), ref, a.corridor.position, nearest, filter,
                                            m_SnapshotsOn);
                m_RunningRequestID = id;
            }
            if (ref != 0 && id != 0)
            {
                a.targetState = kTargetSearching;
                // The agent stands on its first polygon while it waits.
                a.corridor.path.resize_uninitialized(1);
                a.corridor.target = a.corridor.position;
            }
            else
                a.targetState = kTargetNone;
        }
        if (a.targetState == kTargetSearching)
        {
            int used = 0;
            m_PathRequests.Update(budget, &used);
            budget -= used;
            const NavStatus status = m_PathRequests.GetStatus();
            if (m_RunningRequestID != m_PathRequests.GetRequestID() || (status & kNavFailure) != 0)
            {
                a.corridor.flags = uint8_t(a.corridor.flags & ~kCorridorValid);
                a.targetState = kTargetNone;
            }
            else if (NavStatusSucceeded(status))
            {
                const size_t want = (size_t(m_PathRequests.GetPathLength()) + kPathResultChunk - 1) / kPathResultChunk *
                                    kPathResultChunk;
                if (m_PathResult.size() < want)
                    m_PathResult.resize_initialized(want, 0);
                PathSearchSnapshot* snapshot = nullptr;
                int count = 0;
                Vector3f end;
                uint32_t stamp = 0;
                const NavStatus result = m_PathRequests.GetResult(m_RunningRequestID, m_PathResult.data(), &count, &end,
                                                                  &stamp, m_SnapshotsOn ? &snapshot : nullptr,
                                                                  int(m_PathResult.size()));
                if (snapshot != nullptr)
                    StoreSnapshot(AgentHandleOfSlot(slot), snapshot);
                a.corridor.stamp = stamp;
                if (NavStatusSucceeded(result) && count > 0 && m_PathResult[0] == a.corridor.LastPolygon())
                {
                    // Keep the corridor polygons already walked in front of the result.
                    const size_t capacity = m_PathResult.size();
                    dynamic_array<uint64_t> combined(kMemTempAlloc);
                    const size_t walked = a.corridor.path.size() >= 2 ? a.corridor.path.size() - 1 : 0;
                    for (size_t k = 0; k < walked && combined.size() < capacity; ++k)
                        combined.push_back(a.corridor.path[k]);
                    for (int k = 0; k < count && combined.size() < capacity; ++k)
                        combined.push_back(m_PathResult[size_t(k)]);
                    const uint64_t last = combined[combined.size() - 1];
                    Vector3f onLast;
                    bool accept = last == a.targetPolygon;
                    if (!accept && NavStatusSucceeded(m_MainQuery->ClosestPointOnPolygon(last, a.targetPosition, onLast)))
                    {
                        a.targetPosition = onLast;
                        accept = true;
                    }
                    if (accept)
                        a.corridor.AssignPath(a.targetPosition, combined.data(), int(combined.size()),
                                              (result & kNavPartialResult) != 0, *m_MainQuery);
                }
                a.targetState = kTargetNone;
            }
        }
        if (a.targetState == kTargetWaitingInQueue || a.targetState == kTargetSearching)
        {
            ++i;
            continue;
        }
        a.flags = uint8_t(a.flags & ~kMemberQueued);
        AbandonRunningSearch();
        m_PathQueue.erase(m_PathQueue.begin() + i);
    }
}

void CrowdSimulation::LoseAgent(CrowdMember& a, uint64_t currentPolygon)
{
    a.corridor.Reset(currentPolygon, a.simulatedPosition);
    a.walls.Clear();
    a.cornerCount = 0;
    a.neighbourCount = 0;
    a.flags = uint8_t((a.flags & ~kMemberQueued) | kMemberNeedsNewPath);
    a.targetPolygon = 0;
    a.agentState = kAgentIdle;
    a.remainingDistance = -1.0f;
    a.desiredVelocity = Vector3f(0, 0, 0);
}

void CrowdSimulation::CheckCorridorRange(int first, int count, NavMeshQuery& query)
{
    const NavMesh* navMesh = query.GetNavMesh();
    if (navMesh == nullptr)
        return;
    for (int n = first; n < first + count && n < int(m_ActiveAgents.size()); ++n)
    {
        const int slot = m_ActiveAgents[size_t(n)];
        CrowdMember& a = m_Agents[size_t(slot)];
        const QueryFilter& filter = m_Filters[size_t(slot)];
        if (a.agentState == kAgentOnOffMeshLink || a.corridor.path.empty())
            continue;
        const Vector3f extents = crowdpaths_detail::Extents(a.params.radius);
        uint64_t current = a.corridor.FirstPolygon();
        bool lost = false;
        if (!PassesQueryFilter(*navMesh, filter, current))
        {
            PolygonRef ref = 0;
            Vector3f nearest = a.simulatedPosition;
            query.FindNearestPoly(a.simulatedPosition, extents, filter, &ref, &nearest);
            current = ref;
            if (ref == 0)
                lost = true;
            else
            {
                a.simulatedPosition = nearest;
                a.corridor.position = nearest;
            }
        }
        if (!lost && a.agentState == kAgentIdle)
        {
            a.corridor.Reset(current, a.simulatedPosition);
            continue;
        }
        if (!lost)
        {
            dynamic_array<uint64_t>& path = a.corridor.path;
            const size_t checked = path.size() < 8 ? path.size() : 8;
            size_t j = 0;
            while (j < checked && PassesQueryFilter(*navMesh, filter, path[j]))
                ++j;
            if (j < checked)
            {
                const uint8_t oldFlags = a.corridor.flags;
                const uint8_t keptPartial = uint8_t(oldFlags & kCorridorPartial);
                a.corridor.flags = keptPartial;
                size_t goalIndex = 0;
                uint64_t goal = 0;
                Vector3f goalPosition = a.corridor.target;
                const size_t windowEnd = j + 20 < path.size() - 1 ? j + 20 : path.size() - 1;
                for (size_t k = j + 1; k <= windowEnd; ++k)
                    if (PassesQueryFilter(*navMesh, filter, path[k]))
                    {
                        goal = path[k];
                        goalIndex = k;
                        break;
                    }
                bool keep = false;
                if (goal == 0 && path.size() - 1 > j + 20)
                {
                    if (j <= 1)
                        lost = true;
                    else
                        keep = true;
                }
                else if (goal == 0)
                {
                    PolygonRef ref = 0;
                    query.FindNearestPoly(a.corridor.target, extents, filter, &ref, &goalPosition);
                    goal = ref;
                    goalIndex = path.size();
                    if (ref == 0)
                    {
                        if (j <= 1)
                            lost = true;
                        else
                            keep = true;
                    }
                }
                if (keep)
                    a.corridor.flags = oldFlags;
                else if (!lost)
                {
                    uint64_t found[128];
                    int foundCount = 0;
                    NavStatus status = query.BeginPathSearch(current, goal, a.simulatedPosition, goalPosition, filter);
                    if ((status & kNavInProgress) != 0)
                        status = query.StepPathSearch(128, nullptr);
                    if (NavStatusSucceeded(status))
                        status = query.FinishPathSearch(&foundCount);
                    if (NavStatusSucceeded(status))
                        status = query.CopyPathSearchResult(found, &foundCount, 128);
                    if (!NavStatusSucceeded(status) || (status & kNavPartialResult) != 0 || foundCount == 0)
                        lost = true;
                    else
                    {
                        const uint64_t oldLast = a.corridor.LastPolygon();
                        // Swapped into the corridor, which keeps it: the corridor's own label.
                        dynamic_array<uint64_t> repaired(kMemAI);
                        repaired.assign(found, found + foundCount);
                        for (size_t k = goalIndex + 1; k < path.size(); ++k)
                            repaired.push_back(path[k]);
                        if (repaired.size() <= 7 && (a.params.updateFlags & kMemberAutoRepath) != 0 &&
                            repaired[repaired.size() - 1] != oldLast)
                            a.flags |= kMemberNeedsNewPath;
                        path.swap(repaired);
                        a.corridor.flags = uint8_t(kCorridorValid | keptPartial);
                    }
                }
            }
        }
        if (lost)
            LoseAgent(a, current);
    }
    // Agents that repath automatically ask for a new path when theirs is no longer good.
    for (int n = first; n < first + count && n < int(m_ActiveAgents.size()); ++n)
    {
        CrowdMember& a = m_Agents[size_t(m_ActiveAgents[size_t(n)])];
        if (a.agentState == kAgentOnOffMeshLink || (a.flags & kMemberHasDestination) == 0 ||
            (a.params.updateFlags & kMemberAutoRepath) == 0)
            continue;
        bool repath = !a.corridor.IsValid();
        if (!repath && a.corridor.IsPartial())
        {
            const bool stale = a.corridor.stamp == 0 || a.corridor.stamp != navMesh->GetChangeCounter();
            bool atEnd = false;
            if (a.cornerCount > 0 && (a.cornerFlags[0] & 2) != 0)
            {
                const float dx = a.cornerPositions[0].x - a.simulatedPosition.x;
                const float dz = a.cornerPositions[0].z - a.simulatedPosition.z;
                atEnd = dx * dx + dz * dz <= a.params.radius * a.params.radius;
            }
            repath = stale || atEnd;
        }
        if (repath)
            a.flags |= kMemberNeedsNewPath;
    }
}

void CrowdSimulation::CheckCorridors()
{
    const int total = int(m_ActiveAgents.size());
    if (total == 0 || m_WorkerQueries[0] == nullptr)
        return;
    int jobs = total < kWorkerQueryCount ? total : kWorkerQueryCount;
    const int per = (total + jobs - 1) / jobs;
    jobs = (total + per - 1) / per;
    crowdpaths_detail::CheckJob job{this, total, jobs};
    JobFence fence;
    ScheduleJobForEach(fence, &crowdpaths_detail::RunCheckJob, &job, uint32_t(jobs), nullptr);
    SyncFence(fence);
}

float CrowdSimulation::RemainingDistance(const CrowdMember& a) const
{
    // Not known while a path is pending, nor when the only destination asked was refused before
    // the agent walked: infinity, as for a path whose end is not yet among the corners (a game
    // reading 0 there takes the agent for arrived).
    if (a.targetState != kTargetNone ||
        (a.agentState == kAgentIdle && (a.flags & kMemberHasDestination) != 0 && a.targetPolygon == 0))
        return std::numeric_limits<float>::infinity();
    return DistanceAlongCorners(a);
}

float CrowdSimulation::DistanceAlongCorners(const CrowdMember& a) const
{
    if (a.cornerCount == 0)
        return crowdpaths_detail::Distance(a.simulatedPosition, a.corridor.target);
    if ((a.cornerFlags[a.cornerCount - 1] & 2) == 0)
        return std::numeric_limits<float>::infinity();
    float sum = crowdpaths_detail::Distance(a.simulatedPosition, a.cornerPositions[0]);
    for (int k = 1; k < a.cornerCount; ++k)
        sum += crowdpaths_detail::Distance(a.cornerPositions[k - 1], a.cornerPositions[k]);
    return sum;
}

bool CrowdSimulation::ResearchStart(CrowdMember& a, const QueryFilter& filter)
{
    AgentCorridor& c = a.corridor;
    if (c.path.size() <= 2 || m_MainQuery == nullptr)
        return false;
    NavStatus status = m_MainQuery->BeginPathSearch(c.FirstPolygon(), c.LastPolygon(), c.position, c.target, filter);
    if ((status & kNavInProgress) != 0)
        status = m_MainQuery->StepPathSearch(8, nullptr);
    int count = 0;
    status = m_MainQuery->FinishPathSearchFromCorridor(&count, c.path.data(), int(c.path.size()));
    if (!NavStatusSucceeded(status))
        return false;
    uint64_t found[8];
    status = m_MainQuery->CopyPathSearchResult(found, &count, 8);
    if (!NavStatusSucceeded(status) || count == 0)
        return false;
    return c.MergePrefix(found, count);
}

void CrowdSimulation::RefineOnePath(float dt)
{
    int chosen = -1;
    float longest = 0.5f;
    for (int slot : m_ActiveAgents)
    {
        CrowdMember& a = m_Agents[size_t(slot)];
        if (a.agentState != kAgentWalking || a.corridor.path.size() <= 2)
            continue;
        a.topologyTime += dt;
        if (a.topologyTime > longest)
        {
            longest = a.topologyTime;
            chosen = slot;
        }
    }
    if (chosen < 0)
        return;
    CrowdMember& a = m_Agents[size_t(chosen)];
    ResearchStart(a, m_Filters[size_t(chosen)]);
    a.topologyTime = 0.0f;
    const CrowdHandle handle = AgentHandleOfSlot(chosen);
    if (m_SnapshotsOn && FindSnapshot(handle) != nullptr)
    {
        PathSearchSnapshot* s = QUARN_NEW(PathSearchSnapshot, kMemAI)();
        s->Capture(*m_MainQuery, a.corridor.FirstPolygon(), a.corridor.LastPolygon(), a.corridor.position,
                   a.corridor.target);
        StoreSnapshot(handle, s);
    }
}
