// Sprites drawn on the OpenGL ES device (llvmpipe, surfaceless) through a test renderer of kind
// 3: the node builders make the render nodes, the draw batcher draws them with an orthographic
// camera's matrices, and the pixels are read back against the colours of a 64 x 64 texture of
// four coloured quadrants.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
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
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/GameManager.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/sprites/SpriteDrawModeMesh.h"
#include "engine/sprites/SpriteRendererDrawing.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/sprites/SpriteTestSupport.h"

namespace spriteglesdraw_tests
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

// The same with normals and tangents read (multiplied away): passes that need them get them.
const char* const kProgramWithNormals =
    "#ifdef VERTEX\n#version 300 es\n"
    "uniform vec4 hlslcc_mtx4x4quarn_ObjectToWorld[4];\nuniform vec4 hlslcc_mtx4x4quarn_MatrixVP[4];\n"
    "in highp vec4 in_POSITION0;\nin highp vec3 in_NORMAL0;\nin highp vec4 in_TANGENT0;\nin mediump vec4 in_COLOR0;\n"
    "in highp vec2 in_TEXCOORD0;\nout mediump vec4 vs_COLOR0;\nout highp vec2 vs_TEXCOORD0;\n"
    "void main() { vec4 w = hlslcc_mtx4x4quarn_ObjectToWorld[0] * in_POSITION0.x + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4quarn_ObjectToWorld[2] * in_POSITION0.z + "
    "hlslcc_mtx4x4quarn_ObjectToWorld[3];\n"
    "gl_Position = hlslcc_mtx4x4quarn_MatrixVP[0] * w.x + hlslcc_mtx4x4quarn_MatrixVP[1] * w.y + "
    "hlslcc_mtx4x4quarn_MatrixVP[2] * w.z + hlslcc_mtx4x4quarn_MatrixVP[3] * w.w;\n"
    "float unit = clamp(length(in_NORMAL0) * abs(in_TANGENT0.w), 0.0, 1.0);\n"
    "vs_COLOR0 = vec4(in_COLOR0.rgb * unit, in_COLOR0.a); vs_TEXCOORD0 = in_TEXCOORD0; }\n#endif\n"
    "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _MainTex;\nin mediump vec4 vs_COLOR0;\n"
    "in highp vec2 vs_TEXCOORD0;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = texture(_MainTex, vs_TEXCOORD0) * vs_COLOR0; }\n#endif\n";

// A program above written for an API 2 context: the same stages in the first shading language
// (attributes and varyings, the fragment colour, texture2D).
std::string ForAPI2(const char* source)
{
    std::string out;
    bool fragment = false;
    size_t begin = 0;
    const std::string text(source);
    while (begin < text.size())
    {
        size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(begin, end - begin);
        begin = end;
        if (line.rfind("#ifdef FRAGMENT", 0) == 0)
            fragment = true;
        if (line.rfind("#version 300 es", 0) == 0)
            line = "#version 100\n";
        else if (line.rfind("layout(location = 0) out", 0) == 0)
            continue;
        else if (line.rfind("in ", 0) == 0)
            line = (fragment ? "varying " : "attribute ") + line.substr(3);
        else if (line.rfind("out ", 0) == 0)
            line = "varying " + line.substr(4);
        for (size_t at = line.find("texture("); at != std::string::npos; at = line.find("texture(", at))
            line.replace(at, 8, "texture2D("), at += 10;
        if (fragment && line.rfind("void main() { c = ", 0) == 0)
            line = "void main() { gl_FragColor = " + line.substr(18);
        out += line;
    }
    return out;
}

const ColorRGBA32 kRed(255, 0, 0, 255), kGreen(0, 255, 0, 255), kBlue(0, 0, 255, 255), kYellow(255, 255, 0, 255);

class TestSpriteRenderer : public BaseRenderer
{
public:
    TestSpriteRenderer() : BaseRenderer(kRendererSprite) {}
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    int32_t GetMaterial(int) const override { return 0; }
    void Place(float x, float y, float scale)
    {
        Matrix4x4f m;
        m.SetIdentity();
        m.m_Data[0] = scale;
        m.m_Data[5] = scale;
        m.m_Data[12] = x;
        m.m_Data[13] = y;
        GetTransformInfo().worldMatrix = m;
        GetTransformInfo().transformType = 0;
    }
    SpriteRendererDrawState state;
};

SpriteRendererDrawState* StateOf(BaseRenderer& r)
{
    return &static_cast<TestSpriteRenderer&>(r).state;
}

// Nodes for the renderers (in order), built by the preparing builder.
struct BuiltNodes
{
    std::vector<RenderNode> nodes;
    uint32_t count = 0;
    LinearPageAllocator allocator{kMemTempAlloc};

    void Build(std::vector<TestSpriteRenderer*>& renderers)
    {
        const size_t n = renderers.size();
        nodes.resize(n);
        for (RenderNode& node : nodes)
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
        std::vector<RendererSceneNode> scene(n);
        std::vector<int32_t> visible(n);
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
        SpriteRendererDrawing::BuildRenderNodes(context, nullptr);
        count = context.nodeIndex;
        context.FreeHandBack();
    }
    ~BuiltNodes()
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            SpriteRendererDrawing::ReleaseNode(nodes[i]);
            BaseRenderer::ReleaseRenderNode(nodes[i]);
        }
    }
};
} // namespace spriteglesdraw_tests

class SpriteGLESDrawTest : public graphics_tests::GfxTest
{
protected:
    static const int kSize = 64;
    void SetUp() override
    {
        namespace t = spriteglesdraw_tests;
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        Texture::ResetGlobalStateForTests();
        RegisterTextureClasses();
        CreateTextureIdMap();
        // The API 2 row (QUARN_TEST_GLES_API=2, with Mesa kept to it) draws on an API 2 context
        // with the programs in the first shading language.
        const char* api = std::getenv("QUARN_TEST_GLES_API");
        const int32_t platformAPI = api != nullptr && std::atoi(api) == 2 ? 2 : 3;
        headlessgles::Install(platformAPI);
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
        if (platformAPI == 2)
        {
            ASSERT_EQ(GetGraphicsCaps().glLevel, 1);
        }
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        const std::string source = platformAPI == 2 ? t::ForAPI2(t::kProgram) : std::string(t::kProgram);
        const std::string withNormals =
            platformAPI == 2 ? t::ForAPI2(t::kProgramWithNormals) : std::string(t::kProgramWithNormals);
        GpuProgramCreateOutput output;
        output.shaderName = "SpriteDraw";
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, source.c_str(), source.size(), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        GpuProgramCreateOutput litOutput;
        litOutput.shaderName = "SpriteDrawWithNormals";
        programWithNormals =
            QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, withNormals.c_str(), withNormals.size(), litOutput);
        paramsWithNormals = litOutput.parameters;
        ASSERT_TRUE(programWithNormals->IsSupported());
        SpriteRendererHooks spriteHooks;
        spriteHooks.getDrawState = &t::StateOf;
        SetSpriteRendererHooks(spriteHooks);
        texture = MakeQuadrantTexture();
    }
    void TearDown() override
    {
        for (BaseRenderer* r : renderers)
            delete r;
        renderers.clear();
        for (Sprite* s : sprites)
            sprite_tests::Destroy(s);
        sprites.clear();
        sprite_tests::Destroy(texture);
        SetSpriteRendererHooks(SpriteRendererHooks());
        if (device != nullptr)
        {
            if (program != nullptr)
                device->DestroyGpuProgram(program);
            if (params)
                DestroyGpuProgramParameters(params);
            if (programWithNormals != nullptr)
                device->DestroyGpuProgram(programWithNormals);
            if (paramsWithNormals)
                DestroyGpuProgramParameters(paramsWithNormals);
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
        namespace t = spriteglesdraw_tests;
        Texture2D* tex = static_cast<Texture2D*>(sprite_tests::Produce(TypeStorage::Texture2D));
        EXPECT_TRUE(tex->InitTexture(64, 64, kTexFormatRGBA32, 0, 1, 1, 0));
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

    spriteglesdraw_tests::TestSpriteRenderer* AddRenderer(Sprite* sprite)
    {
        auto* r = new spriteglesdraw_tests::TestSpriteRenderer;
        r->state.sprite = sprite;
        renderers.push_back(r);
        return r;
    }

    // The camera: orthographic over [-half, half] on both axes, looking down -z.
    std::vector<uint8_t> Draw(std::vector<spriteglesdraw_tests::TestSpriteRenderer*>& list, float half,
                              bool dynamicBatching, uint32_t& drawCalls, uint32_t channels = 0x0D)
    {
        spriteglesdraw_tests::BuiltNodes built;
        built.Build(list);
        EXPECT_EQ(built.count, uint32_t(list.size()));
        glesdraw_tests::BindBackBuffer(*device, backBuffer, kSize);
        const uint32_t blob[8] = {kGpuBlobTerminator, 1, texture->GetTextureID(), 0, 0, 0xFFFFFFFFu, 0, 0};
        const bool withNormals = (channels & 0x82u) != 0;
        glesdraw_tests::SetPassProgram(*device, withNormals ? programWithNormals : program,
                                       withNormals ? paramsWithNormals : params, reinterpret_cast<const uint8_t*>(blob));
        Matrix4x4f view, projection;
        view.SetIdentity();
        projection.SetOrtho(-half, half, -half, half, -1.0f, 1.0f);
        device->SetViewMatrix(view);
        device->SetProjectionMatrix(projection);
        device->UpdateViewProjectionMatrix();
        device->ResetFrameStats();
        {
            DrawBatcher batcher(nullptr, *device, built.nodes.data(), dynamicBatching, false, false);
            DrawBatcherPassInfo info;
            info.channelMask = int32_t(channels); // default: position, colour, first texture coordinate
            batcher.SetupPassApplied(0, info, 0, false);
            for (uint32_t i = 0; i < built.count; ++i)
                batcher.Add(DrawBatcherItem{i, 0});
            batcher.Flush(0);
        }
        drawCalls = device->GetFrameStats().drawCalls;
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
    GlslGpuProgramGLES* programWithNormals = nullptr;
    GpuProgramParameters* paramsWithNormals = nullptr;
    Texture2D* texture = nullptr;
    std::vector<Sprite*> sprites;
    std::vector<BaseRenderer*> renderers;
    bool jobs = false;
};

TEST_F(SpriteGLESDrawTest, QuadrantSpriteDrawsItsColoursAndFlipXSwapsThem)
{
    namespace t = spriteglesdraw_tests;
    // The whole texture at 32 pixels per unit: 2 x 2 units around its centre, the camera's view.
    Sprite* sprite = sprite_tests::MakeSprite(texture, Rectf(0, 0, 64, 64), 32.0f, Vector2f(0.5f, 0.5f));
    sprites.push_back(sprite);
    t::TestSpriteRenderer* r = AddRenderer(sprite);
    r->Place(0, 0, 1);
    std::vector<t::TestSpriteRenderer*> list{r};
    uint32_t calls = 0;
    std::vector<uint8_t> image = Draw(list, 1.0f, false, calls);
    EXPECT_TRUE(Near(image, 16, 16, t::kRed));
    EXPECT_TRUE(Near(image, 48, 16, t::kGreen));
    EXPECT_TRUE(Near(image, 16, 48, t::kBlue));
    EXPECT_TRUE(Near(image, 48, 48, t::kYellow));

    r->state.flipX = true;
    image = Draw(list, 1.0f, false, calls);
    EXPECT_TRUE(Near(image, 16, 16, t::kGreen));
    EXPECT_TRUE(Near(image, 48, 16, t::kRed));
    EXPECT_TRUE(Near(image, 16, 48, t::kYellow));
    EXPECT_TRUE(Near(image, 48, 48, t::kBlue));
    // The renderer colour multiplies: half grey halves the red.
    r->state.flipX = false;
    r->state.color = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    image = Draw(list, 1.0f, false, calls);
    EXPECT_TRUE(Near(image, 16, 16, ColorRGBA32(128, 0, 0, 255), 3));
}

TEST_F(SpriteGLESDrawTest, SlicedSpriteAtTwiceItsSizeKeepsItsBorderColours)
{
    namespace t = spriteglesdraw_tests;
    // 64 pixels at 32 per unit (2 units), borders of 16 pixels (0.5 units) all round.
    Sprite* sprite = sprite_tests::MakeSprite(texture, Rectf(0, 0, 64, 64), 32.0f, Vector2f(0.5f, 0.5f));
    sprite->SetBorder(Vector4f(16, 16, 16, 16));
    sprites.push_back(sprite);
    ASSERT_TRUE(sprite->PrepareRenderData());
    SpriteRenderData sliced;
    sliced = sprite->GetRenderData();
    JobFence fence;
    SharedMeshData* mesh = sliced.AcquireWritableMeshData();
    // Drawn at 4 x 4 units: corners stay 0.5 units (8 pixels of the 64-pixel target over 4 units).
    ASSERT_TRUE(GenerateSpriteDrawModeMesh(fence, mesh, Vector2f(4, 4), kSpriteDrawModeSliced, false, *sprite, 0.5f));
    SyncFence(fence);
    sliced.MarkMeshChanged();
    t::TestSpriteRenderer* r = AddRenderer(sprite);
    r->state.drawMode = kSpriteDrawModeSliced;
    r->state.privateRenderData = &sliced;
    r->Place(0, 0, 1);
    std::vector<t::TestSpriteRenderer*> list{r};
    uint32_t calls = 0;
    const std::vector<uint8_t> image = Draw(list, 2.0f, false, calls);
    // Corners: their quadrant's colour.
    EXPECT_TRUE(Near(image, 3, 3, t::kRed));
    EXPECT_TRUE(Near(image, 60, 3, t::kGreen));
    EXPECT_TRUE(Near(image, 3, 60, t::kBlue));
    EXPECT_TRUE(Near(image, 60, 60, t::kYellow));
    // The left edge stretches vertically over the texture's left column: red low, blue high.
    EXPECT_TRUE(Near(image, 3, 20, t::kRed));
    EXPECT_TRUE(Near(image, 3, 44, t::kBlue));
    // The 8-pixel corner keeps its size: the bottom edge cell starts right after it.
    EXPECT_TRUE(Near(image, 20, 3, t::kRed));
    EXPECT_TRUE(Near(image, 44, 3, t::kGreen));
}

TEST_F(SpriteGLESDrawTest, SlicedSpriteWhoseBordersMeetStretchesTheSeamBetweenThem)
{
    namespace t = spriteglesdraw_tests;
    // A pill: 64 pixels at 32 per unit with left and right borders of 32 pixels each, so the middle
    // has no pixels of its own. Drawn 4 units wide and 2 high, the corners keep their unit each and
    // the two units between them show the seam where red meets green (below) and blue yellow (above).
    Sprite* sprite = sprite_tests::MakeSprite(texture, Rectf(0, 0, 64, 64), 32.0f, Vector2f(0.5f, 0.5f));
    sprite->SetBorder(Vector4f(32, 0, 32, 0));
    sprites.push_back(sprite);
    ASSERT_TRUE(sprite->PrepareRenderData());
    t::TestSpriteRenderer* r = AddRenderer(sprite);
    r->state.drawMode = kSpriteDrawModeSliced;
    r->Place(0, 0, 1);
    std::vector<t::TestSpriteRenderer*> list{r};
    for (const bool tiled : {false, true})
    {
        SCOPED_TRACE(tiled ? "tiled" : "sliced");
        SpriteRenderData drawn;
        drawn = sprite->GetRenderData();
        JobFence fence;
        SharedMeshData* mesh = drawn.AcquireWritableMeshData();
        ASSERT_TRUE(GenerateSpriteDrawModeMesh(fence, mesh, Vector2f(4, 2),
                                               tiled ? kSpriteDrawModeTiled : kSpriteDrawModeSliced, false, *sprite, 0.5f));
        SyncFence(fence);
        drawn.MarkMeshChanged();
        r->state.drawMode = tiled ? kSpriteDrawModeTiled : kSpriteDrawModeSliced;
        r->state.privateRenderData = &drawn;
        uint32_t calls = 0;
        // 4 x 4 units over the 64 pixels: the sprite covers rows 16 to 48, its middle columns 16 to 48.
        const std::vector<uint8_t> image = Draw(list, 2.0f, false, calls);
        EXPECT_TRUE(Near(image, 4, 20, t::kRed));
        EXPECT_TRUE(Near(image, 60, 20, t::kGreen));
        EXPECT_TRUE(Near(image, 4, 44, t::kBlue));
        EXPECT_TRUE(Near(image, 60, 44, t::kYellow));
        for (const int x : {18, 32, 46})
        {
            EXPECT_TRUE(Near(image, x, 20, t::kRed) || Near(image, x, 20, t::kGreen)) << "below, column " << x;
            EXPECT_TRUE(Near(image, x, 44, t::kBlue) || Near(image, x, 44, t::kYellow)) << "above, column " << x;
        }
        r->state.privateRenderData = nullptr;
    }
}

TEST_F(SpriteGLESDrawTest, TwoHundredAtlasSpritesBatchedMatchThemDrawnSingly)
{
    namespace t = spriteglesdraw_tests;
    // 200 renderers in a 20 x 10 grid taking turns among sprites cut from the one texture: its
    // four quadrants, and twelve cuts of as many sizes (more meshes than a run of the batch
    // holds at once, so the run is sent and its meshes are found again among new ones; a sprite
    // given another's mesh is drawn at another size).
    struct Case
    {
        const char* name;
        int cuts;
        float scale;
    };
    const Case cases[] = {{"four quadrants", 4, 0.08f}, {"twelve sizes", 12, 0.16f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Sprite*> cut;
        for (int q = 0; q < c.cuts; ++q)
        {
            const float size = c.cuts == 4 ? 32.0f : 16.0f + 1.4f * float(q);
            cut.push_back(sprite_tests::MakeSprite(texture,
                                                   Rectf(float(q % 2) * 32, float(q / 2 % 2) * 32, size, size),
                                                   32.0f, Vector2f(0.5f, 0.5f)));
            sprites.push_back(cut.back());
        }
        std::vector<t::TestSpriteRenderer*> list;
        for (int i = 0; i < 200; ++i)
        {
            t::TestSpriteRenderer* r = AddRenderer(cut[size_t(i % c.cuts)]);
            r->Place(-0.95f + 0.1f * float(i % 20), -0.9f + 0.2f * float(i / 20), c.scale);
            r->state.flipX = (i % 3) == 0;
            list.push_back(r);
        }
        uint32_t batchedCalls = 0, singleCalls = 0;
        const std::vector<uint8_t> batched = Draw(list, 1.0f, true, batchedCalls);
        const SpriteDrawCounters counters = GetSpriteDrawCounters();
        const std::vector<uint8_t> single = Draw(list, 1.0f, false, singleCalls);
        EXPECT_EQ(counters.singleDraws, 0u);
        EXPECT_GE(counters.dynamicBatches, 1u);
        EXPECT_EQ(singleCalls, 200u);
        EXPECT_LT(batchedCalls, 10u);
        int differing = 0, covered = 0;
        for (size_t i = 0; i < batched.size(); i += 4)
        {
            bool same = true;
            for (size_t k = 0; k < 4; ++k)
                same = same && std::abs(int(batched[i + k]) - int(single[i + k])) <= 2;
            differing += same ? 0 : 1;
            covered += single[i + 3] != 0 ? 1 : 0;
        }
        EXPECT_LE(differing, 4);
        EXPECT_GT(covered, kSize * kSize / 4);
        // A pass that also reads normals and tangents gets unit normals and tangents with w = -1
        // written into the batch (the program blanks the colour otherwise): the same pixels.
        const std::vector<uint8_t> withNormals = Draw(list, 1.0f, true, batchedCalls, 0x8F);
        EXPECT_GE(GetSpriteDrawCounters().dynamicBatches, 1u);
        EXPECT_EQ(GetSpriteDrawCounters().singleDraws, 0u);
        int changed = 0;
        for (size_t i = 0; i < batched.size(); ++i)
            changed += std::abs(int(withNormals[i]) - int(batched[i])) > 2 ? 1 : 0;
        EXPECT_EQ(changed, 0);
    }
}

TEST_F(SpriteGLESDrawTest, LinearColourSpaceWritesTheLinearisedRendererColour)
{
    namespace t = spriteglesdraw_tests;
    Sprite* sprite = sprite_tests::MakeSprite(texture, Rectf(0, 0, 64, 64), 32.0f, Vector2f(0.5f, 0.5f));
    sprites.push_back(sprite);
    t::TestSpriteRenderer* r = AddRenderer(sprite);
    r->Place(0, 0, 1);
    r->state.color = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    PlayerSettings* settings = QUARN_NEW(PlayerSettings, kMemDefault)(kMemDefault);
    settings->m_ActiveColorSpace = 1;
    SetManagerPtr(kPlayerSettingsSlot, settings);
    std::vector<t::TestSpriteRenderer*> list{r};
    uint32_t calls = 0;
    // Both the single draw and the batched one convert the colour.
    const std::vector<uint8_t> single = Draw(list, 1.0f, false, calls);
    list.push_back(AddRenderer(sprite));
    list.back()->Place(0, 0, 1);
    list.back()->state.color = r->state.color;
    const std::vector<uint8_t> batched = Draw(list, 1.0f, true, calls);
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
    QUARN_DELETE(settings, kMemDefault);
    // 0.5 in gamma space is about 0.214 linear: 55 of 255, not 128.
    EXPECT_TRUE(Near(single, 16, 16, ColorRGBA32(55, 0, 0, 255), 3));
    EXPECT_TRUE(Near(batched, 16, 16, ColorRGBA32(55, 0, 0, 255), 3));
}
