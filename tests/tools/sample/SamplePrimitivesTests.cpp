// The sample's six primitive meshes: their sizes, and every triangle wound so that it faces the
// way its vertex normals point (the engine's front faces), with uvs for every vertex.
#include <gtest/gtest.h>
#include <memory>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexData.h"
#include "tools/sample/SamplePrimitives.h"

namespace sampleprimitivestests
{
struct DeleteMesh
{
    void operator()(Mesh* m) const { QUARN_DELETE(m, kMemGeometry); }
};

TEST(SamplePrimitives, SizesAndOutwardWinding)
{
    struct Case
    {
        int type;
        Vector3f extents;
    };
    const Case cases[] = {{0, Vector3f(0.5f, 0.5f, 0.5f)}, {1, Vector3f(0.5f, 1.0f, 0.5f)},
                          {2, Vector3f(0.5f, 1.0f, 0.5f)}, {3, Vector3f(0.5f, 0.5f, 0.5f)},
                          {4, Vector3f(5.0f, 0.0f, 5.0f)},  {5, Vector3f(0.5f, 0.5f, 0.0f)}};
    for (const Case& c : cases)
    {
        std::unique_ptr<Mesh, DeleteMesh> mesh(QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry));
        samplecontent::FillSamplePrimitive(*mesh, c.type);
        ASSERT_GT(mesh->GetVertexCount(), 0u) << c.type;
        const AABB& bounds = mesh->GetLocalAABB();
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(bounds.extent[k], c.extents[k], 1e-3f) << c.type << " axis " << k;
            EXPECT_NEAR(bounds.center[k], 0.0f, 1e-3f) << c.type << " axis " << k;
        }
        EXPECT_TRUE(mesh->GetSharedData().vertexData.HasChannel(kShaderChannelTexCoord0)) << c.type;
        std::vector<Vector3f> positions(mesh->GetVertexCount()), normals(mesh->GetVertexCount());
        mesh->ExtractVertexArray(positions.data());
        const StrideIterator normalData = mesh->GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3);
        ASSERT_FALSE(normalData.IsNull()) << c.type;
        for (size_t i = 0; i < normals.size(); ++i)
            normals[i] = normalData.LoadVector3(i);
        dynamic_array<int32_t> triangles(kMemTempAlloc);
        mesh->GetTriangles(triangles);
        ASSERT_EQ(triangles.size() % 3, 0u);
        int inward = 0;
        for (size_t t = 0; t < triangles.size(); t += 3)
        {
            const Vector3f& p0 = positions[size_t(triangles[t])];
            const Vector3f face = Cross(positions[size_t(triangles[t + 1])] - p0, positions[size_t(triangles[t + 2])] - p0);
            const Vector3f n = normals[size_t(triangles[t])] + normals[size_t(triangles[t + 1])] +
                               normals[size_t(triangles[t + 2])];
            // Degenerate triangles at the poles have no face to judge.
            if (Magnitude(face) > 1e-6f && Dot(face, n) <= 0.0f)
                ++inward;
        }
        EXPECT_EQ(inward, 0) << c.type;
    }
}
} // namespace sampleprimitivestests
