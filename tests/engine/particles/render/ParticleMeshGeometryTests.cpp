// Mesh particles on the CPU: the chunk table (mesh count, index sources, chunk ends, the
// overflow warning) and the generators' vertices and indices (placement, pivot, view alignment,
// dead particles, colours, per-chunk index bases, sorted multi-mesh chunks).
#include <gtest/gtest.h>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/ClassTypes.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/particles/render/ParticleVertexStreams.h"
#include "tests/engine/particles/render/ParticleRenderTestSupport.h"

namespace particlemeshgeometry_tests
{
// A mesh of `vertexCount` vertices along x (or the given positions) and a triangle list.
Mesh* MakeMesh(uint32_t vertexCount, const std::vector<uint16_t>& indices, const std::vector<Vector3f>& positions = {})
{
    Mesh* mesh = static_cast<Mesh*>(particlerender_tests::Produce(TypeStorage::Mesh));
    std::vector<Vector3f> v = positions;
    if (v.empty())
        for (uint32_t i = 0; i < vertexCount; ++i)
            v.push_back(Vector3f(float(i % 7), float(i % 3), 0.0f));
    mesh->SetVertices(v.data(), v.size());
    mesh->SetSubMeshCount(1, false);
    mesh->SetIndicesFrom16(indices.data(), uint32_t(indices.size()), 0, kMeshTopologyTriangles, true);
    return mesh;
}

std::vector<uint16_t> Triangles(uint32_t indexCount, uint32_t vertexCount)
{
    std::vector<uint16_t> out(indexCount);
    for (uint32_t i = 0; i < indexCount; ++i)
        out[i] = uint16_t(i % vertexCount);
    return out;
}

void ReleaseTable(ParticleMeshTable& t)
{
    for (uint32_t k = 0; k < t.meshCount; ++k)
        t.meshes[k].meshData->Release();
    t.meshCount = 0;
}

// A camera at the origin looking along +z (view z negated), unit scale.
ParticleBuildRecord MakeRecord()
{
    ParticleBuildRecord r;
    particlerender_tests::MakeCameraRecord(r);
    return r;
}

struct Generated
{
    ParticleMeshTable table;
    uint32_t stride = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    const float* At(size_t vertex, size_t offset = 0) const
    {
        return reinterpret_cast<const float*>(vertices.data() + vertex * stride + offset);
    }
};

// The table and the generator's output of a mesh-mode renderer, as one geometry job makes them.
Generated Generate(ParticleSystemRenderer& r, ParticleBuildRecord record)
{
    ParticleSystem& system = *particlerender_tests::SystemOf(r);
    ParticleRenderSettings& s = r.GetSettings();
    s.m_RenderMode = kParticleRenderMesh;
    BuildVertexStreamLayout(s);
    Generated g;
    BuildMeshTable(r, g.table, system);
    const ParticleBuffer& ps = system.GetParticles();
    ParticleScratchArrays scratch = AllocateParticleScratch(ps.GetCount(), false, s.m_SortMode != 0);
    PrepareParticleDraw(system.GetModules(), scratch, ps, record, s);
    g.stride = s.vertexStride;
    const uint32_t last = g.table.chunkCount - 1u;
    g.vertices.assign(size_t(g.table.chunkEndVertex[last]) * g.stride + 16, 0xAB);
    g.indices.assign(size_t(g.table.chunkEndIndex[last]) + 1, 0xABCD);
    if (g.table.meshCount == 1)
        GenerateSingleMeshParticles(g.table, record, ps, scratch, s, system.GetModules(), g.vertices.data(),
                                    g.indices.data());
    else
        GenerateMultiMeshParticles(g.table, record, ps, scratch, s, system.GetModules(), g.vertices.data(),
                                   g.indices.data());
    FreeParticleScratch(scratch);
    ReleaseTable(g.table);
    return g;
}
} // namespace particlemeshgeometry_tests

class ParticleMeshGeometryTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        particlerender_tests::DestroyObjectOf(renderer);
        for (Mesh* m : meshes)
            particlerender_tests::Destroy(m);
    }
    ParticleSystemRenderer* System(size_t count, const std::vector<Mesh*>& slots, float size = 1.0f)
    {
        renderer = particlerender_tests::MakeSystemObject("MeshParticles");
        std::vector<Vector3f> positions(count, Vector3f(0, 0, 0));
        for (size_t i = 0; i < count; ++i)
            positions[i] = Vector3f(float(i % 10), float(i / 10 % 10), float(i / 100));
        particlerender_tests::SetParticles(*particlerender_tests::SystemOf(*renderer), count, positions.data(), size,
                                           ColorRGBA32(200, 100, 50, 255));
        for (size_t k = 0; k < slots.size(); ++k)
            renderer->SetMeshID(int(k), slots[k] != nullptr ? slots[k]->GetInstanceID() : 0);
        renderer->UpdateCachedMeshes();
        renderer->GetSettings().m_RenderMode = kParticleRenderMesh;
        return renderer;
    }
    Mesh* Keep(Mesh* m)
    {
        meshes.push_back(m);
        return m;
    }
    ParticleSystemRenderer* renderer = nullptr;
    std::vector<Mesh*> meshes;
};

TEST_F(ParticleMeshGeometryTest, ChunkEndsFollowTheVertexLimit)
{
    namespace d = particlemeshgeometry_tests;
    struct Case
    {
        uint32_t vertices, indices;
        size_t particles;
        std::vector<std::vector<int32_t>> ends; // per chunk: particle, vertex, index
    };
    const std::vector<Case> cases = {
        {100, 300, 1000, {{655, 65500, 196500}, {1000, 100000, 300000}}},
        {10, 12, 6000, {{6000, 60000, 72000}}},
        {10, 12, 7000, {{6553, 65530, 78636}, {7000, 70000, 84000}}},
        // A mesh of the limit itself: chunk 0 closes empty before the first particle.
        {65535, 3, 3, {{0, 0, 0}, {1, 65535, 3}, {2, 131070, 6}, {3, 196605, 9}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vertices);
        Mesh* mesh = Keep(d::MakeMesh(c.vertices, d::Triangles(c.indices, c.vertices)));
        ParticleSystemRenderer* r = System(c.particles, {mesh});
        ParticleMeshTable t;
        BuildMeshTable(*r, t, *particlerender_tests::SystemOf(*r));
        EXPECT_EQ(t.meshCount, 1);
        EXPECT_EQ(t.largestMeshVertexCount, int32_t(c.vertices));
        ASSERT_EQ(t.chunkCount, c.ends.size());
        for (size_t j = 0; j < c.ends.size(); ++j)
        {
            EXPECT_EQ(t.chunkEndParticle[j], c.ends[j][0]) << j;
            EXPECT_EQ(t.chunkEndVertex[j], c.ends[j][1]) << j;
            EXPECT_EQ(t.chunkEndIndex[j], c.ends[j][2]) << j;
        }
        EXPECT_EQ(t.meshes[0].meshData->refCount.load(), 2);
        d::ReleaseTable(t);
        particlerender_tests::DestroyObjectOf(renderer);
        renderer = nullptr;
    }
}

TEST_F(ParticleMeshGeometryTest, EightChunksAtMostAndTheRestIsReported)
{
    namespace d = particlemeshgeometry_tests;
    Mesh* mesh = Keep(d::MakeMesh(40000, d::Triangles(6, 40000)));
    ParticleSystemRenderer* r = System(20, {mesh});
    ParticleMeshTable t;
    std::string log;
    particlerender_tests::BeginConsoleCapture(&log);
    BuildMeshTable(*r, t, *particlerender_tests::SystemOf(*r));
    particlerender_tests::EndConsoleCapture();
    EXPECT_EQ(t.chunkCount, 8);
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(t.chunkEndParticle[j], j + 1);
    EXPECT_EQ(t.chunkEndVertex[7], 320000);
    EXPECT_NE(log.find("Mesh particle system has too many vertices - some particles will be ignored (800000 exceeds "
                       "limit of 524280)"),
              std::string::npos)
        << log;
    d::ReleaseTable(t);
    // The generator writes the eight particles the table holds, one per chunk, each from base 0.
    d::Generated g = d::Generate(*r, d::MakeRecord());
    ASSERT_EQ(g.indices.size(), 8u * 6u + 1u);
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(g.indices[size_t(j) * 6 + 1], 1) << j;
    EXPECT_EQ(g.indices[48], 0xABCD);
}

TEST_F(ParticleMeshGeometryTest, MeshSlotsIndexSourcesAndChoice)
{
    namespace d = particlemeshgeometry_tests;
    Mesh* a = Keep(d::MakeMesh(3, {0, 1, 2}));
    Mesh* b = Keep(d::MakeMesh(4, {0, 1, 2, 0, 2, 3}));
    Mesh* strip = Keep(particlerender_tests::MakeQuadMesh(true, 1));
    // Slots 0, 1 and 3: the resolved list is packed, so three meshes count.
    ParticleSystemRenderer* r = System(200, {a, b, nullptr, strip});
    ParticleMeshTable t;
    BuildMeshTable(*r, t, *particlerender_tests::SystemOf(*r));
    ASSERT_EQ(t.meshCount, 3);
    EXPECT_EQ(t.meshes[0].indexCount, 3);
    EXPECT_EQ(t.meshes[1].indexCount, 6);
    // The strip's copied triangle list serves, not its four strip indices.
    EXPECT_EQ(t.meshes[2].indexCount, 6);
    EXPECT_EQ(t.meshes[2].indices, r->GetMeshTriangleIndices(2).data());
    EXPECT_EQ(t.largestMeshVertexCount, 4);
    // Totals follow each particle's seed choice; every mesh is chosen by some particle.
    const ParticleBuffer& ps = particlerender_tests::SystemOf(*r)->GetParticles();
    const int32_t vertices[3] = {3, 4, 4}, indices[3] = {3, 6, 6};
    int32_t V = 0, I = 0, used[3] = {0, 0, 0};
    for (size_t i = 0; i < ps.GetCount(); ++i)
    {
        const uint32_t m = ChooseParticleMesh(ps.randomSeed[i], 3);
        ASSERT_LT(m, 3u);
        const float v = ParticleStreamRandom(ps.randomSeed[i] - 1135456673u);
        EXPECT_TRUE(float(m) * (1.0f / 3.0f) <= v && v <= float(m + 1) * (1.0f / 3.0f));
        V += vertices[m];
        I += indices[m];
        ++used[m];
    }
    EXPECT_EQ(t.chunkCount, 1);
    EXPECT_EQ(t.chunkEndVertex[0], V);
    EXPECT_EQ(t.chunkEndIndex[0], I);
    EXPECT_GT(used[0] * used[1] * used[2], 0);
    d::ReleaseTable(t);
    // One mesh: always mesh 0.
    EXPECT_EQ(ChooseParticleMesh(12345u, 1), 0u);
}

TEST_F(ParticleMeshGeometryTest, IndexTailsThatAreNoTriangleAreLeftOut)
{
    namespace d = particlemeshgeometry_tests;
    // A stored index buffer of seven indices (bad data): the tail of one index is no triangle.
    Mesh* mesh = Keep(d::MakeMesh(4, {0, 1, 2, 0, 2, 3}));
    mesh->GetSharedData().indexBuffer.push_back(1);
    mesh->GetSharedData().indexBuffer.push_back(0);
    ParticleSystemRenderer* r = System(3, {mesh});
    d::Generated g = d::Generate(*r, d::MakeRecord());
    EXPECT_EQ(g.table.meshes[0].indexCount, 6);
    ASSERT_EQ(g.indices.size(), 19u);
    const uint16_t expected[18] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(g.indices[size_t(i)], expected[i]) << i;
    // An index past the mesh's vertices (bad data) stays inside its own particle's copy.
    uint16_t* stored = mesh->GetSharedData().GetIndices();
    stored[5] = 9;
    g = d::Generate(*r, d::MakeRecord());
    EXPECT_EQ(g.indices[5], 0);
    EXPECT_EQ(g.indices[11], 4);
}

TEST_F(ParticleMeshGeometryTest, VerticesArePlacedByTheParticleMatrix)
{
    namespace d = particlemeshgeometry_tests;
    Mesh* mesh = Keep(d::MakeMesh(2, {0, 1, 1}, {Vector3f(0, 0, 0), Vector3f(0, 0, 1)}));
    ParticleSystemRenderer* r = System(2, {mesh}, 2.0f);
    ParticleBuffer& ps = particlerender_tests::SystemOf(*r)->GetParticles();
    ps.position[0][1] = 5.0f;
    ps.position[1][1] = 6.0f;
    ps.position[2][1] = 7.0f;
    ParticleRenderSettings& s = r->GetSettings();
    s.m_RenderAlignment = kParticleAlignWorld;
    s.m_Pivot = Vector3f(1, 2, 3);
    d::Generated g = d::Generate(*r, d::MakeRecord());
    // Position, colour: 16 bytes.
    ASSERT_EQ(g.stride, 16u);
    // Pivot offset (2, -6, 4), scaled again by the size 2.
    const float* v0 = g.At(0);
    EXPECT_FLOAT_EQ(v0[0], 4.0f);
    EXPECT_FLOAT_EQ(v0[1], -12.0f);
    EXPECT_FLOAT_EQ(v0[2], 8.0f);
    const float* v3 = g.At(3);
    EXPECT_FLOAT_EQ(v3[0], 9.0f);
    EXPECT_FLOAT_EQ(v3[1], -6.0f);
    EXPECT_FLOAT_EQ(v3[2], 7.0f + 10.0f);
    // The mesh has no colours: the particle colour passes unchanged.
    ColorRGBA32 c;
    std::memcpy(&c, g.vertices.data() + 12, 4);
    EXPECT_EQ(c, ColorRGBA32(200, 100, 50, 255));
    // The particle's indices are rebased by its first vertex.
    EXPECT_EQ(g.indices[3], 2);
    EXPECT_EQ(g.indices[4], 3);

    // View alignment: the mesh's +z runs along the viewing direction (+z for this camera).
    s.m_Pivot = Vector3f(0, 0, 0);
    s.m_RenderAlignment = kParticleAlignView;
    g = d::Generate(*r, d::MakeRecord());
    EXPECT_FLOAT_EQ(g.At(1)[2], 2.0f);
    EXPECT_FLOAT_EQ(g.At(3)[2], 9.0f);

    // A dead particle collapses onto its position.
    ps.lifetimePercent[1] = 100.0f;
    g = d::Generate(*r, d::MakeRecord());
    for (int k = 2; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(g.At(size_t(k))[0], 5.0f);
        EXPECT_FLOAT_EQ(g.At(size_t(k))[1], 6.0f);
        EXPECT_FLOAT_EQ(g.At(size_t(k))[2], 7.0f);
    }

    // A quarter turn about z (2D rotation about the default axis) takes the mesh's +x to +y.
    Mesh* x = Keep(d::MakeMesh(2, {0, 1, 1}, {Vector3f(0, 0, 0), Vector3f(1, 0, 0)}));
    r->SetMeshID(0, x->GetInstanceID());
    r->UpdateCachedMeshes();
    s.m_RenderAlignment = kParticleAlignWorld;
    ps.lifetimePercent[1] = 10.0f;
    ps.rotation[2][0] = 1.5707964f;
    if (ps.axisOfRotation[2].size() > 0)
        ps.axisOfRotation[0][0] = ps.axisOfRotation[1][0] = 0.0f, ps.axisOfRotation[2][0] = 1.0f;
    g = d::Generate(*r, d::MakeRecord());
    EXPECT_NEAR(g.At(1)[0], 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(g.At(1)[1]), 2.0f, 1e-5f);
}

TEST_F(ParticleMeshGeometryTest, NormalsColoursUVsAndTangentsFromTheMesh)
{
    namespace d = particlemeshgeometry_tests;
    Mesh* mesh = Keep(d::MakeMesh(3, {0, 1, 2}, {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)}));
    const Vector3f normals[3] = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1)};
    mesh->SetNormals(normals, 3);
    const ColorRGBAf colors[3] = {ColorRGBAf(1, 1, 1, 1), ColorRGBAf(0, 0, 0, 0), ColorRGBAf(1, 0.5f, 0, 1)};
    mesh->SetColors(colors, 3);
    const float uv0[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    mesh->SetUVs(0, uv0, 2, 3);
    const float uv2[6] = {0.7f, 0.8f, 0.7f, 0.8f, 0.7f, 0.8f};
    mesh->SetUVs(2, uv2, 2, 3);
    const Vector4f tangents[3] = {Vector4f(1, 0, 0, -1), Vector4f(1, 0, 0, -1), Vector4f(1, 0, 0, -1)};
    mesh->SetTangents(tangents, 3);
    ParticleSystemRenderer* r = System(1, {mesh});
    r->GetSettings().m_RenderAlignment = kParticleAlignWorld;
    d::Generated g = d::Generate(*r, d::MakeRecord());
    // Position 12, normal 12, colour 4, UV0 8, UV1 16, UV2 8, tangent 16.
    ASSERT_EQ(g.stride, 76u);
    EXPECT_FLOAT_EQ(g.At(0, 12)[2], 1.0f);
    ColorRGBA32 c;
    std::memcpy(&c, g.vertices.data() + 24, 4);
    EXPECT_EQ(c, ColorRGBA32(200, 100, 50, 255)); // white mesh colour: ((255 + 1) x c) >> 8
    std::memcpy(&c, g.vertices.data() + g.stride + 24, 4);
    EXPECT_EQ(c, ColorRGBA32(0, 0, 0, 0));
    std::memcpy(&c, g.vertices.data() + 2 * g.stride + 24, 4);
    EXPECT_EQ(c.r, 200);
    EXPECT_EQ(c.b, 0);
    EXPECT_NEAR(c.g, 50, 1);
    // UV0 of vertex 1; the missing UV1 repeats UV0 (with two zeros); UV2 from the mesh.
    EXPECT_FLOAT_EQ(g.At(1, 28)[0], 0.3f);
    EXPECT_FLOAT_EQ(g.At(1, 36)[0], 0.3f);
    EXPECT_FLOAT_EQ(g.At(1, 36)[1], 0.4f);
    EXPECT_FLOAT_EQ(g.At(1, 36)[2], 0.0f);
    EXPECT_FLOAT_EQ(g.At(1, 36)[3], 0.0f);
    EXPECT_FLOAT_EQ(g.At(1, 52)[0], 0.7f);
    EXPECT_FLOAT_EQ(g.At(2, 60)[0], 1.0f);
    EXPECT_FLOAT_EQ(g.At(2, 60)[3], -1.0f);
}

TEST_F(ParticleMeshGeometryTest, ChunksRestartTheirIndicesAtZero)
{
    namespace d = particlemeshgeometry_tests;
    Mesh* mesh = Keep(d::MakeMesh(24, d::Triangles(36, 24)));
    ParticleSystemRenderer* r = System(3000, {mesh});
    r->GetSettings().m_RenderAlignment = kParticleAlignWorld;
    d::Generated g = d::Generate(*r, d::MakeRecord());
    ASSERT_EQ(g.table.chunkCount, 2);
    EXPECT_EQ(g.table.chunkEndParticle[0], 2730);
    EXPECT_EQ(g.table.chunkEndVertex[0], 65520);
    // The last particle of chunk 0 and the first of chunk 1.
    EXPECT_EQ(g.indices[2729 * 36 + 1], 2729 * 24 + 1);
    EXPECT_EQ(g.indices[2730 * 36 + 0], 0);
    EXPECT_EQ(g.indices[2730 * 36 + 1], 1);
    EXPECT_EQ(g.indices[2999 * 36 + 1], (2999 - 2730) * 24 + 1);
    EXPECT_EQ(g.indices.back(), 0xABCD);
}

TEST_F(ParticleMeshGeometryTest, SortedMultiMeshChunksHoldWhatTheTableCounted)
{
    // Meshes of very different sizes and a distance sort: each chunk's indices stay within the
    // vertices the table gave it, and every vertex range is written as far as the table says.
    namespace d = particlemeshgeometry_tests;
    Mesh* big = Keep(d::MakeMesh(5000, d::Triangles(30, 5000)));
    Mesh* small = Keep(d::MakeMesh(3, {0, 1, 2}));
    ParticleSystemRenderer* r = System(60, {big, small});
    r->GetSettings().m_SortMode = 1;
    r->GetSettings().m_RenderAlignment = kParticleAlignWorld;
    d::Generated g = d::Generate(*r, d::MakeRecord());
    ASSERT_GT(g.table.chunkCount, 1);
    int32_t firstVertex = 0, firstIndex = 0;
    for (uint32_t j = 0; j < g.table.chunkCount; ++j)
    {
        const int32_t room = g.table.chunkEndVertex[j] - firstVertex;
        ASSERT_LT(room, 65535);
        for (int32_t i = firstIndex; i < g.table.chunkEndIndex[j]; ++i)
            ASSERT_LT(int32_t(g.indices[size_t(i)]), room) << "chunk " << j << " index " << i;
        // The chunk's last vertex was written (a mesh vertex lies at x 0 to 6).
        EXPECT_GE(g.At(size_t(g.table.chunkEndVertex[j] - 1))[0], 0.0f) << j;
        firstVertex = g.table.chunkEndVertex[j];
        firstIndex = g.table.chunkEndIndex[j];
    }
}
