// Off-mesh connections: point and segment mode, one-way links, traverse points, flags, cost,
// removal, and joining tiles added or removed under them.
#include <gtest/gtest.h>
#include "tests/engine/navigation/NavMeshTestSupport.h"

namespace navmeshoffmeshtests
{
using namespace navmeshtestsupport;

// A 4 x 4 grid of unit squares; radius 0.5 and climb 0.4 snap the connection ends.
struct GridMesh
{
    std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 4, 1.0f));
    NavMesh mesh;
    int surface = 0;
    PolygonRef base = 0;
    void Load()
    {
        surface = mesh.AddSurface(1, GridSettings(4, 1.0f), Vector3f(), Quaternionf::identity());
        ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, surface, &base));
    }
    PolygonRef Square(int i, int j) const { return base | PolygonRef(j * 4 + i); }
};

OffMeshConnectionDesc Desc(const Vector3f& start, const Vector3f& end, bool bidirectional, float width = 0.0f)
{
    OffMeshConnectionDesc d{};
    d.start = start;
    d.end = end;
    d.up = Vector3f(0, 1, 0);
    d.width = width;
    d.costModifier = -1.0f;
    d.bidirectional = bidirectional ? 1 : 0;
    d.flags = 1;
    d.area = 0;
    d.userID = 77;
    return d;
}

TEST(NavMeshOffMesh, PointConnectionLinksBothEndsAndOneWayOnlyItsStart)
{
    for (bool bidirectional : {true, false})
    {
        SCOPED_TRACE(bidirectional ? "both ways" : "one way");
        GridMesh g;
        g.Load();
        const uint32_t counter = g.mesh.GetChangeCounter();
        const PolygonRef conn =
            g.mesh.AddOffMeshConnection(Desc(Vector3f(0.5f, 0.1f, 0.5f), Vector3f(3.5f, 0, 3.5f), bidirectional), 0.5f, 0.4f);
        ASSERT_NE(0u, conn);
        EXPECT_TRUE(IsConnectionRef(conn));
        EXPECT_EQ(counter + 1, g.mesh.GetChangeCounter());
        const OffMeshConnectionRecord* record = g.mesh.ConnectionFromRef(conn);
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(record, g.mesh.FirstActiveConnection());
        EXPECT_EQ(g.Square(0, 0), record->endPoints[0].ref);
        EXPECT_EQ(g.Square(3, 3), record->endPoints[1].ref);
        EXPECT_EQ(Vector3f(0.5f, 0, 0.5f), record->endPoints[0].segStart); // snapped onto the square
        EXPECT_EQ(1, CountLinksTo(g.mesh, conn, g.Square(0, 0)));
        EXPECT_EQ(1, CountLinksTo(g.mesh, conn, g.Square(3, 3)));
        EXPECT_EQ(1, CountLinksTo(g.mesh, g.Square(0, 0), conn));
        EXPECT_EQ(bidirectional ? 1 : 0, CountLinksTo(g.mesh, g.Square(3, 3), conn));

        Vector3f entry, exit;
        ASSERT_EQ(kNavSuccess, g.mesh.GetConnectionEndPoints(g.Square(0, 0), conn, entry, exit));
        EXPECT_EQ(Vector3f(0.5f, 0.1f, 0.5f), entry);
        EXPECT_EQ(Vector3f(3.5f, 0, 3.5f), exit);
        ASSERT_EQ(kNavSuccess, g.mesh.GetConnectionEndPoints(g.Square(3, 3), conn, entry, exit));
        EXPECT_EQ(Vector3f(3.5f, 0, 3.5f), entry);
        EXPECT_EQ(kNavFailure, g.mesh.GetConnectionEndPoints(g.Square(1, 1), conn, entry, exit));
        int user = 0;
        EXPECT_EQ(kNavSuccess, g.mesh.GetConnectionUserID(conn, user));
        EXPECT_EQ(77, user);
    }
}

TEST(NavMeshOffMesh, EndsOutOfSnapReachStayUnconnected)
{
    struct Case
    {
        const char* name;
        Vector3f start;
        bool connected;
    };
    const Case cases[] = {
        {"on the mesh", Vector3f(1.5f, 0, 1.5f), true},
        {"0.4 beside the mesh", Vector3f(-0.4f, 0, 1.5f), true},
        {"0.6 beside the mesh", Vector3f(-0.6f, 0, 1.5f), false},
        {"0.35 above", Vector3f(1.5f, 0.35f, 1.5f), true},
        {"0.5 above", Vector3f(1.5f, 0.5f, 1.5f), false},
        {"not finite", Vector3f(std::nanf(""), 0, 1.5f), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GridMesh g;
        g.Load();
        const PolygonRef conn = g.mesh.AddOffMeshConnection(Desc(c.start, Vector3f(3.5f, 0, 3.5f), true), 0.5f, 0.4f);
        ASSERT_NE(0u, conn);
        EXPECT_EQ(c.connected, g.mesh.ConnectionFromRef(conn)->endPoints[0].ref != 0);
        EXPECT_NE(0u, g.mesh.ConnectionFromRef(conn)->endPoints[1].ref);
    }
}

TEST(NavMeshOffMesh, RecordValuesFlagsCostAndRemoval)
{
    GridMesh g;
    g.Load();
    OffMeshConnectionDesc d = Desc(Vector3f(1, 0, 1), Vector3f(1, 0, 1), true);
    d.costModifier = -5.0f;
    d.area = 3;
    d.flags = 1u << 3;
    const PolygonRef conn = g.mesh.AddOffMeshConnection(d, 0.5f, 0.4f);
    const OffMeshConnectionRecord* record = g.mesh.ConnectionFromRef(conn);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(Vector3f(1, 0, 0), record->axis); // start equal to end: direction (0, 0, 1)
    EXPECT_EQ(-1.0f, record->costModifier);
    EXPECT_EQ(3, g.mesh.GetPolygonArea(conn));

    uint32_t counter = g.mesh.GetChangeCounter();
    EXPECT_EQ(kNavSuccess, g.mesh.SetConnectionCostModifier(conn, 0.0f));
    EXPECT_EQ(0.0f, record->costModifier);
    EXPECT_EQ(kNavSuccess, g.mesh.SetConnectionCostModifier(conn, -2.0f));
    EXPECT_EQ(-1.0f, record->costModifier);
    EXPECT_EQ(kNavSuccess, g.mesh.SetConnectionFlags(conn, 0));
    EXPECT_EQ(0u, g.mesh.GetPolygonFlags(conn));
    EXPECT_EQ(counter + 3, g.mesh.GetChangeCounter());

    // Polygon references are not connections.
    EXPECT_EQ(kNavFailure | kNavInvalidParam, g.mesh.SetConnectionFlags(g.Square(0, 0), 1));
    EXPECT_EQ(kNavFailure | kNavInvalidParam, g.mesh.RemoveOffMeshConnection(g.Square(0, 0)));

    counter = g.mesh.GetChangeCounter();
    EXPECT_EQ(kNavSuccess, g.mesh.RemoveOffMeshConnection(conn));
    EXPECT_EQ(counter + 1, g.mesh.GetChangeCounter());
    EXPECT_EQ(kNavFailure | kNavInvalidParam, g.mesh.RemoveOffMeshConnection(conn));
    EXPECT_EQ(nullptr, g.mesh.ConnectionFromRef(conn));
    EXPECT_EQ(nullptr, g.mesh.FirstActiveConnection());
    EXPECT_EQ(0, CountLinksTo(g.mesh, g.Square(0, 0), conn));
    // The slot comes back with the next salt.
    const PolygonRef again = g.mesh.AddOffMeshConnection(d, 0.5f, 0.4f);
    EXPECT_EQ(DecodePolyIndex(conn), DecodePolyIndex(again));
    EXPECT_EQ(2u, DecodeSalt(again));
}

TEST(NavMeshOffMesh, AreasBeyondThirtyOneAreRefused)
{
    GridMesh g;
    g.Load();
    OffMeshConnectionDesc d = Desc(Vector3f(1, 0, 1), Vector3f(2, 0, 2), true);
    d.area = 32;
    EXPECT_EQ(0u, g.mesh.AddOffMeshConnection(d, 0.5f, 0.4f));
    EXPECT_EQ(nullptr, g.mesh.FirstActiveConnection());
    d.area = 31;
    EXPECT_NE(0u, g.mesh.AddOffMeshConnection(d, 0.5f, 0.4f));
}

TEST(NavMeshOffMesh, SegmentConnectionLinksEveryCrossedPolygonWithItsRange)
{
    GridMesh g;
    g.Load();
    // Width 2 across x at both ends: the start segment runs x 1 -> 3 at z 0.5, the end segment
    // x 3 -> 1 at z 3.5.
    const PolygonRef conn =
        g.mesh.AddOffMeshConnection(Desc(Vector3f(2, 0, 0.5f), Vector3f(2, 0, 3.5f), true, 2.0f), 0.5f, 0.4f);
    const OffMeshConnectionRecord* record = g.mesh.ConnectionFromRef(conn);
    ASSERT_NE(nullptr, record);
    struct Expected
    {
        PolygonRef poly;
        uint8_t edge, bmin, bmax;
    };
    const Expected expected[] = {
        {g.Square(1, 0), 0, 0, 127}, {g.Square(2, 0), 0, 127, 255}, {g.Square(2, 3), 1, 0, 127}, {g.Square(1, 3), 1, 127, 255}};
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(DecodePolyIndex(e.poly));
        bool found = false;
        for (const PolygonLink* link = g.mesh.FirstLinkOfPolygon(conn); link != nullptr;
             link = link->next >= 0 ? &g.mesh.GetLink(link->next) : nullptr)
            if (link->ref == e.poly)
            {
                found = true;
                EXPECT_EQ(e.edge, link->edge);
                EXPECT_EQ(e.bmin, link->bmin);
                EXPECT_EQ(e.bmax, link->bmax);
            }
        EXPECT_TRUE(found);
        EXPECT_EQ(1, CountLinksTo(g.mesh, e.poly, conn));
    }

    // An agent at x 2.8 entering through square (1, 0), whose range ends at 127 / 255, is
    // clamped into it; the exit mirrors the crossing onto the end segment.
    Vector3f entry, exit;
    ASSERT_EQ(kNavSuccess,
              g.mesh.GetConnectionTraversePoints(g.Square(1, 0), conn, g.Square(2, 3), Vector3f(2.8f, 0, 0.2f), entry, exit));
    EXPECT_NEAR(1.0f + 2.0f * 127.0f / 255.0f, entry.x, 1e-5f);
    EXPECT_NEAR(0.5f, entry.z, 1e-6f);
    EXPECT_NEAR(2.8f, exit.x, 1e-5f);
    EXPECT_NEAR(3.5f, exit.z, 1e-6f);
    EXPECT_EQ(kNavFailure,
              g.mesh.GetConnectionTraversePoints(g.Square(3, 3), conn, g.Square(2, 3), Vector3f(2.8f, 0, 0.2f), entry, exit));
}

TEST(NavMeshOffMesh, TilesAddedAndRemovedUnderConnectionsJoinAndLeaveThem)
{
    GridMesh g;
    g.surface = g.mesh.AddSurface(1, GridSettings(4, 1.0f), Vector3f(), Quaternionf::identity());
    const PolygonRef point = g.mesh.AddOffMeshConnection(Desc(Vector3f(0.5f, 0, 0.5f), Vector3f(3.5f, 0, 3.5f), false), 0.5f, 0.4f);
    const PolygonRef segment =
        g.mesh.AddOffMeshConnection(Desc(Vector3f(2, 0, 0.5f), Vector3f(2, 0, 3.5f), true, 2.0f), 0.5f, 0.4f);
    EXPECT_EQ(0u, g.mesh.ConnectionFromRef(point)->endPoints[0].ref);
    EXPECT_EQ(nullptr, g.mesh.FirstLinkOfPolygon(segment));

    ASSERT_EQ(kNavSuccess, g.mesh.AddTile(g.blob.data(), int(g.blob.size()), 0, g.surface, &g.base));
    EXPECT_EQ(g.Square(0, 0), g.mesh.ConnectionFromRef(point)->endPoints[0].ref);
    EXPECT_EQ(g.Square(3, 3), g.mesh.ConnectionFromRef(point)->endPoints[1].ref);
    EXPECT_EQ(1, CountLinksTo(g.mesh, g.Square(2, 0), segment));

    // Removal clears both ends, including the one-way end that only the connection linked.
    ASSERT_EQ(kNavSuccess, g.mesh.RemoveTile(g.base, g.surface, nullptr, nullptr));
    for (PolygonRef conn : {point, segment})
    {
        EXPECT_EQ(0u, g.mesh.ConnectionFromRef(conn)->endPoints[0].ref);
        EXPECT_EQ(0u, g.mesh.ConnectionFromRef(conn)->endPoints[1].ref);
        EXPECT_EQ(nullptr, g.mesh.FirstLinkOfPolygon(conn));
    }
    ASSERT_EQ(kNavSuccess, g.mesh.AddTile(g.blob.data(), int(g.blob.size()), 0, g.surface, &g.base));
    EXPECT_EQ(g.Square(0, 0), g.mesh.ConnectionFromRef(point)->endPoints[0].ref);
    EXPECT_EQ(g.Square(3, 3), g.mesh.ConnectionFromRef(point)->endPoints[1].ref);
    EXPECT_EQ(1, CountLinksTo(g.mesh, point, g.Square(3, 3)));
    EXPECT_EQ(0, CountLinksTo(g.mesh, g.Square(3, 3), point));
    EXPECT_EQ(1, CountLinksTo(g.mesh, g.Square(1, 3), segment));
}

TEST(NavMeshOffMesh, BakedConnectionAcrossAGapJoinsTheTwoFloors)
{
    // Two floors of 16 x 6 with a 4-unit gap along z, over 2 x 2 tiles.
    navbake::Geometry geometry;
    geometry.AddFloor(0, 0, 16, 6, 0);
    geometry.AddFloor(0, 10, 16, 16, 0);
    const navbake::Config config = BakeConfig();
    std::vector<navbake::Tile> tiles = navbake::BakeTiles(geometry, config, 0, 0, 1, 1);
    ASSERT_EQ(4u, tiles.size());
    NavMesh mesh;
    const int surface = mesh.AddSurface(4, navbake::BuildSettings(config), Vector3f(), Quaternionf::identity());
    std::vector<PolygonRef> bases(4);
    for (size_t i = 0; i < tiles.size(); ++i)
        ASSERT_EQ(kNavSuccess, mesh.AddTile(tiles[i].blob.data(), int(tiles[i].blob.size()), 0, surface, &bases[i]));
    const PolygonRef conn = mesh.AddOffMeshConnection(Desc(Vector3f(4, 0, 5), Vector3f(4, 0, 11), true), config.agentRadius,
                                                      config.agentClimb);
    const OffMeshConnectionRecord* record = mesh.ConnectionFromRef(conn);
    ASSERT_NE(nullptr, record);
    ASSERT_NE(0u, record->endPoints[0].ref);
    ASSERT_NE(0u, record->endPoints[1].ref);
    EXPECT_NE(DecodeTileIndex(record->endPoints[0].ref), DecodeTileIndex(record->endPoints[1].ref));
    EXPECT_EQ(1, CountLinksTo(mesh, record->endPoints[1].ref, conn));
    // Removing the far tile leaves the near end joined and the far end empty.
    const uint32_t farTile = DecodeTileIndex(record->endPoints[1].ref);
    for (size_t i = 0; i < bases.size(); ++i)
    {
        if (DecodeTileIndex(bases[i]) == farTile)
        {
            ASSERT_EQ(kNavSuccess, mesh.RemoveTile(bases[i], surface, nullptr, nullptr));
        }
    }
    EXPECT_NE(0u, mesh.ConnectionFromRef(conn)->endPoints[0].ref);
    EXPECT_EQ(0u, mesh.ConnectionFromRef(conn)->endPoints[1].ref);
}
} // namespace navmeshoffmeshtests
