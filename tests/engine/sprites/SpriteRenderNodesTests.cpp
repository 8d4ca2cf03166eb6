// The kind-3 node builders and the batched drawing's decisions on the recording device: which
// runs become dynamic batches (vertex, vertex-channel and mask-interaction limits), incomplete
// meshes, the read-only builder's hand-back, and the references nodes hold.
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <cstring>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/DynamicBatching.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/device/threaded/GfxDeviceClient.h"
#include "engine/graphics/device/threaded/GfxDeviceWorker.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/sprites/SpriteRenderSupport.h"
#include "engine/sprites/SpriteRendererDrawing.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/sprites/SpriteTestSupport.h"

namespace spriterendernodes_tests
{
namespace s = sprite_tests;
const char kIncomplete[] = "Incomplete mesh data in Sprite. Please reimport or recreate the Sprite.";

class NodeRenderer : public BaseRenderer
{
public:
    NodeRenderer() : BaseRenderer(kRendererSprite) { GetTransformInfo().worldMatrix.SetIdentity(); }
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    int32_t GetMaterial(int) const override { return 0; }
    SpriteRendererDrawState state;
};

// Keeps a copy of every sheet handed over shared (the instancing arrays).
class SheetKeepingDevice : public RecordingGfxDevice
{
public:
    explicit SheetKeepingDevice(int32_t renderer) : RecordingGfxDevice(renderer) {}
    void SetShaderPropertiesShared(ShaderPropertySheet* properties) override
    {
        RecordingGfxDevice::SetShaderPropertiesShared(properties);
        if (properties != nullptr)
            sheets.push_back(std::make_unique<ShaderPropertySheet>(kMemTempAlloc, *properties));
    }
    std::vector<std::unique_ptr<ShaderPropertySheet>> sheets;
};

SpriteRendererDrawState* StateOf(BaseRenderer& r)
{
    return &static_cast<NodeRenderer&>(r).state;
}

// A fan of n vertices (n - 2 triangles) in the sprite's render data.
void SetFanMesh(SpriteRenderData& rd, uint32_t n)
{
    SharedMeshData* mesh = rd.AcquireWritableMeshData();
    const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
    mesh->vertexData.Resize(n, mask, 0xFFu & ~mask, kDefaultStreamMasks, kDefaultChannelFormats);
    std::memset(mesh->vertexData.GetDataPtr(), 0, size_t(mesh->vertexData.GetDataSize()));
    mesh->indexBuffer.resize_uninitialized(size_t(n - 2) * 6);
    uint16_t* idx = mesh->GetIndices();
    for (uint32_t t = 0; t + 2 < n; ++t)
    {
        idx[t * 3] = 0;
        idx[t * 3 + 1] = uint16_t(t + 1);
        idx[t * 3 + 2] = uint16_t(t + 2);
    }
    mesh->subMeshes.clear();
    SubMesh sm;
    sm.indexCount = (n - 2) * 3;
    sm.vertexCount = n;
    mesh->subMeshes.push_back(sm);
    mesh->Release();
    rd.MarkMeshChanged();
}

class SpriteRenderNodesTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Texture::ResetGlobalStateForTests();
        RegisterTextureClasses();
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 4; };
        SetGfxPlatformFunctions(platform);
        RegisterMetalDeviceFactory([](int32_t) -> GfxDevice* {
            return QUARN_NEW(SheetKeepingDevice, kMemGfxDevice)(kGfxRendererMetal);
        });
        device = static_cast<RecordingGfxDevice*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        texture = static_cast<Texture2D*>(s::Produce(TypeStorage::Texture2D));
        ASSERT_TRUE(texture->InitTexture(32, 32, kTexFormatRGBA32, 0, 1, 1, 0));
        SpriteRendererHooks hooks;
        hooks.getDrawState = &StateOf;
        SetSpriteRendererHooks(hooks);
        log.Clear();
    }
    void TearDown() override
    {
        ReleaseNodes();
        for (NodeRenderer* r : renderers)
            delete r;
        for (Sprite* sp : sprites)
            s::Destroy(sp);
        s::Destroy(texture);
        SetSpriteRendererHooks(SpriteRendererHooks());
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }
    NodeRenderer* Add(uint32_t vertexCount)
    {
        Sprite* sprite = s::MakeSprite(texture, Rectf(0, 0, 32, 32), 32.0f, Vector2f(0.5f, 0.5f));
        if (vertexCount != 4)
            SetFanMesh(sprite->GetRenderData(), vertexCount);
        sprites.push_back(sprite);
        NodeRenderer* r = new NodeRenderer;
        r->state.sprite = sprite;
        renderers.push_back(r);
        return r;
    }
    uint32_t Build(bool readOnly, uint32_t* handedBack = nullptr)
    {
        ReleaseNodes();
        const size_t n = renderers.size();
        nodes.resize(n);
        for (RenderNode& node : nodes)
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
        scene.assign(n, RendererSceneNode());
        visible.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            std::memset(static_cast<void*>(&scene[i]), 0, sizeof(scene[i]));
            scene[i].renderer = renderers[i];
            visible[i] = int32_t(i);
        }
        RendererCullContext context;
        context.nodes = nodes.data();
        context.allocator = &allocator;
        context.sceneNodes = scene.data();
        context.visibleIndices = visible.data();
        context.visibleCount = uint32_t(n);
        context.flattenLighting = lighting != nullptr;
        context.lighting = lighting;
        if (readOnly)
            SpriteRendererDrawing::BuildRenderNodesReadOnly(context, nullptr);
        else
            SpriteRendererDrawing::BuildRenderNodes(context, nullptr);
        built = context.nodeIndex;
        if (handedBack != nullptr)
            *handedBack = context.handBackCount;
        context.FreeHandBack();
        return built;
    }
    void DrawRun(uint32_t channels, bool dynamicBatching = true)
    {
        std::vector<uint32_t> indices(built);
        for (uint32_t i = 0; i < built; ++i)
            indices[i] = i;
        RenderNodeDrawContext ctx;
        ctx.device = device;
        ctx.channelMask = channels;
        ctx.dynamicBatching = dynamicBatching;
        SpriteRendererDrawing::DrawNodes(nodes.data(), indices.data(), built, &ctx);
    }
    void ReleaseNodes()
    {
        for (uint32_t i = 0; i < built; ++i)
        {
            SpriteRendererDrawing::ReleaseNode(nodes[i]);
            BaseRenderer::ReleaseRenderNode(nodes[i]);
        }
        built = 0;
        allocator.Rewind();
    }

    RecordingGfxDevice* device = nullptr;
    Texture2D* texture = nullptr;
    std::vector<Sprite*> sprites;
    std::vector<NodeRenderer*> renderers;
    std::vector<RenderNode> nodes;
    std::vector<RendererSceneNode> scene;
    std::vector<int32_t> visible;
    uint32_t built = 0;
    LinearPageAllocator allocator{kMemTempAlloc};
    graphics_tests::GfxLogCapture log;
    const LightingContext* lighting = nullptr; // the builders' lighting step when set
};

namespace spriterendernodes_tests
{
// A renderer whose layer, instance id and material count the test chooses (the virtual reads
// the generic flatten makes).
class FieldRenderer : public NodeRenderer
{
public:
    uint32_t GetLayer() const override { return layer; }
    int GetMaterialCount() const override { return materials; }
    int32_t GetRendererInstanceID() const override { return instanceID; }
    uint32_t layer = 0;
    int materials = 0;
    int32_t instanceID = 0;
};

// The probe look-up of the lighting step: a sample from the position alone, the cache left
// as it is (the step writes it back to the renderer), so two flattens of one renderer agree.
void FindProbe(const Vector3f& position, int32_t&, LightProbeSample& sample, void*)
{
    for (int k = 0; k < 4; ++k)
        sample.weights[k] = position.x * float(k + 1);
    sample.extra = position.y;
    sample.tetrahedronIndex = int32_t(position.z * 10.0f);
}

bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return std::memcmp(&a, &b, sizeof(Matrix4x4f)) == 0;
}

bool SameBox(const AABB& a, const AABB& b)
{
    return std::memcmp(&a.center, &b.center, sizeof(a.center)) == 0 &&
           std::memcmp(&a.extent, &b.extent, sizeof(a.extent)) == 0;
}
} // namespace spriterendernodes_tests

// A sprite node holds every field the generic flatten steps (transform, lighting, materials)
// write for its renderer, with their values, and its probe data cleared as the renderer's own
// node has it: the motion-vector pass reads the previous matrix, sorting the bounds and keys,
// culling the layer and flags, lighting the probe fields, the material queue the entries, the
// draw the property sheet's hashes.
TEST_F(SpriteRenderNodesTest, SpriteNodesCarryTheGenericFlattensFields)
{
    namespace t = spriterendernodes_tests;
    struct Case
    {
        const char* name;
        void (*set)(t::FieldRenderer& r);
        bool lit;
    };
    const Case cases[] = {
        {"nothing set", [](t::FieldRenderer&) {}, false},
        {"moved since last frame, mirrored, bounded",
         [](t::FieldRenderer& r)
         {
             TransformInfo& info = r.GetTransformInfo();
             info.worldMatrix.SetIdentity();
             info.worldMatrix.Get(0, 0) = -2.0f;
             info.worldMatrix.Get(0, 3) = 3.5f;
             info.prevWorldMatrix.SetIdentity();
             info.prevWorldMatrix.Get(1, 3) = -1.25f;
             info.worldAABB = AABB(Vector3f(3.5f, 0.5f, 0.0f), Vector3f(2.0f, 0.5f, 0.0f));
             info.localAABB = AABB(Vector3f(0.0f, 0.5f, 0.0f), Vector3f(1.0f, 0.5f, 0.0f));
             info.transformType = 5;
         },
         false},
        {"shadows, motion vectors and probes, lit",
         [](t::FieldRenderer& r)
         {
             r.SetShadowCastingBits(2);
             r.SetReceiveShadows(true);
             r.SetMotionVectorBits(2);
             r.SetReflectionProbeUsage(1);
             r.SetLightProbeUsage(1);
             r.GetTransformInfo().worldAABB = AABB(Vector3f(0.5f, 2.0f, 0.7f), Vector3f(1.0f, 1.0f, 0.0f));
         },
         true},
        {"proxy-volume probes without a volume, lit", [](t::FieldRenderer& r) { r.SetLightProbeUsage(2); }, true},
        {"probes without interpolation, lit",
         [](t::FieldRenderer& r)
         {
             r.SetLightProbeUsage(1);
             r.SetFlagBits(kRendererNoProbeInterpolationBit, true);
             r.GetRendererData().lightProbeTetrahedronCache = 77;
         },
         true},
        {"sorting, static batch and lightmaps",
         [](t::FieldRenderer& r)
         {
             r.SetSortingKey(0x12345u);
             r.SetSortingData((uint64_t(0x0ABCDu) << 32) | 0x54321u);
             BaseRendererData& d = r.GetRendererData();
             d.staticBatchFirstSubMesh = 3;
             d.staticBatchSubMeshCount = 2;
             r.SetLightmapIndex(4);
             r.SetLightmapIndex(6, 1);
             r.SetLightmapScaleOffset(Vector4f(0.5f, 0.25f, 0.125f, 0.0625f));
             r.SetLightmapScaleOffset(Vector4f(2.0f, 3.0f, 4.0f, 5.0f), 1);
         },
         false},
        {"layer and instance id",
         [](t::FieldRenderer& r)
         {
             r.layer = 9;
             r.instanceID = 4242;
         },
         false},
        {"a property block", [](t::FieldRenderer& r)
         {
             ShaderPropertySheet& sheet = r.GetWritablePropertySheet();
             sheet.SetFloat(11, 0.5f);
             sheet.ComputeHash();
         },
         false},
        {"two materials", [](t::FieldRenderer& r) { r.materials = 2; }, false},
        {"one material, a property block, lit, moved, on layer 3",
         [](t::FieldRenderer& r)
         {
             r.materials = 1;
             r.layer = 3;
             r.instanceID = 17;
             r.SetLightProbeUsage(1);
             r.GetTransformInfo().prevWorldMatrix.Get(0, 3) = 8.0f;
             ShaderPropertySheet& sheet = r.GetWritablePropertySheet();
             sheet.SetFloat(11, 0.25f);
             sheet.ComputeHash();
         },
         true},
    };
    LightingContext lit;
    lit.findProbeTetrahedron = &t::FindProbe;
    for (const Case& c : cases)
        for (const bool readOnly : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.name << (readOnly ? ", read-only builder" : ""));
            ReleaseNodes();
            for (NodeRenderer* r : renderers)
                delete r;
            renderers.clear();
            Sprite* sprite = s::MakeSprite(texture, Rectf(0, 0, 32, 32), 32.0f, Vector2f(0.5f, 0.5f));
            sprites.push_back(sprite);
            ASSERT_TRUE(sprite->PrepareRenderData());
            t::FieldRenderer* r = new t::FieldRenderer;
            r->state.sprite = sprite;
            r->GetTransformInfo().prevWorldMatrix.SetIdentity();
            c.set(*r);
            renderers.push_back(r);
            lighting = c.lit ? &lit : nullptr;
            ShaderPropertySheet* sheet = r->GetCustomProperties();
            const int sheetCount = sheet != nullptr ? sheet->GetRefCount() : 0;
            ASSERT_EQ(Build(readOnly), 1u);
            lighting = nullptr;

            RenderNode want;
            std::memset(static_cast<void*>(&want), 0, sizeof(want));
            LinearPageAllocator wantAllocator(kMemTempAlloc);
            BaseRenderer::FlattenTransformInfo(*r, want, 0.0f);
            if (c.lit)
                BaseRenderer::FlattenLightingInfo(*r, r->GetTransformInfo(), &lit, want);
            ASSERT_TRUE(readOnly ? BaseRenderer::FlattenLoadedMaterials(*r, wantAllocator, want)
                                 : BaseRenderer::FlattenMaterials(*r, wantAllocator, want));
            BaseRenderer::ClearNodeProbeData(want);

            const RenderNode& got = nodes[0];
            EXPECT_TRUE(t::SameMatrix(got.worldMatrix, want.worldMatrix));
            EXPECT_TRUE(t::SameMatrix(got.prevWorldMatrix, want.prevWorldMatrix));
            EXPECT_TRUE(t::SameBox(got.worldAABB, want.worldAABB));
            EXPECT_TRUE(t::SameBox(got.localAABB, want.localAABB));
            EXPECT_EQ(got.transformType, want.transformType);
            const BaseRendererData& g = got.rendererData;
            const BaseRendererData& w = want.rendererData;
            EXPECT_EQ(g.staticBatchFirstSubMesh, w.staticBatchFirstSubMesh);
            EXPECT_EQ(g.staticBatchSubMeshCount, w.staticBatchSubMeshCount);
            EXPECT_EQ(g.sortingKey, w.sortingKey);
            EXPECT_EQ(g.sortingGroup, w.sortingGroup);
            EXPECT_EQ(g.customProperties, w.customProperties);
            EXPECT_EQ(std::memcmp(&g.lightmapST, &w.lightmapST, sizeof(Vector4f)), 0);
            EXPECT_EQ(std::memcmp(&g.dynamicLightmapST, &w.dynamicLightmapST, sizeof(Vector4f)), 0);
            EXPECT_EQ(g.lightmapIndex, w.lightmapIndex);
            EXPECT_EQ(g.dynamicLightmapIndex, w.dynamicLightmapIndex);
            EXPECT_EQ(g.lightProbeTetrahedronCache, w.lightProbeTetrahedronCache);
            EXPECT_EQ(g.flags, w.flags);
            EXPECT_EQ(got.cleared17, want.cleared17);
            EXPECT_EQ(got.layer, want.layer);
            EXPECT_EQ(got.materialCount, want.materialCount);
            ASSERT_EQ(got.materials == nullptr, want.materials == nullptr);
            for (int i = 0; i < want.materialCount && want.materials != nullptr; ++i)
            {
                EXPECT_EQ(got.materials[i].sharedMaterialData, want.materials[i].sharedMaterialData) << "material " << i;
                EXPECT_EQ(got.materials[i].customRenderQueue, want.materials[i].customRenderQueue) << "material " << i;
            }
            EXPECT_EQ(got.lodFade, want.lodFade);
            EXPECT_EQ(got.sortDistanceBias, want.sortDistanceBias);
            EXPECT_EQ(got.propertySheetHash[0], want.propertySheetHash[0]);
            EXPECT_EQ(got.propertySheetHash[1], want.propertySheetHash[1]);
            EXPECT_EQ(got.lightProbeProxyVolumeIndex, want.lightProbeProxyVolumeIndex);
            EXPECT_EQ(got.drawOrder, want.drawOrder);
            EXPECT_EQ(got.forcedReflectionProbes[0], want.forcedReflectionProbes[0]);
            EXPECT_EQ(got.forcedReflectionProbes[1], want.forcedReflectionProbes[1]);
            EXPECT_TRUE(t::SameBox(got.reflectionProbeBounds, want.reflectionProbeBounds));
            EXPECT_EQ(std::memcmp(&got.lightProbeSample, &want.lightProbeSample, sizeof(LightProbeSample)), 0);
            EXPECT_EQ(got.batchKey, want.batchKey);
            EXPECT_EQ(got.rendererInstanceID, want.rendererInstanceID);
            EXPECT_EQ(got.renderer, want.renderer);
            // The sprite's own fields on top.
            EXPECT_EQ(got.meshID, sprite->GetSpriteID());
            EXPECT_EQ(got.batchMode, 1u);
            EXPECT_NE(got.customData, nullptr);
            // The node and the reference each hold the renderer's sheet once.
            if (sheet != nullptr)
            {
                EXPECT_EQ(sheet->GetRefCount(), sheetCount + 2);
            }
            BaseRenderer::ReleaseRenderNode(want);
            ReleaseNodes();
            if (sheet != nullptr)
            {
                EXPECT_EQ(sheet->GetRefCount(), sheetCount);
            }
        }
}

TEST_F(SpriteRenderNodesTest, DynamicBatchLimits)
{
    struct Case
    {
        uint32_t vertices;
        uint32_t channels;
        int batches;
        int meshes;
    };
    // 200 x 4 channels = 800 fit; 200 x 5 = 1000 do not; 301 vertices never batch.
    const Case cases[] = {{200, 0x0F, 1, 2}, {200, 0x8F, 0, 0}, {301, 0x01, 0, 0}, {4, 0x0D, 1, 2}};
    for (const Case& c : cases)
    {
        ReleaseNodes();
        for (NodeRenderer* r : renderers)
            delete r;
        renderers.clear();
        Add(c.vertices);
        Add(c.vertices);
        ASSERT_EQ(Build(false), 2u);
        const int begins = device->CountCalls("BeginDynamicBatching");
        const int meshes = device->CountCalls("DynamicBatchSprites");
        DrawRun(c.channels);
        EXPECT_EQ(device->CountCalls("BeginDynamicBatching") - begins, c.batches) << c.vertices << " " << c.channels;
        EXPECT_EQ(device->CountCalls("DynamicBatchSprites") - meshes, c.meshes) << c.vertices << " " << c.channels;
    }
    // Every batched mesh fitted the batch's layout (the device refuses others with an error).
    for (const graphics_tests::LoggedEntry& e : log.Entries())
        EXPECT_EQ(e.message.find("Dynamic batching"), std::string::npos) << e.message;
}

TEST_F(SpriteRenderNodesTest, AnotherMaskInteractionStartsANewBatch)
{
    Add(4);
    Add(4)->state.maskInteraction = 1;
    Add(4)->state.maskInteraction = 1;
    std::vector<uint32_t> applied;
    static std::vector<uint32_t>* s_Applied;
    s_Applied = &applied;
    SpriteRendererHooks hooks = GetSpriteRendererHooks();
    hooks.applyMaskInteraction = [](GfxDevice&, uint32_t m) { s_Applied->push_back(m); };
    SetSpriteRendererHooks(hooks);
    ASSERT_EQ(Build(false), 3u);
    const int begins = device->CountCalls("BeginDynamicBatching");
    DrawRun(0x0D);
    EXPECT_EQ(device->CountCalls("BeginDynamicBatching") - begins, 2);
    // The unmasked batch sets the unmasked state too, once per batch.
    EXPECT_EQ(applied, (std::vector<uint32_t>{0, 1}));
}

// A masked sprite's stencil state must not stay on the device for the unmasked sprites after it,
// whether they are batched or drawn alone.
TEST_F(SpriteRenderNodesTest, UnmaskedSpritesAfterMaskedOnesPutTheUnmaskedStencilStateBack)
{
    Add(4)->state.maskInteraction = 2;
    Add(4);
    Add(4)->state.maskInteraction = 1;
    Add(4);
    // The module's hook, watched: every drawn node or batch sets a state, the unmasked ones too.
    static std::vector<uint32_t>* s_Modes;
    std::vector<uint32_t> modes;
    s_Modes = &modes;
    SpriteRendererHooks hooks = GetSpriteRendererHooks();
    hooks.applyMaskInteraction = [](GfxDevice& d, uint32_t m) {
        s_Modes->push_back(m);
        ApplyMaskInteractionStencil(d, m);
    };
    SetSpriteRendererHooks(hooks);
    ASSERT_EQ(Build(false), 4u);
    for (bool dynamicBatching : {true, false})
    {
        modes.clear();
        device->ClearCalls();
        DrawRun(0x0D, dynamicBatching);
        EXPECT_EQ(modes, (std::vector<uint32_t>{2, 0, 1, 0})) << dynamicBatching;
        EXPECT_EQ(device->CountCalls("SetStencilState"), 4) << dynamicBatching;
    }
}

TEST_F(SpriteRenderNodesTest, IncompleteMeshesWarnAndMakeNoNode)
{
    NodeRenderer* twoSubMeshes = Add(4);
    NodeRenderer* damaged = Add(4);
    NodeRenderer* fine = Add(4);
    {
        SharedMeshData* m = twoSubMeshes->state.sprite->GetRenderData().AcquireWritableMeshData();
        m->subMeshes.push_back(m->subMeshes[0]);
        m->Release();
    }
    {
        SharedMeshData* m = damaged->state.sprite->GetRenderData().AcquireWritableMeshData();
        m->GetIndices()[5] = 9000; // far past the 4 vertices
        m->Release();
    }
    ASSERT_EQ(Build(false), 1u);
    EXPECT_EQ(log.Count(kIncomplete), 2);
    EXPECT_EQ(static_cast<const SpriteRenderNodeRecord*>(nodes[0].customData)->meshData,
              fine->state.sprite->GetRenderData().GetMeshDataPtr());
    EXPECT_EQ(nodes[0].meshID, fine->state.sprite->GetSpriteID());
    EXPECT_EQ(nodes[0].rendererData.flags & kRendererTypeMask, uint32_t(kRendererSprite));
}

TEST_F(SpriteRenderNodesTest, ReadOnlyBuilderHandsBackUnpreparedSpritesAndNodesHoldReferences)
{
    NodeRenderer* r = Add(4);
    uint32_t handedBack = 0;
    EXPECT_EQ(Build(true, &handedBack), 0u);
    EXPECT_EQ(handedBack, 1u);
    EXPECT_FALSE(r->state.sprite->IsRenderDataCurrent()); // nothing was prepared
    ASSERT_EQ(Build(false), 1u);
    EXPECT_TRUE(r->state.sprite->IsRenderDataCurrent());
    SharedMeshData* mesh = r->state.sprite->GetRenderData().GetMeshDataPtr();
    SpriteDeviceMesh* deviceMesh = r->state.sprite->GetRenderData().GetDeviceMesh();
    EXPECT_EQ(mesh->refCount.load(), 2);
    EXPECT_EQ(deviceMesh->refCount.load(), 2);
    ASSERT_EQ(Build(true, &handedBack), 1u);
    EXPECT_EQ(handedBack, 0u);
    ReleaseNodes();
    EXPECT_EQ(mesh->refCount.load(), 1);
    EXPECT_EQ(deviceMesh->refCount.load(), 1);
    // A sprite without a texture is skipped by the preparing builder.
    r->state.sprite->GetRenderData().texture = PPtr<Texture2D>();
    EXPECT_EQ(Build(false), 0u);
}

// Nodes of one sprite share one count on its meshes per builder pass: the meshes live while any
// node is unreleased, whatever the order of release, and a mesh that left the pass's recent set
// and came back (five sprites between) is held again, never lost or leaked.
TEST_F(SpriteRenderNodesTest, NodesOfOneSpriteShareTheirMeshReferences)
{
    NodeRenderer* a = Add(4);
    NodeRenderer* b = Add(4);
    auto another = [this](NodeRenderer* of) {
        NodeRenderer* r = new NodeRenderer;
        r->state.sprite = of->state.sprite;
        renderers.push_back(r);
    };
    another(a);
    another(a);
    another(b);
    SharedMeshData* meshA = a->state.sprite->GetRenderData().GetMeshDataPtr();
    SharedMeshData* meshB = b->state.sprite->GetRenderData().GetMeshDataPtr();
    ASSERT_EQ(Build(false), 5u);
    SpriteDeviceMesh* deviceA = a->state.sprite->GetRenderData().GetDeviceMesh();
    ASSERT_NE(deviceA, nullptr);
    EXPECT_EQ(meshA->refCount.load(), 2);
    EXPECT_EQ(meshB->refCount.load(), 2);
    EXPECT_EQ(deviceA->refCount.load(), 2);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<const SpriteRenderNodeRecord*>(nodes[i].customData)->meshData,
                  i == 1 || i == 4 ? meshB : meshA);
    // Released out of order: the first, the last and the middle node of sprite A.
    const uint32_t order[5] = {0, 4, 1, 3, 2};
    for (uint32_t i = 0; i < 5; ++i)
    {
        SpriteRendererDrawing::ReleaseNode(nodes[order[i]]);
        BaseRenderer::ReleaseRenderNode(nodes[order[i]]);
        const bool aLeft = i < 4, bLeft = i < 2;
        EXPECT_EQ(meshA->refCount.load(), aLeft ? 2 : 1) << "after " << i;
        EXPECT_EQ(deviceA->refCount.load(), aLeft ? 2 : 1) << "after " << i;
        EXPECT_EQ(meshB->refCount.load(), bLeft ? 2 : 1) << "after " << i;
    }
    built = 0;
    allocator.Rewind();

    for (int k = 0; k < 4; ++k)
        Add(4);
    another(a);
    ASSERT_EQ(Build(false), 10u);
    EXPECT_EQ(meshA->refCount.load(), 3); // two passes' worth: A left the recent set and came back
    for (Sprite* sp : sprites)
        EXPECT_GE(sp->GetRenderData().GetMeshDataPtr()->refCount.load(), 2);
    ReleaseNodes();
    for (Sprite* sp : sprites)
    {
        EXPECT_EQ(sp->GetRenderData().GetMeshDataPtr()->refCount.load(), 1);
        EXPECT_EQ(sp->GetRenderData().GetDeviceMesh()->refCount.load(), 1);
    }
}

// A renderer drawing its private mesh (sliced or tiled) takes a place in the pass's recent meshes
// as any node does: a simple sprite whose mesh it pushed out is looked up again and drawn with
// its own mesh, never with the private one that took its place. Rows: the private node after
// four sprites (pushing out the first) and after two (pushing out none).
TEST_F(SpriteRenderNodesTest, AMeshPushedOutByAPrivateMeshIsNotHandedToItsSprite)
{
    for (uint32_t before : {4u, 2u})
    {
        SCOPED_TRACE(testing::Message() << before << " sprites before the private mesh");
        ReleaseNodes();
        for (NodeRenderer* r : renderers)
            delete r;
        renderers.clear();
        std::vector<NodeRenderer*> simple;
        for (uint32_t k = 0; k < before; ++k)
            simple.push_back(Add(4));
        NodeRenderer* holder = Add(4); // its sprite's render data is the private mesh
        ASSERT_TRUE(holder->state.sprite->PrepareRenderData());
        NodeRenderer* sliced = new NodeRenderer;
        sliced->state.sprite = simple[0]->state.sprite;
        sliced->state.drawMode = kSpriteDrawModeSliced;
        sliced->state.privateRenderData = &holder->state.sprite->GetRenderData();
        renderers.back() = sliced;
        delete holder;
        NodeRenderer* again = new NodeRenderer;
        again->state.sprite = simple[0]->state.sprite;
        renderers.push_back(again);
        ASSERT_EQ(Build(false), before + 2);
        const SharedMeshData* privateMesh = sliced->state.privateRenderData->GetMeshDataPtr();
        const SharedMeshData* firstMesh = simple[0]->state.sprite->GetRenderData().GetMeshDataPtr();
        ASSERT_NE(privateMesh, firstMesh);
        EXPECT_EQ(static_cast<const SpriteRenderNodeRecord*>(nodes[before].customData)->meshData, privateMesh);
        EXPECT_EQ(static_cast<const SpriteRenderNodeRecord*>(nodes[before + 1].customData)->meshData, firstMesh);
        ReleaseNodes();
        EXPECT_EQ(firstMesh->refCount.load(), 1);
        EXPECT_EQ(privateMesh->refCount.load(), 1);
    }
}

// Every node of a pass holds its own renderer's mesh and state, whatever block of records it was
// cut from and however its sprite was last seen: passes of 1 to 300 renderers (the block edges
// at 64 and 128 among them) over six sprites taking turns (more than the pass's recent meshes
// hold), one of them unprepared and skipped, every seventh renderer drawing a private mesh of
// the sprite drawn just before it, flips, mask interactions and tints changing per renderer.
// A second pass after two sprites' meshes were replaced (geometry set anew, a fan of another
// size) holds the new meshes; released as the queue does (runs, then each node's cleanup),
// every mesh is back to its own count.
TEST_F(SpriteRenderNodesTest, EveryNodeOfAPassHoldsItsOwnRenderersMeshAndState)
{
    for (uint32_t count : {1u, 63u, 64u, 65u, 127u, 128u, 129u, 300u})
    {
        SCOPED_TRACE(testing::Message() << count << " renderers");
        ReleaseNodes();
        for (NodeRenderer* r : renderers)
            delete r;
        renderers.clear();
        for (Sprite* sp : sprites)
            s::Destroy(sp);
        sprites.clear();
        std::vector<Sprite*> pool;
        for (uint32_t k = 0; k < 6; ++k)
            pool.push_back(Add(k % 2 == 0 ? 4 : 3 + k)->state.sprite);
        pool[4]->GetRenderData().texture = PPtr<Texture2D>(); // never prepared: its renderers are skipped
        std::vector<Sprite*> holders; // their render data stands for the renderers' private meshes
        for (uint32_t k = 0; k < 2; ++k)
        {
            holders.push_back(Add(5 + k)->state.sprite);
            ASSERT_TRUE(holders.back()->PrepareRenderData());
        }
        for (NodeRenderer* r : renderers)
            delete r;
        renderers.clear();
        for (uint32_t i = 0; i < count; ++i)
        {
            NodeRenderer* r = new NodeRenderer;
            r->state.sprite = pool[i % 6];
            if (i % 7 == 3)
            {
                // The sprite the renderer before drew: its mesh is among the pass's recent ones.
                r->state.sprite = pool[(i + 5) % 6];
                r->state.drawMode = i % 2 ? kSpriteDrawModeSliced : kSpriteDrawModeTiled;
                r->state.privateRenderData = &holders[i % 2]->GetRenderData();
            }
            r->state.flipX = i % 3 == 0;
            r->state.flipY = i % 5 == 1;
            r->state.maskInteraction = i % 3;
            r->state.color = ColorRGBAf(float(i) / 512.0f, 0.5f, 0.25f, 1.0f);
            renderers.push_back(r);
        }
        std::vector<int> own;
        for (Sprite* sp : sprites)
            own.push_back(sp->GetRenderData().GetMeshDataPtr()->refCount.load());
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE(pass == 0 ? "first pass" : "after two meshes were replaced");
            if (pass == 1)
            {
                SetFanMesh(pool[0]->GetRenderData(), 7);
                SetFanMesh(pool[1]->GetRenderData(), 4);
            }
            uint32_t expected = 0;
            for (uint32_t i = 0; i < count; ++i)
                expected += renderers[i]->state.sprite != pool[4] || renderers[i]->state.privateRenderData != nullptr;
            ASSERT_EQ(Build(false), expected);
            std::vector<const SpriteRenderNodeRecord*> records;
            uint32_t node = 0;
            for (uint32_t i = 0; i < count; ++i)
            {
                const SpriteRendererDrawState& st = renderers[i]->state;
                if (st.privateRenderData == nullptr && st.sprite == pool[4])
                    continue;
                ASSERT_LT(node, built);
                const SpriteRenderNodeRecord* rec = static_cast<const SpriteRenderNodeRecord*>(nodes[node].customData);
                ASSERT_NE(rec, nullptr) << "node " << node;
                const SpriteRenderData& rd =
                    st.privateRenderData != nullptr ? *st.privateRenderData : st.sprite->GetRenderData();
                EXPECT_EQ(rec->meshData, rd.GetMeshDataPtr()) << "renderer " << i;
                EXPECT_EQ(rec->deviceMesh, rd.GetDeviceMesh()) << "renderer " << i;
                EXPECT_EQ(rec->flipX, st.flipX ? 1 : 0) << "renderer " << i;
                EXPECT_EQ(rec->flipY, st.flipY ? 1 : 0) << "renderer " << i;
                EXPECT_EQ(rec->maskInteraction, st.maskInteraction) << "renderer " << i;
                EXPECT_EQ(rec->color.r, st.color.r) << "renderer " << i;
                EXPECT_EQ(nodes[node].renderer, renderers[i]) << "renderer " << i;
                records.push_back(rec);
                ++node;
            }
            std::vector<const SpriteRenderNodeRecord*> sorted = records;
            std::sort(sorted.begin(), sorted.end());
            for (size_t k = 1; k < sorted.size(); ++k)
                EXPECT_GE(reinterpret_cast<uintptr_t>(sorted[k]) - reinterpret_cast<uintptr_t>(sorted[k - 1]),
                          sizeof(SpriteRenderNodeRecord))
                    << "records overlap";
            SpriteRendererDrawing::ReleaseNodes(nodes.data(), built);
            for (uint32_t k = 0; k < built; ++k)
                BaseRenderer::ReleaseRenderNode(nodes[k]);
            built = 0;
            allocator.Rewind();
            for (size_t k = 0; k < sprites.size(); ++k)
                EXPECT_EQ(sprites[k]->GetRenderData().GetMeshDataPtr()->refCount.load(),
                          pass == 0 || k > 1 ? own[k] : 1)
                    << "sprite " << k;
        }
    }
}

// Nodes released in runs (ReleaseNodes, as the render node queue does) drop each shared mesh
// reference once per run with all its users there: the meshes live while any node is
// unreleased, whatever mix of runs and single releases frees them. Six sprites (two nodes each,
// sharing one count) are more than the run's table of pending drops holds; a node of another
// kind inside a run is left alone.
TEST_F(SpriteRenderNodesTest, RunsOfReleasedNodesDropTheirSharedUsersOnce)
{
    struct Step
    {
        uint32_t begin, end;
        bool run;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"one run", {{0, 12, true}}},
        {"a run, a node, a run", {{0, 5, true}, {5, 6, false}, {6, 12, true}}},
        {"nodes, then a run", {{0, 3, false}, {3, 12, true}}},
        {"a run of one, then the rest", {{11, 12, true}, {0, 11, true}}},
        {"the second half first", {{6, 12, true}, {0, 6, true}}},
    };
    // The sprite of each node: pairs taking turns, so both nodes of a sprite share its count.
    const uint32_t spriteOf[12] = {0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReleaseNodes();
        for (NodeRenderer* r : renderers)
            delete r;
        renderers.clear();
        std::vector<NodeRenderer*> firsts;
        for (int k = 0; k < 6; ++k)
            firsts.push_back(Add(4));
        renderers.clear();
        std::vector<bool> used(6, false);
        for (uint32_t i = 0; i < 12; ++i)
        {
            const uint32_t k = spriteOf[i];
            if (!used[k])
            {
                renderers.push_back(firsts[k]);
                used[k] = true;
                continue;
            }
            NodeRenderer* r = new NodeRenderer;
            r->state.sprite = firsts[k]->state.sprite;
            renderers.push_back(r);
        }
        std::vector<int> own;
        for (uint32_t k = 0; k < 6; ++k)
            own.push_back(firsts[k]->state.sprite->GetRenderData().GetMeshDataPtr()->refCount.load());
        ASSERT_EQ(Build(false), 12u);
        std::vector<SharedMeshData*> meshes;
        for (uint32_t k = 0; k < 6; ++k)
        {
            meshes.push_back(firsts[k]->state.sprite->GetRenderData().GetMeshDataPtr());
            EXPECT_EQ(meshes[k]->refCount.load(), own[k] + 1) << k;
        }
        RenderNode foreign;
        std::memset(static_cast<void*>(&foreign), 0, sizeof(foreign));
        int marker = 0;
        foreign.customData = &marker;
        std::vector<bool> released(12, false);
        for (const Step& step : c.steps)
        {
            if (step.run)
            {
                std::vector<RenderNode> copy(nodes.begin() + step.begin, nodes.begin() + step.end);
                const size_t middle = copy.size() / 2;
                copy.insert(copy.begin() + std::ptrdiff_t(middle), foreign);
                SpriteRendererDrawing::ReleaseNodes(copy.data(), uint32_t(copy.size()));
                EXPECT_EQ(copy[middle].customData, &marker);
                copy.erase(copy.begin() + std::ptrdiff_t(middle));
                std::copy(copy.begin(), copy.end(), nodes.begin() + step.begin);
            }
            for (uint32_t i = step.begin; i < step.end; ++i)
            {
                if (!step.run)
                    SpriteRendererDrawing::ReleaseNode(nodes[i]);
                EXPECT_EQ(nodes[i].customData, nullptr) << i;
                BaseRenderer::ReleaseRenderNode(nodes[i]);
                released[i] = true;
            }
            for (uint32_t k = 0; k < 6; ++k)
            {
                bool held = false;
                for (uint32_t i = 0; i < 12; ++i)
                    held = held || (spriteOf[i] == k && !released[i]);
                EXPECT_EQ(meshes[k]->refCount.load(), own[k] + (held ? 1 : 0))
                    << "sprite " << k << " after " << step.begin << ".." << step.end;
            }
        }
        built = 0;
        allocator.Rewind();
    }
}
} // namespace spriterendernodes_tests

namespace spriterendernodes_tests
{
TEST_F(SpriteRenderNodesTest, InstancedRunsDrawEachSpritesDeviceMeshOncePerGroup)
{
    Sprite* shared = nullptr;
    for (int i = 0; i < 5; ++i)
    {
        NodeRenderer* r = Add(4);
        if (i < 3)
        {
            if (shared == nullptr)
                shared = r->state.sprite;
            r->state.sprite = shared; // three renderers of one sprite, then two of their own
        }
    }
    ASSERT_EQ(Build(false), 5u);
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
    static GpuProgramParameters params;
    static InstancingLayout layout;
    if (!layout.IsInstanced())
    {
        const int32_t cb = AddConstantBuffer(params, "QuarnInstancing_Props", 500 * 64, 0, nullptr);
        AddMatrixParam(params, "quarn_ObjectToWorldArray", 0, 500, 0, 4, 4, cb, nullptr);
        FinishParams(params);
        const GpuProgramParameters* stages[6] = {&params, nullptr, nullptr, nullptr, nullptr, nullptr};
        BuildInstancingLayout(layout, stages);
    }
    ASSERT_TRUE(layout.IsInstanced());
    std::vector<uint32_t> indices{0, 1, 2, 3, 4};
    RenderNodeDrawContext ctx;
    ctx.device = device;
    ctx.channelMask = 0x0D;
    ctx.instancing = &layout;
    const int draws = device->CountCalls("DrawBuffers");
    const int begins = device->CountCalls("BeginDynamicBatching");
    SpriteRendererDrawing::DrawNodes(nodes.data(), indices.data(), 5, &ctx);
    // One draw for the three nodes sharing the sprite's id, one for each of the others.
    EXPECT_EQ(device->CountCalls("DrawBuffers") - draws, 3);
    EXPECT_EQ(GetSpriteDrawCounters().instancedDraws, 3u);
    EXPECT_EQ(device->CountCalls("BeginDynamicBatching"), begins);
}

// Instanced sprites carry their flip and tint in the sprite arrays (the device meshes are
// neither flipped nor tinted).
TEST_F(SpriteRenderNodesTest, InstancedSpritesPutTheirFlipAndTintInTheSpriteArrays)
{
    NodeRenderer* a = Add(4);
    NodeRenderer* b = Add(4);
    b->state.sprite = a->state.sprite;
    b->state.flipX = true;
    b->state.color = ColorRGBAf(0.25f, 0.5f, 1.0f, 0.75f);
    ASSERT_EQ(Build(false), 2u);
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
    GpuProgramParameters params;
    const int32_t cb = AddConstantBuffer(params, "QuarnInstancing_Props", 64 * 32, 0, nullptr);
    AddVectorParam(params, "quarn_SpriteFlipArray", 0, 64, 0, 4, cb, nullptr);
    AddVectorParam(params, "quarn_SpriteRendererColorArray", 1024, 64, 0, 4, cb, nullptr);
    FinishParams(params);
    const GpuProgramParameters* stages[6] = {&params, nullptr, nullptr, nullptr, nullptr, nullptr};
    InstancingLayout layout;
    BuildInstancingLayout(layout, stages);
    ASSERT_TRUE(layout.IsInstanced());
    std::vector<uint32_t> indices{0, 1};
    RenderNodeDrawContext ctx;
    ctx.device = device;
    ctx.channelMask = 0x0D;
    ctx.instancing = &layout;
    SheetKeepingDevice& keeper = static_cast<SheetKeepingDevice&>(*device);
    keeper.sheets.clear();
    SpriteRendererDrawing::DrawNodes(nodes.data(), indices.data(), 2, &ctx);
    ASSERT_EQ(keeper.sheets.size(), 1u);
    int32_t flipName = -1, colorName = -1;
    FastPropertyName::Init(flipName, "quarn_SpriteFlipArray");
    FastPropertyName::Init(colorName, "quarn_SpriteRendererColorArray");
    const ShaderPropertySheet& sheet = *keeper.sheets[0];
    ASSERT_GE(sheet.FindVector(flipName), 0);
    ASSERT_GE(sheet.FindVector(colorName), 0);
    const float* flip = sheet.GetFloatAt(sheet.FindVector(flipName));
    const float* color = sheet.GetFloatAt(sheet.FindVector(colorName));
    const float flips[8] = {1, 1, 0, 0, -1, 1, 0, 0};
    const float colors[8] = {1, 1, 1, 1, 0.25f, 0.5f, 1.0f, 0.75f};
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_FLOAT_EQ(flip[k], flips[k]) << k;
        EXPECT_FLOAT_EQ(color[k], colors[k]) << k;
    }
    keeper.sheets.clear();
}
// The device a recording client replays onto: for every mesh a replayed sprite run reads, a
// copy of its vertex bytes and how many references it had then.
class ReplayLoggingDevice : public SheetKeepingDevice
{
public:
    struct Read
    {
        const uint8_t* data;
        std::vector<uint8_t> bytes;
        int32_t references;
    };
    ReplayLoggingDevice() : SheetKeepingDevice(kGfxRendererMetal) {}
    void DynamicBatchSprites(const BatchSpriteMesh* meshes, uint32_t meshCount, const BatchSprite* sprites,
                             uint32_t count) override
    {
        for (uint32_t m = 0; m < meshCount; ++m)
            for (SharedMeshData* probe : *probes)
                if (meshes[m].source.data == probe->vertexData.GetDataPtr())
                {
                    const uint8_t* d = meshes[m].source.data;
                    reads.push_back(
                        {d, std::vector<uint8_t>(d, d + probe->vertexData.GetDataSize()), probe->refCount.load()});
                }
        for (uint32_t k = 0; k < count; ++k)
            spriteVertices.push_back(sprites[k].mesh < meshCount ? meshes[sprites[k].mesh].source.data : nullptr);
        SheetKeepingDevice::DynamicBatchSprites(meshes, meshCount, sprites, count);
    }
    const std::vector<SharedMeshData*>* probes = nullptr;
    std::vector<Read> reads;
    std::vector<const uint8_t*> spriteVertices; // the vertices each replayed sprite names, in order
};

// A recording client replays a sprite run after the frame's nodes are gone and the sprites'
// meshes replaced: each run holds its meshes until the replay has read them, so the replay reads
// the vertices that were drawn, and the meshes are freed only once it has. The test keeps a
// reference of its own on each drawn mesh, so that "nothing else holds it" stands for "freed".
// Rows: one run of two meshes; more meshes than a run's table (the run is sent mid-way and its
// meshes given back); more sprites than a run (sent mid-way, meshes kept); sprites taking turns
// among more meshes than the table holds (each mesh given back and taken again in a later run).
TEST_F(SpriteRenderNodesTest, RecordedSpriteRunsHoldTheirMeshesUntilReplayed)
{
    struct Case
    {
        uint32_t sprites, meshes;
    };
    const Case cases[] = {{2, 2}, {10, 10}, {300, 2}, {30, 10}};
    GfxModuleHooks hooks = GetGfxModuleHooks();
    hooks.releaseSharedMeshData = [](SharedMeshData* data) { data->Release(); };
    SetGfxModuleHooks(hooks);
    RegisterMetalDeviceFactory([](int32_t) -> GfxDevice* { return QUARN_NEW(ReplayLoggingDevice, kMemGfxDevice)(); });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sprites << " sprites of " << c.meshes << " meshes");
        ReleaseNodes();
        for (NodeRenderer* r : renderers)
            delete r;
        renderers.clear();
        for (uint32_t i = 0; i < c.sprites; ++i)
        {
            if (i < c.meshes)
                Add(4);
            else
            {
                NodeRenderer* r = new NodeRenderer;
                r->state.sprite = renderers[i % c.meshes]->state.sprite;
                renderers.push_back(r);
            }
        }
        ASSERT_EQ(Build(false), c.sprites);
        std::vector<SharedMeshData*> drawn;
        std::vector<std::vector<uint8_t>> bytes;
        for (uint32_t i = 0; i < c.meshes; ++i)
        {
            SharedMeshData* m = renderers[i]->state.sprite->GetRenderData().GetMeshDataPtr();
            m->AddRef();
            drawn.push_back(m);
            const uint8_t* d = m->vertexData.GetDataPtr();
            bytes.emplace_back(d, d + m->vertexData.GetDataSize());
        }
        GfxDeviceClient* client = static_cast<GfxDeviceClient*>(
            GfxDeviceClient::Create(kGfxRendererMetal, kGfxCreateThreaded | kGfxCreateNoWorkerThread));
        ASSERT_NE(client, nullptr);
        ReplayLoggingDevice* real = static_cast<ReplayLoggingDevice*>(client->GetRealDevice());
        real->probes = &drawn;
        std::vector<uint32_t> indices(built);
        for (uint32_t i = 0; i < built; ++i)
            indices[i] = i;
        RenderNodeDrawContext ctx;
        ctx.device = client;
        ctx.channelMask = 0x0D;
        ctx.dynamicBatching = true;
        SpriteRendererDrawing::DrawNodes(nodes.data(), indices.data(), built, &ctx);
        // The sprites move on to other meshes and the frame's nodes go before the replay.
        for (uint32_t i = 0; i < c.meshes; ++i)
            SetFanMesh(sprites[sprites.size() - c.meshes + i]->GetRenderData(), 6);
        ReleaseNodes();
        for (uint32_t i = 0; i < c.meshes; ++i)
            EXPECT_GT(drawn[i]->refCount.load(), 1) << "mesh " << i << " is held only by the test before the replay";
        EXPECT_TRUE(real->reads.empty());
        client->GetWorker()->RunPending();
        for (uint32_t i = 0; i < c.meshes; ++i)
        {
            int readsOf = 0;
            for (const ReplayLoggingDevice::Read& r : real->reads)
                if (r.data == drawn[i]->vertexData.GetDataPtr())
                {
                    ++readsOf;
                    EXPECT_EQ(r.bytes, bytes[i]) << "mesh " << i;
                    EXPECT_GT(r.references, 1) << "mesh " << i << " was read with nothing but the test holding it";
                }
            EXPECT_GE(readsOf, 1) << "mesh " << i << " was never read by the replay";
            EXPECT_EQ(drawn[i]->refCount.load(), 1) << "mesh " << i << " is still held after the replay";
        }
        // Every sprite replayed, in order, naming its own renderer's mesh.
        ASSERT_EQ(real->spriteVertices.size(), size_t(c.sprites));
        for (uint32_t i = 0; i < c.sprites; ++i)
            EXPECT_EQ(real->spriteVertices[i], drawn[i % c.meshes]->vertexData.GetDataPtr()) << "sprite " << i;
        for (SharedMeshData* m : drawn)
            m->Release();
        QuarnDeleteObject(client, kMemGfxDevice);
    }
}
} // namespace spriterendernodes_tests
