// The crowd on the navigation walk's terrain (115200 triangles baked into 61 tiles): sixteen
// agents at once, sent 10 to 30 m over rolls, round ridges and through the costly band. The rule
// they are held to: an agent whose destination the path search reaches arrives within its
// stopping distance and stops; no agent ever stands off the mesh; none walks more than half as
// far again as the corners of its own corridor (measured by the corner query, itself held to
// the packaged library's straight path by NavigationWalk).
#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/query/NavMeshQuery.h"
#include "tests/engine/navigation/NavWalkTerrain.h"

namespace crowdwalktests
{
using navwalkterrain::kQuads;
using navwalkterrain::TerrainHeight;

float DistanceXZ(const Vector3f& a, const Vector3f& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

TEST(CrowdWalk, SixteenAgentsCrossTheTerrainToTheirDestinations)
{
    const navbake::Config config = navwalkterrain::TerrainConfig();
    const int grid = navwalkterrain::TerrainGrid(config);
    std::vector<navbake::Tile> tiles = navbake::BakeTiles(navwalkterrain::TerrainGeometry(), config, 0, 0, grid - 1, grid - 1);
    NavMesh mesh;
    const int surface = mesh.AddSurface(int(tiles.size()), navbake::BuildSettings(config), Vector3f(), Quaternionf::identity());
    for (navbake::Tile& t : tiles)
    {
        ASSERT_EQ(kNavSuccess, mesh.AddTile(t.blob.data(), int(t.blob.size()), 0, surface, nullptr));
    }
    CrowdSimulation crowd;
    ASSERT_TRUE(crowd.Init(16));
    ASSERT_TRUE(crowd.InitQueries(&mesh, nullptr, 4096));
    crowd.m_JobWorkerCount = 1;
    NavMeshQuery query(&mesh, 65535);
    const QueryFilter filter;

    struct Walker
    {
        CrowdHandle handle;
        Vector3f goal;
        float cornerLength;
        bool reachable;
        float walked = 0.0f;
        Vector3f last;
    };
    std::vector<Walker> walkers;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(20.0f, float(kQuads) - 20.0f), off(-1.0f, 1.0f);
    while (walkers.size() < 16)
    {
        const float x = u(rng), z = u(rng);
        const float gx = x + 20.0f * off(rng), gz = z + 20.0f * off(rng);
        PolygonRef a = 0, b = 0;
        Vector3f pa, pb;
        query.FindNearestPoly(Vector3f(x, TerrainHeight(x, z) + 0.2f, z), Vector3f(1, 2, 1), filter, &a, &pa);
        query.FindNearestPoly(Vector3f(gx, TerrainHeight(gx, gz) + 0.2f, gz), Vector3f(1, 2, 1), filter, &b, &pb);
        if (a == 0 || b == 0 || DistanceXZ(pa, pb) < 10.0f)
            continue;
        PolygonRef path[1024];
        int count = 0;
        query.BeginPathSearch(a, b, pa, pb, filter);
        query.StepPathSearch(1 << 20, nullptr);
        query.FinishPathSearch(&count);
        ASSERT_TRUE(NavStatusSucceeded(query.CopyPathSearchResult(path, &count, 1024)));
        Vector3f corners[256];
        uint8_t flags[256];
        PolygonRef refs[256];
        int n = 0;
        Vector3f target = pb;
        if (path[count - 1] != b)
            query.ClosestPointOnPolygon(path[count - 1], pb, target);
        ASSERT_TRUE(NavStatusSucceeded(query.FindCorners(pa, target, path, count, corners, flags, refs, &n, 256)));
        float length = 0.0f;
        for (int k = 1; k < n; ++k)
            length += Magnitude(corners[k] - corners[k - 1]);
        MemberSettings s;
        s.radius = 0.4f;
        s.maxSpeed = 3.5f;
        s.stoppingDistance = 0.3f;
        s.updateFlags = kMemberObstacleAvoidance | kMemberAutoBraking | kMemberAutoRepath;
        s.avoidanceQuality = 4;
        const CrowdHandle h = crowd.CreateAgent(pa, 0xFFFFFFFFu, 0, s);
        ASSERT_TRUE(crowd.SetAgentDestination(h, pb));
        walkers.push_back({h, pb, length, path[count - 1] == b, 0.0f, pa});
    }
    int arrived = 0, reachable = 0;
    for (int step = 0; step < 900; ++step)
    {
        crowd.Update(1.0f / 30.0f);
        for (Walker& w : walkers)
        {
            const Vector3f p = crowd.AgentFromHandle(w.handle)->simulatedPosition;
            w.walked += DistanceXZ(p, w.last);
            w.last = p;
            if (step % 15 == 0)
            {
                PolygonRef ref = 0;
                Vector3f q;
                query.FindNearestPoly(p, Vector3f(0.05f, 1.0f, 0.05f), filter, &ref, &q);
                EXPECT_NE(0u, ref) << "agent off the mesh at " << p.x << "," << p.y << "," << p.z << " step " << step;
            }
        }
    }
    for (const Walker& w : walkers)
    {
        const CrowdMember& m = *crowd.AgentFromHandle(w.handle);
        SCOPED_TRACE(testing::Message() << "goal " << w.goal.x << "," << w.goal.z << " corners " << w.cornerLength);
        if (w.reachable)
        {
            ++reachable;
            EXPECT_LE(DistanceXZ(m.simulatedPosition, w.goal), 0.3f + 0.2f);
            EXPECT_LT(Magnitude(m.velocity), 1e-2f);
            arrived += DistanceXZ(m.simulatedPosition, w.goal) <= 0.5f ? 1 : 0;
        }
        EXPECT_LE(w.walked, w.cornerLength * 1.5f + 1.0f);
    }
    RecordProperty("reachable", reachable);
    RecordProperty("arrived", arrived);
    EXPECT_GE(reachable, 12);
}
} // namespace crowdwalktests
