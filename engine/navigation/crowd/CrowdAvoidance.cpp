// The per-agent avoidance pass: neighbours and walls into the solver, the chosen velocity out.
#include "engine/navigation/crowd/AvoidanceSolver.h"
#include "engine/navigation/crowd/CrowdSimulation.h"

Quaternionf CrowdSimulation::AgentTileRotation(const CrowdMember& a) const
{
    const uint64_t first = a.corridor.FirstPolygon();
    const NavMesh* navMesh = m_MainQuery != nullptr ? m_MainQuery->GetNavMesh() : nullptr;
    const NavMeshTile* tile = first != 0 && navMesh != nullptr ? navMesh->TileFromRef(first) : nullptr;
    if (tile == nullptr || tile->transformed == 0)
        return Quaternionf::identity();
    return tile->rotation;
}

void CrowdSimulation::AvoidAgent(CrowdMember& a, AvoidanceSolver& solver) const
{
    if ((a.params.updateFlags & kMemberObstacleAvoidance) == 0)
    {
        a.newVelocity = a.desiredVelocity;
        return;
    }
    const Quaternionf rotation = AgentTileRotation(a);
    solver.Reset(a.simulatedPosition, rotation, a.params.radius, a.params.height);
    const CrowdHandle self = MakeCrowdHandle(kCrowdAgentHandle, uint32_t(&a - m_Agents.data()), a.salt);
    for (int i = 0; i < a.neighbourCount; ++i)
    {
        const CrowdHandle h = a.neighbours[i].handle;
        if (CrowdHandleKindOf(h) == kCrowdObstacleHandle)
        {
            const int slot = ObstacleSlot(h);
            if (slot < 0)
                continue;
            const CrowdObstacle& o = m_Obstacles[size_t(slot)];
            if (o.shape == kObstacleBox)
                solver.AddBoxObstacle(o.position, o.extents, o.axisX, o.axisY, o.axisZ, o.velocity);
            else if (o.shape == kObstacleCapsule)
                solver.AddCapsuleObstacle(o.position, o.extents, o.axisY, o.velocity);
            continue;
        }
        const CrowdMember* other = AgentFromHandle(h);
        if (other == nullptr)
            continue;
        bool mutual = false;
        for (int k = 0; k < other->neighbourCount && !mutual; ++k)
            mutual = other->neighbours[k].handle == self;
        // Of two agents that see each other the more important one keeps its way; equals share.
        float weight = 1.0f;
        if (mutual)
            weight = other->params.priority > a.params.priority ? 1.0f
                     : other->params.priority == a.params.priority ? 0.5f : 0.0f;
        const Quaternionf otherRotation = AgentTileRotation(*other);
        const Vector3f up = RotateVectorByQuat(otherRotation, Vector3f(0, 1, 0));
        const Quaternionf diff = rotation - otherRotation;
        const Quaternionf sum = rotation + otherRotation;
        if (Dot(diff, diff) <= 1e-10f || Dot(sum, sum) <= 1e-10f)
        {
            const float h2 = Dot(up, other->simulatedPosition - a.simulatedPosition);
            if (h2 > a.params.height || h2 < -other->params.height)
                continue;
            solver.AddMovingCircle(other->simulatedPosition, other->velocity, other->params.radius, weight);
        }
        else
        {
            const float half = other->params.height * 0.5f;
            solver.AddCapsuleObstacle(other->simulatedPosition + up * half,
                                      Vector3f(other->params.radius, half, other->params.radius), up, other->velocity);
        }
    }
    for (int i = 0; i < a.walls.count; ++i)
        solver.AddWall(a.walls.segments[i].start, a.walls.segments[i].end);
    solver.ChooseVelocity(a.newVelocity, a.velocity, a.desiredVelocity,
                          m_Quality[AvoidanceQualityLevel(a.params.avoidanceQuality)], a.desiredSpeed,
                          m_PredictionTime);
}

void CrowdSimulation::AvoidRange(int first, int count)
{
    // About 11 KB of fixed arrays, on the job's stack; one solver serves the whole range.
    AvoidanceSolver solver;
    for (int n = first; n < first + count && n < int(m_ActiveAgents.size()); ++n)
    {
        CrowdMember& a = m_Agents[size_t(m_ActiveAgents[size_t(n)])];
        if (a.agentState == kAgentOnOffMeshLink)
            continue;
        AvoidAgent(a, solver);
    }
}
