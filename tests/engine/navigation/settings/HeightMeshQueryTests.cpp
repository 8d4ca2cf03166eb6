// The height query: reach and the square's clipping on small meshes, the closer-of-mesh-and-
// terrain rule through a stand-in terrain sampler, meshes that refer outside their arrays, and
// the stackless tree walk against testing every triangle.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>
#include "engine/navigation/settings/HeightMeshQuery.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ModuleInterfaces.h"
#include "tests/engine/navigation/settings/NavSettingsTestSupport.h"
#include "tests/engine/object/NullTerrainManager.h"

namespace heightmeshquerytests
{
using namespace navsettingstestsupport;

// Two triangles covering [x0, x1] x [z0, z1] at height y.
void AddQuad(HeightMeshData& m, float x0, float z0, float x1, float z1, float y)
{
    const int32_t b = int32_t(m.m_Vertices.size());
    m.m_Vertices.push_back(Vector3f(x0, y, z0));
    m.m_Vertices.push_back(Vector3f(x0, y, z1));
    m.m_Vertices.push_back(Vector3f(x1, y, z1));
    m.m_Vertices.push_back(Vector3f(x1, y, z0));
    const int32_t tri[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
    for (int32_t i : tri)
        m.m_Indices.push_back(i);
}

dynamic_array<HeightMeshData> Meshes(std::initializer_list<float> floors)
{
    dynamic_array<HeightMeshData> list(kMemTempAlloc);
    for (float y : floors)
    {
        HeightMeshData m;
        AddQuad(m, 0, 0, 10, 10, y);
        BuildHeightMeshTree(m, 1);
        list.push_back(m);
    }
    return list;
}

// A terrain manager that only has to be there: the heights come from the sampler below.
struct FakeTerrainManager : objecttestsupport::NullTerrainManager
{
};

// The stand-in terrain: a flat height per object instance id.
struct TerrainHeights
{
    static float& Height()
    {
        static float h = 0.0f;
        return h;
    }
    static Vector3f& LastSample()
    {
        static Vector3f p;
        return p;
    }
    static bool Sample(Object*, const Vector3f& terrainPosition, const Vector3f& world, float& height)
    {
        LastSample() = world;
        height = terrainPosition.y + Height();
        return true;
    }
};

struct TerrainScope
{
    FakeTerrainManager manager;
    Owned<NavMeshData> terrainObject{Make<NavMeshData>(&TypeStorage::NavMeshData)};
    dynamic_array<HeightmapData> records{kMemTempAlloc};
    TerrainScope()
    {
        SetITerrainManager(&manager);
        SetTerrainHeightSampler(&TerrainHeights::Sample);
        HeightmapData h;
        h.position = Vector3f(0, 0, 0);
        h.terrainData = terrainObject->GetInstanceID();
        records.push_back(h);
    }
    ~TerrainScope()
    {
        SetTerrainHeightSampler(nullptr);
        SetITerrainManager(nullptr);
    }
};
} // namespace heightmeshquerytests

TEST(HeightMeshQuery, ReachDecidesWhichSurfacesCount)
{
    namespace t = heightmeshquerytests;
    HeightMeshQuery q;
    Vector3f p(5, 1.5f, 5);
    EXPECT_FALSE(q.GetHeight(p));
    EXPECT_EQ(1.5f, p.y);

    dynamic_array<HeightMeshData> floor = t::Meshes({1.0f});
    q.AddHeightData(1, &floor, nullptr, 0.1f, 1.0f);
    ASSERT_TRUE(q.GetHeight(p));
    EXPECT_FLOAT_EQ(1.0f, p.y);
    q.AddHeightData(1, &floor, nullptr, 0.1f, 0.2f);
    p = Vector3f(5, 1.5f, 5);
    ASSERT_TRUE(q.GetHeight(p));
    EXPECT_FLOAT_EQ(1.0f, p.y);

    // A ceiling 0.3 above the point is beyond a reach of 0.2; the floor below still answers.
    dynamic_array<HeightMeshData> both = t::Meshes({1.0f, 1.8f});
    q.AddHeightData(1, &both, nullptr, 0.1f, 0.2f);
    p = Vector3f(5, 1.5f, 5);
    ASSERT_TRUE(q.GetHeight(p));
    EXPECT_FLOAT_EQ(1.0f, p.y);
    // With a larger reach the ceiling is the highest surface under the top.
    q.AddHeightData(1, &both, nullptr, 0.1f, 0.5f);
    p = Vector3f(5, 1.5f, 5);
    ASSERT_TRUE(q.GetHeight(p));
    EXPECT_FLOAT_EQ(1.8f, p.y);

    // Outside the mesh: nothing, unchanged.
    p = Vector3f(20, 1.5f, 5);
    EXPECT_FALSE(q.GetHeight(p));
    EXPECT_EQ(1.5f, p.y);

    q.RemoveHeightData(7); // absent: nothing happens
    EXPECT_TRUE(q.HasHeightData());
    q.RemoveHeightData(1);
    EXPECT_FALSE(q.HasHeightData());
    // Empty lists store nothing.
    dynamic_array<HeightMeshData> none(kMemTempAlloc);
    q.AddHeightData(2, &none, nullptr, 0.1f, 1.0f);
    EXPECT_FALSE(q.HasHeightData());
}

TEST(HeightMeshQuery, TriangleTouchingTheSquareAtACornerIsIgnored)
{
    float top = 0.0f;
    // The triangle's corner sits on the square's corner (4.9, 4.9); the rest lies outside.
    EXPECT_FALSE(ClippedTriangleTop(Vector3f(4.9f, 3, 4.9f), Vector3f(0, 3, 4.9f), Vector3f(4.9f, 3, 0), 4.9f, 5.1f,
                                    4.9f, 5.1f, top));
    // A sloped triangle crossing the square: the highest clipped point, not a vertex.
    ASSERT_TRUE(ClippedTriangleTop(Vector3f(0, 0, 0), Vector3f(0, 0, 10), Vector3f(10, 10, 0), 4.9f, 5.1f, 2.0f,
                                   2.2f, top));
    EXPECT_NEAR(5.1f, top, 1e-5f);
}

TEST(HeightMeshQuery, AStoredTriangleWithAHugeVertexClipsWithinItsBuffers)
{
    // Stored data found by fuzzing: one vertex near 1e27, so the points the clips make round
    // off a convex outline and the last clip met nine points where a convex one has at most
    // seven. The clip keeps to its buffers and still finds the part inside the square: a strip
    // from the edge a-c (on x = 1) towards b, whose highest point, worked out exactly, is where
    // the edge a-b leaves the square at z = 2 (x 1.48283, height 8.31727).
    float top = -1.0f;
    const Vector3f a(0x1p+0f, 0x0p+0f, 0x1.4p-138f);
    const Vector3f b(0x1.bea6e8p+91f, 0x1.e0e0d2p+95f, 0x1.ce88d2p+93f);
    const Vector3f c(0x1.0000cp+0f, 0x1.99999ap-3f, 0x1p+1f);
    ASSERT_TRUE(ClippedTriangleTop(a, b, c, 0x1p+0f, 0x1.8p+1f, 0x0p+0f, 0x1p+1f, top));
    EXPECT_NEAR(top, 8.317274f, 1e-3f);
}

TEST(HeightMeshQuery, CloserOfMeshAndTerrainWinsAndTerrainWinsTies)
{
    namespace t = heightmeshquerytests;
    HeightMeshQuery q;
    {
        t::TerrainScope terrain;
        dynamic_array<HeightMeshData> mesh = t::Meshes({1.0f});
        q.AddHeightData(1, &mesh, &terrain.records, 0.1f, 0.5f);
        t::TerrainHeights::Height() = 1.1f;
        Vector3f p(5, 1.15f, 5);
        ASSERT_TRUE(q.GetHeight(p));
        EXPECT_FLOAT_EQ(1.1f, p.y);
        // The terrain is sampled from the reach above the point.
        EXPECT_FLOAT_EQ(1.65f, t::TerrainHeights::LastSample().y);

        dynamic_array<HeightMeshData> high = t::Meshes({1.75f});
        q.AddHeightData(1, &high, &terrain.records, 0.1f, 0.5f);
        t::TerrainHeights::Height() = 1.25f;
        p = Vector3f(5, 1.5f, 5);
        ASSERT_TRUE(q.GetHeight(p));
        EXPECT_FLOAT_EQ(1.25f, p.y);

        // A terrain above the point never counts.
        t::TerrainHeights::Height() = 1.6f;
        p = Vector3f(5, 1.5f, 5);
        ASSERT_TRUE(q.GetHeight(p));
        EXPECT_FLOAT_EQ(1.75f, p.y);
        q.RemoveHeightData(1);
    }
    // Without a terrain manager the terrains answer nothing.
    t::Owned<NavMeshData> object(t::Make<NavMeshData>(&TypeStorage::NavMeshData));
    dynamic_array<HeightmapData> records(kMemTempAlloc);
    HeightmapData h;
    h.terrainData = object->GetInstanceID();
    records.push_back(h);
    SetTerrainHeightSampler(&t::TerrainHeights::Sample);
    q.AddHeightData(3, nullptr, &records, 0.1f, 0.5f);
    Vector3f p(5, 1.5f, 5);
    EXPECT_FALSE(q.GetHeight(p));
    SetTerrainHeightSampler(nullptr);
}

TEST(HeightMeshQuery, MeshesReferringOutsideTheirArraysAreLeftOut)
{
    namespace t = heightmeshquerytests;
    struct Case
    {
        const char* what;
        void (*damage)(HeightMeshData&);
    };
    const Case cases[] = {
        {"index past the vertices", [](HeightMeshData& m) { m.m_Indices[4] = 99; }},
        {"negative index", [](HeightMeshData& m) { m.m_Indices[0] = -1; }},
        {"leaf past the triangles", [](HeightMeshData& m) { m.m_Nodes.back().n = 50; }},
        {"negative leaf count", [](HeightMeshData& m) { m.m_Nodes.back().n = -2; }},
        {"skip past the nodes", [](HeightMeshData& m) { m.m_Nodes[0].i = -1000; }},
        {"lowest skip", [](HeightMeshData& m) { m.m_Nodes[0].i = std::numeric_limits<int32_t>::min(); }},
        {"partial triangle", [](HeightMeshData& m) { m.m_Indices.push_back(0); }},
    };
    for (const Case& c : cases)
    {
        dynamic_array<HeightMeshData> meshes = t::Meshes({2.0f, 1.0f});
        ASSERT_TRUE(HeightMeshQuery::IsHeightMeshUsable(meshes[0]));
        c.damage(meshes[0]);
        EXPECT_FALSE(HeightMeshQuery::IsHeightMeshUsable(meshes[0])) << c.what;
        HeightMeshQuery q;
        t::LogCapture log;
        q.AddHeightData(1, &meshes, nullptr, 0.1f, 5.0f);
        EXPECT_EQ(1, log.Count("refers outside its arrays")) << c.what;
        Vector3f p(5, 2.5f, 5);
        ASSERT_TRUE(q.GetHeight(p)) << c.what;
        EXPECT_FLOAT_EQ(1.0f, p.y) << c.what; // the damaged upper mesh is not used, the other is
    }
}

TEST(HeightMeshQuery, TreeWalkMatchesTestingEveryTriangle)
{
    // A bumpy grid of 40 x 40 cells and a second one above it.
    HeightMeshData mesh;
    const int n = 40;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh.m_Vertices.push_back(Vector3f(float(i), std::sin(i * 0.7f) + std::cos(j * 0.4f), float(j)));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            const int32_t a = j * (n + 1) + i, b = a + n + 1;
            const int32_t tri[6] = {a, b, b + 1, a, b + 1, a + 1};
            for (int32_t k : tri)
                mesh.m_Indices.push_back(k);
        }
    HeightMeshData flat = mesh;
    BuildHeightMeshTree(mesh, 4);
    ASSERT_TRUE(HeightMeshQuery::IsHeightMeshUsable(mesh));
    ASSERT_GT(mesh.m_Nodes.size(), 100u);
    dynamic_array<HeightMeshData> list(kMemTempAlloc);
    list.push_back(mesh);
    HeightMeshQuery q;
    const float e = 0.05f, reach = 0.5f;
    q.AddHeightData(1, &list, nullptr, e, reach);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> xz(-1.0f, 41.0f), y(-3.0f, 3.0f);
    int found = 0;
    for (int k = 0; k < 2000; ++k)
    {
        Vector3f p(xz(random), y(random), xz(random));
        float best = -std::numeric_limits<float>::infinity();
        for (size_t t = 0; t < flat.m_Indices.size(); t += 3)
        {
            float top;
            if (ClippedTriangleTop(flat.m_Vertices[size_t(flat.m_Indices[t])], flat.m_Vertices[size_t(flat.m_Indices[t + 1])],
                                   flat.m_Vertices[size_t(flat.m_Indices[t + 2])], p.x - e, p.x + e, p.z - e, p.z + e, top) &&
                top < p.y + reach && top >= best)
                best = top;
        }
        Vector3f r = p;
        const bool ok = q.GetHeight(r);
        ASSERT_EQ(best != -std::numeric_limits<float>::infinity(), ok) << k;
        if (ok)
        {
            EXPECT_EQ(best, r.y) << k;
            ++found;
        }
    }
    EXPECT_GT(found, 200);
}
