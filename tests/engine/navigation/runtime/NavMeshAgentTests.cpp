// The agent component: its fields and clamps, the parameters it hands the crowd, joining the
// crowd, sizing from renderer bounds and the transform write-back.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/navigation/settings/NavMeshSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/behaviour/ExecutionOrderTable.h"
#include "tests/engine/navigation/runtime/NavRuntimeTestSupport.h"
#include "tests/support/ResidentMemory.h"

namespace navmeshagenttests
{
using namespace navruntimetestsupport;

// An agent on a baked 8 x 8 floor, in the crowd.
struct FloorAgent
{
    NavMeshData* data = MakeFloorData(0, 0, 8, 8);
    GameObject* go = nullptr;
    NavMeshAgent* agent = nullptr;
    explicit FloorAgent(const Vector3f& at = Vector3f(4, 0, 4), Transform* parent = nullptr)
    {
        ClearLogged();
        SetPlayMode(true);
        GetNavMeshManager().AddDataInstance(71, data);
        go = MakeObject("agent", at, parent);
        agent = Add<NavMeshAgent>(*go);
    }
    ~FloorAgent()
    {
        Destroy(go);
        GetNavMeshManager().RemoveDataInstance(71);
        DestroyData(data);
    }
    CrowdMember& Member() { return *GetNavMeshManager().GetCrowdSystem()->AgentFromHandle(agent->GetCrowdHandle()); }
    int WriteBack(float dt)
    {
        const TransformAccess a = go->GetTransform().GetTransformAccess();
        return agent->WriteSimulationToTransform(*a.hierarchy, a.index, dt);
    }
    // The heading about Y of the transform's forward, in radians.
    float Heading() const
    {
        const Vector3f f = go->GetTransform().TransformDirection(Vector3f(0, 0, 1));
        return std::atan2(f.x, f.z);
    }
};
} // namespace navmeshagenttests

TEST(NavMeshAgent, DefaultsAndClamps)
{
    namespace s = navruntimetestsupport;
    // Earlier tests in any order may have logged.
    s::ClearLogged();
    s::SetPlayMode(false);
    GameObject* go = s::MakeObject("agent", Vector3f(0, 0, 0));
    NavMeshAgent* a = s::Add<NavMeshAgent>(*go);
    EXPECT_FLOAT_EQ(0.5f, a->m_Radius);
    EXPECT_FLOAT_EQ(2.0f, a->m_Height);
    EXPECT_FLOAT_EQ(3.5f, a->m_Speed);
    EXPECT_FLOAT_EQ(120.0f, a->m_AngularSpeed);
    EXPECT_FLOAT_EQ(8.0f, a->m_Acceleration);
    EXPECT_FLOAT_EQ(0.0f, a->m_StoppingDistance);
    EXPECT_EQ(4, a->m_ObstacleAvoidanceType);
    EXPECT_EQ(0xFFFFFFFFu, a->m_WalkableMask);
    EXPECT_EQ(50, a->avoidancePriority);
    EXPECT_TRUE(a->m_AutoTraverseOffMeshLink && a->m_AutoBraking && a->m_AutoRepath);
    EXPECT_EQ(7, a->GetSyncFlags());
    // The class wakes in the scripts' queue at order -100, and watches its transforms.
    EXPECT_EQ(15, GetQueueCategory(&TypeStorage::NavMeshAgent));
    EXPECT_GE(NavMeshAgent::GetTransformChangeSystem(), 0);
    EXPECT_GE(NavMeshAgent::GetScaleChangeSystem(), 0);
    // Edit mode: registered, no crowd agent, no warning.
    EXPECT_EQ(0, a->GetRegistryIndex());
    EXPECT_EQ(0u, a->GetCrowdHandle());
    EXPECT_TRUE(s::Logged().empty());

    struct Case
    {
        int priority;
        float radius, speed, height, angular;
        int wantPriority;
        float wantRadius, wantSpeed, wantHeight, wantAngular;
        uint8_t crowdPriority;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {150, 0.0f, -1.0f, nan, -5.0f, 99, 0.00001f, 0.0f, 0.00001f, 0.0f, 0},
        {-3, 1.0f, 1e20f, 1.0f, nan, 0, 1.0f, 999999986991104.0f, 1.0f, 0.0f, 99},
    };
    for (const Case& c : cases)
    {
        a->avoidancePriority = c.priority;
        a->m_Radius = c.radius;
        a->m_Speed = c.speed;
        a->m_Height = c.height;
        a->m_AngularSpeed = c.angular;
        a->CheckConsistency();
        EXPECT_EQ(c.wantPriority, a->avoidancePriority);
        EXPECT_FLOAT_EQ(c.wantRadius, a->m_Radius);
        EXPECT_FLOAT_EQ(c.wantSpeed, a->m_Speed);
        EXPECT_FLOAT_EQ(c.wantHeight, a->m_Height);
        EXPECT_FLOAT_EQ(c.wantAngular, a->m_AngularSpeed);
        MemberSettings p;
        a->FillMemberSettings(p);
        EXPECT_EQ(c.crowdPriority, p.priority);
    }
    s::Destroy(go);
    s::SetPlayMode(true);
}

TEST(NavMeshAgent, ParametersScaleWithTheTransformAndCarryTheFlags)
{
    namespace s = navruntimetestsupport;
    s::SetPlayMode(false);
    GameObject* go = s::MakeObject("agent", Vector3f(0, 0, 0));
    go->GetTransform().SetLocalScale(Vector3f(2, 3, -4));
    NavMeshAgent* a = s::Add<NavMeshAgent>(*go);
    MemberSettings p;
    a->FillMemberSettings(p);
    EXPECT_FLOAT_EQ(4.0f * 0.5f, p.radius);
    EXPECT_FLOAT_EQ(3.0f * 2.0f, p.height);
    EXPECT_EQ(15, p.updateFlags);
    EXPECT_EQ(4, p.avoidanceQuality);
    a->m_ObstacleAvoidanceType = 0;
    a->m_AutoBraking = false;
    a->FillMemberSettings(p);
    EXPECT_EQ(2 | 8, p.updateFlags);
    a->m_ObstacleAvoidanceType = 2;
    a->m_AutoBraking = true;
    a->FillMemberSettings(p);
    EXPECT_EQ(15, p.updateFlags);
    EXPECT_EQ(2, p.avoidanceQuality);
    s::Destroy(go);
    s::SetPlayMode(true);
}

TEST(NavMeshAgent, WaitsForNavigationDataAndJoinsWhenItArrives)
{
    namespace s = navruntimetestsupport;
    s::ClearLogged();
    s::SetPlayMode(true);
    GameObject* go = s::MakeObject("agent", Vector3f(4, 0, 4));
    NavMeshAgent* a = s::Add<NavMeshAgent>(*go);
    EXPECT_EQ(1, s::CountLogged("Failed to create agent because there is no valid NavMesh"));
    EXPECT_EQ(0u, a->GetCrowdHandle());
    NavMeshData* data = s::MakeFloorData(0, 0, 8, 8);
    GetNavMeshManager().AddDataInstance(81, data);
    EXPECT_NE(0u, a->GetCrowdHandle());
    EXPECT_EQ(1u, s::Logged().size());
    // Unloading the data puts it back to waiting.
    GetNavMeshManager().RemoveDataInstance(81);
    EXPECT_EQ(0u, a->GetCrowdHandle());
    EXPECT_EQ(0, a->GetRegistryIndex());

    // Too far from the mesh: the second warning, with the agent as context.
    GetNavMeshManager().AddDataInstance(81, data);
    GameObject* far = s::MakeObject("far", Vector3f(4, 50, 4));
    NavMeshAgent* b = s::Add<NavMeshAgent>(*far);
    EXPECT_EQ(0u, b->GetCrowdHandle());
    EXPECT_EQ(1, s::CountLogged("Failed to create agent because it is not close enough to the NavMesh"));
    EXPECT_EQ(b->GetInstanceID(), s::Logged().back().instanceID);
    b->SynchronizeSimulationIfMoved();
    EXPECT_EQ(1, s::CountLogged("\"SynchronizeSimulationIfMoved\" can only be called on an active agent that has been "
                                "placed on a NavMesh."));
    s::Destroy(far);
    s::Destroy(go);
    GetNavMeshManager().RemoveDataInstance(81);
    s::DestroyData(data);
}

TEST(NavMeshAgent, RendererBoundsFallBackAndPickTheNearestAgentType)
{
    namespace s = navruntimetestsupport;
    s::SetPlayMode(false);
    NavMeshProjectSettings* project = static_cast<NavMeshProjectSettings*>(
        Object::Produce(&TypeStorage::NavMeshProjectSettings, 0, kMemBaseObject, kCreateObjectDefault));
    project->Reset();
    project->m_Settings.clear();
    NavMeshBuildSettings t0, t7;
    t0.agentTypeID = 0;
    t0.agentRadius = 0.5f;
    t0.agentHeight = 2.0f;
    t7.agentTypeID = 7;
    t7.agentRadius = 1.0f;
    t7.agentHeight = 1.0f;
    project->m_Settings.push_back(t0);
    project->m_Settings.push_back(t7);
    SetManagerPtr(kNavMeshProjectSettingsSlot, project);

    GameObject* go = s::MakeObject("agent", Vector3f(0, 0, 0));
    NavMeshAgent* a = s::Add<NavMeshAgent>(*go);
    a->m_Radius = 3.0f;
    a->m_BaseOffset = 1.0f;
    a->ResetToRendererBounds();
    EXPECT_FLOAT_EQ(0.5f, a->m_Radius);
    EXPECT_FLOAT_EQ(2.0f, a->m_Height);
    EXPECT_FLOAT_EQ(0.0f, a->m_BaseOffset);
    EXPECT_EQ(0, a->m_AgentTypeID);
    // Scaled radius 0.9 and height 1.2: type 7 is nearer.
    go->GetTransform().SetLocalScale(Vector3f(1.8f, 0.6f, 1.8f));
    a->ResetToRendererBounds();
    EXPECT_EQ(7, a->m_AgentTypeID);

    SetManagerPtr(kNavMeshProjectSettingsSlot, nullptr);
    DestroyObjectImmediate(project, true);
    s::Destroy(go);
    s::SetPlayMode(true);
}

TEST(NavMeshAgentWriteBack, OutsideTheCrowdNothingIsWritten)
{
    namespace s = navruntimetestsupport;
    s::SetPlayMode(false);
    GameObject* go = s::MakeObject("agent", Vector3f(1, 2, 3));
    NavMeshAgent* a = s::Add<NavMeshAgent>(*go);
    const TransformAccess acc = go->GetTransform().GetTransformAccess();
    EXPECT_EQ(0, a->WriteSimulationToTransform(*acc.hierarchy, acc.index, 0.1f));
    EXPECT_EQ(Vector3f(1, 2, 3), go->GetTransform().GetPosition());
    s::Destroy(go);
    s::SetPlayMode(true);
}

TEST(NavMeshAgentWriteBack, PositionTakesTheScaledOffsetAndTheParent)
{
    namespace t = navmeshagenttests;
    GameObject* parent = navruntimetestsupport::MakeObject("parent", Vector3f(10, 0, 0));
    {
        t::FloorAgent f(Vector3f(4, 0, 4));
        ASSERT_NE(0u, f.agent->GetCrowdHandle());
        f.agent->SetSyncFlags(NavMeshAgent::kSyncPosition);
        f.agent->m_BaseOffset = 0.5f;
        f.Member().simulatedPosition = Vector3f(3, 0, 5);
        f.Member().velocity = Vector3f(0, 0, 0);
        EXPECT_EQ(1, f.WriteBack(0.1f));
        EXPECT_EQ(Vector3f(3, 0.5f, 5), f.go->GetTransform().GetPosition());
        // Standing where it should: nothing changes, nothing is marked.
        f.agent->SetSyncFlags(NavMeshAgent::kSyncPosition | NavMeshAgent::kSyncRotation);
        const TransformAccess a = f.go->GetTransform().GetTransformAccess();
        const uint32_t pending = a.hierarchy->systemChanged[a.index];
        a.hierarchy->changeFlags[a.index] = 0;
        EXPECT_EQ(0, f.WriteBack(0.1f));
        EXPECT_EQ(pending, a.hierarchy->systemChanged[a.index]);
        EXPECT_EQ(0, a.hierarchy->changeFlags[a.index]);
        // Scale (1, 2, 1) doubles the offset.
        f.go->GetTransform().SetLocalScale(Vector3f(1, 2, 1));
        EXPECT_EQ(1, f.WriteBack(0.1f));
        EXPECT_NEAR(1.0f, f.go->GetTransform().GetPosition().y, 1e-5f);
        EXPECT_EQ(1, a.hierarchy->changeFlags[a.index] & 1);
    }
    {
        // Under a parent at (10, 0, 0) the stored local position is the world one less the parent.
        t::FloorAgent f(Vector3f(4, 0, 4), &parent->GetTransform());
        ASSERT_NE(0u, f.agent->GetCrowdHandle());
        f.agent->SetSyncFlags(NavMeshAgent::kSyncPosition);
        f.Member().simulatedPosition = Vector3f(3, 0, 5);
        EXPECT_EQ(1, f.WriteBack(0.1f));
        const Vector3f local = f.go->GetTransform().GetLocalPosition();
        EXPECT_NEAR(-7.0f, local.x, 1e-5f);
        EXPECT_NEAR(5.0f, local.z, 1e-5f);
    }
    navruntimetestsupport::Destroy(parent);
}

TEST(NavMeshAgentWriteBack, TurnsTowardsTheVelocityAtTheLimitedRate)
{
    namespace t = navmeshagenttests;
    struct Case
    {
        Vector3f velocity;
        float angularSpeed;
        float dt;
        float turn;
    };
    const Case cases[] = {
        {Vector3f(1, 0, 0), 120.0f, 0.1f, 0.20944f},     // 12 degrees, not the full quarter turn
        {Vector3f(0.1f, 0, 0), 3600.0f, 0.1f, 0.1728f},  // |angle| x (speed + 1) limits a slow agent
        {Vector3f(1, 0, 0), 36000.0f, 1.0f, 1.5707963f}, // stops exactly at the velocity
        {Vector3f(-1, 0, 0), 120.0f, 0.1f, -0.20944f},
        {Vector3f(0.01f, 0, 0.01f), 120.0f, 0.1f, 0.0f}, // too slow to turn at all
    };
    for (const Case& c : cases)
    {
        t::FloorAgent f;
        ASSERT_NE(0u, f.agent->GetCrowdHandle());
        f.agent->SetSyncFlags(NavMeshAgent::kSyncRotation);
        f.agent->m_AngularSpeed = c.angularSpeed;
        f.Member().velocity = c.velocity;
        const int flags = f.WriteBack(c.dt);
        EXPECT_EQ(c.turn == 0.0f ? 0 : 2, flags);
        EXPECT_NEAR(c.turn, f.Heading(), 2e-4f) << c.velocity.x;
    }
}

TEST(NavMeshAgentWriteBack, UpAxisFollowsTheSurfaceAndKeepsTheHeading)
{
    // A surface tilted 30 degrees about X; the transform faces +Z turned 40 degrees about Y.
    const float tilt = 30.0f * 3.14159265f / 180.0f;
    const Vector3f n(0.0f, std::cos(tilt), std::sin(tilt));
    const float yaw = 40.0f * 3.14159265f / 180.0f;
    const Quaternionf r0(0.0f, std::sin(yaw / 2), 0.0f, std::cos(yaw / 2));
    const Vector3f u = RotateVectorByQuat(r0, Vector3f(0, 1, 0));
    const Quaternionf r1 = AlignUpAxis(r0, u, n, RotateVectorByQuat(r0, Vector3f(1, 0, 0)));
    const Vector3f up = RotateVectorByQuat(r1, Vector3f(0, 1, 0));
    EXPECT_NEAR(n.x, up.x, 1e-5f);
    EXPECT_NEAR(n.y, up.y, 1e-5f);
    EXPECT_NEAR(n.z, up.z, 1e-5f);
    // An up axis exactly opposite turns half about the transform's X axis: up lands on n, X stays.
    const Vector3f down(0, -1, 0);
    const Quaternionf flipped = AlignUpAxis(Quaternionf::identity(), down, Vector3f(0, 1, 0), Vector3f(1, 0, 0));
    const Vector3f x = RotateVectorByQuat(flipped, Vector3f(1, 0, 0));
    const Vector3f y = RotateVectorByQuat(flipped, down);
    EXPECT_NEAR(1.0f, x.x, 1e-6f);
    EXPECT_NEAR(1.0f, y.y, 1e-6f);
    EXPECT_FALSE(std::isnan(flipped.x + flipped.y + flipped.z + flipped.w));

    // Through the write-back on flat ground: a tilted transform stands up and keeps its heading.
    namespace t = navmeshagenttests;
    t::FloorAgent f;
    ASSERT_NE(0u, f.agent->GetCrowdHandle());
    f.agent->SetSyncFlags(NavMeshAgent::kSyncUpAxis);
    const Quaternionf tiltX(std::sin(tilt / 2), 0.0f, 0.0f, std::cos(tilt / 2));
    f.go->GetTransform().SetRotation(r0 * tiltX);
    EXPECT_EQ(2, f.WriteBack(0.1f));
    const Vector3f up2 = f.go->GetTransform().TransformDirection(Vector3f(0, 1, 0));
    EXPECT_NEAR(1.0f, up2.y, 1e-5f);
    EXPECT_NEAR(yaw, f.Heading(), 1e-4f);
}

TEST(NavMeshAgent, JoinsWithTheProjectsAreaCostsAndFollowsABaseOffsetChange)
{
    namespace s = navruntimetestsupport;
    namespace t = navmeshagenttests;
    NavMeshProjectSettings* project = static_cast<NavMeshProjectSettings*>(
        Object::Produce(&TypeStorage::NavMeshProjectSettings, 0, kMemBaseObject, kCreateObjectDefault));
    project->Reset();
    project->m_Areas[3].cost = 7.5f;
    SetManagerPtr(kNavMeshProjectSettingsSlot, project);
    {
        t::FloorAgent f(Vector3f(4, 0, 4));
        ASSERT_NE(0u, f.agent->GetCrowdHandle());
        const QueryFilter* filter = GetNavMeshManager().GetCrowdSystem()->GetAgentFilter(f.agent->GetCrowdHandle());
        ASSERT_NE(nullptr, filter);
        EXPECT_FLOAT_EQ(7.5f, filter->areaCost[3]);
        EXPECT_FLOAT_EQ(1.0f, filter->areaCost[0]);
        EXPECT_EQ(0xFFFFFFFFu, filter->areaMask);

        // A move not yet seen by the crowd is pushed first; then the pivot stands the new offset
        // above the simulated position.
        f.go->GetTransform().SetPosition(Vector3f(3, 0, 3));
        f.agent->ChangeBaseOffset(0.5f);
        const Vector3f sim = f.Member().simulatedPosition;
        EXPECT_NEAR(3.0f, sim.x, 0.05f);
        EXPECT_NEAR(3.0f, sim.z, 0.05f);
        const Vector3f p = f.go->GetTransform().GetPosition();
        EXPECT_NEAR(sim.x, p.x, 1e-5f);
        EXPECT_NEAR(sim.y + 0.5f, p.y, 1e-5f);
        EXPECT_TRUE(s::Logged().empty());
    }
    SetManagerPtr(kNavMeshProjectSettingsSlot, nullptr);
    DestroyObjectImmediate(project, true);
}

// Stored or script-set values that are no number or out of range reach the crowd through the
// parameters' update; whatever they are, a walking agent stays a finite point on the floor and
// its parameters stay numbers. Reference: the rule that a setting below its floor (NaN included)
// is taken as the floor, and the agent's step is bounded by its (clamped) speed.
TEST(NavMeshAgent, HostileSettingsLeaveAWalkingAgentFiniteOnTheFloor)
{
    namespace t = navmeshagenttests;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* name;
        float NavMeshAgent::*field;
        float value;
    };
    const Row rows[] = {
        {"speed NaN", &NavMeshAgent::m_Speed, nan},
        {"speed -inf", &NavMeshAgent::m_Speed, -inf},
        {"speed inf", &NavMeshAgent::m_Speed, inf},
        {"speed 0", &NavMeshAgent::m_Speed, 0.0f},
        {"acceleration NaN", &NavMeshAgent::m_Acceleration, nan},
        {"acceleration inf", &NavMeshAgent::m_Acceleration, inf},
        {"acceleration -1", &NavMeshAgent::m_Acceleration, -1.0f},
        {"angular NaN", &NavMeshAgent::m_AngularSpeed, nan},
        {"angular inf", &NavMeshAgent::m_AngularSpeed, inf},
        {"stopping NaN", &NavMeshAgent::m_StoppingDistance, nan},
        {"stopping -1", &NavMeshAgent::m_StoppingDistance, -1.0f},
        {"stopping inf", &NavMeshAgent::m_StoppingDistance, inf},
        {"radius NaN", &NavMeshAgent::m_Radius, nan},
        {"radius inf", &NavMeshAgent::m_Radius, inf},
        {"height NaN", &NavMeshAgent::m_Height, nan},
        {"height inf", &NavMeshAgent::m_Height, inf},
        {"base offset NaN", &NavMeshAgent::m_BaseOffset, nan},
        {"base offset inf", &NavMeshAgent::m_BaseOffset, inf},
        {"base offset -inf", &NavMeshAgent::m_BaseOffset, -inf},
        {"base offset NaN, changed", nullptr, nan},
        {"base offset inf, changed", nullptr, inf},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        t::FloorAgent f(Vector3f(2, 0, 4));
        ASSERT_NE(0u, f.agent->GetCrowdHandle());
        if (row.field != nullptr)
        {
            f.agent->*row.field = row.value;
            f.agent->UpdateCrowdParameters();
        }
        else
            f.agent->ChangeBaseOffset(row.value);
        for (float v : {f.agent->m_Speed, f.agent->m_Acceleration, f.agent->m_AngularSpeed,
                        f.agent->m_StoppingDistance, f.agent->m_Radius, f.agent->m_Height, f.agent->m_BaseOffset})
            EXPECT_FALSE(std::isnan(v)) << v;
        EXPECT_TRUE(std::isfinite(f.agent->m_BaseOffset)) << f.agent->m_BaseOffset;
        {
            const Vector3f pos = f.go->GetTransform().GetPosition();
            EXPECT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z));
        }
        const MemberSettings& p = f.Member().params;
        for (float v : {p.radius, p.height, p.maxSpeed, p.maxAcceleration, p.stoppingDistance})
            EXPECT_FALSE(std::isnan(v)) << v;
        CrowdSimulation& crowd = *GetNavMeshManager().GetCrowdSystem();
        crowd.SetAgentDestination(f.agent->GetCrowdHandle(), Vector3f(6, 0, 4));
        // A destination that is no point is refused and leaves the walk as it was.
        EXPECT_FALSE(crowd.SetAgentDestination(f.agent->GetCrowdHandle(), Vector3f(nan, 0, 4)));
        for (int step = 0; step < 60; ++step)
            GetNavMeshManager().UpdateCrowdStep(0.1f);
        const Vector3f sim = f.Member().simulatedPosition;
        EXPECT_TRUE(std::isfinite(sim.x) && std::isfinite(sim.y) && std::isfinite(sim.z))
            << sim.x << " " << sim.y << " " << sim.z;
        EXPECT_TRUE(sim.x >= 0.0f && sim.x <= 8.0f && sim.z >= 0.0f && sim.z <= 8.0f) << sim.x << " " << sim.z;
        // Infinite when the row's agent never took a destination (the distance is not known).
        EXPECT_FALSE(std::isnan(f.Member().remainingDistance));
        f.WriteBack(0.1f);
        const Vector3f pos = f.go->GetTransform().GetPosition();
        EXPECT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z))
            << pos.x << " " << pos.y << " " << pos.z;
    }
}

namespace navmeshagenttests
{
// Resident pages of this process, in KiB.
long ResidentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}
} // namespace navmeshagenttests

// A wave of a few hundred agents sent to one point, walked, then destroyed, as a game's waves
// are, many times over. Model: every agent that reaches the crowd stays on the floor and ends
// nearer the point than it began; the resident set after the first waves stops growing.
TEST(NavMeshAgent, WavesOfAgentsToOnePointKeepTheResidentSetFlat)
{
    namespace s = navruntimetestsupport;
    s::ClearLogged();
    s::SetPlayMode(true);
    NavMeshData* data = s::MakeFloorData(0, 0, 40, 40);
    NavMeshManager& m = GetNavMeshManager();
    m.AddDataInstance(73, data);
    const Vector3f goal(20, 0, 20);
    const int kAgents = 300;
    long after[12] = {};
    for (int wave = 0; wave < 12; ++wave)
    {
        std::vector<GameObject*> gos;
        std::vector<float> startDistance;
        for (int i = 0; i < kAgents; ++i)
        {
            const float angle = float(i) * 0.0209f, r = 8.0f + float(i % 7);
            const Vector3f at(20.0f + r * std::cos(angle), 0, 20.0f + r * std::sin(angle));
            GameObject* go = s::MakeObject("walker", at);
            NavMeshAgent* agent = s::Add<NavMeshAgent>(*go);
            ASSERT_NE(0u, agent->GetCrowdHandle());
            ASSERT_TRUE(m.GetCrowdSystem()->SetAgentDestination(agent->GetCrowdHandle(), goal));
            gos.push_back(go);
            startDistance.push_back(r);
        }
        for (int step = 0; step < 40; ++step)
            m.UpdateCrowdStep(0.1f);
        for (size_t i = 0; i < gos.size(); ++i)
        {
            const NavMeshAgent* agent = gos[i]->QueryComponent<NavMeshAgent>();
            const CrowdMember* member = m.GetCrowdSystem()->AgentFromHandle(agent->GetCrowdHandle());
            ASSERT_NE(nullptr, member);
            const Vector3f p = member->simulatedPosition;
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.z) && p.x >= 0 && p.x <= 40 && p.z >= 0 && p.z <= 40);
            EXPECT_LT(Magnitude(p - goal), startDistance[i]) << i;
        }
        for (GameObject* go : gos)
            s::Destroy(go);
        m.UpdateCrowdStep(0.1f);
        after[wave] = navmeshagenttests::ResidentKiB();
    }
    EXPECT_EQ(0, m.GetCrowdSystem()->GetActiveAgentCount());
    // The first waves grow the crowd's and the allocator's pools; later ones reuse them.
    if (testsupport::kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(after[11] - after[3], 1024) << after[3] << " -> " << after[11];
    }
    m.RemoveDataInstance(73);
    s::DestroyData(data);
}

// An agent whose object is scaled by values that are no numbers walks beside another: the
// parameters it hands the crowd stay numbers, and its neighbour, which avoids it, stays a finite
// point that reaches its destination.
TEST(NavMeshAgent, AHostileScaleKeepsTheCrowdParametersAndTheNeighbourFinite)
{
    namespace s = navruntimetestsupport;
    namespace t = navmeshagenttests;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector3f scales[] = {Vector3f(nan, 1, 1), Vector3f(1, nan, 1), Vector3f(1, 1, nan),
                               Vector3f(nan, nan, nan), Vector3f(0, 0, 0)};
    for (const Vector3f& scale : scales)
    {
        SCOPED_TRACE(testing::Message() << scale.x << " " << scale.y << " " << scale.z);
        t::FloorAgent f(Vector3f(2, 0, 4));
        GameObject* other = s::MakeObject("other", Vector3f(2.6f, 0, 4.5f));
        NavMeshAgent* neighbour = s::Add<NavMeshAgent>(*other);
        ASSERT_NE(0u, f.agent->GetCrowdHandle());
        ASSERT_NE(0u, neighbour->GetCrowdHandle());
        f.go->GetTransform().SetLocalScale(scale);
        f.agent->UpdateCrowdParameters();
        const MemberSettings& p = f.Member().params;
        EXPECT_FALSE(std::isnan(p.radius) || std::isnan(p.height)) << p.radius << " " << p.height;
        CrowdSimulation& crowd = *GetNavMeshManager().GetCrowdSystem();
        ASSERT_TRUE(crowd.SetAgentDestination(neighbour->GetCrowdHandle(), Vector3f(6, 0, 4)));
        crowd.SetAgentDestination(f.agent->GetCrowdHandle(), Vector3f(6, 0, 4.5f));
        for (int step = 0; step < 60; ++step)
            GetNavMeshManager().UpdateCrowdStep(0.1f);
        const Vector3f q = crowd.AgentFromHandle(neighbour->GetCrowdHandle())->simulatedPosition;
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) << q.x << " " << q.z;
        EXPECT_LT(Magnitude(q - Vector3f(6, q.y, 4)), 0.6f) << q.x << " " << q.z;
        s::Destroy(other);
    }
}

// An agent whose object's scale is no finite number on one axis (an infinite scale reaches the
// world scale as NaN), or is zero or huge: the crowd keeps the agent's last sound size (its
// unscaled one when it joins so scaled), so a destination 0.5 m above the floor is still taken
// and walked to; the remaining distance is never 0 while the path is pending.
TEST(NavMeshAgent, AScaleThatIsNoFiniteNumberKeepsTheAgentsLastSizeAndItsDestinations)
{
    namespace s = navruntimetestsupport;
    namespace t = navmeshagenttests;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int axis;       // 0, 1, 2: x, y, z
        float value;
        bool beforeJoining; // the object scaled before its agent joins the crowd
        bool walks;         // arrives within 0.3 m (a 5e29 m agent is not asked to)
    };
    std::vector<Case> cases;
    for (int axis = 0; axis < 3; ++axis)
        for (float v : {inf, -inf, nan, 0.0f, 1e30f})
            cases.push_back({axis, v, false, !(v == 1e30f && axis != 1)});
    cases.push_back({0, inf, true, true});
    cases.push_back({1, nan, true, true});
    cases.push_back({0, 1.0f, false, true}); // control
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis << " scale " << c.value
                                        << (c.beforeJoining ? " before joining" : ""));
        Vector3f scale(1, 1, 1);
        (c.axis == 0 ? scale.x : c.axis == 1 ? scale.y : scale.z) = c.value;
        t::FloorAgent f(Vector3f(2, 0, 4));
        if (c.beforeJoining)
        {
            // The same agent made again on an object already so scaled.
            s::Destroy(f.go);
            f.go = s::MakeObject("agent", Vector3f(2, 0, 4));
            f.go->GetTransform().SetLocalScale(scale);
            f.agent = s::Add<NavMeshAgent>(*f.go);
        }
        else
        {
            ASSERT_EQ(0.5f, f.Member().params.radius);
            f.go->GetTransform().SetLocalScale(scale);
            f.agent->UpdateCrowdParameters();
        }
        EXPECT_NE(0u, f.agent->GetCrowdHandle()) << "not in the crowd";
        if (f.agent->GetCrowdHandle() == 0)
            continue;
        const MemberSettings& p = f.Member().params;
        const bool sound = std::isfinite(c.value);
        const float wantRadius = !sound ? 0.5f
                                        : std::max(0.00001f, 0.5f * std::max(std::fabs(scale.x), std::fabs(scale.z)));
        const float wantHeight = !sound ? 2.0f : std::max(0.00001f, 2.0f * std::fabs(scale.y));
        EXPECT_EQ(wantRadius, p.radius);
        EXPECT_EQ(wantHeight, p.height);
        CrowdSimulation& crowd = *GetNavMeshManager().GetCrowdSystem();
        const bool taken = crowd.SetAgentDestination(f.agent->GetCrowdHandle(), Vector3f(6, 0.5f, 4));
        EXPECT_TRUE(taken);
        if (!taken)
            continue;
        EXPECT_GT(crowd.RemainingDistance(f.Member()), 3.9f) << "pending";
        GetNavMeshManager().UpdateCrowdStep(0.1f);
        EXPECT_GT(f.Member().remainingDistance, 3.5f) << "after the first update";
        for (int step = 0; step < 60; ++step)
            GetNavMeshManager().UpdateCrowdStep(0.1f);
        const Vector3f q = f.Member().simulatedPosition;
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) << q.x << " " << q.z;
        EXPECT_FALSE(std::isnan(f.Member().remainingDistance));
        if (c.walks)
        {
            EXPECT_LT(Magnitude(q - Vector3f(6, q.y, 4)), 0.3f) << q.x << " " << q.z;
            EXPECT_LT(crowd.RemainingDistance(f.Member()), 0.3f);
        }
        // The write-back and the move back into the crowd (a script moving the object) keep the
        // transform's pivot finite: an offset of 0 times an infinite up scale is NaN.
        f.WriteBack(0.1f);
        Vector3f pos = f.go->GetTransform().GetPosition();
        EXPECT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z))
            << pos.x << " " << pos.y << " " << pos.z;
        f.go->GetTransform().SetPosition(Vector3f(3, 0, 3));
        f.agent->SynchronizeSimulationIfMoved();
        const Vector3f moved = f.Member().simulatedPosition;
        EXPECT_LT(Magnitude(moved - Vector3f(3, moved.y, 3)), 0.01f) << moved.x << " " << moved.z;
        f.agent->ChangeBaseOffset(0.0f);
        pos = f.go->GetTransform().GetPosition();
        EXPECT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z))
            << pos.x << " " << pos.y << " " << pos.z;
    }
}

// The crowd's own entry for an agent's settings, as any caller reaches it: a size that is no
// finite number keeps the last, a NaN rate or distance keeps the last, values below a floor are
// the floor, the speed is held at 1e15; the member then walks as a finite point.
TEST(NavMeshAgent, TheCrowdKeepsAnAgentsLastSoundSettings)
{
    namespace t = navmeshagenttests;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    enum Field
    {
        kRadius,
        kHeight,
        kSpeed,
        kAcceleration,
        kStopping
    };
    struct Case
    {
        Field field;
        float value, expected;
    } cases[] = {
        {kRadius, nan, 0.5f},      {kRadius, inf, 0.5f},        {kRadius, -inf, 0.5f},     {kRadius, 0.0f, 0.00001f},
        {kRadius, -1.0f, 0.00001f}, {kRadius, 0.7f, 0.7f},      {kHeight, nan, 2.0f},      {kHeight, inf, 2.0f},
        {kHeight, 0.0f, 0.00001f},  {kSpeed, nan, 3.5f},        {kSpeed, inf, 1e15f},      {kSpeed, 1e20f, 1e15f},
        {kSpeed, -1.0f, 0.0f},      {kSpeed, -inf, 0.0f},       {kAcceleration, nan, 8.0f}, {kAcceleration, -1.0f, 0.0f},
        {kAcceleration, inf, inf},  {kStopping, nan, 0.0f},     {kStopping, -1.0f, 0.0f},  {kStopping, 0.25f, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "field " << int(c.field) << " value " << c.value);
        t::FloorAgent f(Vector3f(2, 0, 4));
        CrowdSimulation& crowd = *GetNavMeshManager().GetCrowdSystem();
        MemberSettings params = f.Member().params;
        float* fields[] = {&params.radius, &params.height, &params.maxSpeed, &params.maxAcceleration,
                           &params.stoppingDistance};
        *fields[c.field] = c.value;
        crowd.SetAgentParams(f.agent->GetCrowdHandle(), params);
        const MemberSettings& got = f.Member().params;
        const float read[] = {got.radius, got.height, got.maxSpeed, got.maxAcceleration, got.stoppingDistance};
        EXPECT_EQ(c.expected, read[c.field]);
        crowd.SetAgentDestination(f.agent->GetCrowdHandle(), Vector3f(6, 0, 4));
        for (int step = 0; step < 40; ++step)
            GetNavMeshManager().UpdateCrowdStep(0.1f);
        const CrowdMember& m = f.Member();
        EXPECT_TRUE(std::isfinite(m.simulatedPosition.x) && std::isfinite(m.simulatedPosition.z) &&
                    std::isfinite(m.velocity.x) && std::isfinite(m.velocity.z))
            << m.simulatedPosition.x << " " << m.velocity.x;
    }
}

// The remaining distance a game reads while the distance is not known: a destination refused
// before the agent walked (no number, off the surface) answers infinity, not 0 at 4 m away; a
// new destination after an arrival answers infinity until its path is served.
TEST(NavMeshAgent, TheRemainingDistanceIsNeverZeroWhileNoPathIsKnown)
{
    namespace t = navmeshagenttests;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector3f refused[] = {Vector3f(nan, 0, 4), Vector3f(6, -50, 4), Vector3f(30, 0, 30)};
    for (const Vector3f& to : refused)
    {
        SCOPED_TRACE(testing::Message() << to.x << " " << to.y << " " << to.z);
        t::FloorAgent f(Vector3f(2, 0, 4));
        CrowdSimulation& crowd = *GetNavMeshManager().GetCrowdSystem();
        EXPECT_FALSE(crowd.SetAgentDestination(f.agent->GetCrowdHandle(), to));
        for (int step = 0; step < 3; ++step)
        {
            GetNavMeshManager().UpdateCrowdStep(0.1f);
            EXPECT_EQ(std::numeric_limits<float>::infinity(), crowd.RemainingDistance(f.Member())) << "step " << step;
            EXPECT_EQ(std::numeric_limits<float>::infinity(), f.Member().remainingDistance) << "step " << step;
        }
        // A destination taken afterwards is measured again.
        ASSERT_TRUE(crowd.SetAgentDestination(f.agent->GetCrowdHandle(), Vector3f(6, 0, 4)));
        GetNavMeshManager().UpdateCrowdStep(0.1f);
        EXPECT_NEAR(4.0f, crowd.RemainingDistance(f.Member()), 0.1f);
    }
    // Near its end (arrived, or 0.5 m short), then sent 3 m on: before the next update measures
    // the new way, the answer is never what was left of the old one.
    for (const float shortOfEnd : {0.0f, 0.5f})
    {
        SCOPED_TRACE(testing::Message() << "sent on " << shortOfEnd << " m short of the end");
        t::FloorAgent f(Vector3f(2, 0, 4));
        CrowdSimulation& crowd = *GetNavMeshManager().GetCrowdSystem();
        ASSERT_TRUE(crowd.SetAgentDestination(f.agent->GetCrowdHandle(), Vector3f(6, 0, 4)));
        for (int step = 0; step < 60 && !(crowd.RemainingDistance(f.Member()) <= std::max(shortOfEnd, 0.05f)); ++step)
            GetNavMeshManager().UpdateCrowdStep(0.05f);
        ASSERT_LE(crowd.RemainingDistance(f.Member()), std::max(shortOfEnd, 0.05f));
        const Vector3f at = f.Member().simulatedPosition;
        ASSERT_TRUE(crowd.SetAgentDestination(f.agent->GetCrowdHandle(), Vector3f(at.x, 0, 1)));
        EXPECT_GT(crowd.RemainingDistance(f.Member()), 2.9f);
        GetNavMeshManager().UpdateCrowdStep(0.05f);
        EXPECT_GT(crowd.RemainingDistance(f.Member()), 2.5f);
        EXPECT_GT(f.Member().remainingDistance, 2.5f);
    }
}
