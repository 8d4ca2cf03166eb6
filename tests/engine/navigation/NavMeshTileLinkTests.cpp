// Tile addition, border stitching and removal: exact cases on hand-made tiles, then tiles baked
// from test geometry (a floor over 2 x 2 tiles with a ramp and a step crossing the borders).
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/navigation/mesh/NavMeshGeometry.h"
#include "tests/engine/navigation/NavMeshTestSupport.h"

namespace navmeshtilelinktests
{
using namespace navmeshtestsupport;

struct BorderLink
{
    PolygonRef from;
    PolygonRef to;
    uint8_t side;
    uint8_t bmin;
    uint8_t bmax;
};

std::vector<BorderLink> BorderLinksOf(const NavMesh& mesh, PolygonRef base)
{
    std::vector<BorderLink> out;
    const NavMeshTile& tile = mesh.GetTileAt(DecodeTileIndex(base));
    for (int i = 0; i < tile.header->polyCount; ++i)
        for (int k = tile.firstLink[i]; k >= 0; k = mesh.GetLink(k).next)
        {
            const PolygonLink& link = mesh.GetLink(k);
            if (link.side != kNavMeshLinkInternal)
                out.push_back(BorderLink{base | PolygonRef(i), link.ref, link.side, link.bmin, link.bmax});
        }
    return out;
}

int CountLinksIntoTile(const NavMesh& mesh, uint32_t tileIndex)
{
    int n = 0;
    for (uint32_t t = 0; t < mesh.GetTileCapacity(); ++t)
    {
        const NavMeshTile& tile = mesh.GetTileAt(t);
        if (tile.header == nullptr)
            continue;
        for (int i = 0; i < tile.header->polyCount; ++i)
            for (int k = tile.firstLink[i]; k >= 0; k = mesh.GetLink(k).next)
                n += !IsConnectionRef(mesh.GetLink(k).ref) && DecodeTileIndex(mesh.GetLink(k).ref) == tileIndex ? 1 : 0;
    }
    return n;
}

TEST(NavMeshTileLinks, InternalLinksFollowNeighbourCodesInEdgeOrder)
{
    std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 2, 1.0f));
    NavMesh mesh;
    PolygonRef base = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, 1, &base));
    // Square 0 has neighbours on edge 1 (+z: square 2) and edge 2 (+x: square 1), in that order.
    const PolygonLink* link = mesh.FirstLinkOfPolygon(base);
    ASSERT_NE(nullptr, link);
    EXPECT_EQ(base | 2, link->ref);
    EXPECT_EQ(1, link->edge);
    EXPECT_EQ(kNavMeshLinkInternal, link->side);
    ASSERT_GE(link->next, 0);
    EXPECT_EQ(base | 1, mesh.GetLink(link->next).ref);
    EXPECT_EQ(2, mesh.GetLink(link->next).edge);
    EXPECT_LT(mesh.GetLink(link->next).next, 0);
}

TEST(NavMeshTileLinks, IdenticalBorderEdgesLinkWholeEdgesBothWays)
{
    // 20 squares a side: more border edges than the stitch's room on the stack.
    for (int n : {2, 20})
    {
        std::vector<unsigned char> a = BuildTile(GridTile(0, 0, n, 1.0f));
        std::vector<unsigned char> b = BuildTile(GridTile(1, 0, n, 1.0f));
        NavMesh mesh;
        const int surface = mesh.AddSurface(2, GridSettings(n, 1.0f), Vector3f(), Quaternionf::identity());
        PolygonRef baseA = 0, baseB = 0;
        ASSERT_EQ(kNavSuccess, mesh.AddTile(a.data(), int(a.size()), 0, surface, &baseA));
        ASSERT_EQ(kNavSuccess, mesh.AddTile(b.data(), int(b.size()), 0, surface, &baseB));
        const std::vector<BorderLink> fromA = BorderLinksOf(mesh, baseA);
        ASSERT_EQ(size_t(n), fromA.size()) << n;
        for (const BorderLink& l : fromA)
        {
            EXPECT_EQ(0, l.side);
            EXPECT_EQ(0, l.bmin);
            EXPECT_EQ(255, l.bmax);
            // Square (n - 1, j) of A meets square (0, j) of B.
            EXPECT_EQ(DecodePolyIndex(l.from) - uint32_t(n - 1), DecodePolyIndex(l.to)) << n;
            EXPECT_EQ(DecodeTileIndex(baseB), DecodeTileIndex(l.to));
            EXPECT_EQ(1, CountLinksTo(mesh, l.to, l.from)) << n;
        }
        const std::vector<BorderLink> fromB = BorderLinksOf(mesh, baseB);
        ASSERT_EQ(size_t(n), fromB.size()) << n;
        for (const BorderLink& l : fromB)
            EXPECT_EQ(4, l.side);
    }
}

TEST(NavMeshTileLinks, BorderEdgeOverTwoPolygonsGetsTwoSubRanges)
{
    // Tile A: 2 x 2 squares of 1; tile B: one square of 2 whose edge spans both of A's.
    std::vector<unsigned char> a = BuildTile(GridTile(0, 0, 2, 1.0f));
    std::vector<unsigned char> b = BuildTile(GridTile(1, 0, 1, 2.0f));
    NavMesh mesh;
    const int surface = mesh.AddSurface(2, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity());
    PolygonRef baseA = 0, baseB = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(a.data(), int(a.size()), 0, surface, &baseA));
    ASSERT_EQ(kNavSuccess, mesh.AddTile(b.data(), int(b.size()), 0, surface, &baseB));
    std::vector<BorderLink> fromB = BorderLinksOf(mesh, baseB);
    ASSERT_EQ(2u, fromB.size());
    std::sort(fromB.begin(), fromB.end(), [](const BorderLink& x, const BorderLink& y) { return x.bmin < y.bmin; });
    // B's edge 0 runs from z = 0 to z = 2: square (1, 0) of A covers its first half.
    EXPECT_EQ(baseA | 1, fromB[0].to);
    EXPECT_EQ(0, fromB[0].bmin);
    EXPECT_EQ(127, fromB[0].bmax);
    EXPECT_EQ(baseA | 3, fromB[1].to);
    EXPECT_EQ(127, fromB[1].bmin);
    EXPECT_EQ(255, fromB[1].bmax);
    // Each of A's edges is covered whole by B.
    for (const BorderLink& l : BorderLinksOf(mesh, baseA))
    {
        EXPECT_EQ(baseB, l.to);
        EXPECT_EQ(0, l.bmin);
        EXPECT_EQ(255, l.bmax);
    }
}

TEST(NavMeshTileLinks, HeightsAndOverlapLengthDecideWhetherEdgesJoin)
{
    struct Case
    {
        const char* name;
        float y0, y1; // heights of B's border vertices at z = 0 and z = 2 (A is flat at 0)
        float start; // where B's border polygon begins along z
        size_t links;
    };
    const Case cases[] = {
        {"flat", 0.0f, 0.0f, 0.0f, 1},
        {"within the tolerance", 0.9f, 0.9f, 0.0f, 1},
        {"above at both ends", 1.5f, 1.5f, 0.0f, 0},
        {"crossing inside the overlap", -1.5f, 1.5f, 0.0f, 1},
        {"overlap of 0.03", 0.0f, 0.0f, 1.97f, 1},
        {"overlap of 0.015", 0.0f, 0.0f, 1.985f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> a = BuildTile(GridTile(0, 0, 1, 2.0f));
        TileSpec spec;
        spec.x = 1;
        spec.verts = {Vector3f(2, c.y0 + (c.y1 - c.y0) * c.start / 2.0f, c.start), Vector3f(2, c.y1, 2),
                      Vector3f(4, 0, 2), Vector3f(4, 0, c.start)};
        PolySpec p;
        p.verts = {0, 1, 2, 3};
        p.neis = {0x8004, 0, 0, 0};
        spec.polys = {p};
        std::vector<unsigned char> b = BuildTile(spec);
        NavMesh mesh;
        // Tolerance = cellSize 1; tiles of 2.
        const int surface = mesh.AddSurface(2, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity());
        PolygonRef baseA = 0, baseB = 0;
        ASSERT_EQ(kNavSuccess, mesh.AddTile(a.data(), int(a.size()), 0, surface, &baseA));
        ASSERT_EQ(kNavSuccess, mesh.AddTile(b.data(), int(b.size()), 0, surface, &baseB));
        EXPECT_EQ(c.links, BorderLinksOf(mesh, baseA).size());
        EXPECT_EQ(c.links, BorderLinksOf(mesh, baseB).size());
    }
}

TEST(NavMeshTileLinks, OnlyTilesOfOneSurfaceLink)
{
    std::vector<unsigned char> a = BuildTile(GridTile(0, 0, 2, 1.0f));
    std::vector<unsigned char> b = BuildTile(GridTile(1, 0, 2, 1.0f));
    NavMesh mesh;
    const int s1 = mesh.AddSurface(1, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity());
    const int s2 = mesh.AddSurface(1, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity());
    PolygonRef baseA = 0, baseB = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(a.data(), int(a.size()), 0, s1, &baseA));
    ASSERT_EQ(kNavSuccess, mesh.AddTile(b.data(), int(b.size()), 0, s2, &baseB));
    EXPECT_TRUE(BorderLinksOf(mesh, baseA).empty());
    EXPECT_TRUE(BorderLinksOf(mesh, baseB).empty());

    // A surface id nobody registered gets a record with default settings.
    const int unregistered = 900000;
    PolygonRef baseC = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(b.data(), int(b.size()), 0, unregistered, &baseC));
    const SurfaceRecord* record = mesh.FindSurface(unregistered);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(256, record->settings.tileSize);
    EXPECT_EQ(Quaternionf::identity(), record->rotation);
    EXPECT_EQ(0u, mesh.GetTileAt(DecodeTileIndex(baseC)).transformed);
    EXPECT_TRUE(BorderLinksOf(mesh, baseC).empty());
}

TEST(NavMeshTileLinks, RemovalUnlinksNeighboursAndReAddingJoinsAgain)
{
    std::vector<std::vector<unsigned char>> blobs;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            blobs.push_back(BuildTile(GridTile(x, y, 2, 1.0f)));
    NavMesh mesh;
    const int surface = mesh.AddSurface(4, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity());
    std::vector<PolygonRef> bases(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(kNavSuccess, mesh.AddTile(blobs[i].data(), int(blobs[i].size()), 0, surface, &bases[i]));
    const uint32_t removed = DecodeTileIndex(bases[3]);
    const int before = CountLinksIntoTile(mesh, removed);
    EXPECT_EQ(12, before); // 8 internal links and 2 from each of its two neighbours

    EXPECT_EQ(kNavFailure | kNavInvalidParam, mesh.RemoveTile(bases[3] + (PolygonRef(1) << 48), surface, nullptr, nullptr));
    ASSERT_EQ(kNavSuccess, mesh.RemoveTile(bases[3], surface, nullptr, nullptr));
    EXPECT_EQ(0, CountLinksIntoTile(mesh, removed));
    EXPECT_EQ(-1, mesh.FindTileAt(surface, 1, 1));
    EXPECT_EQ(2u, BorderLinksOf(mesh, bases[1]).size()); // only its link to tile (0, 0) is left

    PolygonRef again = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blobs[3].data(), int(blobs[3].size()), 0, surface, &again));
    EXPECT_EQ(before, CountLinksIntoTile(mesh, DecodeTileIndex(again)));
    EXPECT_EQ(4u, BorderLinksOf(mesh, again).size());
}

TEST(NavMeshTileLinks, RemovingAnOlderTileKeepsTheNewerTileAtTheSamePlace)
{
    std::vector<unsigned char> older = BuildTile(GridTile(0, 0, 2, 1.0f));
    std::vector<unsigned char> newer = BuildTile(GridTile(0, 0, 2, 1.0f));
    NavMesh mesh;
    const int surface = mesh.AddSurface(1, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity());
    PolygonRef oldRef = 0, newRef = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(older.data(), int(older.size()), 0, surface, &oldRef));
    ASSERT_EQ(kNavSuccess, mesh.AddTile(newer.data(), int(newer.size()), 0, surface, &newRef));
    EXPECT_EQ(int(DecodeTileIndex(newRef)), mesh.FindTileAt(surface, 0, 0));
    ASSERT_EQ(kNavSuccess, mesh.RemoveTile(oldRef, surface, nullptr, nullptr));
    EXPECT_EQ(int(DecodeTileIndex(newRef)), mesh.FindTileAt(surface, 0, 0));
    EXPECT_EQ(newRef | 1, mesh.FindNearestPoly(0, Vector3f(1.5f, 0, 0.5f), Vector3f(0.1f, 1, 0.1f), nullptr));
    // A wrong surface id does not leave the entry naming a freed slot.
    ASSERT_EQ(kNavSuccess, mesh.RemoveTile(newRef, surface + 1000, nullptr, nullptr));
    EXPECT_EQ(-1, mesh.FindTileAt(surface, 0, 0));
    EXPECT_EQ(0u, mesh.FindNearestPoly(0, Vector3f(1.5f, 0, 0.5f), Vector3f(0.1f, 1, 0.1f), nullptr));
}

// ---- baked tiles ----

navbake::Geometry RampAndStepFloor()
{
    navbake::Geometry g;
    // z in [0, 6): flat at 0 up to x = 4, a ramp to 0.8 at x = 12 (crossing the border x = 8),
    // then flat at 0.8.
    g.AddFloor(0, 0, 4, 6, 0);
    const float a[3] = {4, 0, 0}, b[3] = {4, 0, 6}, c[3] = {12, 0.8f, 6}, d[3] = {12, 0.8f, 0};
    g.AddQuad(a, b, c, d);
    g.AddFloor(12, 0, 16, 6, 0.8f);
    // z in [6, 16): flat at 0 below z = 12, a step up to 0.3 above it (the step line crosses x = 8).
    g.AddFloor(0, 6, 16, 12, 0);
    g.AddFloor(0, 12, 16, 16, 0.3f);
    return g;
}

struct BakedMesh
{
    std::vector<navbake::Tile> tiles;
    NavMesh mesh;
    int surface = 0;
    std::vector<PolygonRef> bases;
};

void LoadBaked(BakedMesh& m, const navbake::Geometry& g)
{
    const navbake::Config config = BakeConfig();
    m.tiles = navbake::BakeTiles(g, config, 0, 0, 1, 1);
    m.surface = m.mesh.AddSurface(int(m.tiles.size()), navbake::BuildSettings(config), Vector3f(), Quaternionf::identity());
    for (navbake::Tile& t : m.tiles)
    {
        PolygonRef base = 0;
        ASSERT_EQ(kNavSuccess, m.mesh.AddTile(t.blob.data(), int(t.blob.size()), 0, m.surface, &base));
        m.bases.push_back(base);
    }
}

// The border coordinate range a link covers, from its edge and byte range.
void LinkRange(const NavMesh& mesh, const BorderLink& l, float& lo, float& hi)
{
    const NavMeshTile* tile;
    const TilePolygon* poly;
    ASSERT_EQ(kNavSuccess, mesh.ResolvePolygonRef(l.from, &tile, &poly));
    int edge = -1;
    for (int k = tile->firstLink[DecodePolyIndex(l.from)]; k >= 0; k = mesh.GetLink(k).next)
        if (mesh.GetLink(k).ref == l.to && mesh.GetLink(k).side == l.side)
            edge = mesh.GetLink(k).edge;
    ASSERT_GE(edge, 0);
    const Vector3f& va = tile->verts[poly->verts[edge]];
    const Vector3f& vb = tile->verts[poly->verts[(edge + 1) % poly->vertCount]];
    const bool alongZ = l.side == 0 || l.side == 4;
    const float a = alongZ ? va.z : va.x, b = alongZ ? vb.z : vb.x;
    const float u0 = a + (b - a) * (l.bmin / 255.0f), u1 = a + (b - a) * (l.bmax / 255.0f);
    lo = std::fmin(u0, u1);
    hi = std::fmax(u0, u1);
}

TEST(NavMeshTileLinks, BakedBordersLinkBothWaysWithMatchingRanges)
{
    BakedMesh m;
    LoadBaked(m, RampAndStepFloor());
    ASSERT_EQ(4u, m.tiles.size());
    int sides[8] = {};
    for (PolygonRef base : m.bases)
    {
        for (const BorderLink& l : BorderLinksOf(m.mesh, base))
        {
            ++sides[l.side];
            // The link back exists, with the opposite side, and covers the same stretch of border
            // as far as both polygons reach.
            bool back = false;
            for (const BorderLink& r : BorderLinksOf(m.mesh, m.mesh.GetTileBaseRef(*m.mesh.TileFromRef(l.to))))
                if (r.from == l.to && r.to == l.from)
                {
                    back = true;
                    EXPECT_EQ((l.side + 4) & 7, r.side);
                    float lo1, hi1, lo2, hi2;
                    LinkRange(m.mesh, l, lo1, hi1);
                    LinkRange(m.mesh, r, lo2, hi2);
                    EXPECT_NEAR(lo1, lo2, 0.05f);
                    EXPECT_NEAR(hi1, hi2, 0.05f);
                }
            EXPECT_TRUE(back);
        }
    }
    // Every inner border is crossed: two tiles per border, one direction each.
    EXPECT_GT(sides[0], 0);
    EXPECT_GT(sides[2], 0);
    EXPECT_EQ(sides[0], sides[4]);
    EXPECT_EQ(sides[2], sides[6]);

    // The ramp and both sides of the step resolve at their own heights on both sides of x = 8.
    struct Probe
    {
        float x, y, z;
    };
    for (const Probe& p : {Probe{7.5f, 0.35f, 3}, Probe{8.5f, 0.45f, 3}, Probe{7.5f, 0.3f, 14}, Probe{8.5f, 0.3f, 14},
                           Probe{7.5f, 0, 9}, Probe{8.5f, 0, 9}})
    {
        Vector3f nearest;
        EXPECT_NE(0u, m.mesh.FindNearestPoly(0, Vector3f(p.x, p.y + 0.2f, p.z), Vector3f(0.5f, 0.5f, 0.5f), &nearest))
            << p.x << " " << p.z;
        EXPECT_NEAR(p.y, nearest.y, 0.15f) << p.x << " " << p.z;
    }
}

TEST(NavMeshTileLinks, BakedTileRemovalLeavesNoLinkIntoIt)
{
    BakedMesh m;
    LoadBaked(m, RampAndStepFloor());
    ASSERT_EQ(4u, m.tiles.size());
    std::vector<int> before;
    for (PolygonRef base : m.bases)
        before.push_back(CountLinksIntoTile(m.mesh, DecodeTileIndex(base)));
    for (size_t i = 0; i < m.bases.size(); ++i)
    {
        SCOPED_TRACE(i);
        const uint32_t index = DecodeTileIndex(m.bases[i]);
        ASSERT_EQ(kNavSuccess, m.mesh.RemoveTile(m.bases[i], m.surface, nullptr, nullptr));
        EXPECT_EQ(0, CountLinksIntoTile(m.mesh, index));
        ASSERT_EQ(kNavSuccess,
                  m.mesh.AddTile(m.tiles[i].blob.data(), int(m.tiles[i].blob.size()), 0, m.surface, &m.bases[i]));
        EXPECT_EQ(before[i], CountLinksIntoTile(m.mesh, DecodeTileIndex(m.bases[i])));
    }
}
// The stitching's inlined minimum and maximum answer as std::fmin and std::fmax do, bit for bit:
// ordered pairs both ways, equal values, zeros of both signs, infinities and a NaN on either side.
TEST(NavMeshTileLinks, StitchMinMaxAnswerAsTheLibrary)
{
    // Through pointers, so the answers are the library's own and not the compiler's folding.
    float (*volatile libraryMin)(float, float) = std::fmin;
    float (*volatile libraryMax)(float, float) = std::fmax;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {-3.5f, 0.25f, 0.25f, -0.0f, 0.0f, inf, -inf, nan, 1e-40f, -1e-40f};
    auto same = [](float a, float b) {
        uint32_t x, y;
        std::memcpy(&x, &a, 4);
        std::memcpy(&y, &b, 4);
        return x == y || (a != a && b != b);
    };
    for (float a : values)
        for (float b : values)
        {
            SCOPED_TRACE(::testing::Message() << a << " and " << b);
            EXPECT_TRUE(same(libraryMin(a, b), NavMin(a, b)));
            EXPECT_TRUE(same(libraryMax(a, b), NavMax(a, b)));
        }
}
} // namespace navmeshtilelinktests
