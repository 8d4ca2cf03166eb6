#include <gtest/gtest.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/meshshape/ParticleMeshShapeProvider.h"

namespace particlemeshshapeprovidertests
{
Mesh* NewMesh()
{
    return QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
}
void FreeMesh(Mesh* m)
{
    QUARN_DELETE(m, kMemGeometry);
}
} // namespace particlemeshshapeprovidertests

TEST(ParticleMeshShapeProvider, QuadAndThreeSubMeshes)
{
    namespace d = particlemeshshapeprovidertests;
    Mesh* mesh = d::NewMesh();
    // A quad from (0, 0) to (2, 1) in sub-mesh 0, a triangle in sub-mesh 1, a strip in sub-mesh 2.
    const Vector3f v[7] = {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(2, 1, 0), Vector3f(0, 1, 0),
                           Vector3f(5, 5, 0), Vector3f(6, 5, 0), Vector3f(5, 6, 0)};
    mesh->SetVertices(v, 7);
    mesh->SetSubMeshCount(3, false);
    const int32_t quad[6] = {0, 2, 1, 0, 3, 2};
    const int32_t tri[3] = {4, 5, 6};
    const int32_t strip[4] = {0, 1, 3, 2};
    ASSERT_TRUE(mesh->SetIndicesFrom32(quad, 6, 0, kMeshTopologyTriangles, true));
    ASSERT_TRUE(mesh->SetIndicesFrom32(tri, 3, 1, kMeshTopologyTriangles, true));
    ASSERT_TRUE(mesh->SetIndicesFrom32(strip, 4, 2, kMeshTopologyTriangleStrip, true));

    SharedMeshData* held = nullptr;
    dynamic_array<ParticleMeshSubMesh> subs(kMemTempAlloc);
    ParticleMeshSource source;
    ASSERT_TRUE(DescribeMeshForParticles(*mesh, held, subs, source));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(source.vertexCount, 7u);
    ASSERT_EQ(source.subMeshCount, 3u);

    ParticleMeshShapeTables tables;
    ASSERT_TRUE(BuildParticleTriangleTable(source, false, 0, true, tables));
    EXPECT_EQ(tables.triangles.size(), 5u); // two, one, two from the strip
    EXPECT_FLOAT_EQ(tables.totalArea, 2.0f + 0.5f + 2.0f);
    ASSERT_TRUE(BuildParticleTriangleTable(source, true, 1, true, tables));
    ASSERT_EQ(tables.triangles.size(), 1u);
    EXPECT_EQ(tables.triangles[0].index[0], 4);

    // Emission onto sub-mesh 0 only: every particle lands inside the quad.
    ShapeModule shape;
    shape.type = 6;
    shape.placementMode = 2;
    ASSERT_TRUE(BuildParticleTriangleTable(source, true, 0, true, tables));
    shape.meshTables.triangles = tables.triangles;
    shape.meshTables.materialColors = tables.materialColors;
    shape.meshTables.totalArea = tables.totalArea;
    ParticleBuffer b;
    b.SetCount(32);
    for (size_t i = 0; i < 32; ++i)
        for (int a = 0; a < 3; ++a)
            b.position[a][i] = 0.0f;
    XorShift128x4 g;
    g.SetSeed(4);
    shape.EmitFromMesh(b, 0, 32, ShapeModule::EmitParams(), g, source);
    for (size_t i = 0; i < 32; ++i)
    {
        EXPECT_GE(b.position[0][i], -1e-5f);
        EXPECT_LE(b.position[0][i], 2.0f + 1e-5f);
        EXPECT_LE(b.position[1][i], 1.0f + 1e-5f);
    }

    // The mesh's box is the shape's box in the bounds estimate.
    shape.cachedMeshCenter = mesh->GetLocalAABB().center;
    shape.cachedMeshExtents = mesh->GetLocalAABB().extent;
    Vector3f mn, mx;
    float travel[2] = {0, 0};
    shape.CalculateProceduralBounds(mn, mx, Vector3f(1, 1, 1), travel);
    EXPECT_EQ(mn, Vector3f(0, 0, 0));
    EXPECT_EQ(mx, Vector3f(6, 6, 0));

    // The hold keeps the data alive after the mesh is gone; the release frees it.
    EXPECT_GE(held->refCount.load(), 2);
    d::FreeMesh(mesh);
    EXPECT_EQ(held->refCount.load(), 1);
    held->Release();
}
