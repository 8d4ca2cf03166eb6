// Batch groups, batches and their properties, draw records and the colour rules.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/ui/batching/UIBatchGeneration.h"
#include "engine/ui/batching/UIRenderRecords.h"

namespace uibatchgenerationtests
{
UI::CanvasRenderRecord Record(int32_t material, uint32_t texture, uint32_t vertices = 4, uint32_t indices = 6)
{
    UI::CanvasRenderRecord r;
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.materialID = material;
    r.textureID = texture;
    r.coplanar = true;
    r.drawn = true;
    r.subMesh.vertexCount = vertices;
    r.subMesh.indexCount = indices;
    r.color = ColorRGBAf(1, 1, 1, 1);
    r.inheritedAlpha = 1.0f;
    r.canvasBounds = MinMaxAABB(Vector3f(0, 0, 0), Vector3f(10, 10, 0));
    r.matrix.SetIdentity();
    return r;
}

struct Generated
{
    UI::CanvasBatchOutput out;
    std::vector<UI::CanvasDrawRecord> draws;
    ~Generated()
    {
        for (UI::CanvasBatch& b : out.batches)
            if (b.sheet != nullptr)
                b.sheet->Release();
    }
};

class BatchGeneration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FastPropertyName::IsInitialized())
        {
            FastPropertyName::StaticInitialize();
            ownNames = true;
        }
        ids = UI::GetUIBatchPropertyIDs();
    }
    void TearDown() override
    {
        if (ownNames)
            FastPropertyName::StaticCleanup();
    }
    void Generate(Generated& g, const std::vector<UI::CanvasRenderRecord>& records, ColorRGBA32 tint = ColorRGBA32(255, 255, 255, 255),
                  bool linear = false)
    {
        g.draws.resize(records.size());
        g.out.groups.clear();
        g.out.batchCount = 0;
        UI::GenerateBatches(g.out, records.data(), g.draws.data(), uint32_t(records.size()), tint, ids, linear);
    }
    Vector4f VectorOf(const UI::CanvasBatch& b, int32_t id)
    {
        const int32_t index = b.sheet->FindPropertyIndex(id, kShaderPropVector);
        EXPECT_GE(index, 0);
        return index >= 0 ? b.sheet->GetVectorAsSet(index) : Vector4f(0, 0, 0, 0);
    }
    UI::UIBatchPropertyIDs ids;
    bool ownNames = false;
};
} // namespace uibatchgenerationtests

using uibatchgenerationtests::BatchGeneration;

TEST_F(BatchGeneration, GroupsAndBatchesSplitByTheRules)
{
    namespace d = uibatchgenerationtests;
    std::vector<UI::CanvasRenderRecord> r = {d::Record(1, 1), d::Record(1, 1), d::Record(1, 2), d::Record(2, 2)};
    r[1].rectClipping = true;
    r[1].clipRect[2] = 5;
    d::Generated g;
    Generate(g, r);
    ASSERT_EQ(g.out.groups.size(), 2u) << "one group per material run";
    EXPECT_EQ(g.out.groups[0].materialID, 1);
    EXPECT_EQ(g.out.groups[0].batchCount, 3) << "clipping switch, then texture";
    EXPECT_EQ(g.out.groups[1].firstBatch, 3);
    EXPECT_EQ(g.out.batchCount, 4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(g.out.batches[i].range.topology, 0u);
        EXPECT_EQ(g.out.batches[i].range.baseVertex, int32_t(4 * i));
        EXPECT_EQ(g.out.batches[i].range.firstIndexByte, 12 * i);
        EXPECT_EQ(g.out.batches[i].range.indexCount, 6u);
        EXPECT_EQ(g.out.batches[i].range.vertexCount, 4u);
        EXPECT_EQ(g.draws[i].baseVertex, 4 * i);
        EXPECT_TRUE(g.draws[i].valid);
    }

    // Same material and texture with clipping on and different clip rects: two batches.
    std::vector<UI::CanvasRenderRecord> c = {d::Record(1, 1), d::Record(1, 1), d::Record(1, 1)};
    for (UI::CanvasRenderRecord& x : c)
    {
        x.rectClipping = true;
        x.clipRect[2] = 10;
        x.clipRect[3] = 10;
    }
    c[1].clipRect[2] = 10 + 5e-7f;
    c[2].clipRect[0] = 1;
    Generate(g, c);
    ASSERT_EQ(g.out.groups.size(), 1u);
    EXPECT_EQ(g.out.groups[0].batchCount, 2);
    EXPECT_EQ(g.out.batches[0].range.vertexCount, 8u);

    // A marker gives a group of its own with an invalid draw record.
    std::vector<UI::CanvasRenderRecord> m = {d::Record(1, 1), d::Record(0, 0, 0, 0), d::Record(1, 1)};
    m[1].nestedCanvas = true;
    Generate(g, m);
    ASSERT_EQ(g.out.groups.size(), 3u);
    EXPECT_EQ(g.out.groups[1].nestedCanvas, 1);
    EXPECT_FALSE(g.draws[1].valid);
    EXPECT_EQ(g.out.batchCount, 2u);
}

TEST_F(BatchGeneration, VertexCapSplitsAndOversizedRecordsAreSkipped)
{
    namespace d = uibatchgenerationtests;
    // 70000 vertices of one material and texture: split at a record boundary.
    std::vector<UI::CanvasRenderRecord> r(7, d::Record(1, 1, 10000, 30000));
    d::Generated g;
    Generate(g, r);
    ASSERT_EQ(g.out.batchCount, 2u);
    EXPECT_EQ(g.out.batches[0].range.vertexCount, 60000u);
    EXPECT_EQ(g.out.batches[1].range.vertexCount, 10000u);
    EXPECT_EQ(g.out.batches[1].range.baseVertex, 60000);
    EXPECT_EQ(g.draws[6].baseVertex, 60000u);

    // A single record beyond 16-bit indices is never written into a batch and not counted.
    std::vector<UI::CanvasRenderRecord> big = {d::Record(1, 1), d::Record(1, 1, 70000, 6), d::Record(1, 1)};
    Generate(g, big);
    ASSERT_EQ(g.out.batchCount, 1u);
    EXPECT_EQ(g.out.batches[0].range.vertexCount, 8u);
    EXPECT_EQ(g.out.batches[0].range.indexCount, 12u);
    EXPECT_FALSE(g.draws[1].valid);
    EXPECT_EQ(g.draws[2].baseVertex, 0u);
    std::vector<UI::CanvasRenderRecord> only = {d::Record(3, 1, 70000, 6)};
    Generate(g, only);
    EXPECT_EQ(g.out.batchCount, 0u);
    EXPECT_TRUE(g.out.groups.empty());
}

TEST_F(BatchGeneration, BatchPropertiesAndColours)
{
    namespace d = uibatchgenerationtests;
    std::vector<UI::CanvasRenderRecord> r = {d::Record(1, 7), d::Record(2, 8)};
    r[0].alphaOnlyTexture = true;
    r[0].texelSizeAndSize = Vector4f(0.5f, 0.25f, 2, 4);
    r[0].alphaTextureID = 9;
    r[1].rectClipping = true;
    r[1].clipRect[0] = 1;
    r[1].clipRect[1] = 2;
    r[1].clipRect[2] = 3;
    r[1].clipRect[3] = 4;
    r[1].color = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
    r[1].inheritedAlpha = 0.5f;
    d::Generated g;
    Generate(g, r, ColorRGBA32(255, 255, 255, 128));
    ASSERT_EQ(g.out.batchCount, 2u);
    const UI::CanvasBatch& a = g.out.batches[0];
    EXPECT_EQ(VectorOf(a, ids.textureSampleAdd), Vector4f(1, 1, 1, 0));
    EXPECT_EQ(VectorOf(a, ids.mainTexTexelSize), Vector4f(0.5f, 0.25f, 2, 4));
    const Vector4f open = VectorOf(a, ids.clipRect);
    EXPECT_TRUE(std::isinf(open.x) && open.x < 0 && std::isinf(open.z) && open.z > 0);
    EXPECT_GE(a.sheet->FindTexture(ids.mainTex), 0);
    EXPECT_GE(a.sheet->FindTexture(ids.alphaTex), 0);
    const UI::CanvasBatch& b = g.out.batches[1];
    EXPECT_EQ(VectorOf(b, ids.textureSampleAdd), Vector4f(0, 0, 0, 0));
    EXPECT_EQ(VectorOf(b, ids.clipRect), Vector4f(1, 2, 4, 6));
    const int32_t use = b.sheet->FindPropertyIndex(ids.useClipRect, kShaderPropFloat);
    ASSERT_GE(use, 0);
    EXPECT_EQ(b.sheet->GetFloatAsSet(use), 1.0f);
    // Gamma: alpha is tint a8/255 x colour alpha x inherited alpha.
    EXPECT_FLOAT_EQ(g.draws[1].color.r, 0.5f);
    EXPECT_FLOAT_EQ(g.draws[1].color.a, 128.0f / 255.0f * 0.25f);
    EXPECT_EQ(g.out.geometryBounds.max.x, 10.0f);

    // Linear: colour channels converted, alpha not.
    std::vector<UI::CanvasRenderRecord> l = {d::Record(1, 1)};
    l[0].color = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
    Generate(g, l, ColorRGBA32(255, 255, 255, 255), true);
    EXPECT_NEAR(g.draws[0].color.r, 0.2140f, 5e-5f);
    EXPECT_NEAR(g.draws[0].color.b, 0.2140f, 5e-5f);
    EXPECT_FLOAT_EQ(g.draws[0].color.a, 0.5f);
    EXPECT_FLOAT_EQ(UI::UIGammaToLinear(0.02f), 0.02f / 12.92f);
    EXPECT_FLOAT_EQ(UI::UIGammaToLinear(1.0f), 1.0f);
    EXPECT_NEAR(UI::UIGammaToLinear(2.0f), std::pow(2.0f, 2.2f), 1e-5f);

    // A record without a texture draws with the white texture.
    UI::UIBatchPropertyIDs withWhite = ids;
    withWhite.whiteTextureID = 77;
    std::vector<UI::CanvasRenderRecord> plain = {d::Record(1, 0), d::Record(1, 9)};
    g.draws.resize(2);
    g.out.groups.clear();
    g.out.batchCount = 0;
    UI::GenerateBatches(g.out, plain.data(), g.draws.data(), 2, ColorRGBA32(255, 255, 255, 255), withWhite, false);
    ASSERT_EQ(g.out.batchCount, 2u);
    EXPECT_EQ(g.out.batches[0].sheet->GetTexEnvAt(g.out.batches[0].sheet->FindTexture(ids.mainTex))->textureId, 77);
    EXPECT_EQ(g.out.batches[1].sheet->GetTexEnvAt(g.out.batches[1].sheet->FindTexture(ids.mainTex))->textureId, 9);

    // A second rebuild reuses the batch elements and their sheets.
    ShaderPropertySheet* first = g.out.batches[0].sheet;
    Generate(g, l);
    EXPECT_EQ(g.out.batches[0].sheet, first);
    first->Retain(); // held by earlier render work: the next rebuild makes a new sheet
    Generate(g, l);
    EXPECT_NE(g.out.batches[0].sheet, first);
    first->Release();
}
