// The navigation manager: surfaces made from baked data, scene instances, world creation and
// teardown, the registries and the frame update.
#include <gtest/gtest.h>
#include <functional>
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/components/NavMeshObstacle.h"
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/object/GameObject.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/navigation/runtime/NavRuntimeTestSupport.h"

namespace navmeshmanagertests
{
using namespace navruntimetestsupport;

int TileCount(const NavMesh& mesh)
{
    int n = 0;
    for (uint32_t i = 0; i < mesh.GetTileCapacity(); ++i)
        n += mesh.GetTileAt(i).header != nullptr ? 1 : 0;
    return n;
}

struct ManagerTest : ::testing::Test
{
    NavMeshManager& m = GetNavMeshManager();
    void SetUp() override
    {
        ClearLogged();
        SetPlayMode(true);
        ASSERT_EQ(nullptr, m.GetNavMesh());
    }
    void TearDown() override
    {
        SetPlayMode(true);
        // Every test leaves the manager idle.
        EXPECT_EQ(nullptr, m.GetNavMesh());
        EXPECT_TRUE(m.GetSurfaces().empty());
        EXPECT_TRUE(m.GetInstances().empty());
    }
};
} // namespace navmeshmanagertests

using navmeshmanagertests::ManagerTest;

TEST_F(ManagerTest, ClassStartUpInstallsTheManagerAndBothFrameSlots)
{
    EXPECT_NE(nullptr, GetNavMeshManagerPtr());
    EXPECT_EQ(&NavMeshPreUpdateCallback, PlayerLoopCallbacks[kNavigationUpdate]);
    EXPECT_EQ(&NavMeshPostUpdateCallback, PlayerLoopCallbacks[kNavigationPostUpdate]);
    EXPECT_FLOAT_EQ(2.0f, m.m_AvoidancePredictionTime);
    EXPECT_EQ(100, m.m_PathfindingIterationsPerFrame);
}

TEST_F(ManagerTest, OneDataInTwoScenesMakesOneSurfaceUntilBothAreUnloaded)
{
    namespace s = navruntimetestsupport;
    NavMeshData* data = s::MakeFloorData(0, 0, 8, 8);
    ASSERT_FALSE(data->m_NavMeshTiles.empty());
    m.AddDataInstance(11, data);
    m.AddDataInstance(12, data);
    ASSERT_NE(nullptr, m.GetNavMesh());
    ASSERT_EQ(1u, m.GetSurfaces().size());
    ASSERT_EQ(2u, m.GetInstances().size());
    EXPECT_EQ(m.GetInstances()[0].surfaceID, m.GetInstances()[1].surfaceID);
    EXPECT_EQ(int(data->m_NavMeshTiles.size()), navmeshmanagertests::TileCount(*m.GetNavMesh()));
    EXPECT_EQ(data->m_NavMeshTiles.size(), m.GetSurfaces()[0].tileRefs.size());
    // The world's crowd takes the manager's settings and the quality levels.
    const CrowdSimulation& crowd = *m.GetCrowdSystem();
    EXPECT_EQ(5, crowd.GetAvoidanceParams(1).divisions);
    EXPECT_EQ(1, crowd.GetAvoidanceParams(1).depth);
    EXPECT_EQ(7, crowd.GetAvoidanceParams(4).divisions);
    EXPECT_EQ(3, crowd.GetAvoidanceParams(4).rings);
    EXPECT_EQ(3, crowd.GetAvoidanceParams(4).depth);
    EXPECT_EQ(2, crowd.GetAvoidanceParams(3).rings);

    m.m_AvoidancePredictionTime = 5.0f;
    m.RemoveDataInstance(11);
    EXPECT_EQ(1u, m.GetSurfaces().size());
    EXPECT_NE(nullptr, m.GetNavMesh());
    m.RemoveDataInstance(12);
    EXPECT_EQ(nullptr, m.GetNavMesh());
    EXPECT_FLOAT_EQ(2.0f, m.m_AvoidancePredictionTime);
    // Owners without an instance and null data are ignored.
    m.RemoveDataInstance(99);
    m.AddDataInstance(13, nullptr);
    s::DestroyData(data);
    EXPECT_TRUE(s::Logged().empty());
}

TEST_F(ManagerTest, MergedScenesUnloadTogetherAndDestroyedDataLeavesAtOnce)
{
    namespace s = navruntimetestsupport;
    NavMeshData* a = s::MakeFloorData(0, 0, 8, 8);
    NavMeshData* b = s::MakeFloorData(0, 0, 8, 8, 3.0f);
    m.AddDataInstance(21, a);
    m.AddDataInstance(22, b);
    ASSERT_EQ(2u, m.GetSurfaces().size());
    EXPECT_LT(m.GetSurfaces()[0].surfaceID, m.GetSurfaces()[1].surfaceID);
    m.ReassignOwner(21, 22);
    m.RemoveDataInstance(22);
    m.RemoveDataInstance(22);
    EXPECT_TRUE(m.GetInstances().empty());
    EXPECT_EQ(nullptr, m.GetNavMesh());

    // Destroying shown data unloads its surface and forgets its instances.
    m.AddDataInstance(23, a);
    ASSERT_EQ(1u, m.GetSurfaces().size());
    s::DestroyData(a);
    EXPECT_TRUE(m.GetInstances().empty());
    EXPECT_EQ(nullptr, m.GetNavMesh());
    s::DestroyData(b);
}

TEST_F(ManagerTest, ATileOfAnotherFormatLoadsNothingOfTheData)
{
    namespace s = navruntimetestsupport;
    NavMeshData* data = s::MakeFloorData(0, 0, 16, 8);
    ASSERT_GE(data->m_NavMeshTiles.size(), 2u);
    // The second tile's magic is spoilt: the first was already added and must go too.
    data->m_NavMeshTiles[1].m_MeshData[0] ^= 0xFF;
    GameObject* keeper = s::MakeObject("keeper", Vector3f(0, 0, 0));
    s::Add<NavMeshObstacle>(*keeper);
    ASSERT_NE(nullptr, m.GetNavMesh());
    m.AddDataInstance(31, data);
    EXPECT_EQ(1, s::CountLogged("Loading NavMesh failed - wrong format. Please rebake the NavMesh."));
    ASSERT_EQ(1u, m.GetInstances().size());
    EXPECT_EQ(0, m.GetInstances()[0].surfaceID);
    EXPECT_TRUE(m.GetSurfaces().empty());
    // A registered obstacle does not keep the world: the failed load tore it down.
    EXPECT_EQ(nullptr, m.GetNavMesh());
    s::Destroy(keeper);
    m.RemoveDataInstance(31);
    s::DestroyData(data);
}

TEST_F(ManagerTest, PartFailedTilesAreRemovedFromTheMesh)
{
    namespace s = navruntimetestsupport;
    NavMeshData* data = s::MakeFloorData(0, 0, 16, 8);
    ASSERT_GE(data->m_NavMeshTiles.size(), 2u);
    data->m_NavMeshTiles[1].m_MeshData[0] ^= 0xFF;
    ASSERT_TRUE(m.InitializeNavMesh());
    EXPECT_EQ(0, m.AddSurface(*data, Vector3f(0, 0, 0), Quaternionf::identity()));
    EXPECT_EQ(0, navmeshmanagertests::TileCount(*m.GetNavMesh()));
    EXPECT_EQ(0, m.GetNavMesh()->GetSurfaceCount());
    m.CleanupIfEmpty();
    s::DestroyData(data);
}

TEST_F(ManagerTest, DataWithOnlyEmptyTilesStillMakesASurface)
{
    namespace s = navruntimetestsupport;
    NavMeshData* data = s::MakeFloorData(0, 0, 8, 8);
    for (NavMeshTileData& t : data->m_NavMeshTiles)
        t.m_MeshData.clear();
    m.AddDataInstance(41, data);
    ASSERT_EQ(1u, m.GetSurfaces().size());
    // One empty handle per tile, so the tile services find tiles by their index.
    ASSERT_EQ(data->m_NavMeshTiles.size(), m.GetSurfaces()[0].tileRefs.size());
    for (uint64_t ref : m.GetSurfaces()[0].tileRefs)
        EXPECT_EQ(0u, ref);
    EXPECT_NE(0, m.GetInstances()[0].surfaceID);
    m.RemoveDataInstance(41);
    s::DestroyData(data);
}

TEST_F(ManagerTest, AnAdditiveSceneWithoutSettingsAddsNothing)
{
    AwakeFromLoadQueue queue;
    OnSceneLoadedForNavigation(51, queue, 1);
    OnSceneLoadedForNavigation(51, queue, 5);
    EXPECT_TRUE(m.GetInstances().empty());
}

TEST_F(ManagerTest, AgentAndObstacleOnOneObjectWarnOnceAndBothStay)
{
    namespace s = navruntimetestsupport;
    const char* kWarning = "NavMeshAgent and NavMeshObstacle components are active at the same time. This can lead to "
                           "errorneous behavior.";
    s::SetPlayMode(false); // no crowd join, so the warning is the only message
    GameObject* go = s::MakeObject("both", Vector3f(0, 0, 0));
    NavMeshObstacle* obstacle = s::Add<NavMeshObstacle>(*go);
    NavMeshAgent* agent = s::Add<NavMeshAgent>(*go);
    EXPECT_EQ(1, s::CountLogged(kWarning));
    EXPECT_EQ(go->GetInstanceID(), s::Logged().back().instanceID);
    EXPECT_NE(-1, agent->GetRegistryIndex());
    EXPECT_NE(-1, obstacle->GetRegistryIndex());
    s::Destroy(go);

    // Obstacle disabled first: the agent enables quietly.
    s::ClearLogged();
    GameObject* other = s::MakeObject("other", Vector3f(0, 0, 0));
    NavMeshObstacle* o2 = s::Add<NavMeshObstacle>(*other);
    o2->SetEnabled(false);
    s::Add<NavMeshAgent>(*other);
    EXPECT_EQ(0, s::CountLogged(kWarning));
    s::Destroy(other);
}

TEST_F(ManagerTest, UnregisteringTheMiddleAgentMovesTheLastIntoItsPlace)
{
    namespace s = navruntimetestsupport;
    s::SetPlayMode(false); // registry only: no crowd join attempts
    GameObject* go[3];
    NavMeshAgent* agents[3];
    for (int i = 0; i < 3; ++i)
    {
        go[i] = s::MakeObject("agent", Vector3f(0, 0, 0));
        agents[i] = s::Add<NavMeshAgent>(*go[i]);
        EXPECT_EQ(i, agents[i]->GetRegistryIndex());
    }
    agents[1]->SetEnabled(false);
    EXPECT_EQ(-1, agents[1]->GetRegistryIndex());
    EXPECT_EQ(1, agents[2]->GetRegistryIndex());
    ASSERT_EQ(2u, m.GetAgents().size());
    EXPECT_EQ(agents[2], m.GetAgents()[1]);
    for (GameObject* g : go)
        s::Destroy(g);
    EXPECT_TRUE(m.GetAgents().empty());
    EXPECT_TRUE(s::Logged().empty());
}

TEST_F(ManagerTest, ObstaclesMakeTheWorldButDoNotKeepIt)
{
    namespace s = navruntimetestsupport;
    GameObject* a = s::MakeObject("a", Vector3f(0, 0, 0));
    GameObject* b = s::MakeObject("b", Vector3f(3, 0, 0));
    s::Add<NavMeshObstacle>(*a);
    EXPECT_NE(nullptr, m.GetNavMesh());
    NavMeshObstacle* ob = s::Add<NavMeshObstacle>(*b);
    ASSERT_EQ(2u, m.GetObstacles().size());
    m.UpdateObstaclesStep(0.02f);
    EXPECT_EQ(2, m.GetCrowdSystem()->GetActiveObstacleCount());
    // Unregistering either tears the world down while no surface or link exists.
    s::Destroy(a);
    EXPECT_EQ(nullptr, m.GetNavMesh());
    EXPECT_EQ(0, ob->GetRegistryIndex());
    // The crowd outlives the world and still holds the remaining obstacle.
    EXPECT_EQ(1, m.GetCrowdSystem()->GetActiveObstacleCount());
    s::Destroy(b);
    EXPECT_EQ(0, m.GetCrowdSystem()->GetActiveObstacleCount());
}

TEST_F(ManagerTest, WriteBackBatchesNeverSplitAHierarchy)
{
    struct Case
    {
        int agents;
        bool oneHierarchy;
        std::vector<int> sizes;
    };
    const Case cases[] = {
        {1, false, {1}},
        {25, false, {8, 8, 9}},
        {200, false, {12, 12, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13}},
        {30, true, {30}},
    };
    static TransformHierarchy hierarchies[200];
    for (const Case& c : cases)
    {
        std::vector<TransformAccess> accesses;
        for (int i = 0; i < c.agents; ++i)
            accesses.push_back(TransformAccess{&hierarchies[c.oneHierarchy ? 0 : i], uint32_t(c.oneHierarchy ? i : 0)});
        int sizes[16];
        const int n = NavMeshManager::ComputeWriteBackBatches(accesses.data(), c.agents, sizes);
        EXPECT_EQ(std::vector<int>(c.sizes), std::vector<int>(sizes, sizes + n)) << c.agents;
    }
    // A hierarchy that straddles a nominal end moves the end past it.
    std::vector<TransformAccess> mixed;
    for (int i = 0; i < 25; ++i)
        mixed.push_back(TransformAccess{&hierarchies[i < 12 ? 0 : i], 0});
    int sizes[16];
    const int n = NavMeshManager::ComputeWriteBackBatches(mixed.data(), 25, sizes);
    EXPECT_EQ((std::vector<int>{12, 6, 7}), std::vector<int>(sizes, sizes + n));
}

namespace navmeshmanagertests
{
Vector3f WalkerStart(int i)
{
    return Vector3f(1.0f + float(i % 5) * 2.0f, 0, 1.0f + float(i / 5) * 2.0f);
}

struct WriteBackResult
{
    std::vector<Vector3f> positions;
    std::vector<Quaternionf> rotations;
    bool ranInline = false;
    int batches = 0;
};

// Puts every walker back at its start, then writes the crowd's state to the transforms with the
// job system told it has `processors` processors.
WriteBackResult WriteBackWithProcessors(NavMeshManager& m, const std::vector<GameObject*>& walkers, int processors)
{
    for (size_t i = 0; i < walkers.size(); ++i)
        walkers[i]->GetTransform().SetPositionAndRotation(WalkerStart(int(i)), Quaternionf::identity());
    SetProcessorCountOverride(processors);
    m.WriteAgentTransforms(0.1f);
    SetProcessorCountOverride(0);
    WriteBackResult r;
    r.ranInline = m.GetLastWriteBackRanInline();
    r.batches = m.GetLastWriteBackBatchCount();
    for (GameObject* go : walkers)
    {
        r.positions.push_back(go->GetTransform().GetPosition());
        r.rotations.push_back(go->GetTransform().GetRotation());
    }
    return r;
}
} // namespace navmeshmanagertests

TEST_F(ManagerTest, OnOneProcessorTheWriteBackRunsInlineAndPlacesEveryAgentAsTheWorkersDo)
{
    namespace s = navruntimetestsupport;
    namespace t = navmeshmanagertests;
    NavMeshData* data = s::MakeFloorData(0, 0, 12, 12);
    m.AddDataInstance(62, data);
    // 25 walkers on objects of their own: three batches.
    std::vector<GameObject*> walkers;
    for (int i = 0; i < 25; ++i)
    {
        GameObject* go = s::MakeObject("walker", t::WalkerStart(i));
        NavMeshAgent* agent = s::Add<NavMeshAgent>(*go);
        ASSERT_TRUE(m.GetCrowdSystem()->SetAgentDestination(agent->GetCrowdHandle(),
                                                            Vector3f(11.0f - float(i % 5) * 2.0f, 0, 6.0f)));
        walkers.push_back(go);
    }
    for (int step = 0; step < 10; ++step)
        m.UpdateCrowdStep(0.1f);
    const t::WriteBackResult one = t::WriteBackWithProcessors(m, walkers, 1);
    const t::WriteBackResult four = t::WriteBackWithProcessors(m, walkers, 4);
    EXPECT_TRUE(one.ranInline);
    EXPECT_FALSE(four.ranInline);
    EXPECT_EQ(3, one.batches);
    EXPECT_EQ(3, four.batches);
    const CrowdSimulation& crowd = *m.GetCrowdSystem();
    for (size_t i = 0; i < walkers.size(); ++i)
    {
        // Every walker is written where the crowd has it, and both ways write the very same pose.
        const Vector3f sim =
            crowd.AgentFromHandle(walkers[i]->QueryComponent<NavMeshAgent>()->GetCrowdHandle())->simulatedPosition;
        EXPECT_GT(Magnitude(one.positions[i] - t::WalkerStart(int(i))), 0.3f) << i;
        EXPECT_NEAR(sim.x, one.positions[i].x, 1e-4f) << i;
        EXPECT_NEAR(sim.z, one.positions[i].z, 1e-4f) << i;
        EXPECT_NE(Quaternionf::identity(), one.rotations[i]) << i;
        EXPECT_EQ(one.positions[i], four.positions[i]) << i;
        EXPECT_EQ(one.rotations[i], four.rotations[i]) << i;
    }
    // A walker leaves and another joins between write-backs (the registry's order changes
    // under the order the last write-back kept): each is still written where the crowd has it.
    s::Destroy(walkers[7]);
    walkers.erase(walkers.begin() + 7);
    GameObject* late = s::MakeObject("late walker", Vector3f(6, 0, 10));
    ASSERT_TRUE(m.GetCrowdSystem()->SetAgentDestination(s::Add<NavMeshAgent>(*late)->GetCrowdHandle(),
                                                        Vector3f(6, 0, 1)));
    walkers.insert(walkers.begin(), late);
    for (int step = 0; step < 3; ++step)
        m.UpdateCrowdStep(0.1f);
    for (GameObject* go : walkers)
    {
        const Vector3f sim = crowd.AgentFromHandle(go->QueryComponent<NavMeshAgent>()->GetCrowdHandle())->simulatedPosition;
        EXPECT_NEAR(sim.x, go->GetTransform().GetPosition().x, 1e-4f) << go->GetName();
        EXPECT_NEAR(sim.z, go->GetTransform().GetPosition().z, 1e-4f) << go->GetName();
    }
    EXPECT_LT(late->GetTransform().GetPosition().z, 10.0f - 0.1f);
    for (GameObject* go : walkers)
        s::Destroy(go);
    m.RemoveDataInstance(62);
    s::DestroyData(data);
    EXPECT_TRUE(s::Logged().empty());
}

// The write-back keeps its sorted accesses between frames; every change of a transform's place
// (another parent, another hierarchy, a grown or dissolved block, a destroyed neighbour, a clone)
// must be seen, or the next write-back would write a node that is no longer the agent's.
TEST_F(ManagerTest, KeptWriteBackAccessesFollowEveryChangeOfAPlace)
{
    namespace s = navruntimetestsupport;
    NavMeshData* data = s::MakeFloorData(0, 0, 20, 20);
    m.AddDataInstance(63, data);
    GameObject* holderA = s::MakeObject("holder a", Vector3f(0, 0, 0));
    GameObject* holderB = s::MakeObject("holder b", Vector3f(0, 0, 0));
    std::vector<GameObject*> walkers;
    std::vector<GameObject*> extras;
    for (int i = 0; i < 12; ++i)
    {
        // Half of them under one holder (one hierarchy), the rest roots of their own.
        GameObject* go = s::MakeObject("walker", Vector3f(2.0f + float(i), 0, 3.0f),
                                       i < 6 ? &holderA->GetTransform() : nullptr);
        NavMeshAgent* agent = s::Add<NavMeshAgent>(*go);
        ASSERT_TRUE(m.GetCrowdSystem()->SetAgentDestination(agent->GetCrowdHandle(),
                                                            Vector3f(2.0f + float(i), 0, 17.0f)));
        walkers.push_back(go);
    }
    CrowdSimulation& crowd = *m.GetCrowdSystem();
    auto expectFollowing = [&](const char* change)
    {
        for (int step = 0; step < 2; ++step)
            m.UpdateCrowdStep(0.1f);
        for (size_t i = 0; i < walkers.size(); ++i)
        {
            const Vector3f sim =
                crowd.AgentFromHandle(walkers[i]->QueryComponent<NavMeshAgent>()->GetCrowdHandle())->simulatedPosition;
            const Vector3f p = walkers[i]->GetTransform().GetPosition();
            EXPECT_NEAR(sim.x, p.x, 1e-4f) << change << ", walker " << i;
            EXPECT_NEAR(sim.z, p.z, 1e-4f) << change << ", walker " << i;
        }
    };
    expectFollowing("no change");
    struct Change
    {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"a root walker moved under a holder", [&] { walkers[8]->GetTransform().SetParent(&holderB->GetTransform()); }},
        {"a walker moved between holders", [&] { walkers[2]->GetTransform().SetParent(&holderB->GetTransform()); }},
        {"a walker made a root", [&] { walkers[3]->GetTransform().SetParent(nullptr); }},
        {"a holder's block grown by many children",
         [&]
         {
             for (int k = 0; k < 40; ++k)
                 extras.push_back(s::MakeObject("extra", Vector3f(0, 0, 0), &holderA->GetTransform()));
         }},
        {"a neighbour destroyed", [&] { s::Destroy(extras[5]); extras.erase(extras.begin() + 5); }},
        {"a root walker's own block grown",
         [&]
         {
             for (int k = 0; k < 10; ++k)
                 extras.push_back(s::MakeObject("extra", Vector3f(0, 0, 0), &walkers[10]->GetTransform()));
         }},
        {"a holder with walkers moved under a root walker", [&] { holderB->GetTransform().SetParent(&walkers[11]->GetTransform()); }},
        // Links change but every node keeps its slot: the kept accesses still hold.
        {"a walker's sibling order changed", [&] { walkers[5]->GetTransform().SetSiblingIndex(0); }},
        {"a holder's block shrunk to its count",
         [&]
         {
             Transform& a = holderA->GetTransform();
             a.SetHierarchyCapacity(a.GetHierarchy()->GetCount());
         }},
        {"a walker's transform replaced by a rect transform",
         [&]
         {
             RectTransform* rect = static_cast<RectTransform*>(
                 Object::Produce(TypeOf<RectTransform>(), 0, kMemBaseObject, kCreateObjectDefault));
             walkers[4]->ReplaceTransform(rect);
         }},
        {"a walker cloned under a holder",
         [&]
         {
             Object* clone = CloneObjectWithParent(*walkers[0], holderA->GetTransform(), true);
             ASSERT_NE(nullptr, clone);
             walkers.push_back(static_cast<GameObject*>(clone));
         }},
        {"a walker deactivated and activated again",
         [&]
         {
             walkers[1]->SetActive(false);
             walkers[1]->SetActive(true);
         }},
        {"a holder deactivated and activated again, its walkers with it",
         [&]
         {
             holderA->SetActive(false);
             holderA->SetActive(true);
         }},
    };
    for (const Change& c : changes)
    {
        c.make();
        expectFollowing(c.name);
    }
    for (GameObject* go : extras)
        if (go->GetTransform().GetParent() != nullptr && go->GetTransform().GetParent()->GetGameObjectPtr() == walkers[10])
            go->GetTransform().SetParent(nullptr);
    for (GameObject* go : walkers)
        go->GetTransform().SetParent(nullptr);
    holderB->GetTransform().SetParent(nullptr);
    for (GameObject* go : extras)
        s::Destroy(go);
    for (GameObject* go : walkers)
        s::Destroy(go);
    s::Destroy(holderA);
    s::Destroy(holderB);
    m.RemoveDataInstance(63);
    s::DestroyData(data);
    EXPECT_TRUE(s::Logged().empty());
}

TEST_F(ManagerTest, TheCrowdStepsOnlyWithTimeAndAgentsFollowIt)
{
    namespace s = navruntimetestsupport;
    NavMeshData* data = s::MakeFloorData(0, 0, 8, 8);
    m.AddDataInstance(61, data);
    GameObject* go = s::MakeObject("walker", Vector3f(4, 0, 4));
    NavMeshAgent* agent = s::Add<NavMeshAgent>(*go);
    ASSERT_NE(0u, agent->GetCrowdHandle());
    CrowdSimulation& crowd = *m.GetCrowdSystem();
    ASSERT_TRUE(crowd.SetAgentDestination(agent->GetCrowdHandle(), Vector3f(6, 0, 4)));
    m.UpdateCrowdStep(0.0f);
    EXPECT_EQ(Vector3f(4, 0, 4), go->GetTransform().GetPosition());
    for (int i = 0; i < 10; ++i)
        m.UpdateCrowdStep(0.1f);
    const Vector3f p = go->GetTransform().GetPosition();
    EXPECT_GT(p.x, 4.5f);
    EXPECT_NEAR(crowd.AgentFromHandle(agent->GetCrowdHandle())->simulatedPosition.x, p.x, 1e-4f);
    EXPECT_EQ(1, m.GetLastWriteBackBatchCount());

    // A move of the transform from outside reaches the crowd at the next step.
    go->GetTransform().SetPosition(Vector3f(2, 0, 2));
    m.SyncAgentTransformChanges();
    const Vector3f sim = crowd.AgentFromHandle(agent->GetCrowdHandle())->simulatedPosition;
    EXPECT_NEAR(2.0f, sim.x, 0.05f);
    EXPECT_NEAR(2.0f, sim.z, 0.05f);
    s::Destroy(go);
    m.RemoveDataInstance(61);
    s::DestroyData(data);
    EXPECT_TRUE(s::Logged().empty());
}

namespace navmeshmanagertests
{
// A stand-in carving service that records what the manager asks of it.
struct CarvingLog
{
    int applied = 0;
    int prepared = 0;
    int added = 0;
    int removed = 0;
    int surfaces = 0;
    int nextHandle = 0;
};
CarvingLog g_Carving;
int g_CarvingObject = 0;
int g_ManagedCalls = 0;

struct CarvingServices
{
    // The module's own entries (links, build manager) come back afterwards.
    NavMeshManagerServices saved = GetNavMeshManagerServices();
    CarvingServices()
    {
        // The module's own service is dropped so the stand-in is made with the next world.
        GetNavMeshManager().DestroyCarving();
        g_Carving = CarvingLog();
        NavMeshManagerServices& s = GetNavMeshManagerServices();
        s.createCarving = [] { return reinterpret_cast<NavMeshCarving*>(&g_CarvingObject); };
        s.destroyCarving = [](NavMeshCarving*) {};
        s.carvingApplyResults = [](NavMeshCarving&) { ++g_Carving.applied; };
        s.carvingPrepare = [](NavMeshCarving&) { ++g_Carving.prepared; };
        s.carvingSchedule = [](NavMeshCarving&) {};
        s.carvingAddSurface = [](NavMeshCarving&, int32_t) { ++g_Carving.surfaces; };
        s.carvingAddObstacle = [](NavMeshCarving&, NavMeshObstacle&)
        {
            ++g_Carving.added;
            return g_Carving.nextHandle++;
        };
        s.carvingRemoveObstacle = [](NavMeshCarving&, int32_t) { ++g_Carving.removed; };
    }
    ~CarvingServices()
    {
        GetNavMeshManager().DestroyCarving();
        GetNavMeshManagerServices() = saved;
    }
};
} // namespace navmeshmanagertests

TEST_F(ManagerTest, ACarvingObstacleSwapsBetweenCarvingAndCrowdAsItMovesAndStops)
{
    namespace s = navruntimetestsupport;
    namespace t = navmeshmanagertests;
    // The service is made with the world; the manager keeps it from then on.
    t::CarvingServices services;
    NavMeshData* data = s::MakeFloorData(0, 0, 8, 8);
    m.AddDataInstance(91, data);
    ASSERT_NE(nullptr, m.GetCarving());
    // A new surface is carved before it shows.
    EXPECT_EQ(1, t::g_Carving.surfaces);
    EXPECT_EQ(1, t::g_Carving.prepared);

    GameObject* go = s::MakeObject("carver", Vector3f(4, 0, 4));
    NavMeshObstacle* o = s::Add<NavMeshObstacle>(*go);
    o->m_Carve = true;
    m.UpdateObstaclesStep(0.1f); // stationary: carved, not in the crowd
    ASSERT_EQ(1u, m.GetObstacles().size());
    EXPECT_NE(-1, m.GetObstacles()[0].carveHandle);
    EXPECT_EQ(0u, m.GetObstacles()[0].crowdHandle);
    EXPECT_EQ(1, t::g_Carving.added);

    go->GetTransform().SetPosition(Vector3f(5, 0, 4));
    m.UpdateObstaclesStep(0.1f); // moving: out of the carving and into the crowd in one frame
    EXPECT_EQ(1u, o->GetMoving());
    EXPECT_EQ(-1, m.GetObstacles()[0].carveHandle);
    EXPECT_NE(0u, m.GetObstacles()[0].crowdHandle);
    EXPECT_EQ(1, t::g_Carving.removed);
    for (int i = 0; i < 6 && o->GetMoving() == 1; ++i)
        m.UpdateObstaclesStep(0.125f);
    EXPECT_EQ(0u, o->GetMoving()); // stationary again: back into the carving, out of the crowd
    EXPECT_NE(-1, m.GetObstacles()[0].carveHandle);
    EXPECT_EQ(0u, m.GetObstacles()[0].crowdHandle);
    EXPECT_EQ(2, t::g_Carving.added);

    // Outside play mode the carving's results are applied in the same post-update; in play mode
    // at the next pre-update.
    const int applied = t::g_Carving.applied;
    s::SetPlayMode(false);
    NavMeshPostUpdateCallback();
    EXPECT_EQ(applied + 1, t::g_Carving.applied);
    s::SetPlayMode(true);
    NavMeshPostUpdateCallback();
    EXPECT_EQ(applied + 1, t::g_Carving.applied);
    NavMeshPreUpdateCallback();
    EXPECT_EQ(applied + 2, t::g_Carving.applied);

    s::Destroy(go);
    EXPECT_EQ(2, t::g_Carving.removed);
    m.RemoveDataInstance(91);
    s::DestroyData(data);
}

TEST_F(ManagerTest, ThePreUpdateCallsTheManagedHookAndTheDataBringsItsLinks)
{
    namespace s = navruntimetestsupport;
    namespace t = navmeshmanagertests;
    t::g_ManagedCalls = 0;
    SetNavMeshManagedPreUpdate([] { ++t::g_ManagedCalls; });
    NavMeshPreUpdateCallback();
    EXPECT_EQ(1, t::g_ManagedCalls);
    SetNavMeshManagedPreUpdate(nullptr);

    NavMeshData* data = s::MakeFloorData(0, 0, 8, 8);
    data->m_NavMeshBuildSettings.agentRadius = 0.3f;
    data->m_NavMeshBuildSettings.agentClimb = 0.25f;
    AutoOffMeshLinkData link;
    link.m_Start = Vector3f(2, 0, 2);
    link.m_End = Vector3f(6, 0, 6);
    link.m_Area = 2;
    link.m_LinkDirection = 1;
    data->m_OffMeshLinks.push_back(link);
    m.AddDataInstance(92, data);
    ASSERT_EQ(1u, m.GetSurfaces().size());
    ASSERT_EQ(1u, m.GetSurfaces()[0].linkRefs.size());
    const OffMeshConnectionRecord* record = m.GetNavMesh()->FirstActiveConnection();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(Vector3f(0.3f, 0.25f, 0.3f), m.GetQueryExtents());
    // Unloading removes the links with the surface, and then nothing keeps the world.
    m.RemoveDataInstance(92);
    EXPECT_EQ(nullptr, m.GetNavMesh());
    s::DestroyData(data);
}
