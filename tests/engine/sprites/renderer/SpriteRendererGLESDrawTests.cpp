// Sprite renderer components drawn on the OpenGL ES device (llvmpipe, surfaceless): game objects
// with a transform and a sprite renderer, their world matrices from the kind's transform update,
// render nodes from the sprite node builder (through the component's draw state) or from the
// component's own AddAsRenderNode, drawn by the draw batcher under an orthographic view, pixels
// read back against a 64 x 64 texture of four coloured quadrants.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderloops/RenderLoop.h"
#include "engine/object/ClassTypes.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/SpriteMask.h"
#include "engine/sprites/SpriteRenderer.h"
#include "engine/sprites/SpriteRenderSupport.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/sprites/renderer/SpriteRendererTestSupport.h"

namespace spriterendererglesdraw_tests
{
const char* const kProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "in highp vec4 in_POSITION0;\nin mediump vec4 in_COLOR0;\nin highp vec2 in_TEXCOORD0;\n"
    "out mediump vec4 vs_COLOR0;\nout highp vec2 vs_TEXCOORD0;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n"
    "vs_COLOR0 = in_COLOR0; vs_TEXCOORD0 = in_TEXCOORD0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _MainTex;\nin mediump vec4 vs_COLOR0;\n"
    "in highp vec2 vs_TEXCOORD0;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = texture(_MainTex, vs_TEXCOORD0) * vs_COLOR0; }\n#endif\n";

// The mask pass: the sprite's alpha tested against 0.5 (what "Sprites/Mask" does with "_Cutoff").
const char* const kMaskProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "in highp vec4 in_POSITION0;\nin highp vec2 in_TEXCOORD0;\nout highp vec2 vs_TEXCOORD0;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n"
    "vs_TEXCOORD0 = in_TEXCOORD0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _MainTex;\nin highp vec2 vs_TEXCOORD0;\n"
    "layout(location = 0) out mediump vec4 c;\n"
    "void main() { c = texture(_MainTex, vs_TEXCOORD0); if (c.a < 0.5) discard; }\n#endif\n";

// The instanced sprite pass: matrices per instance from the instancing block, the batch's first
// instance from "quarn_BaseInstanceID"; the sprite's texture as it is.
const char* const kInstancedProgram =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\nuniform highp float quarn_BaseInstanceID;\n"
    "layout(std140) uniform QuarnInstancing_Props {\n  highp mat4 quarn_ObjectToWorldArray[8];\n};\n"
    "in highp vec4 in_POSITION0;\nin highp vec2 in_TEXCOORD0;\nout highp vec2 vs_TEXCOORD0;\n"
    "void main() { int id = gl_InstanceID + int(quarn_BaseInstanceID);\n"
    "vec4 w = quarn_ObjectToWorldArray[id] * vec4(in_POSITION0.xyz, 1.0);\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n"
    "vs_TEXCOORD0 = in_TEXCOORD0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _MainTex;\nin highp vec2 vs_TEXCOORD0;\n"
    "layout(location = 0) out mediump vec4 c;\n"
    "void main() { c = texture(_MainTex, vs_TEXCOORD0); }\n#endif\n";

const ColorRGBA32 kRed(255, 0, 0, 255), kGreen(0, 255, 0, 255), kBlue(0, 0, 255, 255), kYellow(255, 255, 0, 255);
} // namespace spriterendererglesdraw_tests

class SpriteRendererGLESDrawTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 64;
    void SetUp() override
    {
        namespace t = spriterendererglesdraw_tests;
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        Texture::ResetGlobalStateForTests();
        CreateTextureIdMap();
        headlessgles::Install();
        GfxModuleHooks hooks;
        FillDynamicVBOModuleHooks(hooks);
        FillMeshModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        RegisterGLESDeviceFactory([](int32_t renderer) { return CreateGLESGfxDevice(renderer); });
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        CreateJobSystem();
        jobs = true;
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        GpuProgramCreateOutput output;
        output.shaderName = "SpriteRendererDraw";
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, t::kProgram, std::strlen(t::kProgram), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        texture = MakeQuadrantTexture();
    }
    void TearDown() override
    {
        DestroyRenderers();
        for (Sprite* s : sprites)
            spriterenderer_tests::Destroy(s);
        sprites.clear();
        spriterenderer_tests::Destroy(texture);
        if (device != nullptr)
        {
            if (program != nullptr)
                device->DestroyGpuProgram(program);
            if (params)
                DestroyGpuProgramParameters(params);
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            CleanupMeshVertexFormatManager();
            InitializeMeshVertexFormatManager();
        }
        if (jobs)
            DestroyJobSystem();
        Texture::ResetGlobalStateForTests();
        GfxTest::TearDown();
    }

    // 64 x 64: bottom-left red, bottom-right green, top-left blue, top-right yellow; point sampled.
    Texture2D* MakeQuadrantTexture()
    {
        namespace t = spriterendererglesdraw_tests;
        Texture2D* tex = spriterenderer_tests::MakeTexture(64, 64);
        std::vector<ColorRGBA32> pixels(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                pixels[size_t(y * 64 + x)] = y < 32 ? (x < 32 ? t::kRed : t::kGreen) : (x < 32 ? t::kBlue : t::kYellow);
        tex->SetPixels32(0, pixels.data(), int32_t(pixels.size()));
        tex->SetFilterMode(0);
        tex->SetWrapMode(1);
        tex->Apply(false, false);
        return tex;
    }

    // By instance id: a renderer under another's object (or under a node) is gone with it.
    void DestroyRenderers()
    {
        std::vector<int32_t> ids;
        for (SpriteRenderer* r : renderers)
            if (r != nullptr && r->GetGameObjectPtr() != nullptr)
                ids.push_back(r->GetGameObjectPtr()->GetInstanceID());
        renderers.clear();
        for (int32_t id : ids)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DestroyObjectImmediate(static_cast<GameObject*>(o), true);
    }
    SpriteRenderer* AddRenderer(Sprite* sprite, const Vector3f& position, const Vector3f& scale)
    {
        SpriteRenderer* r = spriterenderer_tests::MakeRendererObject("Sprite");
        renderers.push_back(r);
        Transform* t = r->GetGameObject().QueryComponent<Transform>();
        t->SetPosition(position);
        t->SetLocalScale(scale);
        r->SetSprite(sprite->GetInstanceID());
        return r;
    }

    // Orthographic over [-half, half] on both axes, looking down -z. `viaBuilder`: the node
    // builder of kind 3 makes the nodes; otherwise each component adds its own.
    std::vector<uint8_t> Draw(float half, bool viaBuilder, uint32_t& nodeCount, bool dynamicBatching = false)
    {
        std::vector<RenderNode> nodes(renderers.size());
        for (RenderNode& node : nodes)
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
        LinearPageAllocator allocator(kMemTempAlloc);
        for (SpriteRenderer* r : renderers)
            r->UpdateTransformInfo();
        nodeCount = 0;
        if (viaBuilder)
        {
            std::vector<RendererSceneNode> scene(renderers.size());
            std::vector<int32_t> visible(renderers.size());
            for (size_t i = 0; i < renderers.size(); ++i)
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
            context.visibleCount = uint32_t(renderers.size());
            SpriteRendererDrawing::BuildRenderNodes(context, nullptr);
            nodeCount = context.nodeIndex;
            context.FreeHandBack();
        }
        else
        {
            for (SpriteRenderer* r : renderers)
            {
                r->PrepareRenderData(false);
                if (r->AddAsRenderNode(nodes.data(), RenderNodeSource{r, 0.0f, nodeCount, &allocator}) >= 0)
                    ++nodeCount;
            }
        }
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        const uint32_t blob[8] = {kGpuBlobTerminator, 1, texture->GetTextureID(), 0, 0, 0xFFFFFFFFu, 0, 0};
        glesdraw_tests::SetPassProgram(*device, program, params, reinterpret_cast<const uint8_t*>(blob));
        Matrix4x4f view, projection;
        view.SetIdentity();
        projection.SetOrtho(-half, half, -half, half, -1.0f, 1.0f);
        device->SetViewMatrix(view);
        device->SetProjectionMatrix(projection);
        device->UpdateViewProjectionMatrix();
        {
            DrawBatcher batcher(nullptr, *device, nodes.data(), dynamicBatching, false, false);
            DrawBatcherPassInfo info;
            info.channelMask = 0x0D;
            batcher.SetupPassApplied(0, info, 0, false);
            for (uint32_t i = 0; i < nodeCount; ++i)
                batcher.Add(DrawBatcherItem{i, 0});
            batcher.Flush(0);
        }
        for (uint32_t i = 0; i < nodeCount; ++i)
        {
            SpriteRendererDrawing::ReleaseNode(nodes[i]);
            BaseRenderer::ReleaseRenderNode(nodes[i]);
        }
        return glesdraw_tests::ReadBack(*device, kSize);
    }

    static bool Near(const std::vector<uint8_t>& pixels, int x, int y, const ColorRGBA32& c, int tolerance = 8)
    {
        const size_t i = (size_t(y) * kSize + size_t(x)) * 4;
        return std::abs(int(pixels[i]) - c.r) <= tolerance && std::abs(int(pixels[i + 1]) - c.g) <= tolerance &&
               std::abs(int(pixels[i + 2]) - c.b) <= tolerance && std::abs(int(pixels[i + 3]) - c.a) <= tolerance;
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    Texture2D* texture = nullptr;
    std::vector<Sprite*> sprites;
    std::vector<SpriteRenderer*> renderers;
    bool jobs = false;
};

TEST_F(SpriteRendererGLESDrawTest, ASimpleSpriteIsDrawnWhereItsTransformPutsItWithFlipAndTint)
{
    namespace t = spriterendererglesdraw_tests;
    // The whole texture at 64 pixels per unit: 1 x 1 unit, scaled by 2 to fill the 2 x 2 view.
    Sprite* sprite = spriterenderer_tests::MakeSprite(texture, Rectf(0, 0, 64, 64), 64.0f, Vector2f(0.5f, 0.5f));
    sprites.push_back(sprite);
    SpriteRenderer* r = AddRenderer(sprite, Vector3f(0, 0, 0), Vector3f(2, 2, 1));
    for (bool viaBuilder : {true, false})
    {
        r->SetFlipX(false);
        r->SetColor(ColorRGBAf(1, 1, 1, 1));
        uint32_t count = 0;
        std::vector<uint8_t> image = Draw(1.0f, viaBuilder, count);
        ASSERT_EQ(count, 1u);
        EXPECT_TRUE(Near(image, 16, 16, t::kRed)) << viaBuilder;
        EXPECT_TRUE(Near(image, 48, 16, t::kGreen));
        EXPECT_TRUE(Near(image, 16, 48, t::kBlue));
        EXPECT_TRUE(Near(image, 48, 48, t::kYellow));
        // The flipped copy mirrors the marked corner: red moves to the bottom right.
        r->SetFlipX(true);
        image = Draw(1.0f, viaBuilder, count);
        EXPECT_TRUE(Near(image, 16, 16, t::kGreen)) << viaBuilder;
        EXPECT_TRUE(Near(image, 48, 16, t::kRed));
        EXPECT_TRUE(Near(image, 48, 48, t::kBlue));
        // The tint multiplies the texture.
        r->SetFlipX(false);
        r->SetColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
        image = Draw(1.0f, viaBuilder, count);
        EXPECT_TRUE(Near(image, 16, 16, ColorRGBA32(128, 0, 0, 255), 3)) << viaBuilder;
    }
    // Moved half a view to the right by its transform: the left half of the target stays empty.
    r->SetColor(ColorRGBAf(1, 1, 1, 1));
    r->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1, 0, 0));
    uint32_t count = 0;
    const std::vector<uint8_t> moved = Draw(1.0f, true, count);
    EXPECT_TRUE(Near(moved, 8, 16, ColorRGBA32(0, 0, 0, 0)));
    EXPECT_TRUE(Near(moved, 40, 16, t::kRed));
    EXPECT_TRUE(Near(moved, 56, 16, t::kRed));
}

// Sprites of one batch with different tints: each keeps its own (white, grey, white again).
TEST_F(SpriteRendererGLESDrawTest, EachSpriteOfABatchKeepsItsOwnTint)
{
    namespace t = spriterendererglesdraw_tests;
    Sprite* sprite = spriterenderer_tests::MakeSprite(texture, Rectf(0, 0, 64, 64), 64.0f, Vector2f(0.5f, 0.5f));
    sprites.push_back(sprite);
    const Vector3f places[3] = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(-0.5f, 0.5f, 0)};
    const float tints[3] = {1.0f, 0.5f, 1.0f};
    for (int i = 0; i < 3; ++i)
        AddRenderer(sprite, places[i], Vector3f(1, 1, 1))->SetColor(ColorRGBAf(tints[i], tints[i], tints[i], 1.0f));
    uint32_t count = 0;
    const std::vector<uint8_t> image = Draw(1.0f, true, count, true);
    ASSERT_EQ(count, 3u);
    EXPECT_GT(GetSpriteDrawCounters().dynamicBatches, 0u);
    EXPECT_TRUE(Near(image, 8, 8, t::kRed));
    EXPECT_TRUE(Near(image, 40, 8, ColorRGBA32(128, 0, 0, 255), 3));
    EXPECT_TRUE(Near(image, 8, 40, t::kRed));
}

TEST_F(SpriteRendererGLESDrawTest, ASlicedSpriteKeepsItsCornersAtFourTimesItsSize)
{
    namespace t = spriterendererglesdraw_tests;
    // 64 pixels at 32 per unit (2 units), borders of 16 pixels (0.5 units) all round, drawn at
    // 4 x 4 units under a 4 x 4 view: corners 8 target pixels.
    Sprite* sprite = spriterenderer_tests::MakeSprite(texture, Rectf(0, 0, 64, 64), 32.0f, Vector2f(0.5f, 0.5f));
    sprite->SetBorder(Vector4f(16, 16, 16, 16));
    sprites.push_back(sprite);
    SpriteRenderer* r = AddRenderer(sprite, Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    r->SetDrawMode(kSpriteDrawModeSliced);
    r->SetSize(Vector2f(4, 4));
    // The owned mesh waits for its upload: the job-thread check says not ready until the main
    // thread has uploaded it.
    EXPECT_FALSE(r->PrepareRenderData(true));
    EXPECT_TRUE(r->PrepareRenderData(false));
    EXPECT_TRUE(r->PrepareRenderData(true));
    for (bool viaBuilder : {true, false})
    {
        uint32_t count = 0;
        const std::vector<uint8_t> image = Draw(2.0f, viaBuilder, count);
        ASSERT_EQ(count, 1u);
        EXPECT_TRUE(Near(image, 3, 3, t::kRed)) << viaBuilder;
        EXPECT_TRUE(Near(image, 60, 3, t::kGreen));
        EXPECT_TRUE(Near(image, 3, 60, t::kBlue));
        EXPECT_TRUE(Near(image, 60, 60, t::kYellow));
        // The left edge stretches over the texture's left column; the bottom edge cell starts right
        // after the 8-pixel corner.
        EXPECT_TRUE(Near(image, 3, 20, t::kRed));
        EXPECT_TRUE(Near(image, 3, 44, t::kBlue));
        EXPECT_TRUE(Near(image, 44, 3, t::kGreen));
    }
    // A negative x scale mirrors the drawing without counting the sprite as mirrored.
    r->GetGameObject().QueryComponent<Transform>()->SetLocalScale(Vector3f(-1, 1, 1));
    uint32_t count = 0;
    const std::vector<uint8_t> mirrored = Draw(2.0f, true, count);
    EXPECT_EQ(r->GetTransformInfo().transformType & 4u, 0u);
    EXPECT_TRUE(Near(mirrored, 3, 3, t::kGreen));
    EXPECT_TRUE(Near(mirrored, 60, 3, t::kRed));
}

// Sprite masks and sorting groups drawn as the forward loop orders transparent objects: nodes of
// the mask builder and of the sprite builder, keys (a grouped node takes its group's record),
// sorted by SortForwardPassItems, each drawn alone with the mask pass for mask nodes.
class SpriteMaskGLESDrawTest : public SpriteRendererGLESDrawTest
{
protected:
    void SetUp() override
    {
        SpriteRendererGLESDrawTest::SetUp();
        if (device == nullptr)
            return;
        namespace t = spriterendererglesdraw_tests;
        GpuProgramCreateOutput output;
        output.shaderName = "SpriteMaskDraw";
        maskProgram = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, t::kMaskProgram, std::strlen(t::kMaskProgram), output);
        maskParams = output.parameters;
        ASSERT_TRUE(maskProgram->IsSupported());
        white = Plain(16, [](int, int) { return ColorRGBA32(255, 255, 255, 255); });
        // A disc of radius 24 texels in 64 x 64.
        disc = Plain(64, [](int x, int y) {
            const float dx = x + 0.5f - 32.0f, dy = y + 0.5f - 32.0f;
            return ColorRGBA32(255, 255, 255, dx * dx + dy * dy <= 24.0f * 24.0f ? 255 : 0);
        });
    }
    void TearDown() override
    {
        // The sprites first: some are children of the objects below, destroyed with them.
        DestroyRenderers();
        for (int32_t id : objects)
            if (Object* o = FindObjectInInstanceIDMap(id))
                DestroyObjectImmediate(static_cast<GameObject*>(o), true);
        objects.clear();
        if (device != nullptr && maskProgram != nullptr)
            device->DestroyGpuProgram(maskProgram);
        if (maskParams != nullptr)
            DestroyGpuProgramParameters(maskParams);
        spriterenderer_tests::Destroy(white);
        spriterenderer_tests::Destroy(disc);
        SpriteRendererGLESDrawTest::TearDown();
    }
    template <class F>
    Texture2D* Plain(int size, F&& colour)
    {
        Texture2D* tex = spriterenderer_tests::MakeTexture(size, size);
        std::vector<ColorRGBA32> pixels(size_t(size) * size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                pixels[size_t(y * size + x)] = colour(x, y);
        tex->SetPixels32(0, pixels.data(), int32_t(pixels.size()));
        tex->SetFilterMode(0);
        tex->SetWrapMode(1);
        tex->Apply(false, false);
        return tex;
    }
    SpriteRenderer* Colored(Texture2D* tex, const ColorRGBAf& color, const Vector3f& position, int16_t order,
                            int32_t interaction, Transform* parent = nullptr)
    {
        Sprite* sprite = spriterenderer_tests::MakeSprite(tex, Rectf(0, 0, float(tex->GetDataWidth()),
                                                                      float(tex->GetDataHeight())), 16.0f,
                                                           Vector2f(0.5f, 0.5f));
        sprites.push_back(sprite);
        SpriteRenderer* r = AddRenderer(sprite, position, Vector3f(1, 1, 1));
        if (parent != nullptr)
            r->GetGameObject().GetTransform().SetParent(parent, 0);
        r->SetColor(color);
        r->SetSortingOrder(order);
        r->SetMaskInteraction(interaction);
        return r;
    }
    Transform* Node(const char* name)
    {
        GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
        objects.push_back(go->GetInstanceID());
        return &go->GetTransform();
    }

    // With `instanced`, runs of sprites between the masks go through the instanced batch path
    // with that program; otherwise each node draws alone.
    // With `leftHalfMasked` the stencil holds 1 over the left half before anything draws (what a
    // mask there would leave).
    std::vector<uint8_t> DrawSorted(const std::vector<SpriteMask*>& masks, GlslGpuProgramGLES* instanced = nullptr,
                                    GpuProgramParameters* instancedParams = nullptr, bool leftHalfMasked = false)
    {
        std::vector<RenderNode> nodes(renderers.size() + masks.size() * 2);
        for (RenderNode& node : nodes)
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
        LinearPageAllocator allocator(kMemTempAlloc);
        std::vector<BaseRenderer*> all;
        for (SpriteRenderer* r : renderers)
        {
            r->UpdateTransformInfo();
            all.push_back(r);
        }
        for (SpriteMask* m : masks)
        {
            m->UpdateTransformInfo();
            all.push_back(m);
        }
        std::vector<RendererSceneNode> scene(all.size());
        std::vector<int32_t> visible(all.size());
        for (size_t i = 0; i < all.size(); ++i)
        {
            std::memset(static_cast<void*>(&scene[i]), 0, sizeof(scene[i]));
            scene[i].renderer = all[i];
            visible[i] = int32_t(i);
        }
        RendererCullContext context;
        context.nodes = nodes.data();
        context.allocator = &allocator;
        context.sceneNodes = scene.data();
        context.visibleIndices = visible.data();
        context.visibleCount = uint32_t(renderers.size());
        SpriteRendererDrawing::BuildRenderNodes(context, nullptr);
        context.visibleIndices = visible.data() + renderers.size();
        context.visibleCount = uint32_t(masks.size());
        SpriteMask::BuildRenderNodes(context, nullptr);
        const uint32_t count = context.nodeIndex;
        context.FreeHandBack();

        // The loop's keys: a grouped node sorts by its group's record.
        dynamic_array<SortingGroupRecord> records(kMemTempAlloc);
        if (GetSortingGroupDataHooks().getRecords != nullptr)
            GetSortingGroupDataHooks().getRecords(records);
        std::vector<RenderObject> objectsToSort(count);
        std::vector<RenderPassItem> items(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t group = nodes[i].rendererData.sortingGroup >> 12;
            RenderObject& o = objectsToSort[i];
            o.nodeIndex = i;
            o.renderQueue = 3000;
            o.sortingKey = group < records.size() ? records[group].key : nodes[i].rendererData.sortingKey;
            o.sortingGroup = nodes[i].rendererData.sortingGroup;
            items[i] = RenderPassItem{nullptr, i, kPassItemFirstPass};
        }
        SortForwardPassItems(items.data(), items.size(), objectsToSort.data(), false, false);

        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        const float clear[4] = {0, 0, 0, 0};
        device->Clear(7, clear, 1.0f, 0);
        if (leftHalfMasked)
        {
            device->SetScissorRect(RectInt{0, 0, kSize / 2, kSize});
            device->Clear(4, clear, 1.0f, 1);
            device->DisableScissor();
        }
        Matrix4x4f view, projection;
        view.SetIdentity();
        projection.SetOrtho(-2.0f, 2.0f, -2.0f, 2.0f, -1.0f, 1.0f);
        device->SetViewMatrix(view);
        device->SetProjectionMatrix(projection);
        device->UpdateViewProjectionMatrix();
        GfxBlendState colourOff, colourOn;
        std::memset(&colourOff, 0, sizeof(colourOff));
        std::memset(&colourOn, 0, sizeof(colourOn));
        colourOn.renderTarget[0].writeMask = 0xF;
        colourOn.renderTarget[0].srcBlend = 1; // one
        colourOn.renderTarget[0].srcBlendAlpha = 1;
        colourOff.renderTarget[0] = colourOn.renderTarget[0];
        colourOff.renderTarget[0].writeMask = 0;
        const DeviceBlendState* off = device->CreateBlendState(colourOff);
        const DeviceBlendState* on = device->CreateBlendState(colourOn);
        RenderNodeDrawContext ctx;
        ctx.device = device;
        ctx.channelMask = 0x0D;
        drawnMasks.clear();
        InstancingLayout layout;
        if (instanced != nullptr)
        {
            const GpuProgramParameters* stages[6] = {instancedParams, nullptr, nullptr, nullptr, nullptr, nullptr};
            BuildInstancingLayout(layout, stages);
            EXPECT_TRUE(layout.IsInstanced());
        }
        for (size_t at = 0; at < items.size(); ++at)
        {
            const RenderNode& node = nodes[items[at].objectIndex];
            const bool isMask = node.renderer->GetRendererType() == kRendererSpriteMask;
            if (instanced != nullptr && !isMask)
            {
                std::vector<uint32_t> run;
                for (; at < items.size() && nodes[items[at].objectIndex].renderer->GetRendererType() != kRendererSpriteMask;
                     ++at)
                    run.push_back(items[at].objectIndex);
                --at;
                glesdraw_tests::SetPassProgram(*device, instanced, instancedParams, nullptr);
                // The white texture on the first unit (the program's one sampler).
                const GfxTextureParam whiteTexture = {white->GetTextureID(), 0, 0};
                device->SetTextures(kProgramStageVertex, 1, &whiteTexture);
                device->SetBlendState(on);
                RenderNodeDrawContext batch;
                batch.device = device;
                batch.channelMask = 0x09;
                batch.instancing = &layout;
                SpriteRendererDrawing::DrawNodes(nodes.data(), run.data(), uint32_t(run.size()), &batch);
                continue;
            }
            const uint32_t blob[8] = {kGpuBlobTerminator, 1,
                                      isMask ? disc->GetTextureID() : white->GetTextureID(), 0, 0, 0xFFFFFFFFu, 0, 0};
            glesdraw_tests::SetPassProgram(*device, isMask ? maskProgram : program, isMask ? maskParams : params,
                                           reinterpret_cast<const uint8_t*>(blob));
            device->SetBlendState(isMask ? off : on);
            device->SetWorldMatrix(node.worldMatrix);
            ctx.channelMask = isMask ? 0x09 : 0x0D;
            node.drawSingle(node, &ctx);
            if (isMask)
                drawnMasks.push_back(static_cast<const SpriteMaskNodeData*>(node.customData)->back);
        }
        device->SetBlendState(on);
        SetMaskInteractionStencilState(*device, CreateMaskInteractionStencilState(*device, 0));
        for (uint32_t i = 0; i < count; ++i)
        {
            if (nodes[i].cleanupCustomData != nullptr)
                nodes[i].cleanupCustomData(nodes[i]);
            BaseRenderer::ReleaseRenderNode(nodes[i]);
        }
        return glesdraw_tests::ReadBack(*device, kSize);
    }

    GlslGpuProgramGLES* maskProgram = nullptr;
    GpuProgramParameters* maskParams = nullptr;
    Texture2D* white = nullptr;
    Texture2D* disc = nullptr;
    std::vector<int32_t> objects;
    std::vector<bool> drawnMasks;
};

TEST_F(SpriteMaskGLESDrawTest, ADiscMaskShowsOneSpriteInsideAndTheOtherOutside)
{
    // Both sprites fill the 4 x 4 unit view (64 texels at 16 per unit); the disc's radius is 1.5 units.
    Texture2D* big = Plain(64, [](int, int) { return ColorRGBA32(255, 255, 255, 255); });
    Colored(big, ColorRGBAf(1, 0, 0, 1), Vector3f(0, 0, 0), 0, kSpriteMaskInteractionVisibleInsideMask);
    Colored(big, ColorRGBAf(0, 0, 1, 1), Vector3f(0, 0, 0), 1, kSpriteMaskInteractionVisibleOutsideMask);
    Sprite* discSprite = spriterenderer_tests::MakeSprite(disc, Rectf(0, 0, 64, 64), 16.0f, Vector2f(0.5f, 0.5f));
    sprites.push_back(discSprite);
    SpriteMask* mask = static_cast<SpriteMask*>(AddComponentOfType(Node("mask")->GetGameObject(), &TypeStorage::SpriteMask));
    ASSERT_NE(mask, nullptr);
    mask->SetSprite(discSprite->GetInstanceID());
    const std::vector<uint8_t> image = DrawSorted({mask});
    ASSERT_EQ(2u, drawnMasks.size());
    EXPECT_TRUE(drawnMasks[0]) << "the raise comes first";
    EXPECT_FALSE(drawnMasks[1]) << "the lower comes last";
    EXPECT_TRUE(Near(image, 32, 32, ColorRGBA32(255, 0, 0, 255))) << "centre: the inside sprite";
    EXPECT_TRUE(Near(image, 40, 24, ColorRGBA32(255, 0, 0, 255)));
    EXPECT_TRUE(Near(image, 2, 2, ColorRGBA32(0, 0, 255, 255))) << "corner: the outside sprite";
    EXPECT_TRUE(Near(image, 61, 60, ColorRGBA32(0, 0, 255, 255)));
    spriterenderer_tests::Destroy(big);
}

TEST_F(SpriteMaskGLESDrawTest, InstancedSpritesKeepTheirMaskInteraction)
{
    namespace t = spriterendererglesdraw_tests;
    GpuProgramCreateOutput output;
    output.shaderName = "SpriteInstanced";
    GlslGpuProgramGLES* instanced =
        QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, t::kInstancedProgram, std::strlen(t::kInstancedProgram), output);
    GpuProgramParameters* instancedParams = output.parameters;
    ASSERT_TRUE(instanced->IsSupported());
    // A white sprite filling the view over a stencil masked on the left half, inside the mask,
    // outside it and ignoring it in turn, drawn through the instanced path.
    Texture2D* big = Plain(64, [](int, int) { return ColorRGBA32(255, 255, 255, 255); });
    struct Case
    {
        int32_t interaction;
        bool left, right;
    };
    for (const Case& c : {Case{kSpriteMaskInteractionVisibleInsideMask, true, false},
                          Case{kSpriteMaskInteractionVisibleOutsideMask, false, true}, Case{0, true, true}})
    {
        DestroyRenderers();
        Colored(big, ColorRGBAf(1, 1, 1, 1), Vector3f(0, 0, 0), 0, c.interaction);
        const std::vector<uint8_t> image = DrawSorted({}, instanced, instancedParams, true);
        EXPECT_GE(GetSpriteDrawCounters().instancedDraws, 1u);
        const ColorRGBA32 white(255, 255, 255, 255), none(0, 0, 0, 0);
        for (int y : {4, 32, 60})
        {
            EXPECT_TRUE(Near(image, 8, y, c.left ? white : none)) << "left, interaction " << c.interaction;
            EXPECT_TRUE(Near(image, 56, y, c.right ? white : none)) << "right, interaction " << c.interaction;
        }
    }
    device->DestroyGpuProgram(instanced);
    DestroyGpuProgramParameters(instancedParams);
    spriterenderer_tests::Destroy(big);
}

TEST_F(SpriteMaskGLESDrawTest, ASortingGroupSortsAsOneUnitBetweenTwoSprites)
{
    // A (order 0) and D (order 10) outside; the group (order 5) holds C (order -100) and B (100).
    Colored(white, ColorRGBAf(1, 0, 0, 1), Vector3f(-0.5f, 0, 0), 0, 0);     // A, red
    Colored(white, ColorRGBAf(1, 1, 0, 1), Vector3f(1.25f, 0, 0), 10, 0);    // D, yellow
    Transform* groupNode = Node("group");
    Colored(white, ColorRGBAf(0, 1, 0, 1), Vector3f(0, 0, 0), -100, 0, groupNode);   // C, green
    Colored(white, ColorRGBAf(0, 0, 1, 1), Vector3f(0.75f, 0, 0), 100, 0, groupNode); // B, blue
    // Without the group: C under A, B over D.
    std::vector<uint8_t> image = DrawSorted({});
    EXPECT_TRUE(Near(image, 28, 32, ColorRGBA32(255, 0, 0, 255))) << "A over C";
    EXPECT_TRUE(Near(image, 48, 32, ColorRGBA32(0, 0, 255, 255))) << "B over D";
    SortingGroup* group = static_cast<SortingGroup*>(AddComponentOfType(groupNode->GetGameObject(), &TypeStorage::SortingGroup));
    ASSERT_NE(group, nullptr);
    group->SetSortingOrder(5);
    GetSortingGroupManagerPtr()->Update();
    image = DrawSorted({});
    EXPECT_TRUE(Near(image, 28, 32, ColorRGBA32(0, 255, 0, 255))) << "the group (C) over A";
    EXPECT_TRUE(Near(image, 48, 32, ColorRGBA32(255, 255, 0, 255))) << "D over the group (B)";
    EXPECT_TRUE(Near(image, 38, 32, ColorRGBA32(0, 0, 255, 255))) << "inside the group B over C";
}
