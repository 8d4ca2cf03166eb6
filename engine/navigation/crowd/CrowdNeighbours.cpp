// The neighbour grid rebuild, each agent's neighbour list and its local walls.
#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/navigation/crowd/CrowdSimulation.h"

namespace crowdneighbours_detail
{
inline float Abs(float v) { return v < 0.0f ? -v : v; }

// Squared x-z distance from p to the segment a-b (closest point clamped to the segment).
inline float SegmentDistanceSqrXZ(const Vector3f& p, const Vector3f& a, const Vector3f& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    float t = len2 > 0.0f ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float ex = a.x + dx * t - p.x, ez = a.z + dz * t - p.z;
    return ex * ex + ez * ez;
}
} // namespace crowdneighbours_detail

void CrowdSimulation::BuildNeighbourGrid()
{
    using crowdneighbours_detail::Abs;
    const float T = m_PredictionTime;
    const int n = int(m_ActiveAgents.size()) + int(m_ActiveObstacles.size());
    if (n == 0)
    {
        m_NeighbourGrid.Clear();
        m_NeighbourGrid.SetInverseCellSize(1.0f, 1.0f);
        return;
    }
    float sumX = 0.0f, sumZ = 0.0f;
    for (int32_t slot : m_ActiveAgents)
    {
        const CrowdMember& a = m_Agents[size_t(slot)];
        const float x = 2.0f * a.params.radius + Abs(a.velocity.x) * T;
        const float z = 2.0f * a.params.radius + Abs(a.velocity.z) * T;
        if (std::isfinite(x) && std::isfinite(z))
        {
            sumX += x;
            sumZ += z;
        }
    }
    for (int32_t slot : m_ActiveObstacles)
    {
        const CrowdObstacle& o = m_Obstacles[size_t(slot)];
        const float x = 2.0f * o.bounds.x + Abs(o.velocity.x) * T;
        const float z = 2.0f * o.bounds.z + Abs(o.velocity.z) * T;
        // An obstacle with non-finite motion is not inserted; it must not size the cells either.
        if (std::isfinite(x) && std::isfinite(z))
        {
            sumX += x;
            sumZ += z;
        }
    }
    m_NeighbourGrid.Clear();
    // Cells never get smaller than one unit; a NaN mean falls to one unit as well.
    const float cellX = sumX / float(n), cellZ = sumZ / float(n);
    m_NeighbourGrid.SetInverseCellSize(1.0f / (cellX > 1.0f ? cellX : 1.0f), 1.0f / (cellZ > 1.0f ? cellZ : 1.0f));
    for (int32_t slot : m_ActiveAgents)
    {
        const CrowdMember& a = m_Agents[size_t(slot)];
        const Vector3f& p = a.simulatedPosition;
        const Vector3f q = p + a.velocity * T;
        const float r = a.params.radius;
        m_NeighbourGrid.AddItem(MakeCrowdHandle(kCrowdAgentHandle, uint32_t(slot), a.salt), std::min(p.x, q.x) - r,
                                std::min(p.z, q.z) - r, std::max(p.x, q.x) + r, std::max(p.z, q.z) + r);
    }
    for (int32_t slot : m_ActiveObstacles)
    {
        const CrowdObstacle& o = m_Obstacles[size_t(slot)];
        const Vector3f& p = o.position;
        const Vector3f q = p + o.velocity * T;
        m_NeighbourGrid.AddItem(MakeCrowdHandle(kCrowdObstacleHandle, uint32_t(slot), o.salt),
                                std::min(p.x, q.x) - o.bounds.x, std::min(p.z, q.z) - o.bounds.z,
                                std::max(p.x, q.x) + o.bounds.x, std::max(p.z, q.z) + o.bounds.z);
    }
}

void CrowdSimulation::CollectNeighbourObstacles(CrowdMember& agent) const
{
    agent.neighbourCount = 0;
    const float T = m_PredictionTime;
    const Vector3f& p = agent.simulatedPosition;
    const float r = agent.params.radius;
    const float v = agent.params.maxSpeed;
    const float reach = r + v * T;
    uint64_t handles[64];
    const int found = m_NeighbourGrid.QueryItems(p.x - reach, p.z - reach, p.x + reach, p.z + reach, handles, 64);

    const Vector3f& d = agent.desiredVelocity;
    const float dLen2 = SqrMagnitude(d);
    const bool hasDirection = dLen2 > 0.01f;
    const Vector3f u = hasDirection ? d / std::sqrt(dLen2) : Vector3f(0, 0, 0);

    CrowdNeighbour kept[8];
    int keptCount = 0;
    for (int i = 0; i < found; ++i)
    {
        const CrowdHandle h = handles[i];
        Vector3f q, qv;
        float rho;
        const uint32_t kind = CrowdHandleKindOf(h);
        if (kind == kCrowdObstacleHandle)
        {
            const int slot = ObstacleSlot(h);
            if (slot < 0)
                continue;
            const CrowdObstacle& o = m_Obstacles[size_t(slot)];
            q = o.position;
            qv = o.velocity;
            rho = std::sqrt(o.bounds.x * o.bounds.x + o.bounds.z * o.bounds.z);
        }
        else if (kind == kCrowdAgentHandle)
        {
            const CrowdMember* other = AgentFromHandle(h);
            // Less important neighbours (lower priority byte) are left to steer around us.
            if (other == nullptr || other == &agent || other->params.priority < agent.params.priority)
                continue;
            q = other->simulatedPosition;
            qv = other->velocity;
            rho = other->params.radius;
        }
        else
        {
            ErrorStringMsg("CollectNeighbourObstacles. Unknown neighbour type %i", int(kind));
            continue;
        }
        const Vector3f pq = q - p;
        if (hasDirection && Dot(u, pq) < -(r + rho))
            continue;
        const float time = (Magnitude(pq) - rho - r) / (v + Magnitude(qv));
        // Also drops NaN times, which come only from bad input.
        if (!(time <= T))
            continue;
        // Insertion into the ascending list of at most 8.
        int at = keptCount;
        while (at > 0 && kept[at - 1].time > time)
            --at;
        if (at >= 8)
            continue;
        const int last = keptCount < 8 ? keptCount : 7;
        for (int k = last; k > at; --k)
            kept[k] = kept[k - 1];
        kept[at].handle = h;
        kept[at].time = time;
        if (keptCount < 8)
            ++keptCount;
    }
    for (int k = 0; k < keptCount; ++k)
        agent.neighbours[k] = kept[k];
    agent.neighbourCount = keptCount;
}

void LocalWalls::Update(uint64_t polygon, const Vector3f& position, NavMeshQuery& query, const QueryFilter& filter,
                        float wallRange)
{
    if (polygon == 0)
    {
        Clear();
        return;
    }
    centre = position;
    this->polygon = polygon;
    range = wallRange;
    count = 0;
    PolygonRef refs[16];
    PolygonRef parents[16];
    int polyCount = 0;
    query.CollectLocalPolygons(polygon, position, wallRange, filter, refs, parents, &polyCount, 16);
    const NavMesh* navMesh = query.GetNavMesh();
    const float range2 = wallRange * wallRange;
    for (int i = 0; i < polyCount; ++i)
    {
        Vector3f points[36];
        int segCount = 0;
        query.CollectWallSegments(refs[i], filter, points, nullptr, &segCount, 18);
        const NavMeshTile* tile = navMesh != nullptr ? navMesh->TileFromRef(refs[i]) : nullptr;
        Matrix4x4f toWorld;
        const bool transformed = tile != nullptr && tile->transformed != 0;
        if (transformed)
            toWorld.SetTR(tile->position, tile->rotation);
        for (int k = 0; k < segCount; ++k)
        {
            Vector3f a = points[2 * k], b = points[2 * k + 1];
            if (transformed)
            {
                a = toWorld.MultiplyPoint3(a);
                b = toWorld.MultiplyPoint3(b);
            }
            const float dist2 = crowdneighbours_detail::SegmentDistanceSqrXZ(position, a, b);
            if (dist2 > range2)
                continue;
            int at = 0;
            while (at < count && segments[at].distanceSqr < dist2)
                ++at;
            if (at >= 8)
                continue;
            const int last = count < 8 ? count : 7;
            for (int m = last; m > at; --m)
                segments[m] = segments[m - 1];
            segments[at].start = a;
            segments[at].end = b;
            segments[at].distanceSqr = dist2;
            if (count < 8)
                ++count;
        }
    }
}

void CrowdSimulation::UpdateAgentWalls(CrowdMember& a, NavMeshQuery& query, const QueryFilter& filter) const
{
    const float e = a.params.radius + a.params.maxSpeed * m_PredictionTime * 0.5f;
    const Vector3f& p = a.simulatedPosition;
    const Vector3f* reference = nullptr;
    if (a.cornerCount == 0)
        reference = &a.corridor.target;
    else if ((a.cornerFlags[0] & (kCrowdCornerEnd | kCrowdCornerOffMeshStart)) != 0)
        reference = &a.cornerPositions[0];
    if (reference != nullptr && SqrMagnitude(*reference - p) < e * e)
    {
        // No walls near the goal or a link: they would only hold the agent off it.
        a.walls.Clear();
        return;
    }
    const uint64_t first = a.corridor.FirstPolygon();
    const float quarter = e * 0.25f;
    if (a.walls.polygon == first && SqrMagnitude(a.walls.centre - p) <= quarter * quarter)
        return;
    a.walls.Update(first, p, query, filter, e);
}

void CrowdSimulation::CollectNeighboursRange(int first, int count, NavMeshQuery& query)
{
    for (int n = first; n < first + count && n < int(m_ActiveAgents.size()); ++n)
    {
        const int slot = m_ActiveAgents[size_t(n)];
        CrowdMember& a = m_Agents[size_t(slot)];
        if ((a.params.updateFlags & kMemberObstacleAvoidance) == 0 || a.agentState == kAgentOnOffMeshLink)
        {
            a.neighbourCount = 0;
            continue;
        }
        CollectNeighbourObstacles(a);
        UpdateAgentWalls(a, query, m_Filters[size_t(slot)]);
    }
}
