// The sprite renderer component: local bounds of the draw modes with flips, the sprite setter's
// size rule, load-time size and scale rules, node records, the material-count warning, the
// sprite's destruction, the mask property, the animation binding and the stored form.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "engine/core/log/Log.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/BinaryReadTransfer.h"
#include "engine/object/serialize/BinaryWriteTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/services/AnimationBinding.h"
#include "engine/sprites/SpriteRenderer.h"
#include "engine/sprites/SpriteRendererDrawing.h"
#include "tests/engine/sprites/renderer/SpriteRendererTestSupport.h"

namespace spriterenderertests
{
namespace s = spriterenderer_tests;

// The renderer's stored fields only (the renderer base's block written too).
dynamic_array<uint8_t> Write(SpriteRenderer& r)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    r.Transfer(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

bool Read(dynamic_array<uint8_t>& buffer, SpriteRenderer& r)
{
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    r.Transfer(transfer);
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

// Reads stored bytes into an attached renderer: taken off its object while the bytes replace its
// fields (the stored owner reference is that of an unattached source), then put back.
bool ReadDetached(dynamic_array<uint8_t>& buffer, SpriteRenderer& r)
{
    GameObject& go = r.GetGameObject();
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (go.GetComponentPtrAtIndex(i) == &r)
        {
            go.RemoveComponentAtIndex(i);
            break;
        }
    const bool ok = Read(buffer, r);
    // Put back without the attach-time load: the test runs the load itself.
    go.AddComponentNoNotify(&r);
    return ok;
}

float FloatProperty(const ShaderPropertySheet& sheet, int32_t name)
{
    const int32_t index = sheet.FindPropertyIndex(name, kShaderPropFloat);
    return index >= 0 ? sheet.GetFloatAsSet(index) : -1.0f;
}

std::string* g_Log = nullptr;
bool Capture(int, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    g_Log->append(text);
    return true;
}
} // namespace spriterenderertests

class SpriteRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        CreateJobSystem();
        texture = spriterenderer_tests::MakeTexture(64, 32);
        // 64 x 32 pixels at 32 per unit: 2 x 1 units.
        sprite = spriterenderer_tests::MakeSprite(texture, Rectf(0, 0, 64, 32), 32.0f, Vector2f(0.5f, 0.5f));
        sprite->SetBorder(Vector4f(8, 8, 8, 8));
    }
    void TearDown() override
    {
        for (SpriteRenderer* r : renderers)
            spriterenderer_tests::DestroyObjectOf(r);
        spriterenderer_tests::Destroy(sprite);
        spriterenderer_tests::Destroy(texture);
        DestroyJobSystem();
    }
    SpriteRenderer* Add(const char* name = "Sprite")
    {
        renderers.push_back(spriterenderer_tests::MakeRendererObject(name));
        return renderers.back();
    }
    Texture2D* texture = nullptr;
    Sprite* sprite = nullptr;
    std::vector<SpriteRenderer*> renderers;
};

TEST_F(SpriteRendererTest, LocalBoundsOfTheDrawModesWithFlips)
{
    struct Case
    {
        int32_t drawMode;
        Vector2f pivot;
        Vector2f size;
        bool flipX, flipY;
        Vector3f center, extent;
    };
    const Case cases[] = {
        {kSpriteDrawModeSliced, {0.5f, 0.5f}, {2, 1}, false, false, {0, 0, 0}, {1, 0.5f, 0.1f}},
        {kSpriteDrawModeSliced, {0, 0}, {2, 1}, false, false, {1, 0.5f, 0}, {1, 0.5f, 0.1f}},
        {kSpriteDrawModeSliced, {0, 0}, {2, 1}, true, false, {-1, 0.5f, 0}, {1, 0.5f, 0.1f}},
        {kSpriteDrawModeTiled, {0, 0}, {3, 4}, true, true, {-1.5f, -2, 0}, {1.5f, 2, 0.1f}},
        {kSpriteDrawModeTiled, {0.25f, 1}, {4, 2}, false, false, {1, -1, 0}, {2, 1, 0.1f}},
    };
    SpriteRenderer* r = Add();
    r->SetSprite(sprite->GetInstanceID());
    for (const Case& c : cases)
    {
        sprite->SetPivot(c.pivot);
        r->SetDrawMode(c.drawMode);
        r->SetSize(c.size);
        r->SetFlipX(c.flipX);
        r->SetFlipY(c.flipY);
        const AABB box = r->ComputeLocalBounds(c.drawMode);
        EXPECT_NEAR(box.center.x, c.center.x, 1e-5f);
        EXPECT_NEAR(box.center.y, c.center.y, 1e-5f);
        EXPECT_NEAR(box.center.z, c.center.z, 1e-5f);
        EXPECT_NEAR(box.extent.x, c.extent.x, 1e-5f);
        EXPECT_NEAR(box.extent.y, c.extent.y, 1e-5f);
        EXPECT_NEAR(box.extent.z, c.extent.z, 1e-5f);
        // The renderer's own box follows its fields.
        EXPECT_NEAR(r->GetTransformInfo().localAABB.center.x, c.center.x, 1e-5f);
    }
    // Simple: the sprite's own bounds (2 x 1 units around the pivot).
    sprite->SetPivot(Vector2f(0.5f, 0.5f));
    r->SetFlipX(false);
    r->SetFlipY(false);
    const AABB simple = r->ComputeLocalBounds(kSpriteDrawModeSimple);
    const AABB own = sprite->GetBounds();
    EXPECT_FLOAT_EQ(simple.extent.x, own.extent.x);
    EXPECT_FLOAT_EQ(simple.extent.y, own.extent.y);
}

TEST_F(SpriteRendererTest, NoSpriteGivesTheZeroBoxAndNoNode)
{
    SpriteRenderer* r = Add();
    r->SetDrawMode(kSpriteDrawModeSliced);
    const AABB box = r->ComputeLocalBounds(kSpriteDrawModeSliced);
    EXPECT_EQ(box.extent.x, 0.0f);
    EXPECT_EQ(box.center.x, 0.0f);
    RenderNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    LinearPageAllocator allocator(kMemTempAlloc);
    EXPECT_EQ(r->AddAsRenderNode(&node, RenderNodeSource{r, 0.0f, 0, &allocator}), -1);
    EXPECT_EQ(r->GetRenderDataForRendering(), nullptr);
}

TEST_F(SpriteRendererTest, SetSpriteSizeRules)
{
    SpriteRenderer* r = Add();
    r->SetSize(Vector2f(5, 5));
    // A renderer without a sprite takes the new sprite's size in units.
    r->SetSprite(sprite->GetInstanceID());
    EXPECT_FLOAT_EQ(r->GetSize().x, 2.0f);
    EXPECT_FLOAT_EQ(r->GetSize().y, 1.0f);
    EXPECT_EQ(r->GetCachedSprite(), sprite);
    EXPECT_EQ(sprite->GetUserCount(), 1);
    // Replacing one sprite by another keeps the size.
    r->SetSize(Vector2f(3, 3));
    Sprite* other = spriterenderer_tests::MakeSprite(texture, Rectf(0, 0, 16, 16), 16.0f, Vector2f(0.5f, 0.5f));
    r->SetSprite(other->GetInstanceID());
    EXPECT_FLOAT_EQ(r->GetSize().x, 3.0f);
    EXPECT_EQ(sprite->GetUserCount(), 0);
    EXPECT_EQ(other->GetUserCount(), 1);
    // The current id again: nothing happens (the size stays although it differs from the sprite).
    r->SetSprite(other->GetInstanceID());
    EXPECT_FLOAT_EQ(r->GetSize().x, 3.0f);
    // Destroying the sprite clears the renderer's pointer: no node until a sprite is set again.
    spriterenderer_tests::Destroy(other);
    EXPECT_EQ(r->GetCachedSprite(), nullptr);
    EXPECT_EQ(r->GetRenderDataForRendering(), nullptr);
    r->SetSprite(sprite->GetInstanceID());
    EXPECT_EQ(r->GetCachedSprite(), sprite);
}

TEST_F(SpriteRendererTest, SlicedAndTiledMeshesAreBuiltByAJobAndDrawnAsNodes)
{
    SpriteRenderer* r = Add();
    r->SetSprite(sprite->GetInstanceID());
    r->SetDrawMode(kSpriteDrawModeSliced);
    r->SetSize(Vector2f(4, 2));
    SpriteRenderData* rd = r->GetRenderDataForRendering();
    ASSERT_NE(rd, nullptr);
    EXPECT_EQ(rd, r->GetNineSliceRenderData());
    EXPECT_FALSE(r->IsTilingJobPending());
    // Nine cells of one quad each.
    EXPECT_EQ(rd->GetMeshDataPtr()->GetVertexCount(), 36u);
    EXPECT_TRUE(r->GetWasSpriteAssigned());
    LinearPageAllocator allocator(kMemTempAlloc);
    RenderNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    r->SetColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
    r->SetFlipY(true);
    r->SetMaskInteraction(kSpriteMaskInteractionVisibleInsideMask);
    ASSERT_EQ(r->AddAsRenderNode(&node, RenderNodeSource{r, 0.0f, 0, &allocator}), 0);
    const SpriteRenderNodeRecord* rec = static_cast<const SpriteRenderNodeRecord*>(node.customData);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->meshData, rd->GetMeshDataPtr());
    EXPECT_FLOAT_EQ(rec->color.g, 0.5f);
    EXPECT_EQ(rec->flipX, 0);
    EXPECT_EQ(rec->flipY, 1);
    EXPECT_EQ(rec->maskInteraction, 1u);
    EXPECT_EQ(node.meshID, sprite->GetSpriteID());
    EXPECT_EQ(node.drawSingle, &SpriteRendererDrawing::DrawNode);
    SpriteRendererDrawing::ReleaseNode(node);
    BaseRenderer::ReleaseRenderNode(node);
    // Tiled at 4 x 2 units over a centre of 1.5 x 0.5 units: more than nine quads.
    r->SetDrawMode(kSpriteDrawModeTiled);
    rd = r->GetRenderDataForRendering();
    EXPECT_GT(rd->GetMeshDataPtr()->GetVertexCount(), 36u);
    // A sprite losing its texture empties the owned mesh and draws nothing of its own.
    sprite->GetRenderData().texture = PPtr<Texture2D>();
    r->RefreshSprite();
    EXPECT_FALSE(r->GetWasSpriteAssigned());
    const SharedMeshData* emptied = r->GetNineSliceRenderData()->GetMeshDataPtr();
    EXPECT_TRUE(emptied == nullptr || emptied->GetVertexCount() == 0);
    EXPECT_EQ(GetNineSliceRenderDataCount(), uint32_t(renderers.size()));
}

// The renderer's own node (AddAsRenderNode) and the node the kind's builder makes for it in a
// pass (BuildRenderNodes) are one node: every field the lighting, sorting, culling and drawing
// read, the probe usage cleared in both (sprites are not lit by probes), for simple and sliced
// sprites, flipped, tinted, sorted, with a property block.
TEST_F(SpriteRendererTest, ARenderersOwnNodeAndThePassBuildersNodeAreTheSame)
{
    struct Case
    {
        const char* name;
        int32_t drawMode;
        bool flipX, flipY, block;
    };
    const Case cases[] = {
        {"simple", kSpriteDrawModeSimple, false, false, false},
        {"simple, flipped both ways, a property block", kSpriteDrawModeSimple, true, true, true},
        {"sliced, flipped in x", kSpriteDrawModeSliced, true, false, false},
        {"tiled, a property block", kSpriteDrawModeTiled, false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SpriteRenderer* r = Add();
        r->SetSprite(sprite->GetInstanceID());
        r->SetDrawMode(c.drawMode);
        if (c.drawMode != kSpriteDrawModeSimple)
            r->SetSize(Vector2f(4, 2));
        r->SetFlipX(c.flipX);
        r->SetFlipY(c.flipY);
        r->SetColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
        r->SetMaskInteraction(kSpriteMaskInteractionVisibleOutsideMask);
        r->SetSortingData((uint64_t(0x00123u) << 32) | 0x4567u);
        r->SetShadowCastingBits(1);
        r->SetMotionVectorBits(1);
        TransformInfo& info = r->GetTransformInfo();
        info.worldMatrix.SetIdentity();
        info.worldMatrix.Get(0, 3) = 2.0f;
        info.prevWorldMatrix.SetIdentity();
        info.prevWorldMatrix.Get(1, 3) = -1.0f;
        info.worldAABB = AABB(Vector3f(2.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.5f, 0.0f));
        if (c.block)
        {
            ShaderPropertySheet& sheet = r->GetWritablePropertySheet();
            sheet.SetFloat(11, 0.5f);
            sheet.ComputeHash();
        }
        ASSERT_NE(r->GetRenderDataForRendering(), nullptr);

        LinearPageAllocator allocator(kMemTempAlloc);
        RenderNode own, built;
        std::memset(static_cast<void*>(&own), 0, sizeof(own));
        std::memset(static_cast<void*>(&built), 0, sizeof(built));
        RendererSceneNode scene;
        std::memset(static_cast<void*>(&scene), 0, sizeof(scene));
        scene.renderer = r;
        const int32_t visible = 0;
        RendererCullContext context;
        context.nodes = &built;
        context.allocator = &allocator;
        context.sceneNodes = &scene;
        context.visibleIndices = &visible;
        context.visibleCount = 1;
        context.flattenLighting = true; // as the renderer's own node is: no probe look-up here
        SpriteRendererDrawing::BuildRenderNodes(context, nullptr);
        context.FreeHandBack();
        ASSERT_EQ(context.nodeIndex, 1u);
        // The builder prepared the sprite's mesh and uploaded the device mesh: the renderer's own
        // node takes the same.
        ASSERT_EQ(r->AddAsRenderNode(&own, RenderNodeSource{r, 0.0f, 0, &allocator}), 0);

        EXPECT_EQ(std::memcmp(&own.worldMatrix, &built.worldMatrix, sizeof(Matrix4x4f)), 0);
        EXPECT_EQ(std::memcmp(&own.prevWorldMatrix, &built.prevWorldMatrix, sizeof(Matrix4x4f)), 0);
        EXPECT_EQ(std::memcmp(&own.worldAABB.center, &built.worldAABB.center, sizeof(Vector3f)), 0);
        EXPECT_EQ(std::memcmp(&own.worldAABB.extent, &built.worldAABB.extent, sizeof(Vector3f)), 0);
        EXPECT_EQ(std::memcmp(&own.localAABB.center, &built.localAABB.center, sizeof(Vector3f)), 0);
        EXPECT_EQ(std::memcmp(&own.localAABB.extent, &built.localAABB.extent, sizeof(Vector3f)), 0);
        EXPECT_EQ(own.transformType, built.transformType);
        EXPECT_EQ(own.rendererData.flags, built.rendererData.flags);
        EXPECT_EQ(own.rendererData.sortingKey, built.rendererData.sortingKey);
        EXPECT_EQ(own.rendererData.sortingGroup, built.rendererData.sortingGroup);
        EXPECT_EQ(own.rendererData.customProperties, built.rendererData.customProperties);
        EXPECT_EQ(own.rendererData.lightmapIndex, built.rendererData.lightmapIndex);
        EXPECT_EQ(own.rendererData.dynamicLightmapIndex, built.rendererData.dynamicLightmapIndex);
        EXPECT_EQ(own.rendererData.staticBatchFirstSubMesh, built.rendererData.staticBatchFirstSubMesh);
        EXPECT_EQ(own.rendererData.staticBatchSubMeshCount, built.rendererData.staticBatchSubMeshCount);
        EXPECT_EQ(own.layer, built.layer);
        EXPECT_EQ(own.materialCount, built.materialCount);
        EXPECT_EQ(own.meshID, built.meshID);
        EXPECT_EQ(own.propertySheetHash[0], built.propertySheetHash[0]);
        EXPECT_EQ(own.propertySheetHash[1], built.propertySheetHash[1]);
        EXPECT_EQ(own.lightProbeProxyVolumeIndex, built.lightProbeProxyVolumeIndex);
        EXPECT_EQ(own.forcedReflectionProbes[0], built.forcedReflectionProbes[0]);
        EXPECT_EQ(own.forcedReflectionProbes[1], built.forcedReflectionProbes[1]);
        EXPECT_EQ(own.batchMode, built.batchMode);
        EXPECT_EQ(own.rendererInstanceID, built.rendererInstanceID);
        EXPECT_EQ(own.renderer, built.renderer);
        EXPECT_EQ(own.drawBatch, built.drawBatch);
        EXPECT_EQ((own.rendererData.flags & (kRendererLightProbeMask | kRendererReflectionProbeMask)), 0u);
        const SpriteRenderNodeRecord* a = static_cast<const SpriteRenderNodeRecord*>(own.customData);
        const SpriteRenderNodeRecord* b = static_cast<const SpriteRenderNodeRecord*>(built.customData);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->meshData, b->meshData);
        EXPECT_EQ(a->deviceMesh, b->deviceMesh);
        EXPECT_EQ(a->flipX, b->flipX);
        EXPECT_EQ(a->flipY, b->flipY);
        EXPECT_EQ(a->maskInteraction, b->maskInteraction);
        EXPECT_EQ(std::memcmp(&a->color, &b->color, sizeof(a->color)), 0);
        for (RenderNode* node : {&own, &built})
        {
            SpriteRendererDrawing::ReleaseNode(*node);
            BaseRenderer::ReleaseRenderNode(*node);
        }
    }
}

TEST_F(SpriteRendererTest, LoadTakesTheSpriteSizeAndRescalesOnADrawModeChange)
{
    // Stored: sliced at 4 x 2 with a sprite that was never drawn.
    SpriteRenderer* source = static_cast<SpriteRenderer*>(spriterenderer_tests::Produce(TypeStorage::SpriteRenderer));
    source->SetSprite(sprite->GetInstanceID());
    source->SetDrawMode(kSpriteDrawModeSliced);
    source->SetSize(Vector2f(4, 2));
    dynamic_array<uint8_t> bytes = spriterenderertests::Write(*source);
    spriterenderer_tests::Destroy(source);

    struct Case
    {
        int mode;
        bool wasAssigned;
        Vector2f size;
        float scaleX, scaleY;
    };
    // Simple bounds 1 x 0.5 extents; sliced at the sprite's size (2, 1) the same: scale unchanged;
    // with m_WasSpriteAssigned the stored 4 x 2 stays: x and y halve. Mode bits 0-2 keep the scale.
    const Case cases[] = {
        {0, false, {2, 1}, 1, 1},
        {0, true, {4, 2}, 0.5f, 0.5f},
        {kDidLoadFromDisk, true, {4, 2}, 1, 1},
    };
    for (const Case& c : cases)
    {
        SpriteRenderer* r = Add();
        r->SetSprite(sprite->GetInstanceID());
        r->PostLoad(0);
        EXPECT_EQ(r->GetDrawMode(), kSpriteDrawModeSimple);
        GameObject& go = r->GetGameObject();
        ASSERT_TRUE(spriterenderertests::ReadDetached(bytes, *r));
        ASSERT_TRUE(r->IsAttached());
        // m_WasSpriteAssigned is written as true by the source (its sprite had a texture).
        EXPECT_TRUE(r->GetWasSpriteAssigned());
        if (!c.wasAssigned)
        {
            dynamic_array<uint8_t> copy = bytes;
            // The flag is the 1-byte field before the last aligned int.
            copy[copy.size() - 8] = 0;
            ASSERT_TRUE(spriterenderertests::ReadDetached(copy, *r));
            EXPECT_FALSE(r->GetWasSpriteAssigned());
        }
        r->PostLoad(c.mode);
        EXPECT_EQ(r->GetDrawMode(), kSpriteDrawModeSliced);
        EXPECT_FLOAT_EQ(r->GetSize().x, c.size.x) << c.mode << " " << c.wasAssigned;
        EXPECT_FLOAT_EQ(r->GetSize().y, c.size.y);
        const Vector3f scale = go.QueryComponent<Transform>()->GetLocalScale();
        EXPECT_FLOAT_EQ(scale.x, c.scaleX) << c.mode << " " << c.wasAssigned;
        EXPECT_FLOAT_EQ(scale.y, c.scaleY);
        EXPECT_FLOAT_EQ(scale.z, 1.0f);
    }
}

TEST_F(SpriteRendererTest, StoredFormRoundTripsAndUnknownEnumerationsDrawPlainly)
{
    SpriteRenderer* a = static_cast<SpriteRenderer*>(spriterenderer_tests::Produce(TypeStorage::SpriteRenderer));
    a->SetSprite(sprite->GetInstanceID());
    a->SetColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    a->SetFlipX(true);
    a->SetDrawMode(kSpriteDrawModeTiled);
    a->SetSize(Vector2f(3, 5));
    a->SetAdaptiveModeThreshold(0.25f);
    a->SetSpriteTileMode(kSpriteTileModeAdaptive);
    a->SetMaskInteraction(kSpriteMaskInteractionVisibleOutsideMask);
    dynamic_array<uint8_t> bytes = spriterenderertests::Write(*a);
    SpriteRenderer* b = static_cast<SpriteRenderer*>(spriterenderer_tests::Produce(TypeStorage::SpriteRenderer));
    ASSERT_TRUE(spriterenderertests::Read(bytes, *b));
    EXPECT_EQ(b->GetSpriteInstanceID(), sprite->GetInstanceID());
    EXPECT_FLOAT_EQ(b->GetColor().a, 0.4f);
    EXPECT_TRUE(b->GetFlipX());
    EXPECT_FALSE(b->GetFlipY());
    EXPECT_EQ(b->GetDrawMode(), kSpriteDrawModeTiled);
    EXPECT_FLOAT_EQ(b->GetSize().y, 5.0f);
    EXPECT_FLOAT_EQ(b->GetAdaptiveModeThreshold(), 0.25f);
    EXPECT_EQ(b->GetSpriteTileMode(), kSpriteTileModeAdaptive);
    EXPECT_TRUE(b->GetWasSpriteAssigned());
    EXPECT_EQ(b->GetMaskInteraction(), kSpriteMaskInteractionVisibleOutsideMask);
    // The tail: draw mode, size, threshold, tile mode, flag (aligned), mask = 4+8+4+4+4+4 bytes.
    ASSERT_GE(bytes.size(), 28u);
    const size_t tail = bytes.size() - 28;
    const int32_t bad[3] = {7, -1, 99};
    std::memcpy(&bytes[tail], &bad[0], 4);
    std::memcpy(&bytes[tail + 16], &bad[1], 4);
    std::memcpy(&bytes[tail + 24], &bad[2], 4);
    ASSERT_TRUE(spriterenderertests::Read(bytes, *b));
    EXPECT_EQ(b->GetDrawMode(), kSpriteDrawModeSimple);
    EXPECT_EQ(b->GetSpriteTileMode(), kSpriteTileModeContinuous);
    EXPECT_EQ(b->GetMaskInteraction(), kSpriteMaskInteractionNone);
    spriterenderer_tests::Destroy(a);
    spriterenderer_tests::Destroy(b);
}

TEST_F(SpriteRendererTest, TwoMaterialsWarnPerAttemptAndDrawNothing)
{
    SpriteRenderer* r = Add("Two Materials");
    r->SetSprite(sprite->GetInstanceID());
    r->SetMaterialCount(2);
    std::string log;
    spriterenderertests::g_Log = &log;
    SetConsoleHook(spriterenderertests::Capture);
    LinearPageAllocator allocator(kMemTempAlloc);
    RenderNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    EXPECT_EQ(r->AddAsRenderNode(&node, RenderNodeSource{r, 0.0f, 0, &allocator}), -1);
    EXPECT_EQ(r->AddAsRenderNode(&node, RenderNodeSource{r, 0.0f, 0, &allocator}), -1);
    SetConsoleHook(nullptr);
    spriterenderertests::g_Log = nullptr;
    const std::string message = "Two Materials has more than 1 material attached to its SpriteRenderer. Use Debug "
                                "Inspector to reset the SpriteRenderer's material list.";
    const size_t first = log.find(message);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(message, first + 1), std::string::npos);
    EXPECT_EQ(r->GetDrawState(), nullptr);
    // Back to one material (the sprites' default): drawn again, and simple at the sprite's size.
    r->SetDrawMode(kSpriteDrawModeSliced);
    r->UpdateMaterialRange();
    EXPECT_EQ(r->GetMaterialCount(), 1);
    EXPECT_EQ(r->GetDrawMode(), kSpriteDrawModeSimple);
    EXPECT_FLOAT_EQ(r->GetSize().x, 2.0f);
    EXPECT_NE(r->GetDrawState(), nullptr);
}

TEST_F(SpriteRendererTest, MaskInteractionPropertyAndSpriteAnimationBinding)
{
    SpriteRenderer* r = Add();
    r->SetSprite(sprite->GetInstanceID());
    int32_t name = -1;
    FastPropertyName::Init(name, "_MaskInteractionEnabled");
    const struct
    {
        int32_t interaction;
        float expected;
    } cases[] = {{kSpriteMaskInteractionVisibleInsideMask, 1.0f}, {kSpriteMaskInteractionNone, 0.0f},
                 {kSpriteMaskInteractionVisibleOutsideMask, 1.0f}, {5, 0.0f}};
    for (const auto& c : cases)
    {
        r->SetMaskInteraction(c.interaction);
        ASSERT_NE(r->GetCustomProperties(), nullptr);
        EXPECT_FLOAT_EQ(spriterenderertests::FloatProperty(*r->GetCustomProperties(), name), c.expected) << c.interaction;
    }
    IAnimationBinding* binding = GetSpriteRendererAnimationBinding();
    GenericBinding generic;
    EXPECT_FALSE(binding->GenerateBinding("m_Sprite", false, generic));
    EXPECT_FALSE(binding->GenerateBinding("m_Color", true, generic));
    EXPECT_TRUE(binding->GenerateBinding("m_Sprite", true, generic));
    BoundCurve bound;
    bound.targetObject = r;
    EXPECT_EQ(binding->GetPPtrValue(bound), sprite->GetInstanceID());
    binding->SetPPtrValue(bound, 0);
    EXPECT_EQ(r->GetCachedSprite(), nullptr);
}

TEST_F(SpriteRendererTest, TheNineSliceRegistryHoldsEachRenderDataOnce)
{
    const uint32_t before = GetNineSliceRenderDataCount();
    SpriteRenderer* r = Add();
    EXPECT_EQ(GetNineSliceRenderDataCount(), before + 1);
    SpriteRenderData* owned = const_cast<SpriteRenderData*>(r->GetNineSliceRenderData());
    std::string log;
    spriterenderertests::g_Log = &log;
    SetConsoleHook(spriterenderertests::Capture);
    EXPECT_FALSE(RegisterNineSliceRenderData(owned));
    SetConsoleHook(nullptr);
    spriterenderertests::g_Log = nullptr;
    EXPECT_NE(log.find("Attempt to insert 9Slice RenderData twice"), std::string::npos);
    EXPECT_EQ(GetNineSliceRenderDataCount(), before + 1);
    // The device's loss of its buffers marks every owned render data for upload.
    r->SetSprite(sprite->GetInstanceID());
    r->SetDrawMode(kSpriteDrawModeTiled);
    r->PrepareRenderData(false);
    EXPECT_FALSE(owned->IsDeviceMeshStale() && r->GetNineSliceRenderData() == owned);
    ReleaseNineSliceRenderDataGPUBuffers();
    EXPECT_TRUE(r->GetNineSliceRenderData()->IsDeviceMeshStale());
    spriterenderer_tests::DestroyObjectOf(r);
    renderers.pop_back();
    EXPECT_EQ(GetNineSliceRenderDataCount(), before);
}

// What the 2D colliders read from a sprite renderer: its tiling values, its sprite's bounds and
// the sprite's physics outline (its own shape when it has one).
TEST_F(SpriteRendererTest, ColliderHooksReadTheRenderersSprite)
{
    SpriteRenderer* r = Add();
    GameObject& go = r->GetGameObject();
    bool has = false;
    Vector3f center, extents;
    EXPECT_FALSE(GetSpriteRendererSpriteBounds(go, has, center, extents));
    EXPECT_TRUE(has);
    r->SetSprite(sprite->GetInstanceID());
    ASSERT_TRUE(GetSpriteRendererSpriteBounds(go, has, center, extents));
    EXPECT_NEAR(extents.x, 1.0f, 1e-5f);
    EXPECT_NEAR(extents.y, 0.5f, 1e-5f);
    r->SetDrawMode(kSpriteDrawModeSliced);
    r->SetSize(Vector2f(4, 2));
    SpriteTilingProperty tiling;
    ASSERT_TRUE(GetSpriteRendererTilingProperty(go, tiling));
    EXPECT_EQ(tiling.drawMode, int32_t(kSpriteDrawModeSliced));
    EXPECT_FLOAT_EQ(tiling.newSize.x, 4.0f);
    EXPECT_FLOAT_EQ(tiling.oldSize.x, 2.0f);
    EXPECT_FLOAT_EQ(tiling.border.x, 0.25f);
    sprite->GetPhysicsShape().clear();
    sprite->GetPhysicsShape().push_back(dynamic_array<Vector2f>(kMemDefault));
    const Vector2f triangle[] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)};
    sprite->GetPhysicsShape().back().assign(triangle, triangle + 3);
    Polygon2DPathList outline(kMemDefault);
    ASSERT_TRUE(GetSpriteRendererPhysicsOutline(go, outline));
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_EQ(outline[0].size(), 3u);
}
