// The baker's neighbour codes against the library's own tile builder fed the same polygon mesh,
// and the sample's surface: no wall is taken for a portal, walkers reach their goals at their
// speed, and the wall beside the platform's end stops casts, moves and the wall collection.
#include <gtest/gtest.h>
#include <DetourNavMesh.h>
#include <cmath>
#include <vector>
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/query/NavMeshQuery.h"
#include "tools/navbake/NavBake.h"
#include "tools/sample/SampleNavMeshGeometry.h"

namespace navbaketests
{
const TilePolygon* BlobPolys(const std::vector<unsigned char>& blob, const NavMeshTileHeader& h)
{
    return reinterpret_cast<const TilePolygon*>(blob.data() + kNavMeshHeaderSize + 12 * size_t(h.vertCount));
}
const float* BlobVerts(const std::vector<unsigned char>& blob)
{
    return reinterpret_cast<const float*>(blob.data() + kNavMeshHeaderSize);
}

// The tile border an external code names (side 0 x+, 2 z+, 4 x-, 6 z-) holds both of the edge's
// vertices.
bool EdgeOnSide(const float* a, const float* b, int side, int tx, int ty, float tileWorld)
{
    const float eps = 1e-3f;
    switch (side)
    {
    case 0: return std::fabs(a[0] - (tx + 1) * tileWorld) < eps && std::fabs(b[0] - (tx + 1) * tileWorld) < eps;
    case 4: return std::fabs(a[0] - tx * tileWorld) < eps && std::fabs(b[0] - tx * tileWorld) < eps;
    case 2: return std::fabs(a[2] - (ty + 1) * tileWorld) < eps && std::fabs(b[2] - (ty + 1) * tileWorld) < eps;
    case 6: return std::fabs(a[2] - ty * tileWorld) < eps && std::fabs(b[2] - ty * tileWorld) < eps;
    default: return false;
    }
}

struct EdgeCounts
{
    int solid = 0, inner = 0, portal = 0, misplacedPortal = 0;
};

// Every edge code of the blob: 0, index + 1 of another polygon, or 0x8000 | side on that border.
EdgeCounts CheckEdgeCodes(const navbake::Tile& tile, float tileWorld)
{
    EdgeCounts counts;
    const NavMeshTileHeader& h = *reinterpret_cast<const NavMeshTileHeader*>(tile.blob.data());
    const TilePolygon* polys = BlobPolys(tile.blob, h);
    const float* verts = BlobVerts(tile.blob);
    for (int i = 0; i < h.polyCount; ++i)
        for (int j = 0; j < polys[i].vertCount; ++j)
        {
            const uint16_t nei = polys[i].neis[j];
            const float* a = &verts[3 * polys[i].verts[j]];
            const float* b = &verts[3 * polys[i].verts[(j + 1) % polys[i].vertCount]];
            if (nei == 0)
                ++counts.solid;
            else if ((nei & kNavMeshExternalLink) == 0)
            {
                ++counts.inner;
                EXPECT_LE(int(nei), h.polyCount) << "tile " << tile.x << "," << tile.y << " poly " << i;
                EXPECT_NE(int(nei), i + 1);
            }
            else
            {
                ++counts.portal;
                const int side = nei & 0xff;
                if ((nei & 0x7f00) != 0 || !EdgeOnSide(a, b, side, tile.x, tile.y, tileWorld))
                    ++counts.misplacedPortal;
            }
        }
    return counts;
}

TEST(NavBakeEdgeCodes, MatchTheLibraryTileBuilderOnAFloorWithABox)
{
    navbake::Geometry geometry;
    geometry.AddFloor(0, 0, 16, 16, 0);
    // The box straddles all four tiles, so its walls meet every inner tile border.
    geometry.AddBox(5, 0, 5.5f, 10.5f, 2, 11);
    navbake::Config config;
    config.detourData = true;
    const std::vector<navbake::Tile> tiles = navbake::BakeTiles(geometry, config, 0, 0, 1, 1);
    ASSERT_EQ(4u, tiles.size());
    EdgeCounts total;
    for (const navbake::Tile& tile : tiles)
    {
        ASSERT_FALSE(tile.detour.empty());
        std::vector<unsigned char> detour = tile.detour;
        dtNavMesh reference;
        ASSERT_TRUE(dtStatusSucceed(reference.init(detour.data(), int(detour.size()), 0)));
        const dtMeshTile* ref = static_cast<const dtNavMesh&>(reference).getTile(0);
        ASSERT_NE(nullptr, ref);
        ASSERT_NE(nullptr, ref->header);
        const NavMeshTileHeader& h = *reinterpret_cast<const NavMeshTileHeader*>(tile.blob.data());
        ASSERT_EQ(ref->header->polyCount, h.polyCount);
        const TilePolygon* polys = BlobPolys(tile.blob, h);
        for (int i = 0; i < h.polyCount; ++i)
        {
            ASSERT_EQ(ref->polys[i].vertCount, polys[i].vertCount);
            for (int j = 0; j < polys[i].vertCount; ++j)
            {
                EXPECT_EQ(ref->polys[i].verts[j], polys[i].verts[j]);
                EXPECT_EQ(ref->polys[i].neis[j], polys[i].neis[j])
                    << "tile " << tile.x << "," << tile.y << " poly " << i << " edge " << j;
            }
        }
        const EdgeCounts c = CheckEdgeCodes(tile, navbake::TileWorldSize(config));
        total.solid += c.solid;
        total.inner += c.inner;
        total.portal += c.portal;
        total.misplacedPortal += c.misplacedPortal;
    }
    // The fixture has all three kinds, and every portal lies on the border it names.
    EXPECT_GT(total.solid, 0);
    EXPECT_GT(total.inner, 0);
    EXPECT_GT(total.portal, 0);
    EXPECT_EQ(0, total.misplacedPortal);
}

// The sample's nine tiles on a surface placed as the sample places it.
struct SampleSurface
{
    std::vector<navbake::Tile> tiles = samplecontent::BakeSampleNavMeshTiles();
    NavMesh mesh;
    int surface = 0;

    SampleSurface()
    {
        const float o = samplecontent::kSampleNavMeshOffset;
        surface = mesh.AddSurface(int(tiles.size()), navbake::BuildSettings(samplecontent::SampleNavMeshBakeConfig()),
                                  Vector3f(-o, 0, -o), Quaternionf::identity());
        for (navbake::Tile& t : tiles)
            EXPECT_EQ(kNavSuccess, mesh.AddTile(t.blob.data(), int(t.blob.size()), 0, surface, nullptr));
    }
    PolygonRef Nearest(const Vector3f& p) const
    {
        return mesh.FindNearestPoly(0, p, Vector3f(0.5f, 1.0f, 0.5f), nullptr);
    }
};

TEST(NavBakeSampleSurface, PortalsOnlyOnTileBordersAndNoLinkAcrossAWall)
{
    SampleSurface s;
    ASSERT_EQ(9u, s.tiles.size());
    const float tw = navbake::TileWorldSize(samplecontent::SampleNavMeshBakeConfig());
    int portals = 0;
    for (const navbake::Tile& tile : s.tiles)
    {
        const EdgeCounts c = CheckEdgeCodes(tile, tw);
        EXPECT_EQ(0, c.misplacedPortal) << "tile " << tile.x << "," << tile.y;
        portals += c.portal;
    }
    EXPECT_GT(portals, 0);
    // Every link between tiles leaves from an edge on the border it names.
    int crossTileLinks = 0;
    for (uint32_t ti = 0; ti < s.mesh.GetTileCapacity(); ++ti)
    {
        const NavMeshTile& tile = s.mesh.GetTileAt(ti);
        if (tile.header == nullptr)
            continue;
        const PolygonRef base = s.mesh.GetTileBaseRef(tile);
        for (int i = 0; i < tile.header->polyCount; ++i)
            for (const PolygonLink* link = s.mesh.FirstLinkOfPolygon(base | PolygonRef(i)); link != nullptr;
                 link = link->next >= 0 ? &s.mesh.GetLink(link->next) : nullptr)
            {
                if (link->side == kNavMeshLinkInternal || IsConnectionRef(link->ref))
                    continue;
                ++crossTileLinks;
                const TilePolygon& poly = tile.polys[i];
                const Vector3f& a = tile.verts[poly.verts[link->edge]];
                const Vector3f& b = tile.verts[poly.verts[(link->edge + 1) % poly.vertCount]];
                const float av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z};
                EXPECT_TRUE(EdgeOnSide(av, bv, link->side, tile.header->x, tile.header->y, tw))
                    << "tile " << tile.header->x << "," << tile.header->y << " poly " << i << " edge " << int(link->edge);
            }
    }
    EXPECT_GT(crossTileLinks, 0);
}

TEST(NavBakeSampleSurface, WalkersReachTheirGoalsAtTheirSpeed)
{
    // longest: the path round the platform plus some slack for braking and the corners.
    struct Case
    {
        Vector3f start, goal;
        float longest;
    };
    const Case cases[] = {
        {Vector3f(9.25f, 0, -1), Vector3f(7, 0, -3), 4.5f}, // round the platform's end, past its wall
        {Vector3f(7, 0, -3), Vector3f(9.25f, 0, -1), 4.5f},
        {Vector3f(9.25f, 0, 1), Vector3f(7, 0, 3), 4.5f},
        {Vector3f(-8, 0, -8), Vector3f(8, 0, 8), 24.0f},   // across all the tiles the platform splits
        {Vector3f(0, 0, 0), Vector3f(6.5f, 1.2f, 0), 8.0f}, // up the ramp onto the platform
        {Vector3f(6.5f, 1.2f, 0), Vector3f(9, 0, -3), 14.0f}, // back down the ramp and round its end
    };
    const float speed = 2.0f, dt = 1.0f / 30.0f;
    for (const Case& c : cases)
    {
        SampleSurface s;
        CrowdSimulation crowd;
        ASSERT_TRUE(crowd.Init(2));
        ASSERT_TRUE(crowd.InitQueries(&s.mesh, nullptr, 4096));
        crowd.m_JobWorkerCount = 1;
        MemberSettings m;
        m.radius = 0.5f;
        m.maxSpeed = speed;
        m.updateFlags = kMemberObstacleAvoidance | kMemberAutoBraking | kMemberAutoRepath;
        m.avoidanceQuality = 4;
        const CrowdHandle h = crowd.CreateAgent(c.start, 0xFFFFFFFFu, 0, m);
        ASSERT_TRUE(crowd.SetAgentDestination(h, c.goal));
        Vector3f previous = crowd.AgentFromHandle(h)->simulatedPosition;
        float walked = 0, longestStep = 0;
        bool arrived = false;
        for (int update = 0; update < 900 && !arrived; ++update)
        {
            crowd.Update(dt);
            const CrowdMember& a = *crowd.AgentFromHandle(h);
            const Vector3f p = a.simulatedPosition;
            const float step = std::hypot(p.x - previous.x, p.z - previous.z);
            walked += step;
            longestStep = std::fmax(longestStep, step);
            previous = p;
            arrived = std::hypot(p.x - c.goal.x, p.z - c.goal.z) < 0.1f && Magnitude(a.velocity) < 1e-3f;
        }
        EXPECT_TRUE(arrived) << c.start.x << "," << c.start.z << " -> " << c.goal.x << "," << c.goal.z << " at "
                             << previous.x << "," << previous.z << " after " << walked;
        EXPECT_LE(longestStep, speed * dt * 1.01f) << c.start.x << "," << c.start.z;
        EXPECT_LE(walked, c.longest) << c.start.x << "," << c.start.z;
    }
}

TEST(NavBakeSampleSurface, TheWallBesideThePlatformEndStopsCastsMovesAndIsCollected)
{
    SampleSurface s;
    NavMeshQuery query(&s.mesh, 0);
    const QueryFilter filter;
    // Ground beside the platform's end (x = 8), eroded by the agent's radius to x = 8.5 (the
    // cells and the outline's simplification lean it to 8.75 at z = 1.75); away from its corners,
    // where the nearest point to a move's target lies round the corner.
    for (float z : {-1.0f, -0.5f, 0.0f, 1.0f})
    {
        const Vector3f from(9.25f, 0, z);
        const PolygonRef ref = s.Nearest(from);
        ASSERT_NE(0u, ref) << z;

        CastResult hit;
        EXPECT_EQ(kNavSuccess, query.CastAlongSurface(ref, from, Vector3f(7.25f, 0, z), filter, hit, nullptr, nullptr, 0) &
                                   ~kNavBufferTooSmall) << z;
        const float hitX = 9.25f - 2.0f * hit.t;
        EXPECT_NEAR(8.5f, hitX, 0.3f) << z;
        EXPECT_GT(hit.normal.x, 0.9f) << z;
        EXPECT_EQ(0u, hit.nextRef) << z;

        Vector3f moved;
        PolygonRef visited[16];
        int visitedCount = 0;
        EXPECT_EQ(kNavSuccess,
                  query.ConstrainedMove(ref, from, Vector3f(8.0f, 0, z), filter, moved, visited, &visitedCount, 16))
            << z;
        EXPECT_NEAR(8.5f, moved.x, 0.3f) << z;
        EXPECT_NEAR(z, moved.z, 0.1f) << z;
    }
    // The walls of the polygons around (9.25, -1) hold a segment along x = 8.5 (tile frame:
    // + 10) over z = -1.
    PolygonRef refs[32];
    int count = 0;
    ASSERT_EQ(kNavSuccess,
              query.CollectLocalPolygons(s.Nearest(Vector3f(9.25f, 0, -1)), Vector3f(9.25f, 0, -1), 1.5f, filter, refs,
                                         nullptr, &count, 32));
    bool found = false;
    for (int k = 0; k < count; ++k)
    {
        Vector3f points[64];
        int walls = 0;
        query.CollectWallSegments(refs[k], filter, points, nullptr, &walls, 32);
        for (int w = 0; w < walls; ++w)
        {
            const Vector3f& a = points[2 * w];
            const Vector3f& b = points[2 * w + 1];
            const float zlo = std::fmin(a.z, b.z) - 10.0f, zhi = std::fmax(a.z, b.z) - 10.0f;
            found |= std::fabs(a.x - 18.5f) < 0.3f && std::fabs(b.x - 18.5f) < 0.3f && zlo <= -1.0f && zhi >= -1.0f;
        }
    }
    EXPECT_TRUE(found);
}
} // namespace navbaketests
