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
