// Detail patch meshes: the generator's seeding, the dithered counts against the density, the
// 65 000-vertex budget (and a layer never placing more than counted), meshes rebuilt byte for
// byte, instance placement on the heightmap, billboard corners and widened bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/terrain/DetailDatabase.h"
#include "engine/terrain/TerrainData.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace detailpatchmeshtests
{
const char* const kBudgetWarning =
    "The combined number of detail object vertices in one single patch is exceeding the limit (65k). Try decreasing "
    "detail density or detail resolution per patch.";

class DetailPatchMeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data = static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
        data->Reset();
        ids.push_back(data->GetInstanceID());
        terraintestsupport::FillHeightmap(
            data->GetHeightmap(), 2, [](int x, int z) { return 8000 + 100 * x + 37 * z; }, 20.0f);
        size = data->GetHeightmap().GetSize();
    }
    void TearDown() override { terraintestsupport::DestroyObjects(ids); }

    // A grass quad prototype of the mode (four corners, two triangles).
    DetailPrototype& AddPrototype(int mode)
    {
        DetailPrototype p;
        p.renderMode = mode;
        p.minWidth = 1.0f;
        p.maxWidth = 2.0f;
        p.minHeight = 0.5f;
        p.maxHeight = 1.5f;
        const Vector3f corners[4] = {{-0.5f, 0.0f, 0.0f}, {-0.5f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {0.5f, 0.0f, 0.0f}};
        for (int i = 0; i < 4; ++i)
        {
            p.vertices.push_back(corners[i]);
            p.normals.push_back(Vector3f(0.0f, 0.0f, -1.0f));
            p.uvs.push_back(Vector2f(corners[i].x + 0.5f, corners[i].y));
            p.colors.push_back(ColorRGBA32(255, 255, 255, 255));
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            p.triangles.push_back(i);
        details().m_DetailPrototypes.push_back(p);
        return details().m_DetailPrototypes.back();
    }
    // patchCount x patchCount patches of `samples` cells, every layer's cells at `count`.
    void MakePatches(int patchCount, int samples, int layers, uint8_t count)
    {
        DetailDatabase& db = details();
        db.m_PatchCount = patchCount;
        db.m_PatchSamples = samples;
        db.m_Patches.clear();
        db.m_Patches.resize(size_t(patchCount) * size_t(patchCount));
        for (DetailPatch& patch : db.m_Patches)
            for (int l = 0; l < layers; ++l)
            {
                patch.layerIndices.push_back(uint8_t(l));
                for (int c = 0; c < samples * samples; ++c)
                    patch.numberOfObjects.push_back(count);
            }
    }
    Mesh* Build(int px, int pz, int mode, float density)
    {
        Mesh* mesh = details().BuildPatchMesh(px, pz, size, mode, density);
        if (mesh != nullptr)
            ids.push_back(mesh->GetInstanceID());
        return mesh;
    }
    DetailDatabase& details() { return data->GetDetailDatabase(); }

    TerrainData* data = nullptr;
    Vector3f size;
    std::vector<int32_t> ids;
};

TEST_F(DetailPatchMeshTest, GeneratorStartsFromSeedZeroAndReseeds)
{
    const uint32_t* s = details().GetRandomState();
    EXPECT_EQ(s[0], 0u);
    EXPECT_EQ(s[1], 1u);
    EXPECT_EQ(s[2], 1812433254u);
    EXPECT_EQ(s[3], 1900727103u);
    details().SeedRandom(7);
    std::vector<uint32_t> first;
    for (int i = 0; i < 5; ++i)
        first.push_back(details().DrawRandom());
    details().SeedRandom(7);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(details().DrawRandom(), first[size_t(i)]);
    // The first draw from seed 0: t = 0, w = w ^ (w >> 19).
    details().SeedRandom(0);
    EXPECT_EQ(details().DrawRandom(), 1900727103u ^ (1900727103u >> 19));
    for (int i = 0; i < 1000; ++i)
    {
        const float u = details().DrawUnitRandom();
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
    }
}

TEST_F(DetailPatchMeshTest, DitherHalvesSingleObjectCellsAtHalfDensity)
{
    AddPrototype(2);
    MakePatches(2, 8, 1, 1);
    struct Case
    {
        float density;
        int instances;
    } cases[] = {{1.0f, 64}, {0.5f, 32}, {0.0f, 0}, {0.25f, 16}};
    for (const Case& c : cases)
    {
        int vertices = -1, indices = -1;
        details().CountPatchGeometry(details().m_Patches[0], 2, c.density, vertices, indices);
        EXPECT_EQ(vertices, c.instances * 4) << c.density;
        EXPECT_EQ(indices, c.instances * 6) << c.density;
    }
    // Nothing of another mode; a mode without instances builds no mesh.
    int vertices = -1, indices = -1;
    details().CountPatchGeometry(details().m_Patches[0], 1, 1.0f, vertices, indices);
    EXPECT_EQ(vertices, 0);
    EXPECT_EQ(Build(0, 0, 1, 1.0f), nullptr);
    EXPECT_EQ(Build(0, 0, 2, 0.0f), nullptr);
    Mesh* half = Build(1, 0, 2, 0.5f);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->GetVertexCount(), 128u);
}

TEST_F(DetailPatchMeshTest, APatchBuiltTwiceGivesTheSameBytes)
{
    AddPrototype(2);
    AddPrototype(1).healthyColor = ColorRGBAf(0.1f, 0.9f, 0.2f, 1.0f);
    MakePatches(2, 8, 2, 3);
    for (int mode : {1, 2})
    {
        Mesh* a = Build(1, 1, mode, 0.8f);
        details().SeedRandom(12345); // whatever the generator holds in between
        Mesh* b = Build(1, 1, mode, 0.8f);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        const VertexData& va = a->GetSharedData().vertexData;
        const VertexData& vb = b->GetSharedData().vertexData;
        ASSERT_EQ(va.GetDataSize(), vb.GetDataSize());
        EXPECT_EQ(std::memcmp(va.GetDataPtr(), vb.GetDataPtr(), size_t(va.GetDataSize())), 0) << mode;
        EXPECT_EQ(a->GetSharedData().indexBuffer.size(), b->GetSharedData().indexBuffer.size());
        EXPECT_EQ(std::memcmp(a->GetSharedData().indexBuffer.data(), b->GetSharedData().indexBuffer.data(),
                              a->GetSharedData().indexBuffer.size()),
                  0);
    }
}

TEST_F(DetailPatchMeshTest, InstancesStandOnTheHeightmapInsideTheirPatch)
{
    AddPrototype(2);
    MakePatches(2, 8, 1, 2);
    Mesh* mesh = Build(1, 0, 2, 1.0f);
    ASSERT_NE(mesh, nullptr);
    const uint32_t n = mesh->GetVertexCount();
    ASSERT_EQ(n, 2u * 64u * 4u);
    std::vector<Vector3f> positions(n);
    mesh->ExtractVertexArray(positions.data());
    std::vector<ColorRGBA32> colors(n);
    mesh->ExtractColorArray(colors.data());
    dynamic_array<int32_t> indices(kMemTempAlloc);
    mesh->GetIndices(indices, 0);
    ASSERT_EQ(indices.size(), size_t(2 * 64 * 6));
    const Heightmap& h = data->GetHeightmap();
    for (uint32_t i = 0; i < n; i += 4)
    {
        // The quad's base corners lie on the ground at the instance's (u, v).
        const Vector3f base = (positions[i] + positions[i + 3]) * 0.5f;
        EXPECT_GE(base.x, size.x * 0.5f - 1.0f);
        EXPECT_LE(base.x, size.x + 1.0f);
        EXPECT_LE(base.z, size.z * 0.5f + 1.0f);
        EXPECT_NEAR(base.y, h.InterpolateHeight(base.x / size.x, base.z / size.z), 0.05f);
        EXPECT_GT(positions[i + 1].y, positions[i].y);
        EXPECT_EQ(indices[i / 4 * 6], int32_t(i));
    }
    for (const ColorRGBA32& c : colors)
        EXPECT_EQ(c.a, 255);
}

TEST_F(DetailPatchMeshTest, BudgetWarnsPerLayerAndNoLayerPlacesMoreThanCounted)
{
    AddPrototype(2);
    AddPrototype(2);
    // 127 objects in each of 256 cells: at density 0.5 a little over the budget, which runs
    // out in the last cells.
    MakePatches(1, 16, 2, 127);
    terraintestsupport::LogCapture log;
    int vertices = 0, indices = 0;
    details().CountPatchGeometry(details().m_Patches[0], 2, 1.0f, vertices, indices);
    EXPECT_EQ(vertices, 65000);
    int warnings = 0;
    for (const std::string& m : terraintestsupport::LogCapture::Messages())
        warnings += m == kBudgetWarning ? 1 : 0;
    EXPECT_EQ(warnings, 2);
    Mesh* full = Build(0, 0, 2, 1.0f);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetVertexCount(), 65000u);
    // Below density 1 the first layer's cells, bounded by the room left, place fewer than its
    // count; the second layer (more indices per vertex) would then place more than its count
    // of 0 and overrun the index array sized by the count.
    DetailPrototype& dense = details().m_DetailPrototypes[1];
    dense.vertices.resize_initialized(3, Vector3f(0.0f, 1.0f, 0.0f));
    dense.normals.resize_initialized(3, Vector3f(0.0f, 1.0f, 0.0f));
    dense.uvs.resize_initialized(3, Vector2f());
    dense.colors.resize_initialized(3, ColorRGBA32(255, 255, 255, 255));
    dense.triangles.clear();
    for (int i = 0; i < 300; ++i)
        dense.triangles.push_back(uint16_t(i % 3));
    for (float density : {0.5f, 0.3f})
    {
        details().CountPatchGeometry(details().m_Patches[0], 2, density, vertices, indices);
        Mesh* mesh = Build(0, 0, 2, density);
        ASSERT_NE(mesh, nullptr);
        EXPECT_LE(mesh->GetVertexCount(), uint32_t(vertices)) << density;
        dynamic_array<int32_t> written(kMemTempAlloc);
        mesh->GetIndices(written, 0);
        EXPECT_LE(written.size(), size_t(indices)) << density;
        for (int32_t i : written)
            ASSERT_LT(uint32_t(i), mesh->GetVertexCount());
    }
}

TEST_F(DetailPatchMeshTest, PrototypeWithoutVerticesContributesNothing)
{
    AddPrototype(2);
    DetailPrototype empty;
    empty.renderMode = 2;
    details().m_DetailPrototypes.push_back(empty);
    MakePatches(1, 8, 2, 4);
    int vertices = 0, indices = 0;
    details().CountPatchGeometry(details().m_Patches[0], 2, 1.0f, vertices, indices);
    EXPECT_EQ(vertices, 64 * 4 * 4);
    Mesh* mesh = Build(0, 0, 2, 1.0f);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVertexCount(), uint32_t(vertices));
}

TEST_F(DetailPatchMeshTest, BillboardsShareTheirPointAndWidenTheBounds)
{
    AddPrototype(0);
    MakePatches(2, 8, 1, 1);
    Mesh* mesh = Build(0, 1, 0, 1.0f);
    ASSERT_NE(mesh, nullptr);
    const uint32_t n = mesh->GetVertexCount();
    std::vector<Vector3f> positions(n);
    mesh->ExtractVertexArray(positions.data());
    float lowest = 1e9f, highest = -1e9f;
    for (uint32_t i = 0; i < n; ++i)
    {
        EXPECT_EQ(positions[i].x, positions[i - i % 4].x);
        EXPECT_EQ(positions[i].y, positions[i - i % 4].y);
        lowest = std::min(lowest, positions[i].y);
        highest = std::max(highest, positions[i].y);
    }
    // The bounds reach at least the tallest billboard above the highest point and a half
    // width to the sides.
    const AABB& b = mesh->GetLocalAABB();
    EXPECT_GE(b.center.y + b.extent.y, highest + 0.5f - 1e-4f);
    EXPECT_LE(b.center.y - b.extent.y, lowest + 1e-4f);
    EXPECT_GE(b.extent.x, 0.5f);
}
} // namespace detailpatchmeshtests
