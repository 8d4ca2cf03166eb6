// The quadtree renderer drawn on the OpenGL ES device (llvmpipe, surfaceless): its patch renderers
// become render nodes that draw straight from the patch vertex buffers and the cached stitching
// index buffers. Seen from above, the drawn patches cover the whole terrain with its texture
// coordinates; near patches take the pass materials and far ones the base-map material; render
// nodes keep the buffers they draw alive when the patch moves on.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/terrain/QuadTreeNodeRenderer.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/TerrainRenderer.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

namespace terrainrenderergles_tests
{
// World x, z in 0..64 onto the target; the colour is the first texture coordinates.
const char* const kProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\n"
    "in highp vec4 in_POSITION0;\nin highp vec2 in_TEXCOORD0;\nout highp vec2 vs_UV;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "gl_Position = vec4(w.x / 32.0 - 1.0, w.z / 32.0 - 1.0, 0.0, 1.0);\n"
    "vs_UV = in_TEXCOORD0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nin highp vec2 vs_UV;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vec4(vs_UV, 0.0, 1.0); }\n#endif\n";

template <class F>
void Fill(Heightmap& map, int levels, F f)
{
    terraintestsupport::FillHeightmap(map, levels, f, 200.0f);
}
} // namespace terrainrenderergles_tests

class TerrainRendererGLESTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 64;
    void SetUp() override
    {
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        CreateTextureIdMap();
        headlessgles::Install();
        GfxModuleHooks hooks;
        FillDynamicVBOModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        RegisterGLESDeviceFactory([](int32_t renderer) { return CreateGLESGfxDevice(renderer); });
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput output;
        output.shaderName = "TerrainPatchUV";
        const char* source = terrainrenderergles_tests::kProgram;
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, source, std::strlen(source), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        if (GetQuadTreeNodeRendererPool() == nullptr)
        {
            terrainmodule_detail::CreateNodeRendererPool(nullptr);
            ownPool = true;
        }
        ClearGlobalIntermediateRenderers();
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            ClearGlobalIntermediateRenderers();
            device->DestroyGpuProgram(program);
            if (params)
                DestroyGpuProgramParameters(params);
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            CleanupMeshVertexFormatManager();
            InitializeMeshVertexFormatManager();
        }
        if (ownPool)
            terrainmodule_detail::DestroyNodeRendererPool(nullptr);
        GfxTest::TearDown();
    }

    // Flattens every renderer of the global list into a node and draws it; cleans the nodes up.
    std::vector<uint8_t> DrawGlobalList()
    {
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        glesdraw_tests::SetPassProgram(*device, program, params, nullptr);
        glesdraw_tests::SetIdentityViewProjection(*device);
        IntermediateRendererList& list = GetGlobalIntermediateRenderers();
        LinearPageAllocator allocator(kMemTempAlloc);
        std::vector<RenderNode> nodes(list.GetCount());
        std::memset(static_cast<void*>(nodes.data()), 0, sizeof(RenderNode) * nodes.size());
        RenderNodeDrawContext context;
        context.device = device;
        context.channelMask = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
        for (uint32_t i = 0; i < list.GetCount(); ++i)
        {
            RenderNodeSource source{list.GetRenderer(i), 1.0f, i, &allocator};
            EXPECT_EQ(list.GetRenderer(i)->AddAsRenderNode(nodes.data(), source), int32_t(i));
            device->SetWorldMatrix(nodes[i].worldMatrix);
            nodes[i].drawSingle(nodes[i], &context);
        }
        std::vector<uint8_t> pixels = glesdraw_tests::ReadBack(*device, kSize);
        for (RenderNode& node : nodes)
        {
            node.cleanupCustomData(node);
            BaseRenderer::ReleaseRenderNode(node);
        }
        return pixels;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    bool ownPool = false;
};

TEST_F(TerrainRendererGLESTest, DrawnPatchesCoverTheTerrainWithItsTextureCoordinates)
{
    Heightmap map;
    terrainrenderergles_tests::Fill(map, 2, [](int x, int z) { return int(12000 + 9000 * std::sin(x * 0.4) * std::cos(z * 0.3)); });
    TerrainRenderer renderer(map, Vector3f(0, 0, 0));
    TerrainLodView view;
    view.position = Vector3f(4, 120, 4);
    view.pixelHeight = 600.0f;
    renderer.SelectLevels(view, 0, 4.0f, 30.0f);
    renderer.UpdateStitching(renderer.GetRoot());
    const int32_t passes[2] = {11, 12};
    TerrainDrawParameters p;
    p.materials = passes;
    p.materialCount = 2;
    p.baseMapMaterial = 20;
    renderer.SetLightmapIndices(3u | (0xFFFFu << 16));
    terraintestsupport::LogCapture log;
    renderer.Render(renderer.GetRoot(), map, p);
    EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];

    // Near patches: one renderer per pass material; far ones: one with the base map.
    IntermediateRendererList& list = GetGlobalIntermediateRenderers();
    ASSERT_GT(list.GetCount(), 2u);
    int near = 0, far = 0;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        QuadTreeNodeRenderer* r = static_cast<QuadTreeNodeRenderer*>(list.GetRenderer(i));
        ASSERT_EQ(r->GetTerrainRenderer(), &renderer);
        const bool isNear = (r->GetNode()->flags & kPatchNear) != 0;
        EXPECT_EQ(r->GetMaterial(0), isNear ? (near % 2 == 0 ? 11 : 12) : 20);
        (isNear ? near : far) += 1;
        EXPECT_EQ(r->GetShadowCastingBits(), 2u);
        EXPECT_EQ(r->GetRendererData().lightmapIndex, 3);
        EXPECT_EQ(r->GetRendererData().dynamicLightmapIndex, 0xFFFF);
    }
    EXPECT_GT(near, 0);
    EXPECT_GT(far, 0);

    const std::vector<uint8_t> pixels = DrawGlobalList();
    int uncovered = 0, wrong = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const uint8_t* px = &pixels[(size_t(y) * kSize + x) * 4];
            if (px[3] == 0)
            {
                ++uncovered;
                continue;
            }
            // Texture coordinates run 0..1 over the terrain: u with x, v with z (rows).
            const float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
            if (std::fabs(px[0] / 255.0f - u) > 0.03f || std::fabs(px[1] / 255.0f - v) > 0.03f)
                ++wrong;
        }
    EXPECT_EQ(uncovered, 0);
    EXPECT_EQ(wrong, 0);
}

TEST_F(TerrainRendererGLESTest, NodesHoldTheirBuffersAndARebuiltPatchRecyclesItsOldOne)
{
    Heightmap map;
    terrainrenderergles_tests::Fill(map, 0, [](int x, int) { return 1000 * x; });
    TerrainRenderer renderer(map, Vector3f(0, 0, 0));
    TerrainLodView view;
    view.position = Vector3f(8, 300, 8);
    view.pixelHeight = 600.0f;
    renderer.SelectLevels(view, 0, 4.0f, 1000.0f);
    TerrainDrawParameters p;
    const int32_t pass = 5;
    p.materials = &pass;
    p.materialCount = 1;
    renderer.Render(renderer.GetRoot(), map, p);
    IntermediateRendererList& list = GetGlobalIntermediateRenderers();
    ASSERT_EQ(list.GetCount(), 1u);

    LinearPageAllocator allocator(kMemTempAlloc);
    RenderNode nodes[2];
    std::memset(static_cast<void*>(nodes), 0, sizeof(nodes));
    RenderNodeSource source{list.GetRenderer(0), 1.0f, 0, &allocator};
    ASSERT_EQ(list.GetRenderer(0)->AddAsRenderNode(nodes, source), 0);
    const QuadTreeNodeDrawData* first = static_cast<const QuadTreeNodeDrawData*>(nodes[0].customData);
    TerrainPatchNode& patch = *renderer.GetRoot();
    EXPECT_EQ(first->vertexBuffer, patch.vertexBuffer);
    EXPECT_EQ(first->vertexStride, 32u);
    EXPECT_EQ(first->indexCount, 512u * 3u) << "all sides full on a lone terrain";
    EXPECT_EQ(first->vertexBuffer->refCount.load(), 2);
    TerrainGeometryBuffer* old = first->vertexBuffer;

    // Vertices marked dirty: the old buffer goes to the recycled list first, then the patch
    // takes a buffer again (the recycled one); the first node still holds its reference.
    patch.flags |= kPatchRebuildVertices;
    source.nodeIndex = 1;
    ASSERT_EQ(list.GetRenderer(0)->AddAsRenderNode(nodes, source), 1);
    EXPECT_EQ(patch.vertexBuffer, old) << "the recycled buffer is reused";
    EXPECT_EQ(old->refCount.load(), 3);
    nodes[0].cleanupCustomData(nodes[0]);
    nodes[1].cleanupCustomData(nodes[1]);
    BaseRenderer::ReleaseRenderNode(nodes[0]);
    BaseRenderer::ReleaseRenderNode(nodes[1]);
    EXPECT_EQ(old->refCount.load(), 1);

    // A renderer without patch adds nothing.
    QuadTreeNodeRenderer* bare = static_cast<QuadTreeNodeRenderer*>(list.GetRenderer(0));
    bare->SetPatch(nullptr, nullptr);
    source.nodeIndex = 0;
    EXPECT_EQ(bare->AddAsRenderNode(nodes, source), -1);

    // Released geometry: the patch's buffer joins the recycled list, then everything goes.
    p.materialCount = 0;
    patch.state = kPatchUndecided;
    renderer.Render(renderer.GetRoot(), map, p);
    EXPECT_EQ(patch.vertexBuffer, nullptr);
    EXPECT_EQ(renderer.GetRecycledCount(), 1u);
    renderer.ReleaseGeometry();
    EXPECT_EQ(renderer.GetRecycledCount(), 0u);
}
