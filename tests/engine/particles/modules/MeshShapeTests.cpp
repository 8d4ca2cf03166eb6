#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/modules/ParticleMeshShape.h"

namespace meshshapetests
{
// A unit quad in the xy plane (two triangles of area 0.5) facing +z, and a big triangle (area 2)
// in its own sub-mesh, and a small one (area 0.125) in a third.
struct TestMesh
{
    std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0};
    std::vector<float> normals = std::vector<float>(30, 0.0f);
    std::vector<uint32_t> colors = std::vector<uint32_t>(10, 0xFF0000FFu); // opaque red
    std::vector<uint16_t> quad = {0, 1, 2, 0, 2, 3};
    std::vector<uint16_t> big = {4, 5, 6};
    std::vector<uint16_t> small = {7, 8, 9};
    ParticleMeshSubMesh subs[3];
    ParticleMeshSource source;

    explicit TestMesh(int subMeshes = 3)
    {
        for (size_t v = 0; v < 10; ++v)
            normals[v * 3 + 2] = 1.0f;
        subs[0].indices16 = quad.data();
        subs[0].indexCount = quad.size();
        subs[1].indices16 = big.data();
        subs[1].indexCount = big.size();
        subs[2].indices16 = small.data();
        subs[2].indexCount = small.size();
        source.positions = reinterpret_cast<const uint8_t*>(positions.data());
        source.normals = reinterpret_cast<const uint8_t*>(normals.data());
        source.colors = reinterpret_cast<const uint8_t*>(colors.data());
        source.vertexCount = 10;
        source.subMeshes = subs;
        source.subMeshCount = size_t(subMeshes);
    }
};

void Fresh(ParticleBuffer& b, size_t n)
{
    b.SetCount(n);
    for (size_t i = 0; i < n; ++i)
    {
        for (int a = 0; a < 3; ++a)
            b.position[a][i] = b.velocity[a][i] = 0.0f;
        b.color[i] = ColorRGBA32(255, 255, 255, 255);
    }
}

void EmitMesh(ShapeModule& shape, const ParticleMeshSource& mesh, ParticleBuffer& b, size_t n)
{
    ASSERT_TRUE(BuildParticleTriangleTable(mesh, shape.m_UseMeshMaterialIndex, shape.m_MeshMaterialIndex,
                                           shape.m_UseMeshColors, shape.meshTables));
    Fresh(b, n);
    XorShift128x4 g;
    g.SetSeed(21);
    ShapeModule::EmitParams params;
    params.batchCount = n;
    shape.EmitFromMesh(b, 0, n, params, g, mesh);
}
} // namespace meshshapetests

TEST(MeshShape, TriangleTableSortedByArea)
{
    namespace d = meshshapetests;
    d::TestMesh mesh;
    ParticleMeshShapeTables t;
    ASSERT_TRUE(BuildParticleTriangleTable(mesh.source, false, 0, true, t));
    ASSERT_EQ(t.triangles.size(), 4u);
    EXPECT_FLOAT_EQ(t.triangles[0].area, 2.0f);
    EXPECT_EQ(t.triangles[0].subMesh, 1);
    EXPECT_FLOAT_EQ(t.triangles[1].area, 0.5f);
    EXPECT_FLOAT_EQ(t.triangles[2].area, 0.5f);
    EXPECT_FLOAT_EQ(t.triangles[3].area, 0.125f);
    EXPECT_EQ(t.triangles[3].subMesh, 2);
    EXPECT_FLOAT_EQ(t.totalArea, 3.125f);
    EXPECT_EQ(t.materialColors.size(), 3u);

    // One sub-mesh by index: its records only, ordinal 0, one colour.
    ASSERT_TRUE(BuildParticleTriangleTable(mesh.source, true, 1, true, t));
    ASSERT_EQ(t.triangles.size(), 1u);
    EXPECT_EQ(t.triangles[0].subMesh, 0);
    EXPECT_EQ(t.triangles[0].index[0], 4);
    EXPECT_EQ(t.materialColors.size(), 1u);

    // Sub-mesh colours come from the materials when mesh colours are used, else white.
    const uint32_t materials[3] = {0x11111111u, 0x22222222u, 0x33333333u};
    mesh.source.subMeshColors = materials;
    ASSERT_TRUE(BuildParticleTriangleTable(mesh.source, false, 0, true, t));
    EXPECT_EQ(t.materialColors[2], 0x33333333u);
    ASSERT_TRUE(BuildParticleTriangleTable(mesh.source, false, 0, false, t));
    EXPECT_EQ(t.materialColors[2], 0xFFFFFFFFu);
}

TEST(MeshShape, StripsOtherTopologiesAndDamagedIndices)
{
    namespace d = meshshapetests;
    d::TestMesh mesh(1);
    ParticleMeshShapeTables t;
    // A strip with a degenerate join: 0 1 2 | 2 2 3 (skipped twice) | ... gives two triangles.
    std::vector<uint16_t> strip = {0, 1, 3, 2, 2};
    mesh.subs[0].indices16 = strip.data();
    mesh.subs[0].indexCount = strip.size();
    mesh.subs[0].topology = kParticleMeshTriangleStrip;
    ASSERT_TRUE(BuildParticleTriangleTable(mesh.source, false, 0, true, t));
    EXPECT_EQ(t.triangles.size(), 2u);
    EXPECT_FLOAT_EQ(t.totalArea, 1.0f);

    // Lines or points: the mesh is not used.
    mesh.subs[0].topology = kParticleMeshOther;
    EXPECT_FALSE(BuildParticleTriangleTable(mesh.source, false, 0, true, t));
    EXPECT_TRUE(t.triangles.empty());
    EXPECT_EQ(t.totalArea, 0.0f);

    // An index past the vertices drops its triangle, not the mesh.
    std::vector<uint16_t> damaged = {0, 1, 2, 0, 2, 4000};
    mesh.subs[0].topology = kParticleMeshTriangles;
    mesh.subs[0].indices16 = damaged.data();
    mesh.subs[0].indexCount = damaged.size();
    ASSERT_TRUE(BuildParticleTriangleTable(mesh.source, false, 0, true, t));
    EXPECT_EQ(t.triangles.size(), 1u);

    // No sub-meshes at all: empty tables, even with a material index asked for.
    mesh.source.subMeshCount = 0;
    EXPECT_FALSE(BuildParticleTriangleTable(mesh.source, true, 0, true, t));
    EXPECT_TRUE(t.triangles.empty());
}

TEST(MeshShape, PlacementModes)
{
    namespace d = meshshapetests;
    d::TestMesh mesh(1); // the quad only
    const size_t n = 64;
    for (int mode = 0; mode < 3; ++mode)
    {
        ShapeModule shape;
        shape.type = 6;
        shape.placementMode = mode;
        shape.m_MeshNormalOffset = 0.25f;
        ParticleBuffer b;
        d::EmitMesh(shape, mesh.source, b, n);
        for (size_t i = 0; i < n; ++i)
        {
            const float x = b.position[0][i], y = b.position[1][i];
            EXPECT_NEAR(b.position[2][i], 0.25f, 1e-6f) << "normal offset, mode " << mode;
            EXPECT_GE(x, -1e-6f);
            EXPECT_LE(x, 1.0f + 1e-6f);
            EXPECT_GE(y, -1e-6f);
            EXPECT_LE(y, 1.0f + 1e-6f);
            EXPECT_NEAR(b.velocity[2][i], 1.0f, 1e-6f); // leaves along the normal
            if (mode == 0)
            {
                // A corner exactly.
                EXPECT_TRUE((x == 0.0f || x == 1.0f) && (y == 0.0f || y == 1.0f)) << x << " " << y;
            }
            else if (mode == 1)
            {
                // On an edge of one of the two triangles: a side of the square or its diagonal.
                const bool side = x < 1e-5f || x > 1 - 1e-5f || y < 1e-5f || y > 1 - 1e-5f;
                EXPECT_TRUE(side || std::fabs(x - y) < 1e-5f) << x << " " << y;
            }
            // Red mesh colours multiply into white particles (blended corners lose up to one
            // unit per corner to the truncated weight bytes).
            EXPECT_GE(b.color[i].r, mode == 0 ? 255 : 252);
            EXPECT_LE(b.color[i].g, 1);
        }
    }

    // Mesh colours off: the particle colours stay.
    ShapeModule plain;
    plain.type = 6;
    plain.placementMode = 2;
    plain.m_UseMeshColors = false;
    ParticleBuffer b;
    d::EmitMesh(plain, mesh.source, b, 8);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(b.color[i].g, 255);
}

TEST(MeshShape, AreaWeightedChoiceAndSkin)
{
    namespace d = meshshapetests;
    d::TestMesh mesh;
    // Triangle placement picks by area: without vertex colours each particle takes its
    // sub-mesh's colour, so the colours count the picks (2 of 3.125 for the big triangle).
    const uint32_t materials[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    mesh.source.subMeshColors = materials;
    mesh.source.colors = nullptr;
    ShapeModule shape;
    shape.type = 6;
    shape.placementMode = 2;
    ParticleBuffer b;
    const size_t n = 4000;
    d::EmitMesh(shape, mesh.source, b, n);
    size_t picks[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i)
        picks[b.color[i].r == 255 ? 0 : (b.color[i].g == 255 ? 1 : 2)]++;
    EXPECT_NEAR(double(picks[1]) / double(n), 2.0 / 3.125, 0.03);
    EXPECT_NEAR(double(picks[0]) / double(n), 1.0 / 3.125, 0.03);
    EXPECT_NEAR(double(picks[2]) / double(n), 0.125 / 3.125, 0.015);

    // One bone moving every vertex by +10 in x; a damaged bone index uses the identity.
    const float bones[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1, //
                             1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<uint32_t> influence(10, 0u);
    ParticleMeshSkin skin;
    skin.boneMatrices = bones;
    skin.boneCount = 2;
    skin.bonesPerVertex = 1;
    skin.influences = influence.data();
    d::TestMesh skinned(1);
    skinned.source.skin = &skin;
    ShapeModule onSkin;
    onSkin.type = 14;
    onSkin.placementMode = 0;
    d::EmitMesh(onSkin, skinned.source, b, 16);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_GE(b.position[0][i], 10.0f);
    for (uint32_t& v : influence)
        v = 77u;
    d::EmitMesh(onSkin, skinned.source, b, 16);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_LE(b.position[0][i], 1.0f);
}

namespace meshshapetests
{
// Records whose index fields carry their place before the sort.
std::vector<ParticleTriangleRecord> Numbered(const std::vector<float>& areas)
{
    std::vector<ParticleTriangleRecord> r(areas.size());
    for (size_t i = 0; i < areas.size(); ++i)
    {
        r[i].area = areas[i];
        r[i].index[0] = uint16_t(i & 0xFFFF);
        r[i].index[1] = uint16_t(i >> 16);
        r[i].index[2] = 0;
        r[i].subMesh = 0;
    }
    return r;
}
size_t Place(const ParticleTriangleRecord& r)
{
    return size_t(r.index[0]) | size_t(r.index[1]) << 16;
}
} // namespace meshshapetests

// The area sort on every path (insertion runs, median of three, of nine, heap sort once the
// depth budget is spent): largest first, every record kept once, whatever the input's shape.
TEST(MeshShape, AreaSortOrdersEveryInput)
{
    namespace d = meshshapetests;
    const size_t sizes[] = {0, 1, 2, 31, 32, 33, 64, 65, 66, 257, 3000};
    for (size_t n : sizes)
        for (int pattern = 0; pattern < 6; ++pattern)
            for (int budget = 0; budget < 3; ++budget)
            {
                std::vector<float> areas(n);
                uint32_t x = 12345u + uint32_t(n);
                for (size_t i = 0; i < n; ++i)
                {
                    x = x * 1664525u + 1013904223u;
                    switch (pattern)
                    {
                    case 0: areas[i] = float(x >> 8); break;           // distinct
                    case 1: areas[i] = float((x >> 16) % 4u); break;   // few values
                    case 2: areas[i] = 1.5f; break;                    // all equal
                    case 3: areas[i] = float(i); break;                // ascending
                    case 4: areas[i] = float(n - i); break;            // descending
                    default: areas[i] = float(i < n / 2 ? i : n - i);  // organ pipe
                    }
                }
                std::vector<ParticleTriangleRecord> r = d::Numbered(areas);
                // Full budget, none (heap sort at once), and a small one (heap sort part-way).
                if (budget == 0)
                    SortParticleTriangleRecords(r.data(), r.size());
                else
                    SortParticleTriangleRecords(r.data(), r.size(), budget == 1 ? 0 : 3);
                std::vector<bool> seen(n, false);
                for (size_t i = 0; i < n; ++i)
                {
                    if (i > 0)
                    {
                        ASSERT_GE(r[i - 1].area, r[i].area) << n << " " << pattern << " " << budget << " at " << i;
                    }
                    const size_t p = d::Place(r[i]);
                    ASSERT_LT(p, n);
                    ASSERT_FALSE(seen[p]);
                    seen[p] = true;
                    ASSERT_EQ(r[i].area, areas[p]);
                }
            }
}

// Equal areas keep the order this sort gives them, the table's order a seeded emission
// reproduces: in build order up to 31 records (the insertion run), and a fixed order past it.
TEST(MeshShape, EqualAreasKeepTheSortsOrder)
{
    namespace d = meshshapetests;
    // A mesh of 20 separate right triangles, widths 2 or 1 (areas 1 and 0.5) in a mixed order.
    const int widths[20] = {1, 2, 1, 1, 2, 2, 1, 2, 1, 1, 2, 1, 2, 2, 1, 1, 1, 2, 1, 2};
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    for (int k = 0; k < 20; ++k)
    {
        const float x = float(k) * 3.0f;
        const float corners[9] = {x, 0, 0, x + float(widths[k]), 0, 0, x, 1, 0};
        positions.insert(positions.end(), corners, corners + 9);
        for (int c = 0; c < 3; ++c)
            indices.push_back(uint16_t(k * 3 + c));
    }
    ParticleMeshSubMesh sub;
    sub.indices16 = indices.data();
    sub.indexCount = indices.size();
    ParticleMeshSource source;
    source.positions = reinterpret_cast<const uint8_t*>(positions.data());
    source.vertexCount = 60;
    source.subMeshes = &sub;
    source.subMeshCount = 1;
    ParticleMeshShapeTables t;
    ASSERT_TRUE(BuildParticleTriangleTable(source, false, 0, false, t));
    ASSERT_EQ(t.triangles.size(), 20u);
    std::vector<int> order;
    for (const ParticleTriangleRecord& r : t.triangles)
        order.push_back(r.index[0] / 3);
    EXPECT_EQ(order, (std::vector<int>{1, 4, 5, 7, 10, 12, 13, 17, 19, 0, 2, 3, 6, 8, 9, 11, 14, 15, 16, 18}));

    // Past the insertion run: 70 records in five area classes (median of nine, three-way
    // partitions). The order within each class is this sort's, not the build order.
    std::vector<float> areas(70);
    for (size_t i = 0; i < 70; ++i)
        areas[i] = float((i * 7) % 5);
    std::vector<ParticleTriangleRecord> r = d::Numbered(areas);
    SortParticleTriangleRecords(r.data(), r.size());
    std::vector<size_t> places;
    for (const ParticleTriangleRecord& rec : r)
        places.push_back(d::Place(rec));
    const std::vector<size_t> expected = {
        2,  7,  12, 67, 17, 22, 27, 62, 32, 37, 42, 47, 57, 52, // area 4
        29, 4,  9,  14, 19, 64, 24, 34, 39, 59, 44, 49, 69, 54, // area 3
        66, 41, 26, 11, 16, 46, 1,  31, 61, 51, 21, 36, 6,  56, // area 2
        13, 23, 18, 58, 33, 63, 48, 8,  68, 3,  38, 28, 43, 53, // area 1
        55, 50, 45, 60, 35, 40, 30, 25, 65, 20, 0,  15, 10, 5}; // area 0
    EXPECT_EQ(places, expected);
}
