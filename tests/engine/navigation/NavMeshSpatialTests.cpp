// Box collection across surfaces, nearest polygon and segment overlap.
#include <gtest/gtest.h>
#include <cmath>
#include "tests/engine/navigation/NavMeshTestSupport.h"

namespace navmeshspatialtests
{
using namespace navmeshtestsupport;

class Recorder : public NavMeshProcessCallback
{
public:
    void process(const NavMeshTile&, const PolygonRef* refs, const TilePolygon* const*, int count) override
    {
        batches.push_back(count);
        refsSeen.insert(refsSeen.end(), refs, refs + count);
    }
    std::vector<int> batches;
    std::vector<PolygonRef> refsSeen;
};

// 40 unit squares in a row along x.
TileSpec StripTile(bool tree)
{
    TileSpec spec;
    for (int i = 0; i <= 40; ++i)
    {
        spec.verts.push_back(Vector3f(float(i) * 0.1f, 0, 0));
        spec.verts.push_back(Vector3f(float(i) * 0.1f, 0, 0.1f));
    }
    for (int i = 0; i < 40; ++i)
    {
        PolySpec p;
        p.verts = {2 * i, 2 * i + 1, 2 * i + 3, 2 * i + 2};
        spec.polys.push_back(p);
    }
    spec.tree = tree;
    spec.quantFactor = 100.0f;
    return spec;
}

TEST(NavMeshSpatial, CollectionBatchesThirtyTwoAtATimeWithAndWithoutTree)
{
    for (bool tree : {true, false})
    {
        SCOPED_TRACE(tree ? "tree" : "scan");
        std::vector<unsigned char> blob = BuildTile(StripTile(tree));
        NavMesh mesh;
        const int surface = mesh.AddSurface(1, GridSettings(1, 4.0f), Vector3f(), Quaternionf::identity());
        PolygonRef base = 0;
        ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, surface, &base));
        Recorder all;
        mesh.CollectPolygonsInBox(-1, Vector3f(2, 0, 0.05f), Vector3f(3, 1, 1), all);
        EXPECT_EQ((std::vector<int>{32, 8}), all.batches);
        ASSERT_EQ(40u, all.refsSeen.size());
        EXPECT_EQ(base | 39, all.refsSeen.back());
        // Another agent type sees nothing; a narrow box only its squares.
        Recorder other;
        mesh.CollectPolygonsInBox(3, Vector3f(2, 0, 0.05f), Vector3f(3, 1, 1), other);
        EXPECT_TRUE(other.batches.empty());
        Recorder narrow;
        mesh.CollectPolygonsInBox(0, Vector3f(0.35f, 0, 0.05f), Vector3f(0.005f, 1, 1), narrow);
        EXPECT_EQ((std::vector<PolygonRef>{base | 3}), narrow.refsSeen);
    }
}

TEST(NavMeshSpatial, BoundsAreClosedAndNonFiniteBoxesFindNothing)
{
    std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 2, 1.0f));
    NavMesh mesh;
    const int surface = mesh.AddSurface(1, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity());
    PolygonRef base = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, surface, &base));
    Recorder touching;
    mesh.CollectPolygonsInBox(0, Vector3f(-0.5f, 0, 0.5f), Vector3f(0.5f, 0.5f, 0.1f), touching);
    EXPECT_EQ((std::vector<PolygonRef>{base | 0}), touching.refsSeen); // max x meets the surface's min x
    Recorder apart;
    mesh.CollectPolygonsInBox(0, Vector3f(-0.5f, 0, 0.5f), Vector3f(0.49f, 0.5f, 0.1f), apart);
    EXPECT_TRUE(apart.refsSeen.empty());

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    const Vector3f bad[] = {Vector3f(nan, 0, 0), Vector3f(0, inf, 0), Vector3f(0, 0, -inf)};
    for (const Vector3f& v : bad)
    {
        Recorder r;
        mesh.CollectPolygonsInBox(0, v, Vector3f(1, 1, 1), r);
        mesh.CollectPolygonsInBox(0, Vector3f(1, 0, 1), v, r);
        EXPECT_TRUE(r.refsSeen.empty());
        Vector3f untouched(7, 7, 7);
        EXPECT_EQ(0u, mesh.FindNearestPoly(0, v, Vector3f(1, 1, 1), &untouched));
        EXPECT_EQ(Vector3f(7, 7, 7), untouched);
    }
}

TEST(NavMeshSpatial, NegativeGridCoordinatesRoundDown)
{
    // Tiles of 2 units at x = -1 and x = 0; the shared line x = 0 belongs to tile 0.
    std::vector<unsigned char> left = BuildTile(GridTile(-1, 0, 2, 1.0f));
    std::vector<unsigned char> right = BuildTile(GridTile(0, 0, 2, 1.0f));
    NavMesh mesh;
    const int surface = mesh.AddSurface(2, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity());
    PolygonRef leftBase = 0, rightBase = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(left.data(), int(left.size()), 0, surface, &leftBase));
    ASSERT_EQ(kNavSuccess, mesh.AddTile(right.data(), int(right.size()), 0, surface, &rightBase));
    struct Case
    {
        float minX, maxX;
        bool left, right;
    };
    const Case cases[] = {
        {-1.1f, -0.9f, true, false}, // -0.5 tiles -> tile -1
        {0.0f, 0.4f, false, true}, // exactly 0 -> tile 0, although tile -1's squares touch x = 0
        {-0.2f, 0.2f, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.minX);
        Recorder r;
        mesh.CollectPolygonsInBox(0, Vector3f((c.minX + c.maxX) * 0.5f, 0, 1), Vector3f((c.maxX - c.minX) * 0.5f, 1, 0.5f), r);
        bool sawLeft = false, sawRight = false;
        for (PolygonRef ref : r.refsSeen)
        {
            sawLeft |= DecodeTileIndex(ref) == DecodeTileIndex(leftBase);
            sawRight |= DecodeTileIndex(ref) == DecodeTileIndex(rightBase);
        }
        EXPECT_EQ(c.left, sawLeft);
        EXPECT_EQ(c.right, sawRight);
    }
}

TEST(NavMeshSpatial, NearestPolygonOnRotatedSurfaceIsReportedInWorldSpace)
{
    std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 2, 1.0f));
    NavMesh mesh;
    // 90 degrees about y: local (x, z) lands on world (z, -x), then moved by 10 along x.
    const float s = std::sqrt(0.5f);
    const int surface = mesh.AddSurface(1, GridSettings(2, 1.0f), Vector3f(10, 1, 0), Quaternionf(0, s, 0, s));
    PolygonRef base = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, surface, &base));
    EXPECT_EQ(1u, mesh.GetTileAt(DecodeTileIndex(base)).transformed);
    Vector3f nearest;
    // Local (0.25, 0, 1.75) is square (0, 1) -> world (11.75, 1, -0.25); asked from 0.5 above.
    const PolygonRef ref = mesh.FindNearestPoly(0, Vector3f(11.75f, 1.5f, -0.25f), Vector3f(0.2f, 1, 0.2f), &nearest);
    EXPECT_EQ(base | 2, ref);
    EXPECT_NEAR(11.75f, nearest.x, 1e-5f);
    EXPECT_NEAR(1.0f, nearest.y, 1e-5f);
    EXPECT_NEAR(-0.25f, nearest.z, 1e-5f);
    // Outside the rotated surface's world bounds nothing is found.
    EXPECT_EQ(0u, mesh.FindNearestPoly(0, Vector3f(0.5f, 1, 0.5f), Vector3f(0.2f, 1, 0.2f), nullptr));
}

TEST(NavMeshSpatial, EqualDistancesKeepTheFirstReported)
{
    std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 2, 1.0f));
    NavMesh mesh;
    const int surface = mesh.AddSurface(1, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity());
    PolygonRef base = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, surface, &base));
    // Above the shared edge of squares 0 and 1 (x = 1): both are 0.5 away.
    Vector3f nearest;
    EXPECT_EQ(base | 0, mesh.FindNearestPoly(0, Vector3f(1, 0.5f, 0.5f), Vector3f(1, 1, 0.4f), &nearest));
    EXPECT_NEAR(0.5f, nearest.z, 1e-6f);
    // Nearer to square 1: it wins.
    EXPECT_EQ(base | 1, mesh.FindNearestPoly(0, Vector3f(1.2f, 0.5f, 0.5f), Vector3f(1, 1, 0.4f), nullptr));
}

TEST(NavMeshSpatial, SegmentOverlapGivesEntryAndExitParameters)
{
    std::vector<unsigned char> blob = BuildTile(GridTile(0, 0, 2, 1.0f));
    NavMesh mesh;
    const int surface = mesh.AddSurface(1, GridSettings(2, 1.0f), Vector3f(), Quaternionf::identity());
    PolygonRef base = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, surface, &base));
    PolygonRef refs[4];
    float ranges[8];
    int count = -1;
    mesh.FindPolygonsOverlappingSegment(0, Vector3f(0.2f, 0, 0.5f), Vector3f(0.8f, 0, 0.5f), 0.5f, refs, ranges, &count, 4);
    ASSERT_EQ(1, count);
    EXPECT_EQ(base | 0, refs[0]);
    EXPECT_FLOAT_EQ(0.0f, ranges[0]);
    EXPECT_FLOAT_EQ(1.0f, ranges[1]);

    mesh.FindPolygonsOverlappingSegment(0, Vector3f(0.5f, 0, 0.5f), Vector3f(1.5f, 0, 0.5f), 0.5f, refs, ranges, &count, 4);
    ASSERT_EQ(2, count);
    EXPECT_EQ(base | 0, refs[0]);
    EXPECT_NEAR(0.0f, ranges[0], 1e-6f);
    EXPECT_NEAR(0.5f, ranges[1], 1e-6f);
    EXPECT_EQ(base | 1, refs[1]);
    EXPECT_NEAR(0.5f, ranges[2], 1e-6f);
    EXPECT_NEAR(1.0f, ranges[3], 1e-6f);

    // The output stops at maxCount; a segment beyond the mesh finds nothing.
    mesh.FindPolygonsOverlappingSegment(0, Vector3f(0.5f, 0, 0.5f), Vector3f(1.5f, 0, 1.5f), 0.5f, refs, ranges, &count, 1);
    EXPECT_EQ(1, count);
    mesh.FindPolygonsOverlappingSegment(0, Vector3f(3, 0, 0.5f), Vector3f(4, 0, 0.5f), 0.5f, refs, ranges, &count, 4);
    EXPECT_EQ(0, count);
}

TEST(NavMeshSpatial, ClosestPointFollowsDetailHeights)
{
    // One square whose edge 0 carries a raised detail vertex at its middle.
    TileSpec spec;
    spec.verts = {Vector3f(0, 0, 0), Vector3f(0, 0, 2), Vector3f(2, 0, 2), Vector3f(2, 0, 0)};
    PolySpec p;
    p.verts = {0, 1, 2, 3};
    p.detail = {Vector3f(0, 1, 1)};
    spec.polys = {p};
    std::vector<unsigned char> blob = BuildTile(spec);
    NavMesh mesh;
    PolygonRef base = 0;
    ASSERT_EQ(kNavSuccess, mesh.AddTile(blob.data(), int(blob.size()), 0, 1, &base));
    const NavMeshTile& tile = mesh.GetTileAt(DecodeTileIndex(base));
    Vector3f closest;
    ASSERT_TRUE(ClosestPointOnDetailMesh(tile, tile.polys[0], Vector3f(0, 5, 1), closest));
    EXPECT_NEAR(0.0f, closest.x, 1e-5f);
    EXPECT_NEAR(1.0f, closest.y, 1e-5f);
    EXPECT_NEAR(1.0f, closest.z, 1e-5f);
}
} // namespace navmeshspatialtests
