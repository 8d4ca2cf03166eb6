#pragma once
// Meshes for the crowd tests: a loop-free serpentine maze of unit squares on one hand-made tile
// (walls are area 1, outside the agents' mask, so every path is unique), and a baked floor of
// 2 x 2 tiles with boxes on it.
#include <vector>
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "tests/engine/navigation/NavMeshTestSupport.h"

namespace crowdtestsupport
{
using namespace navmeshtestsupport;

inline MemberSettings Agent(float radius = 0.3f, uint8_t updateFlags = kMemberAutoRepath)
{
    MemberSettings s;
    s.radius = radius;
    s.updateFlags = updateFlags;
    return s;
}

// Rows of even z are open; odd rows open one square at the alternate ends.
struct Maze
{
    int n;
    std::vector<unsigned char> blob;
    NavMesh mesh;
    PolygonRef base = 0;
    CrowdSimulation crowd;

    explicit Maze(int size) : n(size)
    {
        TileSpec spec = GridTile(0, 0, n, 1.0f);
        for (int j = 1; j < n; j += 2)
            for (int i = 0; i < n; ++i)
            {
                const int gap = (j / 2) % 2 == 0 ? n - 1 : 0;
                if (i != gap)
                {
                    spec.polys[size_t(j * n + i)].area = 1;
                }
            }
        blob = BuildTile(spec);
        const int surface = mesh.AddSurface(1, GridSettings(n, 1.0f), Vector3f(), Quaternionf::identity());
        EXPECT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, surface, &base));
        EXPECT_TRUE(crowd.Init(4));
        EXPECT_TRUE(crowd.InitQueries(&mesh, nullptr, 4096));
    }
    PolygonRef Square(int i, int j) const { return base | PolygonRef(j * n + i); }
    static Vector3f Centre(int i, int j) { return Vector3f(i + 0.5f, 0, j + 0.5f); }
    CrowdHandle Add(int i, int j) { return crowd.CreateAgent(Centre(i, j), 1, 0, Agent()); }
    // Iterations a whole search from square a to square b takes, one per step.
    int SearchIterations(int ai, int aj, int bi, int bj)
    {
        NavMeshQuery query(&mesh, 4096);
        QueryFilter filter;
        filter.areaMask = 1;
        filter.agentTypeID = 0;
        NavStatus status = query.BeginPathSearch(Square(ai, aj), Square(bi, bj), Centre(ai, aj), Centre(bi, bj), filter);
        int total = 0;
        while ((status & kNavInProgress) != 0)
        {
            int done = 0;
            status = query.StepPathSearch(1, &done);
            total += done;
        }
        return total;
    }
};

// A 16 x 16 floor baked as 2 x 2 tiles of 8 units, with two boxes.
struct BakedFloor
{
    NavMesh mesh;
    int surface = 0;
    std::vector<navbake::Tile> tiles;
    std::vector<PolygonRef> tileRefs;
    CrowdSimulation crowd;

    explicit BakedFloor(bool boxes = true)
    {
        navbake::Geometry geometry;
        geometry.AddFloor(0, 0, 16, 16, 0);
        if (boxes)
        {
            geometry.AddBox(4, 0, 3, 6, 2, 12);
            geometry.AddBox(10, 0, 5, 12, 2, 16);
        }
        const navbake::Config config = BakeConfig();
        tiles = navbake::BakeTiles(geometry, config, 0, 0, 1, 1);
        surface = mesh.AddSurface(int(tiles.size()), navbake::BuildSettings(config), Vector3f(), Quaternionf::identity());
        for (navbake::Tile& t : tiles)
        {
            PolygonRef ref = 0;
            EXPECT_EQ(kNavSuccess, mesh.AddTile(t.blob.data(), int(t.blob.size()), 0, surface, &ref));
            tileRefs.push_back(ref);
        }
        EXPECT_TRUE(crowd.Init(4));
        EXPECT_TRUE(crowd.InitQueries(&mesh, nullptr, 4096));
    }
    // Index in tiles of the tile at (x, y), or -1.
    int TileIndex(int x, int y) const
    {
        for (size_t k = 0; k < tiles.size(); ++k)
            if (tiles[k].x == x && tiles[k].y == y)
                return int(k);
        return -1;
    }
    // Which tile (index in tiles) the polygon lies in, or -1.
    int TileOfPolygon(PolygonRef ref) const
    {
        const NavMeshTile* tile = mesh.TileFromRef(ref);
        for (size_t k = 0; k < tileRefs.size(); ++k)
            if (tile != nullptr && mesh.TileFromRef(tileRefs[k]) == tile)
                return int(k);
        return -1;
    }
    void RemoveTile(int index)
    {
        unsigned char* data = nullptr;
        int size = 0;
        EXPECT_EQ(kNavSuccess, mesh.RemoveTile(tileRefs[size_t(index)], surface, &data, &size));
    }
};

// Serves the queue until the agent's search is done; the number of updates, -1 after limit.
inline int ServeUntilDone(CrowdSimulation& crowd, CrowdHandle handle, int limit = 50)
{
    for (int update = 1; update <= limit; ++update)
    {
        crowd.ServePathQueue();
        const CrowdMember* a = crowd.AgentFromHandle(handle);
        if (a == nullptr || a->targetState == kTargetNone)
            return update;
    }
    return -1;
}

// Walks the agent along its corners in steps of at most `step` until it stands at its corridor
// target; the number of steps, -1 after limit.
inline int WalkToTarget(CrowdSimulation& crowd, CrowdHandle handle, float step = 0.5f, int limit = 400)
{
    for (int k = 0; k < limit; ++k)
    {
        CrowdMember* a = crowd.AgentFromHandle(handle);
        int count = 0;
        a->corridor.ComputeCorners(a->cornerPositions, a->cornerFlags, a->cornerPolygons, &count, 4,
                                   *crowd.GetMainQuery());
        a->cornerCount = count;
        const Vector3f goal = count > 0 ? a->cornerPositions[0] : a->corridor.target;
        const float dx = goal.x - a->simulatedPosition.x, dz = goal.z - a->simulatedPosition.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        if (count == 0 || ((a->cornerFlags[0] & 2) != 0 && d < 1e-3f))
            return k;
        const float s = d > step ? step / d : 1.0f;
        crowd.MoveAgent(handle, 0, Vector3f(a->simulatedPosition.x + dx * s, goal.y, a->simulatedPosition.z + dz * s));
    }
    return -1;
}
} // namespace crowdtestsupport
