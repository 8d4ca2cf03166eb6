// Nine-slice cells, the counts of sliced and tiled meshes, and the meshes the job writes.
#include <gtest/gtest.h>
#include <vector>
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/sprites/SpriteDrawModeMesh.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/sprites/SpriteTestSupport.h"

namespace spritedrawmodemesh_tests
{
namespace s = sprite_tests;

std::vector<NineSliceCell> Cells(const Vector4f& border, const Vector2f& origin, const Vector2f& size,
                                 const Vector2f& spriteSize)
{
    NineSliceCell cells[9];
    uint32_t count = 0;
    ComputeNineSliceCells(border, origin, size, spriteSize, cells, count);
    return std::vector<NineSliceCell>(cells, cells + count);
}

TEST(SpriteNineSlice, BordersWiderThanTheSizeShrinkAndDropTheMiddle)
{
    // Borders 10 + 10 on a width of 15: corner columns of 7.5 each, no middle column.
    const std::vector<NineSliceCell> cells = Cells(Vector4f(10, 2, 10, 2), Vector2f(0, 0), Vector2f(15, 40),
                                                   Vector2f(30, 30));
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_EQ(cells[0].cellIndex, 0u);
    EXPECT_EQ(cells[1].cellIndex, 2u);
    EXPECT_EQ(cells[2].cellIndex, 3u);
    EXPECT_FLOAT_EQ(cells[0].destinationSize.x, 7.5f);
    EXPECT_FLOAT_EQ(cells[1].destinationPosition.x, 7.5f);
    EXPECT_FLOAT_EQ(cells[1].sourcePosition.x, 20.0f); // source skips the middle
    EXPECT_FLOAT_EQ(cells[2].destinationSize.y, 36.0f);
}

TEST(SpriteNineSlice, NegativeWidthLaysCellsOutLeftOfTheOrigin)
{
    const std::vector<NineSliceCell> cells = Cells(Vector4f(1, 0, 1, 0), Vector2f(0, 0), Vector2f(-10, 4),
                                                   Vector2f(4, 4));
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_FLOAT_EQ(cells[0].destinationPosition.x, -10.0f);
    EXPECT_FLOAT_EQ(cells[2].destinationPosition.x + cells[2].destinationSize.x, 0.0f);
    for (const NineSliceCell& c : cells)
        EXPECT_GT(c.destinationSize.x, 0.0f);
}

TEST(SpriteNineSlice, TileCounts)
{
    NineSliceCell cell{};
    cell.sourceSize = Vector2f(1, 1);
    cell.destinationSize = Vector2f(2.5f, 1);
    uint32_t indices = 0, vertices = 0;
    CountSpriteDrawModeMesh(0.5f, 2, false, &cell, 1, indices, vertices); // continuous: 3 columns
    EXPECT_EQ(vertices, 12u);
    EXPECT_EQ(indices, 18u);
    CountSpriteDrawModeMesh(0.5f, 2, true, &cell, 1, indices, vertices); // adaptive: 0.5 is not above 0.5
    EXPECT_EQ(vertices, 8u);
    CountSpriteDrawModeMesh(0.4f, 2, true, &cell, 1, indices, vertices); // 0.5 above 0.4: 3 tiles
    EXPECT_EQ(vertices, 12u);
    CountSpriteDrawModeMesh(0.5f, 1, false, &cell, 1, indices, vertices); // sliced: one quad per cell
    EXPECT_EQ(vertices, 4u);
    EXPECT_EQ(indices, 6u);
}

class SpriteDrawModeMeshTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Texture::ResetGlobalStateForTests();
        RegisterTextureClasses();
        CreateJobSystem();
        texture = static_cast<Texture2D*>(s::Produce(TypeStorage::Texture2D));
        ASSERT_TRUE(texture->InitTexture(32, 32, kTexFormatRGBA32, 0, 1, 1, 0));
        // 32 pixels at 32 per unit, pivot at the lower left: 1 x 1 units, UVs 0..1.
        sprite = s::MakeSprite(texture, Rectf(0, 0, 32, 32), 32.0f, Vector2f(0, 0));
        log.Clear();
    }
    void TearDown() override
    {
        DestroyJobSystem();
        s::Destroy(sprite);
        s::Destroy(texture);
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }
    bool Generate(const Vector2f& size, int32_t mode, bool adaptive, float threshold = 0.5f)
    {
        JobFence fence;
        SharedMeshData* mesh = rd.AcquireWritableMeshData();
        const bool job = GenerateSpriteDrawModeMesh(fence, mesh, size, mode, adaptive, *sprite, threshold);
        SyncFence(fence);
        return job;
    }
    Vector2f Position(uint32_t i) const
    {
        const VertexChannelPointer p = rd.GetMeshDataPtr()->vertexData.GetChannelPointer(kShaderChannelVertex, i);
        float v[3];
        std::memcpy(v, p.data, 12);
        return Vector2f(v[0], v[1]);
    }
    Vector2f UV(uint32_t i) const
    {
        const VertexChannelPointer p = rd.GetMeshDataPtr()->vertexData.GetChannelPointer(kShaderChannelTexCoord0, i);
        float v[2];
        std::memcpy(v, p.data, 8);
        return Vector2f(v[0], v[1]);
    }
    Texture2D* texture = nullptr;
    Sprite* sprite = nullptr;
    SpriteRenderData rd;
    graphics_tests::GfxLogCapture log;
};

TEST_F(SpriteDrawModeMeshTest, ContinuousTilingEndsWithAPartialTile)
{
    ASSERT_TRUE(Generate(Vector2f(2.5f, 1), 2, false));
    const SharedMeshData& mesh = *rd.GetMeshDataPtr();
    ASSERT_EQ(mesh.GetVertexCount(), 12u);
    ASSERT_EQ(mesh.subMeshes.size(), 1u);
    EXPECT_EQ(mesh.subMeshes[0].indexCount, 18u);
    EXPECT_EQ(mesh.vertexData.GetChannelMask(), (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0));
    // The third tile: x 2..2.5 showing the left half of the image.
    EXPECT_FLOAT_EQ(Position(8).x, 2.0f);
    EXPECT_FLOAT_EQ(Position(9).x, 2.5f);
    EXPECT_FLOAT_EQ(UV(9).x, 0.5f);
    EXPECT_FLOAT_EQ(UV(10).y, 1.0f);
    EXPECT_TRUE(IsSpriteMeshComplete(mesh));
}

TEST_F(SpriteDrawModeMeshTest, AdaptiveTilingStretchesWholeTiles)
{
    ASSERT_TRUE(Generate(Vector2f(2.5f, 1), 2, true, 0.5f));
    ASSERT_EQ(rd.GetMeshDataPtr()->GetVertexCount(), 8u);
    EXPECT_FLOAT_EQ(Position(1).x, 1.25f);
    EXPECT_FLOAT_EQ(Position(5).x, 2.5f);
    EXPECT_FLOAT_EQ(UV(5).x, 1.0f);
}

TEST_F(SpriteDrawModeMeshTest, ZeroSizeAndOversizedLayoutsFallBackToOneQuad)
{
    EXPECT_FALSE(Generate(Vector2f(0, 0), 1, false));
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(rd.GetMeshDataPtr()->GetVertexCount(), 4u);
    EXPECT_EQ(Position(2).x, 0.0f);
    // 300 x 300 tiles need 360000 vertices: the error with both counts, then a stretched quad.
    EXPECT_FALSE(Generate(Vector2f(300, 300), 2, false));
    EXPECT_EQ(log.Count("Cannot generate 9 slice most likely because the size is too big. Requires 360000 vertices "
                        "and 540000 indices"),
              1);
    ASSERT_EQ(rd.GetMeshDataPtr()->GetVertexCount(), 4u);
    EXPECT_FLOAT_EQ(Position(2).x, 300.0f);
    EXPECT_FLOAT_EQ(UV(2).x, 1.0f);
    EXPECT_TRUE(IsSpriteMeshComplete(*rd.GetMeshDataPtr()));
}
} // namespace spritedrawmodemesh_tests
