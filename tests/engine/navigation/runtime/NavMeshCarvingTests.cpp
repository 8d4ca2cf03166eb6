// The carving service with the obstacle component on baked floors: a stationary box carves its
// tile, moving it restores the baked tile and carves where it stops, play mode applies a frame
// later, a path that crossed the box goes around it, an agent sent into it stops at its carved
// edge, added data is carved at once, and a batch of parallel jobs gives the bytes of carving
// each tile alone.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/carving/CarveTile.h"
#include "engine/navigation/carving/NavMeshCarving.h"
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/components/NavMeshObstacle.h"
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/query/NavMeshQuery.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/navigation/runtime/NavRuntimeTestSupport.h"

namespace navmeshcarvingtests
{
using namespace navruntimetestsupport;

struct CarvingTest : ::testing::Test
{
    NavMeshManager& m = GetNavMeshManager();
    NavMeshData* data = nullptr;
    std::vector<GameObject*> objects;

    void Load(float x1)
    {
        data = MakeFloorData(0, 0, x1, 8);
        m.AddDataInstance(1, data);
        ASSERT_NE(nullptr, m.GetCarving());
    }
    NavMeshObstacle* AddBox(const Vector3f& at)
    {
        GameObject* go = MakeObject("crate", at);
        objects.push_back(go);
        NavMeshObstacle* o = Add<NavMeshObstacle>(*go);
        o->m_Shape = NavMeshObstacle::kBox;
        o->m_Extents = Vector3f(0.5f, 0.5f, 0.5f);
        o->m_Carve = true;
        return o;
    }
    // One post-update with a long frame: the obstacles settle and carving runs.
    void Frame()
    {
        m.UpdateObstaclesStep(1.0f);
        m.UpdateCarving();
    }
    const unsigned char* TileBytes(int index) const
    {
        const NavMeshTile* t = m.GetNavMesh()->TileFromRef(m.GetSurfaces()[0].tileRefs[size_t(index)]);
        return t != nullptr && t->header != nullptr ? t->data : nullptr;
    }
    const unsigned char* Baked(int index) const { return data->m_NavMeshTiles[size_t(index)].m_MeshData.data(); }
    // How far from (x, z) the nearest walkable point lies, in the larger of the two axes.
    float Clearance(float x, float z) const
    {
        Vector3f nearest;
        const PolygonRef ref = m.GetNavMesh()->FindNearestPoly(0, Vector3f(x, 0, z), Vector3f(3, 1, 3), &nearest);
        return ref == 0 ? 0.0f : std::max(std::fabs(nearest.x - x), std::fabs(nearest.z - z));
    }
    void SetUp() override
    {
        ClearLogged();
        SetPlayMode(false);
    }
    void TearDown() override
    {
        for (GameObject* go : objects)
            Destroy(go);
        m.RemoveDataInstance(1);
        DestroyData(data);
        SetPlayMode(true);
        ClearLogged();
        EXPECT_EQ(nullptr, m.GetNavMesh());
    }
};
} // namespace navmeshcarvingtests

using navmeshcarvingtests::CarvingTest;

TEST_F(CarvingTest, AStationaryBoxCarvesItsTileAndMovingItRestoresTheBakedTile)
{
    Load(16);
    ASSERT_EQ(2u, data->m_NavMeshTiles.size());
    NavMeshObstacle* box = AddBox(Vector3f(4, 0.5f, 4));
    Frame();
    // Edit mode: applied at once. Tile 0 is carved, tile 1 still the baked one.
    ASSERT_NE(nullptr, TileBytes(0));
    EXPECT_NE(Baked(0), TileBytes(0));
    EXPECT_EQ(Baked(1), TileBytes(1));
    EXPECT_GE(Clearance(4, 4), 1.0f - 0.02f);
    EXPECT_EQ(1u, m.GetCarving()->GetShapes().size());

    // Moving: no longer carved, the baked tile comes back byte for byte.
    box->GetGameObject().GetTransform().SetPosition(Vector3f(12, 0.5f, 4));
    Frame();
    EXPECT_EQ(Baked(0), TileBytes(0));
    EXPECT_EQ(Baked(1), TileBytes(1));
    EXPECT_LT(Clearance(4, 4), 0.01f);
    // Stopped long enough: it carves where it stands.
    Frame();
    Frame();
    EXPECT_EQ(Baked(0), TileBytes(0));
    ASSERT_NE(nullptr, TileBytes(1));
    EXPECT_NE(Baked(1), TileBytes(1));
    EXPECT_GE(Clearance(12, 4), 1.0f - 0.02f);

    // Turning carving off gives the tile back too.
    box->m_Carve = false;
    Frame();
    EXPECT_EQ(Baked(1), TileBytes(1));
}

TEST_F(CarvingTest, InPlayModeResultsLandAtTheNextPreUpdate)
{
    Load(8);
    AddBox(Vector3f(4, 0.5f, 4));
    navruntimetestsupport::SetPlayMode(true);
    Frame();
    EXPECT_EQ(Baked(0), TileBytes(0));
    m.PreUpdate();
    ASSERT_NE(nullptr, TileBytes(0));
    EXPECT_NE(Baked(0), TileBytes(0));
    // Destroying the obstacle restores the tile at the next frames.
    navruntimetestsupport::Destroy(objects.back());
    objects.pop_back();
    Frame();
    m.PreUpdate();
    EXPECT_EQ(Baked(0), TileBytes(0));
}

TEST_F(CarvingTest, ABatchOfParallelJobsGivesTheBytesOfCarvingEachTileAlone)
{
    Load(32);
    ASSERT_EQ(4u, data->m_NavMeshTiles.size());
    for (int i = 0; i < 4; ++i)
        AddBox(Vector3f(4 + 8 * i, 0.5f, 2 + i));
    m.UpdateObstaclesStep(1.0f);
    NavMeshCarving& carving = *m.GetCarving();
    carving.CollectTileJobs();
    ASSERT_EQ(4u, carving.GetJobs().size());
    carving.ScheduleJobs();
    carving.ApplyResults();
    const NavMeshBuildSettings& settings = data->m_NavMeshBuildSettings;
    for (int i = 0; i < 4; ++i)
    {
        CarveShape shape;
        UpdateCarveShape(*objects[size_t(i)]->QueryComponent<NavMeshObstacle>(), shape);
        unsigned char* alone = nullptr;
        int size = 0;
        const dynamic_array<uint8_t>& baked = data->m_NavMeshTiles[size_t(i)].m_MeshData;
        ASSERT_EQ(kCarveTileCarved, CarveNavMeshTile(&alone, &size, baked.data(), int(baked.size()), &shape, 1,
                                                     Vector3f(0, 0, 0), Quaternionf::identity(), settings.agentHeight,
                                                     settings.agentRadius, settings.cellSize / 64.0f));
        const NavMeshTile* tile = m.GetNavMesh()->TileFromRef(m.GetSurfaces()[0].tileRefs[size_t(i)]);
        ASSERT_NE(nullptr, tile);
        ASSERT_EQ(size, tile->dataSize);
        EXPECT_EQ(0, std::memcmp(alone, tile->data, size_t(size))) << i;
        QUARN_FREE(kMemAI, alone);
    }
}

TEST_F(CarvingTest, APathThatCrossedTheBoxGoesAroundItsCarvedHole)
{
    Load(8);
    AddBox(Vector3f(4, 0.5f, 4));
    Frame();
    NavMeshQuery query(m.GetNavMesh(), 256);
    const QueryFilter filter;
    const Vector3f start(1, 0, 4), end(7, 0, 4), reach(1, 1, 1);
    PolygonRef from = 0, to = 0;
    Vector3f a, b;
    query.FindNearestPoly(start, reach, filter, &from, &a);
    query.FindNearestPoly(end, reach, filter, &to, &b);
    ASSERT_NE(0u, from);
    ASSERT_NE(0u, to);
    ASSERT_FALSE(NavStatusFailed(query.BeginPathSearch(from, to, a, b, filter)));
    query.StepPathSearch(1000, nullptr);
    int count = 0;
    ASSERT_TRUE(NavStatusSucceeded(query.FinishPathSearch(&count)));
    PolygonRef path[64];
    ASSERT_TRUE(NavStatusSucceeded(query.CopyPathSearchResult(path, &count, 64)));
    Vector3f corners[16];
    uint8_t flags[16];
    PolygonRef refs[16];
    int n = 0;
    ASSERT_TRUE(NavStatusSucceeded(query.FindCorners(a, b, path, count, corners, flags, refs, &n, 16)));
    ASSERT_GE(n, 3);
    EXPECT_NEAR(7.0f, corners[n - 1].x, 0.05f);
    // The corners keep the agent radius from the box, and the way is longer than the straight line.
    float length = 0.0f;
    Vector3f previous = a;
    for (int i = 0; i < n; ++i)
    {
        EXPECT_GE(std::max(std::fabs(corners[i].x - 4), std::fabs(corners[i].z - 4)), 1.0f - 0.02f) << i;
        length += Magnitude(corners[i] - previous);
        previous = corners[i];
    }
    EXPECT_GT(length, 6.4f);
}

TEST_F(CarvingTest, AddedDataIsCarvedByTheObstaclesAlreadyThereBeforeTheCallReturns)
{
    Load(8);
    AddBox(Vector3f(12, 0.5f, 4));
    Frame();
    EXPECT_EQ(Baked(0), TileBytes(0));
    EXPECT_TRUE(m.GetCarving()->GetJobs().empty());
    NavMeshData* second = navruntimetestsupport::MakeFloorData(8, 0, 16, 8);
    navruntimetestsupport::SetPlayMode(true);
    m.AddDataInstance(2, second);
    ASSERT_EQ(2u, m.GetSurfaces().size());
    const NavMeshTile* tile = m.GetNavMesh()->TileFromRef(m.GetSurfaces()[1].tileRefs[0]);
    ASSERT_NE(nullptr, tile);
    EXPECT_NE(second->m_NavMeshTiles[0].m_MeshData.data(), tile->data);
    EXPECT_GE(Clearance(12, 4), 1.0f - 0.02f);
    EXPECT_EQ(Baked(0), TileBytes(0));
    m.RemoveDataInstance(2);
    navruntimetestsupport::DestroyData(second);
}

TEST(CarveTileJob, AJobWhoseTileIsGoneReportsBadInputWithoutABlob)
{
    TileCarveJob job;
    job.surfaceID = 12345;
    job.tileIndex = 0;
    job.position = Vector3f(0, 0, 0);
    job.rotation = Quaternionf::identity();
    TileCarveResult result{nullptr, 7, kCarveTileCarved};
    TileCarveBatch batch;
    batch.count = 1;
    batch.jobs = &job;
    batch.results = &result;
    CarveTileJob(&batch, 0);
    EXPECT_EQ(kCarveTileBadInput, result.status);
    EXPECT_EQ(nullptr, result.data);
    EXPECT_EQ(0, result.size);
}

TEST_F(CarvingTest, AnAgentSentIntoTheBoxStopsAtItsCarvedEdge)
{
    Load(8);
    AddBox(Vector3f(4, 0.5f, 4));
    Frame();
    // Agents walk only while playing.
    navruntimetestsupport::SetPlayMode(true);
    GameObject* walker = navruntimetestsupport::MakeObject("walker", Vector3f(1, 0, 4));
    objects.push_back(walker);
    NavMeshAgent* agent = navruntimetestsupport::Add<NavMeshAgent>(*walker);
    ASSERT_NE(0u, agent->GetCrowdHandle());
    m.GetCrowdSystem()->SetAgentDestination(agent->GetCrowdHandle(), Vector3f(4, 0, 4));
    for (int step = 0; step < 200; ++step)
        m.UpdateCrowdStep(0.05f);
    // It came up to the hole (the box grown by the radius) and no further.
    const Vector3f at = walker->GetTransform().GetPosition();
    const float gap = std::max(std::fabs(at.x - 4), std::fabs(at.z - 4));
    EXPECT_GE(gap, 1.0f - 0.02f);
    EXPECT_LT(gap, 1.2f);
}

// A carving obstacle whose stored centre, extents or transform are no finite numbers, as a
// damaged scene or a script's arithmetic leaves them. Rule: a shape with no finite place carves
// nothing, so the floor stays as baked and its middle walkable; a shape of infinite or huge size
// may carve what it covers but leaves a tile the queries answer with finite points.
TEST_F(CarvingTest, HostileObstacleValuesCarveNothingOrAFiniteTile)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* name;
        Vector3f center, extents, position;
        bool baked;
    };
    const Vector3f e(0.5f, 0.5f, 0.5f), at(4, 0.5f, 4), zero(0, 0, 0);
    const Row rows[] = {
        {"centre NaN", Vector3f(nan, 0, 0), e, at, true},
        {"centre y NaN", Vector3f(0, nan, 0), e, at, true},
        {"centre inf", Vector3f(inf, 0, 0), e, at, true},
        {"centre -inf", Vector3f(0, 0, -inf), e, at, true},
        {"position NaN", zero, e, Vector3f(nan, 0.5f, 4), true},
        {"position inf", zero, e, Vector3f(4, inf, 4), true},
        {"extents inf", zero, Vector3f(inf, 0.5f, 0.5f), at, false},
        {"extents all inf", zero, Vector3f(inf, inf, inf), at, false},
        {"extents 1e30", zero, Vector3f(1e30f, 1e30f, 1e30f), at, false},
        {"extents 3e38", zero, Vector3f(3e38f, 0.5f, 3e38f), at, false},
    };
    Load(8);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        NavMeshObstacle* box = AddBox(row.position);
        box->m_Center = row.center;
        box->m_Extents = row.extents;
        box->CheckConsistency();
        Frame();
        Frame();
        const unsigned char* tile = TileBytes(0);
        if (row.baked)
        {
            ASSERT_NE(nullptr, tile);
            EXPECT_EQ(0, std::memcmp(tile, Baked(0), data->m_NavMeshTiles[0].m_MeshData.size()));
            EXPECT_EQ(0.0f, Clearance(4, 4));
        }
        Vector3f nearest(nan, nan, nan);
        const PolygonRef ref = m.GetNavMesh()->FindNearestPoly(0, Vector3f(4, 0, 4), Vector3f(20, 4, 20), &nearest);
        if (ref != 0)
        {
            EXPECT_TRUE(std::isfinite(nearest.x) && std::isfinite(nearest.y) && std::isfinite(nearest.z));
        }
        navruntimetestsupport::Destroy(objects.back());
        objects.pop_back();
        Frame();
        Frame();
        // Gone, the obstacle leaves the baked tile back.
        ASSERT_NE(nullptr, TileBytes(0));
        EXPECT_EQ(0, std::memcmp(TileBytes(0), Baked(0), data->m_NavMeshTiles[0].m_MeshData.size()));
    }
}

// A destination that is refused (no number, off the mesh, past every polygon's reach) leaves the
// walk an agent was on as it was, also when carving later makes the crowd find a new path to it.
// Model: the agent ends within reach of the last destination that was taken.
TEST_F(CarvingTest, ARefusedDestinationLeavesTheWalkToTheLastOneTaken)
{
    namespace s = navruntimetestsupport;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* name;
        Vector3f refused;
        bool carve;
    };
    const Row rows[] = {
        {"none, carved", Vector3f(7, 0, 4), true}, // a taken one: the control row
        {"NaN, carved", Vector3f(nan, 0, 4), true},
        {"all NaN, carved", Vector3f(nan, nan, nan), true},
        {"inf, carved", Vector3f(inf, 0, 4), true},
        {"off the mesh, carved", Vector3f(60, 0, 60), true},
        {"far below, carved", Vector3f(7, -50, 4), true},
        {"NaN, not carved", Vector3f(nan, 0, 4), false},
        {"off the mesh, not carved", Vector3f(60, 0, 60), false},
    };
    Load(8);
    s::SetPlayMode(true);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        GameObject* go = s::MakeObject("walker", Vector3f(1, 0, 4));
        objects.push_back(go);
        NavMeshAgent* agent = s::Add<NavMeshAgent>(*go);
        ASSERT_NE(0u, agent->GetCrowdHandle());
        CrowdSimulation& crowd = *m.GetCrowdSystem();
        ASSERT_TRUE(crowd.SetAgentDestination(agent->GetCrowdHandle(), Vector3f(7, 0, 4)));
        m.UpdateCrowdStep(0.1f);
        crowd.SetAgentDestination(agent->GetCrowdHandle(), row.refused);
        if (row.carve)
        {
            // A crate dropped on the way: the corridor through it is lost and found again.
            AddBox(Vector3f(4, 0.5f, 4));
            Frame();
            m.PreUpdate();
        }
        for (int step = 0; step < 60; ++step)
            m.UpdateCrowdStep(0.1f);
        const Vector3f p = crowd.AgentFromHandle(agent->GetCrowdHandle())->simulatedPosition;
        EXPECT_NEAR(7.0f, p.x, 0.3f);
        EXPECT_NEAR(4.0f, p.z, 0.3f);
        if (row.carve)
        {
            EXPECT_NE(Baked(0), TileBytes(0));
        }
        for (GameObject* o : objects)
            s::Destroy(o);
        objects.clear();
        Frame();
        m.PreUpdate();
    }
}

// A refused destination leaves the one taken also for the crowd's own new path: an agent on a
// partial path (a carved wall across the floor) asks for a new one when the wall goes, and must
// ask for the destination it had, not the refused one. Model: the agent ends at (7, 4) once the
// wall is gone.
TEST_F(CarvingTest, ARefusedDestinationIsNotWhatTheNewPathAfterACarveAsksFor)
{
    namespace s = navruntimetestsupport;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* name;
        bool refuse;
        Vector3f refused;
    };
    const Row rows[] = {
        {"nothing refused", false, Vector3f(0, 0, 0)}, // the control row
        {"NaN", true, Vector3f(nan, 0, 4)},
        {"all NaN", true, Vector3f(nan, nan, nan)},
        {"inf", true, Vector3f(inf, 0, 4)},
        {"off the mesh", true, Vector3f(60, 0, 60)},
        {"far below", true, Vector3f(7, -50, 4)},
    };
    Load(8);
    s::SetPlayMode(true);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A wall across the whole floor between the walker and its destination.
        NavMeshObstacle* wall = AddBox(Vector3f(4, 0.5f, 4));
        wall->m_Extents = Vector3f(0.5f, 0.5f, 6.0f);
        Frame();
        m.PreUpdate();
        GameObject* go = s::MakeObject("walker", Vector3f(1, 0, 4));
        objects.push_back(go);
        NavMeshAgent* agent = s::Add<NavMeshAgent>(*go);
        ASSERT_NE(0u, agent->GetCrowdHandle());
        CrowdSimulation& crowd = *m.GetCrowdSystem();
        ASSERT_TRUE(crowd.SetAgentDestination(agent->GetCrowdHandle(), Vector3f(7, 0, 4)));
        for (int step = 0; step < 30; ++step)
            m.UpdateCrowdStep(0.1f);
        // Held at the wall on a partial path.
        const Vector3f held = crowd.AgentFromHandle(agent->GetCrowdHandle())->simulatedPosition;
        ASSERT_LT(held.x, 3.5f);
        if (row.refuse)
        {
            EXPECT_FALSE(crowd.SetAgentDestination(agent->GetCrowdHandle(), row.refused));
        }
        // The wall goes: the tile changes and the partial path is asked for again.
        wall->GetGameObject().GetTransform().SetPosition(Vector3f(4, 0.5f, 40));
        Frame();
        m.PreUpdate();
        for (int step = 0; step < 80; ++step)
            m.UpdateCrowdStep(0.1f);
        const Vector3f p = crowd.AgentFromHandle(agent->GetCrowdHandle())->simulatedPosition;
        EXPECT_NEAR(7.0f, p.x, 0.3f);
        EXPECT_NEAR(4.0f, p.z, 0.3f);
        for (GameObject* o : objects)
            s::Destroy(o);
        objects.clear();
        Frame();
        m.PreUpdate();
    }
}

// The queries under the crowd with a point that is no finite number (a game's NaN arithmetic, an
// infinite or overflowing target), on the floor beside a sound start. Rule: bad input, as the
// packaged library answers it; a cast never reports such an end reached, nor the corners lead to it.
TEST_F(CarvingTest, QueriesRefuseAPointThatIsNoFiniteNumber)
{
    Load(8);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    NavMeshQuery& q = *m.GetNavMeshQuery();
    const QueryFilter filter;
    PolygonRef start = 0;
    Vector3f at;
    q.FindNearestPoly(Vector3f(1, 0, 4), Vector3f(1, 1, 1), filter, &start, &at);
    ASSERT_NE(0u, start);
    const Vector3f sound(6, 0, 4);
    const Vector3f hostile[] = {Vector3f(nan, 0, 4), Vector3f(4, nan, 4), Vector3f(inf, 0, 4), Vector3f(-inf, 0, -inf),
                                Vector3f(nan, nan, nan)};
    // The control: a sound end is taken by every query.
    for (int k = -1; k < int(std::size(hostile)); ++k)
    {
        const Vector3f p = k < 0 ? sound : hostile[k];
        SCOPED_TRACE(testing::Message() << "point " << p.x << " " << p.y << " " << p.z);
        const bool taken = k < 0;
        PolygonRef visited[64];
        int visitedCount = 0;
        CastResult cast{};
        EXPECT_EQ(taken, NavStatusSucceeded(q.CastAlongSurface(start, at, p, filter, cast, visited, &visitedCount, 64)));
        EXPECT_EQ(taken, NavStatusSucceeded(q.CastAlongSurface(start, p, sound, filter, cast, visited, &visitedCount, 64)));
        Vector3f moved;
        EXPECT_EQ(taken, NavStatusSucceeded(q.ConstrainedMove(start, at, p, filter, moved, visited, &visitedCount, 64)));
        EXPECT_EQ(taken, NavStatusSucceeded(q.BeginPathSearch(start, start, at, p, filter)));
        EXPECT_EQ(taken, NavStatusSucceeded(q.BeginPathSearch(start, start, p, at, filter)));
        Vector3f corners[8];
        uint8_t flags[8];
        PolygonRef refs[8];
        int count = 0;
        EXPECT_EQ(taken, NavStatusSucceeded(q.FindCorners(at, p, &start, 1, corners, flags, refs, &count, 8)));
        for (int c = 0; c < count; ++c)
            EXPECT_TRUE(std::isfinite(corners[c].x) && std::isfinite(corners[c].y) && std::isfinite(corners[c].z));
        Vector3f closest;
        EXPECT_EQ(taken, NavStatusSucceeded(q.ClosestPointOnPolygon(start, p, closest)));
        EXPECT_EQ(taken, NavStatusSucceeded(q.ClosestPointOnPolygonBoundary(start, p, closest)));
    }
}
