// The heightmap on small hand-made fields: table sizes, patch errors and min/max against a
// brute-force reference, bounds, patch vertices, interpolation, normals across neighbour links and
// the physics height field's description through a recording physics interface.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "engine/object/ModuleInterfaces.h"
#include "engine/terrain/Heightmap.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace heightmaptests
{
// A consistent heightmap of the given levels with heights from f(x, z).
template <class F>
void Fill(Heightmap& map, int levels, F f)
{
    map.m_Levels = levels;
    map.m_Heights.clear_dealloc();
    map.EnsureResolution();
    for (int x = 0; x < map.m_Width; ++x)
        for (int z = 0; z < map.m_Height; ++z)
            map.SetSample(x, z, static_cast<int16_t>(f(x, z)));
    map.RefreshPatches(0, 0, map.m_Width, map.m_Height);
}

uint32_t Hash(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

// Straight from the definition: every sample of the patch against the bilinear value of the coarse
// cell it falls in (the last cell keeps the far-edge samples), in doubles.
double ReferenceError(const Heightmap& map, int px, int pz, int level)
{
    if (level == 0)
        return 0.0;
    const int s = 1 << level, span = 16 * s;
    double worst = 0.0;
    for (int x = px * span; x <= (px + 1) * span; ++x)
        for (int z = pz * span; z <= (pz + 1) * span; ++z)
        {
            const int cx = std::min((x - px * span) / s, 15), cz = std::min((z - pz * span) / s, 15);
            const int xa = px * span + cx * s, za = pz * span + cz * s;
            const double a = double(x - xa) / s, b = double(z - za) / s;
            const double h00 = map.GetSample(xa, za), h10 = map.GetSample(xa + s, za);
            const double h01 = map.GetSample(xa, za + s), h11 = map.GetSample(xa + s, za + s);
            const double value = h00 * (1 - a) * (1 - b) + h10 * a * (1 - b) + h01 * (1 - a) * b + h11 * a * b;
            worst = std::max(worst, std::fabs(value - map.GetSample(x, z)));
        }
    return worst / 32766.0;
}

void ReferenceMinMax(const Heightmap& map, int px, int pz, int level, double& lo, double& hi)
{
    const int span = 16 << level;
    // A level-0 patch holds its 17 x 17 samples; a higher one its children's, which is the same set.
    int mn = 32767, mx = -32768;
    for (int x = px * span; x <= (px + 1) * span; ++x)
        for (int z = pz * span; z <= (pz + 1) * span; ++z)
        {
            mn = std::min<int>(mn, map.GetSample(x, z));
            mx = std::max<int>(mx, map.GetSample(x, z));
        }
    lo = mn / 32766.0;
    hi = mx / 32766.0;
}

void ExpectTablesMatchReference(const Heightmap& map)
{
    for (int level = 0; level <= map.m_Levels; ++level)
    {
        const int n = map.PatchesPerSide(level);
        for (int pz = 0; pz < n; ++pz)
            for (int px = 0; px < n; ++px)
            {
                const size_t i = map.PatchIndex(px, pz, level);
                EXPECT_NEAR(map.m_PrecomputedError[i], ReferenceError(map, px, pz, level), 2e-6)
                    << "level " << level << " patch " << px << "," << pz;
                double lo, hi;
                ReferenceMinMax(map, px, pz, level, lo, hi);
                EXPECT_FLOAT_EQ(map.m_MinMaxPatchHeights[2 * i], float(lo));
                EXPECT_FLOAT_EQ(map.m_MinMaxPatchHeights[2 * i + 1], float(hi));
            }
    }
}

TEST(HeightmapTest, ResolutionAndTableSizesFollowTheLevels)
{
    struct Case
    {
        int levels;
        int width;
        size_t patches;
    };
    for (const Case& c : {Case{0, 17, 1}, Case{1, 33, 5}, Case{3, 129, 85}})
    {
        Heightmap map;
        map.m_Levels = c.levels;
        map.EnsureResolution();
        EXPECT_EQ(map.m_Width, c.width);
        EXPECT_EQ(map.m_Height, c.width);
        EXPECT_EQ(map.m_Heights.size(), size_t(c.width) * c.width);
        EXPECT_EQ(map.m_PrecomputedError.size(), c.patches);
        EXPECT_EQ(map.m_MinMaxPatchHeights.size(), 2 * c.patches);
        EXPECT_EQ(Heightmap::PatchCountForLevels(c.levels), c.patches);
    }
    Heightmap map;
    map.m_Levels = 2;
    // Level offsets: 16 patches of level 0, then 4 of level 1, then the one of level 2.
    map.EnsureResolution();
    EXPECT_EQ(map.PatchIndex(3, 3, 0), 15u);
    EXPECT_EQ(map.PatchIndex(1, 0, 1), 17u);
    EXPECT_EQ(map.PatchIndex(0, 1, 1), 18u);
    EXPECT_EQ(map.PatchIndex(0, 0, 2), 20u);
}

TEST(HeightmapTest, EnsureResolutionRepairsDamagedDataAndKeepsConsistentTables)
{
    terraintestsupport::LogCapture log;
    Heightmap map;
    map.m_OwnerInstanceID = 4242;
    map.m_Levels = -3;
    map.m_Heights.resize_initialized(5, 7);
    map.EnsureResolution();
    EXPECT_EQ(map.m_Levels, 0);
    EXPECT_EQ(map.m_Width, 17);
    ASSERT_EQ(map.m_Heights.size(), 289u);
    for (int16_t h : map.m_Heights)
        ASSERT_EQ(h, 0);
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].message.find("levels -3"), std::string::npos) << entries[0].message;
    EXPECT_EQ(entries[0].instanceID, 4242);

    // Above the limit (lowered here so the clamped field stays small) is clamped the same way.
    log.Clear();
    Heightmap::SetLevelLimit(2);
    Heightmap deep;
    deep.m_Levels = 40;
    deep.EnsureResolution();
    Heightmap::SetLevelLimit(Heightmap::kMaxLevels);
    EXPECT_EQ(deep.m_Levels, 2);
    EXPECT_EQ(deep.m_Width, 65);
    EXPECT_EQ(log.Entries().size(), 1u);

    // Right-sized samples and tables are left as they are (the stored tables are trusted).
    map.SetSample(3, 3, 900);
    map.m_PrecomputedError[0] = 0.5f;
    map.EnsureResolution();
    EXPECT_EQ(map.GetSample(3, 3), 900);
    EXPECT_EQ(map.m_PrecomputedError[0], 0.5f);
}

TEST(HeightmapTest, PlanarFieldHasNoErrorAndOneRaisedSampleIsTheLevelOneError)
{
    Heightmap plane;
    Fill(plane, 3, [](int x, int z) { return 10 * x + 20 * z; });
    for (float e : plane.m_PrecomputedError)
        EXPECT_NEAR(e, 0.0f, 1e-7f);

    Heightmap bump;
    // Sample (1, 1) is the middle of the level-1 cell (0..2, 0..2) of patch (0, 0).
    Fill(bump, 2, [](int x, int z) { return (x == 1 && z == 1) ? 5000 : 0; });
    EXPECT_FLOAT_EQ(bump.m_PrecomputedError[bump.PatchIndex(0, 0, 1)], 5000.0f / 32766.0f);
    EXPECT_FLOAT_EQ(bump.m_PrecomputedError[bump.PatchIndex(1, 0, 1)], 0.0f);
    bump.m_Scale = Vector3f(1, 600, 1);
    EXPECT_NEAR(bump.PatchHeightError(0, 0, 1), 5000.0f / 32766.0f * 600.0f, 1e-3f);
}

TEST(HeightmapTest, PatchTablesOfAGeneratedFieldMatchABruteForceReference)
{
    Heightmap map;
    Fill(map, 3, [](int x, int z) {
        return int(std::sin(x * 0.11) * 9000 + std::cos(z * 0.07) * 7000) + int(Hash(x * 131 + z) % 600) - 300;
    });
    ExpectTablesMatchReference(map);

    // A partial refresh after one changed sample gives what a full recomputation gives.
    map.SetSample(70, 33, 32000);
    map.RefreshPatches(70, 33, 1, 1);
    ExpectTablesMatchReference(map);
}

TEST(HeightmapTest, PatchBoundsSpanThePatchAndKeepAVerticalExtent)
{
    Heightmap map;
    map.m_Scale = Vector3f(2, 300, 3);
    Fill(map, 1, [](int x, int z) { return (x > 16 && z > 16) ? 16383 : 0; });
    const AABB flat = map.PatchBounds(0, 0, 0);
    EXPECT_FLOAT_EQ(flat.center.x, 16.0f);
    EXPECT_FLOAT_EQ(flat.center.z, 24.0f);
    EXPECT_FLOAT_EQ(flat.extent.x, 16.0f);
    EXPECT_FLOAT_EQ(flat.extent.z, 24.0f);
    EXPECT_FLOAT_EQ(flat.center.y, 0.0f);
    EXPECT_FLOAT_EQ(flat.extent.y, 0.0001f);
    // Patch (1, 1) holds the raised corner and its edge samples at 0.
    const AABB raised = map.PatchBounds(1, 1, 0);
    EXPECT_NEAR(raised.center.y, 75.0f, 0.01f);
    EXPECT_NEAR(raised.extent.y, 75.0f, 0.01f);
    const AABB whole = map.PatchBounds(0, 0, 1);
    EXPECT_FLOAT_EQ(whole.extent.x, 32.0f);
    EXPECT_NEAR(whole.extent.y, 75.0f, 0.01f);
    const Vector3f size = map.GetSize();
    EXPECT_FLOAT_EQ(size.x, 64.0f);
    EXPECT_FLOAT_EQ(size.y, 300.0f);
    EXPECT_FLOAT_EQ(size.z, 96.0f);
}

struct Vertex
{
    float position[3];
    float normal[3];
    float uv[2];
    float sentinel;
};

TEST(HeightmapTest, PatchVerticesAreWrittenXOuterZInnerWithPositionsUVsAndNormals)
{
    Heightmap map;
    map.m_Scale = Vector3f(2, 32766, 4);
    Fill(map, 2, [](int x, int z) { return x * 3 + z * z; });
    std::vector<Vertex> vertices(290);
    for (Vertex& v : vertices)
        v.sentinel = -7.0f;
    vertices[289].position[0] = -9.0f;
    // Level 1, patch (1, 0): samples x = 32 .. 64 and z = 0 .. 32, step 2.
    map.WritePatchVertices(vertices[0].position, sizeof(Vertex), vertices[0].normal, sizeof(Vertex), vertices[0].uv,
                           sizeof(Vertex), 1, 0, 1, nullptr);
    EXPECT_EQ(vertices[289].position[0], -9.0f) << "more than 289 vertices written";
    for (int i = 0; i <= 16; ++i)
        for (int j = 0; j <= 16; ++j)
        {
            const Vertex& v = vertices[17 * i + j];
            const int x = 32 + 2 * i, z = 2 * j;
            ASSERT_FLOAT_EQ(v.position[0], x * 2.0f);
            ASSERT_FLOAT_EQ(v.position[1], float(x * 3 + z * z));
            ASSERT_FLOAT_EQ(v.position[2], z * 4.0f);
            ASSERT_FLOAT_EQ(v.uv[0], x / 64.0f);
            ASSERT_FLOAT_EQ(v.uv[1], z / 64.0f);
            const Vector3f n = map.NormalAcrossNeighbours(x, z, nullptr);
            ASSERT_FLOAT_EQ(v.normal[0], n.x);
            ASSERT_FLOAT_EQ(v.normal[2], n.z);
            ASSERT_EQ(v.sentinel, -7.0f);
        }
    // Positions alone, same order.
    std::vector<Vector3f> positions(289);
    map.WritePatchPositions(positions.data(), sizeof(Vector3f), 1, 0, 1);
    EXPECT_FLOAT_EQ(positions[17 * 5 + 3].y, vertices[17 * 5 + 3].position[1]);
}

TEST(HeightmapTest, SobelNormalOfASlopeAndAtTheEdgeWithoutNeighbours)
{
    Heightmap map;
    map.m_Scale = Vector3f(1, 32766, 1);
    // Height rises by 1 per sample along x.
    Fill(map, 0, [](int x, int) { return x; });
    // Inside: gx = (1 + 1 + 2 - (-1 -1 -2 ... )) = 8 steps of 1 over 2 samples -> 8; normal (-8, 8, 0).
    Vector3f n = map.NormalAcrossNeighbours(8, 8, nullptr);
    EXPECT_NEAR(n.x, -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(n.y, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(n.z, 0.0f, 1e-6f);
    // At x = 0 the missing column repeats column 0: gx = 4, normal (-4, 8, 0).
    n = map.NormalAcrossNeighbours(0, 8, nullptr);
    const float len = std::sqrt(16.0f + 64.0f);
    EXPECT_NEAR(n.x, -4.0f / len, 1e-5f);
    EXPECT_NEAR(n.y, 8.0f / len, 1e-5f);
    // The interpolated normal agrees on the sample and blends between two.
    const Vector3f m = map.InterpolateNormal(0.5f, 0.5f);
    EXPECT_NEAR(m.x, -std::sqrt(0.5f), 1e-5f);
    const Vector3f edge = map.InterpolateNormal(0.0f, 0.5f);
    EXPECT_NEAR(edge.x, -4.0f / len, 1e-5f);
}

TEST(HeightmapTest, InterpolatedHeightSplitsTheCellAlongItsDiagonalAndStaysOnTheGrid)
{
    Heightmap map;
    map.m_Scale = Vector3f(1, 32766, 1);
    Fill(map, 0, [](int x, int z) { return (x == 1 && z == 0) ? 100 : (x == 16 && z == 16 ? 77 : 0); });
    // Cell (0, 0): only the +x corner is raised; the triangle holding it is the one with tx > tz.
    EXPECT_NEAR(map.InterpolateHeight(0.75f / 16, 0.25f / 16), 50.0f, 1e-3f);
    EXPECT_NEAR(map.InterpolateHeight(0.25f / 16, 0.75f / 16), 0.0f, 1e-3f);
    EXPECT_NEAR(map.InterpolateHeight(0.5f / 16, 0.5f / 16), 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(map.InterpolateHeight(1.0f, 1.0f), 77.0f);
    EXPECT_FLOAT_EQ(map.InterpolateHeight(1.0f, 0.0f), 0.0f);
}

// A renderer with fixed links.
class Links : public TerrainNeighbourLinks
{
public:
    explicit Links(const Heightmap* map) : m_Map(map) {}
    TerrainNeighbourLinks* GetNeighbour(Side side) const override { return m_Sides[side]; }
    const Heightmap* GetHeightmap() const override { return m_Map; }
    TerrainNeighbourLinks* m_Sides[4] = {nullptr, nullptr, nullptr, nullptr};
    const Heightmap* m_Map;
};

TEST(HeightmapTest, HeightsAcrossNeighboursFollowTheLinksAndClampWhereNoneIsAlive)
{
    Heightmap centre, west, southWest, east;
    Fill(centre, 0, [](int x, int z) { return 1000 + x * 17 + z; });
    Fill(west, 0, [](int x, int z) { return 2000 + x * 17 + z; });
    Fill(southWest, 0, [](int x, int z) { return 3000 + x * 17 + z; });
    Fill(east, 0, [](int x, int z) { return 4000 + x * 17 + z; });
    for (Heightmap* m : {&centre, &west, &southWest, &east})
        m->m_Scale = Vector3f(1, 32766, 1);
    Links c(&centre), w(&west), sw(&southWest), dead(nullptr);
    c.m_Sides[TerrainNeighbourLinks::kMinusX] = &w;
    w.m_Sides[TerrainNeighbourLinks::kMinusZ] = &sw;
    c.m_Sides[TerrainNeighbourLinks::kPlusX] = &dead;

    // x = -1 is the west tile's column 15 (its column 16 is the shared edge).
    EXPECT_FLOAT_EQ(centre.HeightAcrossNeighbours(-1, 5, &c), 2000 + 15 * 17 + 5);
    // The diagonal goes through the west tile's -z neighbour.
    EXPECT_FLOAT_EQ(centre.HeightAcrossNeighbours(-1, -1, &c), 3000 + 15 * 17 + 15);
    // The centre has no -z link of its own: z clamps to 0 on this tile.
    EXPECT_FLOAT_EQ(centre.HeightAcrossNeighbours(3, -1, &c), 1000 + 3 * 17);
    // A neighbour whose terrain data is gone is absent.
    EXPECT_FLOAT_EQ(centre.HeightAcrossNeighbours(17, 2, &c), 1000 + 16 * 17 + 2);
    // The normal at the west edge sees the west tile's higher column (a drop towards +x) instead of
    // the centre's own rise along x.
    Links alone(&centre);
    const Vector3f linked = centre.NormalAcrossNeighbours(0, 8, &c);
    const Vector3f clamped = centre.NormalAcrossNeighbours(0, 8, &alone);
    EXPECT_GT(linked.x, 0.9f);
    EXPECT_LT(clamped.x, -0.9f);
}

// Records height-field creation and release.
class HeightFieldPhysics : public IPhysics
{
public:
    std::vector<std::string> calls;
    PhysicsHeightFieldDescription last;
    std::vector<uint32_t> lastSamples;
    int nextHandle = 0x40;

    void VisitorOverlap(const float*, const float*, const float*, void*) override {}
    bool DescribeCollider(Collider*, PhysicsColliderDescription&) override { return false; }
    void GetCollidersInHierarchy(GameObject&, bool, bool, void*) override {}
    void SetBodyState(Rigidbody&, const PhysicsBodyState&) override {}
    void GetBodyState(Rigidbody&, PhysicsBodyState&) override {}
    void GetBodyVelocity(Rigidbody&, float out[3]) override { out[0] = out[1] = out[2] = 0; }
    void GetGravity(float out[3]) override { out[0] = out[1] = out[2] = 0; }
    bool IsBodyKinematic(Rigidbody&) override { return false; }
    void SetCapsuleHeight(CapsuleCollider&, float) override {}
    void* MakeScriptingCollision(void*) override { return nullptr; }
    int32_t GetColliderMaterial(Collider&) override { return 0; }
    int32_t GetMeshColliderMesh(Collider&) override { return 0; }
    void* CreateKitMesh(void*, bool, bool, const float*, int, float) override { return nullptr; }
    bool CookMeshToBytes(void*, bool, bool, int, void*) override { return false; }
    void ReleaseKitObject14(void*) override {}
    void* CreateHeightField(const void* description) override
    {
        last = *static_cast<const PhysicsHeightFieldDescription*>(description);
        const uint32_t* s = static_cast<const uint32_t*>(last.samples);
        lastSamples.assign(s, s + size_t(last.rows) * last.columns);
        calls.push_back("create " + std::to_string(nextHandle));
        return reinterpret_cast<void*>(intptr_t(nextHandle++));
    }
    void ReleaseKitObject16(void* object) override
    {
        calls.push_back("release " + std::to_string(reinterpret_cast<intptr_t>(object)));
    }
    void ReleaseKitObject17(void*) override {}
    void* CreateKitMeshFromBytes(bool, const void*, uint32_t) override { return nullptr; }
    void Free(void*) override {}
};

class RecordingUser : public HeightmapShapeUser
{
public:
    RecordingUser(std::vector<std::string>& calls, const char* name) : m_Calls(calls), m_Name(name) {}
    void OnHeightmapShapeRebuilt(Heightmap& map) override
    {
        m_Calls.push_back(std::string(m_Name) + (map.GetPhysicsShape() ? " with shape" : " without shape"));
    }
    std::vector<std::string>& m_Calls;
    const char* m_Name;
};

TEST(HeightmapTest, PhysicsHeightFieldDescriptionSamplesAndUsersInOrder)
{
    IPhysics* previous = GetIPhysics();
    std::vector<std::string> told;
    RecordingUser first(told, "first"), second(told, "second"), gone(told, "gone");
    {
        SetIPhysics(nullptr);
        Heightmap map;
        Fill(map, 0, [](int, int) { return 0; });
        map.AddShapeUser(&first);
        map.RebuildPhysicsHeightField();
        EXPECT_EQ(map.GetPhysicsShape(), nullptr);
        EXPECT_EQ(told, std::vector<std::string>{"first without shape"});
    }
    told.clear();
    HeightFieldPhysics physics;
    SetIPhysics(&physics);
    {
        Heightmap map;
        map.m_Thickness = 2.5f;
        Fill(map, 0, [](int x, int z) { return x == 0 && z == 1 ? -2 : x * 100 + z; });
        map.AddShapeUser(&first);
        map.AddShapeUser(&gone);
        map.AddShapeUser(&second);
        map.RemoveShapeUser(&gone);
        map.RebuildPhysicsHeightField();
        map.RebuildPhysicsHeightField();
        EXPECT_EQ(told, (std::vector<std::string>{"first with shape", "second with shape", "first with shape",
                                                  "second with shape"}));
        EXPECT_EQ(physics.last.rows, 17u);
        EXPECT_EQ(physics.last.columns, 17u);
        EXPECT_EQ(physics.last.format, 1);
        EXPECT_EQ(physics.last.sampleStride, 4u);
        EXPECT_EQ(physics.last.thickness, -2.5f);
        EXPECT_EQ(physics.last.convexEdgeThreshold, 4.0f);
        EXPECT_EQ(physics.last.flags, 0u);
        ASSERT_EQ(physics.lastSamples.size(), 289u);
        EXPECT_EQ(physics.lastSamples[0], 0x00800000u);
        EXPECT_EQ(physics.lastSamples[1], 0x0080FFFEu);
        EXPECT_EQ(physics.lastSamples[17 * 3 + 4], 0x00800000u | 304u);
    }
    // The second rebuild released the first shape; the destructor released the second.
    EXPECT_EQ(physics.calls, (std::vector<std::string>{"create 64", "release 64", "create 65", "release 65"}));
    SetIPhysics(previous);
}
} // namespace heightmaptests
