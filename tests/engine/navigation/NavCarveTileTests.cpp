// Tile carving on baked floors: a box cuts a hole that the NavMesh loads, polygons away from it
// stay as baked, new vertices take the surface height, shapes above the surface cut nothing, a
// box across a tile border keeps the uncut border linked, and a leaning capsule cuts a valid tile.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/carving/CarveTile.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "tests/engine/navigation/NavMeshTestSupport.h"
#include "tools/navbake/NavBake.h"

namespace navcarvetiletests
{
const float kRadius = 0.5f, kHeight = 2.0f, kWeld = 0.25f / 64.0f;

std::vector<navbake::Tile> Bake(const navbake::Geometry& geometry, int tx1, int ty1)
{
    return navbake::BakeTiles(geometry, navmeshtestsupport::BakeConfig(), 0, 0, tx1, ty1);
}

CarveShape Box(const Vector3f& centre, const Vector3f& extents)
{
    CarveShape s;
    s.kind = kCarveShapeBox;
    s.center = centre;
    s.extents = extents;
    s.xAxis = Vector3f(1, 0, 0);
    s.yAxis = Vector3f(0, 1, 0);
    s.zAxis = Vector3f(0, 0, 1);
    s.bounds = MinMaxAABB(centre - extents, centre + extents);
    return s;
}

struct Carved
{
    unsigned char* data = nullptr;
    int size = 0;
    int status = -1;
    ~Carved()
    {
        if (data != nullptr)
            QUARN_FREE(kMemAI, data);
    }
};

void Carve(Carved& out, const std::vector<unsigned char>& blob, const CarveShape* shapes, int count)
{
    out.status = CarveNavMeshTile(&out.data, &out.size, blob.data(), int(blob.size()), shapes, count, Vector3f(0, 0, 0),
                                  Quaternionf::identity(), kHeight, kRadius, kWeld);
}

// The polygon's vertices as positions.
std::vector<Vector3f> PolyVerts(const NavMeshTile& tile, int i)
{
    std::vector<Vector3f> v;
    for (int k = 0; k < tile.polys[i].vertCount; ++k)
        v.push_back(tile.verts[tile.polys[i].verts[k]]);
    return v;
}
} // namespace navcarvetiletests

TEST(CarveNavMeshTile, EmptyListsAndForeignBlobsAreAnsweredWithoutReading)
{
    namespace t = navcarvetiletests;
    std::vector<unsigned char> junk(100, 0xAB);
    t::Carved a;
    t::Carve(a, junk, nullptr, 0);
    EXPECT_EQ(kCarveTileUnchanged, a.status);
    const CarveShape box = t::Box(Vector3f(4, 0, 4), Vector3f(0.5f, 0.5f, 0.5f));
    t::Carved b;
    t::Carve(b, junk, &box, 1);
    EXPECT_EQ(kCarveTileBadInput, b.status);
    EXPECT_EQ(nullptr, b.data);
    EXPECT_EQ(0, b.size);
}

TEST(CarveNavMeshTile, ABoxCutsAHoleTheMeshLoadsAndLeavesFarPolygonsAsBaked)
{
    namespace t = navcarvetiletests;
    navbake::Geometry geometry;
    geometry.AddFloor(0, 0, 8, 8, 0.0f);
    // A tall block in one corner splits the floor into several polygons.
    geometry.AddBox(5.5f, 0.0f, 5.5f, 7.0f, 3.0f, 7.0f);
    std::vector<navbake::Tile> tiles = t::Bake(geometry, 0, 0);
    ASSERT_EQ(1u, tiles.size());
    const CarveShape box = t::Box(Vector3f(3, 0.5f, 3), Vector3f(0.5f, 0.5f, 0.5f));
    t::Carved c;
    t::Carve(c, tiles[0].blob, &box, 1);
    ASSERT_EQ(kCarveTileCarved, c.status);
    ASSERT_NE(nullptr, c.data);
    ASSERT_EQ(kNavSuccess, NavMeshValidateTileData(c.data, c.size));

    NavMeshTile in, out;
    ViewNavMeshTile(in, tiles[0].blob.data(), int(tiles[0].blob.size()));
    ViewNavMeshTile(out, c.data, c.size);
    ASSERT_NE(nullptr, out.header);
    EXPECT_EQ(0, out.header->bvNodeCount);
    EXPECT_EQ(in.header->x, out.header->x);
    EXPECT_EQ(0, std::memcmp(in.header->bmin, out.header->bmin, 24));
    for (int i = 0; i < out.header->polyCount; ++i)
    {
        EXPECT_EQ(1u << out.polys[i].area, out.polys[i].flags);
        // Nothing of the walkable surface is left within the box pushed out by the radius.
        for (const Vector3f& v : t::PolyVerts(out, i))
            EXPECT_GE(std::max(std::fabs(v.x - 3), std::fabs(v.z - 3)), 0.5f + t::kRadius - 0.02f);
    }

    NavMesh mesh;
    unsigned char* owned = navbake::CopyToNavMemory(std::vector<unsigned char>(c.data, c.data + c.size));
    PolygonRef ref = 0;
    ASSERT_FALSE(NavStatusFailed(mesh.AddTile(owned, c.size, kNavMeshTileFreesData, 1, &ref)));
    Vector3f nearest;
    ASSERT_NE(0u, mesh.FindNearestPoly(0, Vector3f(3, 0, 3), Vector3f(2, 1, 2), &nearest));
    EXPECT_GE(std::max(std::fabs(nearest.x - 3), std::fabs(nearest.z - 3)), 0.5f + t::kRadius - 0.02f);
    EXPECT_NEAR(in.verts[0].y, nearest.y, 0.05f);
    // Far from the box (more than the grown reach), the baked polygons come through unchanged.
    int far = 0, found = 0;
    for (int i = 0; i < in.header->polyCount; ++i)
    {
        const std::vector<Vector3f> v = t::PolyVerts(in, i);
        // Its bounds keep away from the box grown by the carving's reach.
        float minX = v[0].x, maxX = v[0].x, minZ = v[0].z, maxZ = v[0].z;
        for (const Vector3f& p : v)
        {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minZ = std::min(minZ, p.z);
            maxZ = std::max(maxZ, p.z);
        }
        const float reach = 0.5f + 1.415f * t::kRadius + 0.1f;
        const bool isFar = minX > 3 + reach || maxX < 3 - reach || minZ > 3 + reach || maxZ < 3 - reach;
        if (!isFar)
            continue;
        ++far;
        // Positions go through the tile-centred frame and back, so they match to rounding; a
        // corner shared with a cut polygon takes the surface height again.
        for (int j = 0; j < out.header->polyCount; ++j)
        {
            const std::vector<Vector3f> w = t::PolyVerts(out, j);
            bool same = w.size() == v.size();
            for (size_t k = 0; same && k < v.size(); ++k)
                same = std::fabs(w[k].x - v[k].x) < 1e-4f && std::fabs(w[k].z - v[k].z) < 1e-4f &&
                       std::fabs(w[k].y - v[k].y) < 0.05f;
            if (same)
            {
                ++found;
                break;
            }
        }
    }
    EXPECT_GT(far, 0);
    EXPECT_EQ(far, found);
}

TEST(CarveNavMeshTile, NewVerticesTakeTheRampsHeightAndShapesAboveCutNothing)
{
    namespace t = navcarvetiletests;
    navbake::Geometry geometry;
    // A ramp rising 1.5 over 8 units in x.
    const float a[3] = {0, 0, 0}, b[3] = {0, 0, 8}, c[3] = {8, 1.5f, 8}, d[3] = {8, 1.5f, 0};
    geometry.AddQuad(a, b, c, d);
    std::vector<navbake::Tile> tiles = t::Bake(geometry, 0, 0);
    ASSERT_EQ(1u, tiles.size());
    const CarveShape box = t::Box(Vector3f(4, 0.75f, 4), Vector3f(0.5f, 1.0f, 0.5f));
    t::Carved carved;
    t::Carve(carved, tiles[0].blob, &box, 1);
    ASSERT_EQ(kCarveTileCarved, carved.status);
    ASSERT_EQ(kNavSuccess, NavMeshValidateTileData(carved.data, carved.size));
    NavMeshTile out;
    ViewNavMeshTile(out, carved.data, carved.size);
    int near = 0;
    for (int i = 0; i < out.header->vertCount; ++i)
    {
        const Vector3f& v = out.verts[i];
        // The baked mesh follows the ramp within its detail error; new corners near the hole too.
        if (std::fabs(v.x - 4) < 1.5f && std::fabs(v.z - 4) < 1.5f)
        {
            ++near;
            EXPECT_NEAR(v.x * 1.5f / 8.0f, v.y, 0.15f) << v.x << " " << v.z;
        }
    }
    EXPECT_GT(near, 3);

    // The same box lifted above the ramp meets no detail triangle.
    const CarveShape above = t::Box(Vector3f(4, 6, 4), Vector3f(0.5f, 0.5f, 0.5f));
    t::Carved none;
    t::Carve(none, tiles[0].blob, &above, 1);
    EXPECT_EQ(kCarveTileUnchanged, none.status);
    EXPECT_EQ(nullptr, none.data);
}

TEST(CarveNavMeshTile, ABoxAcrossATileBorderCutsBothAndTheUncutBorderStaysLinked)
{
    namespace t = navcarvetiletests;
    navbake::Geometry geometry;
    geometry.AddFloor(0, 0, 16, 8, 0.0f);
    std::vector<navbake::Tile> tiles = t::Bake(geometry, 1, 0);
    ASSERT_EQ(2u, tiles.size());
    const CarveShape box = t::Box(Vector3f(8, 0.5f, 4), Vector3f(0.5f, 0.5f, 0.5f));
    NavMesh mesh;
    const int surface = mesh.AddSurface(2, navbake::BuildSettings(navmeshtestsupport::BakeConfig()), Vector3f(),
                                        Quaternionf::identity());
    for (const navbake::Tile& tile : tiles)
    {
        t::Carved c;
        t::Carve(c, tile.blob, &box, 1);
        ASSERT_EQ(kCarveTileCarved, c.status);
        ASSERT_EQ(kNavSuccess, NavMeshValidateTileData(c.data, c.size));
        PolygonRef ref = 0;
        ASSERT_FALSE(NavStatusFailed(mesh.AddTile(c.data, c.size, kNavMeshTileFreesData, surface, &ref)));
        c.data = nullptr;
    }
    // Points on both sides of the border, away from the box, still find polygons, and the
    // polygons by the border are linked across it.
    const PolygonRef left = mesh.FindNearestPoly(0, Vector3f(7.8f, 0, 1), Vector3f(0.2f, 1, 0.2f), nullptr);
    const PolygonRef right = mesh.FindNearestPoly(0, Vector3f(8.2f, 0, 1), Vector3f(0.2f, 1, 0.2f), nullptr);
    ASSERT_NE(0u, left);
    ASSERT_NE(0u, right);
    EXPECT_GT(navmeshtestsupport::CountLinksTo(mesh, left, right), 0);
    // Inside the grown box nothing is left on either side.
    Vector3f nearest;
    ASSERT_NE(0u, mesh.FindNearestPoly(0, Vector3f(8, 0, 4), Vector3f(3, 1, 3), &nearest));
    EXPECT_GE(std::max(std::fabs(nearest.x - 8), std::fabs(nearest.z - 4)), 0.5f + t::kRadius - 0.02f);
}

TEST(CarveNavMeshTile, ALeaningCapsuleCutsItsFootprintIntoAValidTile)
{
    namespace t = navcarvetiletests;
    navbake::Geometry geometry;
    geometry.AddFloor(0, 0, 8, 8, 0.0f);
    std::vector<navbake::Tile> tiles = t::Bake(geometry, 0, 0);
    ASSERT_EQ(1u, tiles.size());
    // A wide capsule leaning 40 degrees about x and turned about y: its outline seen from above
    // has many corners, each mitred or bevelled, so its hull has more planes than a box's.
    CarveShape capsule;
    capsule.kind = kCarveShapeCapsule;
    capsule.center = Vector3f(4, 1.0f, 4);
    capsule.extents = Vector3f(2.0f, 4.0f, 2.0f);
    const Quaternionf q = EulerToQuaternion(Vector3f(0.7f, 0.3f, 0.0f));
    capsule.xAxis = RotateVectorByQuat(q, Vector3f(1, 0, 0));
    capsule.yAxis = RotateVectorByQuat(q, Vector3f(0, 1, 0));
    capsule.zAxis = RotateVectorByQuat(q, Vector3f(0, 0, 1));
    const Vector3f h = CapsuleHalfExtents(capsule.extents, capsule.yAxis);
    capsule.bounds = MinMaxAABB(capsule.center - h, capsule.center + h);
    Vector3f points[kCapsulePointCount];
    BuildCapsulePoints(points, capsule.center, capsule.extents, capsule.xAxis, capsule.yAxis, capsule.zAxis);
    CarveHull planes(kMemTempAlloc);
    ASSERT_TRUE(BuildHullPlanes(planes, capsule, Vector3f(0, 0, 0), points, kCapsulePointCount, t::kHeight, t::kRadius));
    // Mitred and bevelled corners of the leaning outline, then the cap and the floor planes.
    EXPECT_GE(planes.size(), 18u);

    t::Carved c;
    t::Carve(c, tiles[0].blob, &capsule, 1);
    ASSERT_EQ(kCarveTileCarved, c.status);
    ASSERT_EQ(kNavSuccess, NavMeshValidateTileData(c.data, c.size));
    NavMesh mesh;
    PolygonRef ref = 0;
    ASSERT_FALSE(NavStatusFailed(mesh.AddTile(c.data, c.size, kNavMeshTileFreesData, 1, &ref)));
    c.data = nullptr;
    // The capsule's foot is cut out, pushed out by the radius: nothing walkable near its centre,
    // and no vertex left lies inside the hull.
    Vector3f nearest;
    const PolygonRef near = mesh.FindNearestPoly(0, Vector3f(4, 0, 4), Vector3f(1, 1, 1), &nearest);
    EXPECT_EQ(0u, near);
    NavMeshTile view;
    ViewNavMeshTile(view, mesh.TileFromRef(ref)->data, mesh.TileFromRef(ref)->dataSize);
    ASSERT_NE(nullptr, view.header);
    EXPECT_GT(view.header->polyCount, 0);
    for (int i = 0; i < view.header->vertCount; ++i)
    {
        float outside = -INFINITY;
        for (const Plane& p : planes)
            outside = std::max(outside, p.GetDistanceToPoint(view.verts[i]));
        EXPECT_GE(outside, -0.02f) << i;
    }
}
