// The crowd's frame update: job phases over ranges of the active agents, and the steps between
// them on the calling thread.
#include <cfloat>
#include <cmath>
#include <limits>
#include "engine/navigation/carving/ShapeGeometry.h"
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/settings/HeightMeshQuery.h"
#include "engine/player/jobs/JobQueue.h"

namespace crowdupdate_detail
{
enum Phase
{
    kPhaseCorridors,
    kPhaseNeighbours,
    kPhaseSteering,
    kPhaseAvoidance,
    kPhaseIntegration,
    kPhaseSurface,
    kPhaseVelocity,
};

struct RangeJobs
{
    CrowdSimulation* crowd;
    int first[CrowdSimulation::kWorkerQueryCount];
    int count[CrowdSimulation::kWorkerQueryCount];
    int jobs;
    Phase phase;
    float dt;
};

void RunRangeJob(void* userData, uint32_t index)
{
    RangeJobs& r = *static_cast<RangeJobs*>(userData);
    CrowdSimulation& c = *r.crowd;
    const int first = r.first[index], count = r.count[index];
    NavMeshQuery& query = *c.GetWorkerQuery(int(index));
    switch (r.phase)
    {
    case kPhaseCorridors: c.CheckCorridorRange(first, count, query); break;
    case kPhaseNeighbours: c.CollectNeighboursRange(first, count, query); break;
    case kPhaseSteering: c.SteerRange(first, count, r.dt, query); break;
    case kPhaseAvoidance: c.AvoidRange(first, count); break;
    case kPhaseIntegration: c.IntegrateRange(first, count, r.dt); break;
    case kPhaseSurface: c.SurfaceMoveRange(first, count, query); break;
    case kPhaseVelocity: c.MeasureVelocityRange(first, count, r.dt); break;
    }
}

void RunPhase(RangeJobs& r, Phase phase)
{
    r.phase = phase;
    JobFence fence;
    ScheduleJobForEach(fence, &RunRangeJob, &r, uint32_t(r.jobs), nullptr);
    SyncFence(fence);
}

inline float Length(const Vector3f& v) { return Magnitude(v); }

inline Vector3f Lerp(const Vector3f& a, const Vector3f& b, float t) { return a + (b - a) * t; }

inline Vector3f LimitChange(const Vector3f& from, const Vector3f& to, float limit)
{
    const Vector3f d = to - from;
    const float len = Magnitude(d);
    return len <= limit ? to : from + d * (limit / len);
}

inline float PriorityWeight(uint8_t other, uint8_t self, float higher, float equal)
{
    return other > self ? higher : (other == self ? equal : 0.0f);
}
} // namespace crowdupdate_detail

int CrowdSimulation::ComputeJobRanges(int n, int workers, int* sizes)
{
    int jobs = 1;
    if (workers > 0 && n > 0)
    {
        jobs = 4 * (workers + 1);
        jobs = jobs < kWorkerQueryCount ? jobs : kWorkerQueryCount;
        const int byCount = (n + 9) / 10;
        jobs = jobs < byCount ? jobs : byCount;
    }
    int remaining = n;
    for (int k = 0; k < jobs; ++k)
    {
        sizes[k] = remaining / (jobs - k);
        remaining -= sizes[k];
    }
    return jobs;
}

void CrowdSimulation::SteerRange(int first, int count, float dt, NavMeshQuery& query)
{
    using namespace crowdupdate_detail;
    for (int n = first; n < first + count; ++n)
    {
        const int slot = m_ActiveAgents[size_t(n)];
        CrowdMember& a = m_Agents[size_t(slot)];
        const QueryFilter& filter = m_Filters[size_t(slot)];
        a.flags = uint8_t(a.flags & ~kMemberStopping);
        if (a.agentState != kAgentWalking)
        {
            a.desiredSpeed = 0.0f;
            a.desiredVelocity = Vector3f(0, 0, 0);
            continue;
        }
        int corners = 0;
        const NavStatus status =
            a.corridor.ComputeCorners(a.cornerPositions, a.cornerFlags, a.cornerPolygons, &corners, 4, query);
        a.cornerCount = corners;
        // Steering brakes by the corners it has, whether or not a new path is on its way.
        const float alongCorners = DistanceAlongCorners(a);
        a.remainingDistance = RemainingDistance(a);
        const Vector3f& cp = a.corridor.position;
        if (corners == 1)
        {
            if ((status & kNavPartialResult) != 0)
                a.corridor.flags = uint8_t(a.corridor.flags & ~kCorridorValid);
            else if (SqrMagnitude(a.cornerPositions[0] - cp) >= 1e-4f)
                a.corridor.ShortcutTowards(a.cornerPositions[0], query, filter);
        }
        else if (corners >= 2 && SqrMagnitude(a.cornerPositions[1] - cp) >= 1e-4f)
        {
            uint64_t visited[32];
            int visitedCount = 0;
            CastResult direct{};
            query.CastAlongSurface(a.corridor.FirstPolygon(), cp, a.cornerPositions[1], filter, direct, visited,
                                   &visitedCount, 32);
            if (direct.cost >= 1.0f)
            {
                CastResult toFirst{}, onward{};
                query.CastAlongSurface(a.corridor.FirstPolygon(), cp, a.cornerPositions[0], filter, toFirst, visited,
                                       &visitedCount, 32);
                query.CastAlongSurface(a.cornerPolygons[0], a.cornerPositions[0], a.cornerPositions[1], filter, onward,
                                       visited, &visitedCount, 32);
                if (direct.cost < toFirst.cost + onward.cost)
                    a.corridor.ShortcutTowards(a.cornerPositions[1], query, filter);
            }
        }

        Vector3f dir(0, 0, 0);
        if (a.cornerCount > 0)
            dir = a.cornerPositions[0] - a.simulatedPosition;
        else if (!a.corridor.path.empty())
            dir = a.corridor.target - a.simulatedPosition;
        const float dirLen = Length(dir);
        dir = dirLen > 0.0f ? dir / dirLen : Vector3f(0, 0, 0);

        float speed = (a.flags & kMemberStopped) != 0 ? 0.0f : a.params.maxSpeed;
        if (alongCorners < a.params.stoppingDistance && (a.cornerCount > 0 || a.corridor.path.size() >= 2))
            speed = 0.0f;
        a.desiredSpeed = speed;

        if ((a.params.updateFlags & kMemberAutoBraking) != 0)
        {
            const float R = 2.0f * a.params.radius;
            const float s = Length(a.velocity);
            const float step = dt * s;
            float toEnd = std::numeric_limits<float>::infinity();
            if (a.cornerCount == 0)
                toEnd = Length(a.corridor.target - a.simulatedPosition);
            else if ((a.cornerFlags[a.cornerCount - 1] & kCrowdCornerEnd) != 0)
                toEnd = alongCorners;
            const float dR = R < toEnd ? R : toEnd;
            const float dStep = step < toEnd ? step : toEnd;
            if ((dR < R && dR < step + 1e-4f) || (R < step && dStep < step))
            {
                a.desiredSpeed = 0.0f;
                a.corridor.CollapseToTarget();
                a.simulatedPosition = a.corridor.position;
                a.velocity = Vector3f(0, 0, 0);
                a.walls.Clear();
                a.flags |= kMemberStopping;
            }
            else if (dR < R && dR * a.params.maxSpeed < R * s)
            {
                a.desiredSpeed = s - dt * s * s / (2.0f * dR);
                a.walls.Clear();
                a.flags |= kMemberStopping;
            }
        }
        a.desiredVelocity = dir * a.desiredSpeed;

        if (a.neighbourCount > 0)
        {
            const float reach = 2.5f * a.params.radius;
            Vector3f sum(0, 0, 0);
            float separated = 0.0f;
            for (int i = 0; i < a.neighbourCount; ++i)
            {
                const CrowdMember* other = AgentFromHandle(a.neighbours[i].handle);
                if (other == nullptr)
                    continue;
                const Vector3f o = m_SteerPositions[size_t(slot)] - m_SteerPositions[size_t(other - m_Agents.data())];
                const float l2 = SqrMagnitude(o);
                if (l2 < 1e-5f || l2 > reach * reach)
                    continue;
                const float l = std::sqrt(l2);
                const float w = PriorityWeight(other->params.priority, a.params.priority, 2.0f, 1.0f);
                const float f = 1.0f - l2 / (reach * reach);
                sum = sum + o * (f * 0.7f * w / l);
                separated += 1.0f;
            }
            if (separated > 1e-4f)
            {
                a.desiredVelocity = a.desiredVelocity + sum / separated;
                const float len2 = SqrMagnitude(a.desiredVelocity);
                const float ds2 = a.desiredSpeed * a.desiredSpeed;
                if (len2 > ds2)
                    a.desiredVelocity = a.desiredVelocity * (ds2 / len2);
            }
        }
    }
}

void CrowdSimulation::IntegrateRange(int first, int count, float dt)
{
    using namespace crowdupdate_detail;
    for (int n = first; n < first + count; ++n)
    {
        CrowdMember& a = m_Agents[size_t(m_ActiveAgents[size_t(n)])];
        a.previousPosition = a.simulatedPosition;
        if (a.agentState == kAgentOnOffMeshLink)
            continue;
        a.simulatedPosition = a.simulatedPosition + a.velocity * dt;
        const float limit = dt * a.params.maxAcceleration;
        if ((a.flags & kMemberStopping) == 0)
            a.velocity = LimitChange(a.velocity, a.newVelocity, limit);
        else if (SqrMagnitude(a.desiredVelocity) > SqrMagnitude(a.velocity))
        {
            a.velocity = LimitChange(a.velocity, a.desiredVelocity, limit);
            a.desiredVelocity = a.velocity;
            a.newVelocity = a.velocity;
        }
        else
        {
            // Braking is instantaneous.
            a.velocity = a.desiredVelocity;
            a.newVelocity = a.desiredVelocity;
        }
    }
}

void CrowdSimulation::ResolveCollisions()
{
    using namespace crowdupdate_detail;
    for (int iteration = 0; iteration < 4; ++iteration)
    {
        for (int32_t slot : m_ActiveAgents)
        {
            CrowdMember& a = m_Agents[size_t(slot)];
            a.displacement = Vector3f(0, 0, 0);
            if (a.agentState == kAgentOnOffMeshLink || a.neighbourCount == 0)
                continue;
            const Quaternionf inv = Conjugate(AgentTileRotation(a));
            float count = 0.0f;
            for (int i = 0; i < a.neighbourCount; ++i)
            {
                const CrowdHandle h = a.neighbours[i].handle;
                if (CrowdHandleKindOf(h) == kCrowdObstacleHandle)
                {
                    const int os = ObstacleSlot(h);
                    if (os < 0)
                        continue;
                    const CrowdObstacle& o = m_Obstacles[size_t(os)];
                    const Vector3f offset = RotateVectorByQuat(inv, o.position - a.simulatedPosition);
                    float depth = 0.0f;
                    const Vector2f origin(0, 0);
                    if (o.shape == kObstacleBox)
                    {
                        Vector3f corners[8];
                        CalculateBoxCorners(corners, offset, o.extents, RotateVectorByQuat(inv, o.axisX),
                                            RotateVectorByQuat(inv, o.axisY), RotateVectorByQuat(inv, o.axisZ));
                        SlicedBoxPenetration(depth, corners, origin, a.params.radius, 0.0f, a.params.height);
                    }
                    else if (o.shape == kObstacleCapsule)
                        CapsuleSlicePenetration(depth, offset, o.extents, RotateVectorByQuat(inv, o.axisY), origin,
                                                a.params.radius, 0.0f, a.params.height);
                    else
                        continue;
                    if (depth > 0.0f)
                    {
                        const float len = Length(offset);
                        const Vector3f dir = len > 1e-4f ? -offset / len : Vector3f(1, 0, 0);
                        a.displacement = a.displacement + dir * (depth * 0.7f);
                        count += 1.0f;
                    }
                    continue;
                }
                const CrowdMember* other = AgentFromHandle(h);
                if (other == nullptr)
                    continue;
                const Vector3f o = a.simulatedPosition - other->simulatedPosition;
                const float l2 = SqrMagnitude(o);
                const float r = a.params.radius + other->params.radius;
                if (l2 > r * r)
                    continue;
                const float l = std::sqrt(l2);
                if (l < 1e-4f)
                {
                    const Vector3f& d = a.desiredVelocity;
                    const int otherSlot = int(other - m_Agents.data());
                    a.displacement = a.displacement + (slot > otherSlot ? Vector3f(-d.z, 0, d.x) : Vector3f(d.z, 0, -d.x)) * 0.01f;
                }
                else
                {
                    const float w = PriorityWeight(other->params.priority, a.params.priority, 1.0f, 0.5f);
                    a.displacement = a.displacement + o * ((r - l) * w * 0.7f / l);
                }
                count += 1.0f;
            }
            if (count > 1e-4f)
                a.displacement = a.displacement / count;
        }
        for (int32_t slot : m_ActiveAgents)
        {
            CrowdMember& a = m_Agents[size_t(slot)];
            if (a.agentState != kAgentOnOffMeshLink)
                a.simulatedPosition = a.simulatedPosition + a.displacement;
        }
    }
}

void CrowdSimulation::SurfaceMoveRange(int first, int count, NavMeshQuery& query)
{
    for (int n = first; n < first + count; ++n)
    {
        const int slot = m_ActiveAgents[size_t(n)];
        CrowdMember& a = m_Agents[size_t(slot)];
        if (a.agentState == kAgentOnOffMeshLink)
        {
            a.remainingDistance = std::numeric_limits<float>::infinity();
            continue;
        }
        a.corridor.SlideStart(a.simulatedPosition, query, m_Filters[size_t(slot)]);
        a.simulatedPosition = a.corridor.position;
        if (a.agentState == kAgentIdle)
            a.corridor.Reset(a.corridor.FirstPolygon(), a.corridor.position);
        int corners = 0;
        a.corridor.ComputeCorners(a.cornerPositions, a.cornerFlags, a.cornerPolygons, &corners, 4, query);
        a.cornerCount = corners;
        a.remainingDistance = RemainingDistance(a);
        if (m_HeightMeshQuery != nullptr)
            SnapToHeightMesh(a.simulatedPosition);
    }
}

void CrowdSimulation::StartOffMeshLinks(float dt)
{
    for (int32_t slot : m_ActiveAgents)
    {
        CrowdMember& a = m_Agents[size_t(slot)];
        if (a.agentState == kAgentOnOffMeshLink)
            continue;
        bool near = false;
        if (a.cornerCount > 0 && (a.cornerFlags[a.cornerCount - 1] & kCrowdCornerOffMeshStart) != 0)
        {
            const float r = 2.25f * a.params.radius;
            const float d2 = SqrMagnitude(a.cornerPositions[a.cornerCount - 1] - a.simulatedPosition);
            near = d2 < r * r || d2 < dt * dt * SqrMagnitude(a.velocity);
        }
        if (!near)
        {
            if (a.agentState == kAgentArrivingAtOffMeshLink)
                a.agentState = kAgentWalking;
            continue;
        }
        a.agentState = kAgentArrivingAtOffMeshLink;
        const uint64_t link = a.cornerPolygons[a.cornerCount - 1];
        if (IsLinkInUse(link))
            continue;
        Vector3f start, end;
        if (!a.corridor.EnterOffMeshLink(link, start, end))
        {
            a.corridor.flags = uint8_t(a.corridor.flags & ~kCorridorValid);
            continue;
        }
        OffMeshTraversal& t = m_Traversals[size_t(slot)];
        t.startPosition = a.simulatedPosition;
        t.linkStart = a.cornerPositions[a.cornerCount - 1];
        t.linkEnd = end;
        t.linkPolygon = link;
        MarkLinkInUse(link);
        t.elapsed = 0.0f;
        t.linkLength = Magnitude(t.linkEnd - t.linkStart);
        a.agentState = kAgentOnOffMeshLink;
        a.cornerCount = 0;
        a.neighbourCount = 0;
    }
}

void CrowdSimulation::TraverseOffMeshLinks(float dt)
{
    using namespace crowdupdate_detail;
    for (int32_t slot : m_ActiveAgents)
    {
        CrowdMember& a = m_Agents[size_t(slot)];
        OffMeshTraversal& t = m_Traversals[size_t(slot)];
        if ((a.flags & kMemberStopped) != 0 || t.linkPolygon == 0 ||
            (a.params.updateFlags & kMemberAutoTraverseOffMeshLink) == 0)
            continue;
        t.elapsed += 2.0f * a.params.maxSpeed * dt;
        const float approach = std::fmin(0.15f * t.linkLength, 2.25f * a.params.radius);
        Vector3f dir;
        auto along = [&]() {
            const float den = t.linkLength - approach;
            const float f = den > 0.0f ? (t.elapsed - approach) / den : 1.0f;
            return Lerp(t.linkStart, t.linkEnd, f > 1.0f ? 1.0f : f);
        };
        if (t.elapsed < approach)
        {
            a.simulatedPosition = Lerp(t.startPosition, t.linkStart, approach > 0.0f ? t.elapsed / approach : 1.0f);
            dir = t.linkStart - t.startPosition;
        }
        else if (t.elapsed < t.linkLength)
        {
            a.simulatedPosition = along();
            dir = t.linkEnd - t.linkStart;
        }
        else
        {
            const Vector3f end = t.linkEnd;
            ReleaseOffMeshLink(AgentHandleOfSlot(slot), false);
            a.simulatedPosition = along();
            a.corridor.SlideStart(a.simulatedPosition, *m_MainQuery, m_Filters[size_t(slot)]);
            a.simulatedPosition = a.corridor.position;
            dir = a.simulatedPosition - end;
        }
        const float len = Length(dir);
        a.velocity = len > 0.0f ? dir * (a.params.maxSpeed / len) : Vector3f(0, 0, 0);
        a.newVelocity = a.velocity;
    }
}

void CrowdSimulation::MeasureVelocityRange(int first, int count, float dt)
{
    for (int n = first; n < first + count; ++n)
    {
        CrowdMember& a = m_Agents[size_t(m_ActiveAgents[size_t(n)])];
        a.previousPosition = (a.simulatedPosition - a.previousPosition) / dt;
    }
}

void CrowdSimulation::Update(float dt)
{
    using namespace crowdupdate_detail;
    m_ActiveAgents.clear();
    m_LinksInUse.clear();
    for (int slot = 0; slot < m_AgentCapacity; ++slot)
    {
        if ((m_Agents[size_t(slot)].flags & kMemberActive) == 0)
            continue;
        m_ActiveAgents.push_back(slot);
        if (m_Traversals[size_t(slot)].linkPolygon != 0)
            m_LinksInUse.insert(m_Traversals[size_t(slot)].linkPolygon);
    }
    m_ActiveAgentCount = int(m_ActiveAgents.size());
    if (m_ActiveAgents.empty() || m_WorkerQueries[0] == nullptr)
        return;
    m_ActiveObstacles.clear();
    for (int slot = 0; slot < m_ObstacleCapacity; ++slot)
        if (m_Obstacles[size_t(slot)].shape != kObstacleFree)
            m_ActiveObstacles.push_back(slot);

    RangeJobs r;
    r.crowd = this;
    r.dt = dt;
    r.phase = kPhaseCorridors;
    const int workers = m_JobWorkerCount >= 0 ? m_JobWorkerCount : int(GetJobQueueThreadCount());
    r.jobs = ComputeJobRanges(int(m_ActiveAgents.size()), workers, r.count);
    for (int k = 0, at = 0; k < r.jobs; at += r.count[k], ++k)
        r.first[k] = at;

    RunPhase(r, kPhaseCorridors);
    for (int32_t slot : m_ActiveAgents)
    {
        CrowdMember& a = m_Agents[size_t(slot)];
        if ((a.flags & kMemberNeedsNewPath) != 0)
        {
            a.flags = uint8_t(a.flags & ~kMemberNeedsNewPath);
            SetAgentDestination(AgentHandleOfSlot(slot), a.requestedTarget);
        }
    }
    ServePathQueue();
    RefineOnePath(dt);
    BuildNeighbourGrid();
    RunPhase(r, kPhaseNeighbours);
    if (m_SteerPositions.size() < size_t(m_AgentCapacity))
        m_SteerPositions.resize_uninitialized(size_t(m_AgentCapacity));
    for (int32_t slot : m_ActiveAgents)
        m_SteerPositions[size_t(slot)] = m_Agents[size_t(slot)].simulatedPosition;
    RunPhase(r, kPhaseSteering);
    // Avoidance reads the positions and velocities of neighbours in other ranges, which
    // integration writes: two phases keep the result independent of how agents are split.
    RunPhase(r, kPhaseAvoidance);
    RunPhase(r, kPhaseIntegration);
    ResolveCollisions();
    RunPhase(r, kPhaseSurface);
    StartOffMeshLinks(dt);
    TraverseOffMeshLinks(dt);
    RunPhase(r, kPhaseVelocity);
}
