// Real pixels of the VR splash: the device's default splash (the built-in logo on the built-in
// quad in front of the splash camera) drawn through the OpenGL ES device (Mesa, surfaceless) on
// a 64 x 64 target with the splash camera's clear colour, view and field of view; then a fading
// splash halfway through its fade. The pass program multiplies the quad's vertex colour by the
// logo texture.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/GlslGpuProgramGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/settings/BuiltinResourceManager.h"
#include "engine/vr/VRSplashScreen.h"
#include "tests/engine/graphics/GLESDrawTestSupport.h"
#include "tests/engine/vr/VRTestSupport.h"

namespace vrsplashglestests
{
const char* const kSplashProgram =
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
    "#ifdef FRAGMENT\n#version 300 es\nuniform mediump sampler2D _MainTex;\n"
    "in mediump vec4 vs_COLOR0;\nin highp vec2 vs_TEXCOORD0;\nlayout(location = 0) out mediump vec4 c;\n"
    "void main() { c = vs_COLOR0 * texture(_MainTex, vs_TEXCOORD0); }\n#endif\n";

const int kSize = 64;

struct Vertex
{
    float position[3];
    uint8_t color[4];
    float uv[2];
};
static_assert(sizeof(Vertex) == 24, "vertex layout of the declaration");

double g_Now = 0.0;
double Clock()
{
    return g_Now;
}

class SplashGLESTest : public vrtest::VRTest
{
protected:
    void SetUp() override
    {
        VRTest::SetUp();
        setenv("LP_NUM_THREADS", "0", 0);
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        // The recording device of the fixture gives way to the OpenGL ES one.
        DestroyGfxDevice();
        ResetGfxDeviceGlobalsForTests();
        m_Gfx = nullptr;
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        headlessgles::Install();
        RegisterGLESDevice();
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        gles = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(0));
        ASSERT_NE(gles, nullptr);
        InstallVRGraphicsHooks();
        backBuffer = headlessgles::CreateBackBuffer(*gles, kSize, kSize);
        GpuProgramCreateOutput output;
        program = QUARN_NEW(GlslGpuProgramGLES, kMemGfxDevice)(3, kSplashProgram, std::strlen(kSplashProgram), output);
        params = output.parameters;
        ASSERT_TRUE(program->IsSupported());
        MakeBuiltinResources();
        g_Now = 50.0;
        VRSplashScreen::SetClock(&Clock);
    }
    void TearDown() override
    {
        VRSplashScreen::SetClock(nullptr);
        if (gles == nullptr)
        {
            VRTest::TearDown();
            return;
        }
        DestroyDevice();
        delete splash;
        for (int32_t id : objects)
            if (GameObject* go = PPtr<GameObject>(id).Dereference())
                DestroyObjectImmediate(go, true);
        while (Transform* quad = FindGameObjectByPath("Quad"))
            DestroyObjectImmediate(quad->GetGameObjectPtr(), true);
        if (quadMesh != nullptr)
            DestroyObjectImmediate(quadMesh, true);
        if (logo != nullptr)
            DestroyObjectImmediate(logo, true);
        CleanupBuiltinResourceManager();
        gles->DestroyGpuProgram(program);
        DestroyGpuProgramParameters(params);
        headlessgles::DestroyBackBuffer(*gles, backBuffer);
        RegisterGLESDeviceFactory(nullptr);
        VRTest::TearDown();
    }
    // The built-in quad mesh and splash logo, made at the instance ids the resource list gives
    // them (the resource file itself is not there).
    void MakeBuiltinResources()
    {
        if (GetPersistentManagerPtr() == nullptr)
            CreatePersistentManager();
        GetBuiltinResourceManager().Initialize();
        int32_t quadId = 0, logoId = 0;
        for (const BuiltinResourceManager::Resource& r : GetBuiltinResourceManager().GetResources())
        {
            if (std::strcmp(r.name, "Quad.fbx") == 0 && r.type == TypeOf<Mesh>())
                quadId = r.instanceID;
            if (std::strcmp(r.name, "QuarnSplash-cube.png") == 0 && r.type == TypeOf<Texture2D>())
                logoId = r.instanceID;
        }
        ASSERT_NE(quadId, 0);
        ASSERT_NE(logoId, 0);
        quadMesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, quadId, kMemBaseObject, kCreateObjectDefault));
        quadMesh->Reset();
        const Vector3f corners[4] = {Vector3f(-0.5f, -0.5f, 0.0f), Vector3f(0.5f, -0.5f, 0.0f),
                                     Vector3f(0.5f, 0.5f, 0.0f), Vector3f(-0.5f, 0.5f, 0.0f)};
        quadMesh->SetVertices(corners, 4);
        const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        quadMesh->SetUVs(0, uvs, 2, 4);
        const uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
        quadMesh->SetIndicesFrom16(triangles, 6, 0, kMeshTopologyTriangles, true);
        logo = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, logoId, kMemBaseObject,
                                                       kCreateObjectDefault));
        logo->Reset();
        ASSERT_TRUE(logo->InitTexture(128, 64, kTexFormatRGBA32, 0, 1, -1, 0));
        std::vector<ColorRGBA32> white(128 * 64, ColorRGBA32(255, 255, 255, 255));
        logo->SetPixels32(0, white.data(), int32_t(white.size()));
        logo->Apply(false, false);
        quadUVs.assign(uvs, uvs + 8);
    }
    void Track(VRSplashScreen& s)
    {
        objects.push_back(s.GetCamera()->GetInstanceID());
        objects.push_back(s.GetRoot()->GetInstanceID());
    }
    // The splash's scene: cleared with its camera's colour, the quad drawn from the camera.
    std::vector<uint8_t> Render(VRSplashScreen& s)
    {
        Camera& camera = *s.GetCamera()->QueryComponent<Camera>();
        Transform* quad = FindGameObjectByPath("Quad");
        EXPECT_NE(quad, nullptr);
        RenderTargetSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.color[0] = backBuffer.color;
        setup.colorCount = 1;
        setup.depth = backBuffer.depth;
        setup.cubemapFace = -1;
        gles->SetRenderTargets(setup);
        gles->SetViewport(RectInt{0, 0, kSize, kSize});
        EXPECT_EQ(camera.GetClearFlags(), 2u);
        const ColorRGBAf& background = camera.GetBackgroundColor();
        const float clear[4] = {background.r, background.g, background.b, background.a};
        gles->Clear(1, clear, 1.0f, 0);
        if (quad == nullptr)
            return glesdraw_tests::ReadBack(*gles, kSize);
        GfxDepthState depth = {0, 8};
        gles->SetDepthState(gles->CreateDepthState(depth));
        GfxRasterState raster = {0, 0, 0.0f};
        gles->SetRasterState(gles->CreateRasterState(raster));
        GfxBlendState blend;
        std::memset(&blend, 0, sizeof(blend));
        blend.renderTarget[0] = {0xF, 1, 0, 1, 0, 0, 0, 0};
        gles->SetBlendState(gles->CreateBlendState(blend));

        // The quad's mesh as the splash left it: its vertex colours and the logo on its material.
        Mesh* mesh = quad->GetGameObjectPtr()->QueryComponent<MeshFilter>()->GetSharedMeshPtr();
        EXPECT_EQ(mesh, quadMesh);
        Vector3f positions[4];
        ColorRGBA32 colors[4];
        mesh->ExtractVertexArray(positions);
        mesh->ExtractColorArray(colors);
        Vertex vertices[4];
        for (int i = 0; i < 4; ++i)
        {
            std::memcpy(vertices[i].position, &positions[i].x, 12);
            vertices[i].color[0] = colors[i].r;
            vertices[i].color[1] = colors[i].g;
            vertices[i].color[2] = colors[i].b;
            vertices[i].color[3] = colors[i].a;
            vertices[i].uv[0] = quadUVs[size_t(i) * 2];
            vertices[i].uv[1] = quadUVs[size_t(i) * 2 + 1];
        }
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        GfxBuffer* vb = nullptr;
        GfxBuffer* ib = nullptr;
        glesdraw_tests::CreateDrawBuffers(*gles, vertices, sizeof(vertices), indices, sizeof(indices), vb, ib);
        // The material has no shader here (no shader of that name is loaded): the test binds the
        // logo the splash chose itself.
        EXPECT_NE(quad->GetGameObjectPtr()->QueryComponent<MeshRenderer>()->GetMaterial(0), 0);
        const uint32_t blob[8] = {kGpuBlobTerminator, 1, uint32_t(logo->GetTextureID()), 0, 0, 0xFFFFFFFFu, 0, 0};
        glesdraw_tests::SetPassProgram(*gles, program, params, reinterpret_cast<const uint8_t*>(blob));
        Matrix4x4f projection;
        projection.SetPerspective(camera.GetFov(), 1.0f, 0.3f, 100.0f);
        gles->SetProjectionMatrix(projection);
        gles->SetViewMatrix(camera.GetWorldToCameraMatrix());
        gles->SetWorldMatrix(quad->GetLocalToWorldMatrix());
        VertexStreamSource stream;
        std::memset(&stream, 0, sizeof(stream));
        stream.buffer = vb;
        stream.stride = sizeof(Vertex);
        const DrawBuffersRange range = glesdraw_tests::TriangleRange(6, 4);
        gles->DrawBuffers(ib, &stream, 1, &range, 1, glesdraw_tests::DeclareVertex(*gles, true, true), 0x0D);
        std::vector<uint8_t> pixels = glesdraw_tests::ReadBack(*gles, kSize);
        gles->DeleteBuffer(vb);
        gles->DeleteBuffer(ib);
        return pixels;
    }
    static int Channel(const std::vector<uint8_t>& rgba, int x, int y, int c)
    {
        return rgba[(size_t(y) * kSize + size_t(x)) * 4 + size_t(c)];
    }

    GfxDeviceGLES* gles = nullptr;
    headlessgles::BackBuffer backBuffer;
    GlslGpuProgramGLES* program = nullptr;
    GpuProgramParameters* params = nullptr;
    Mesh* quadMesh = nullptr;
    Texture2D* logo = nullptr;
    std::vector<float> quadUVs;
    VRSplashScreen* splash = nullptr;
    std::vector<int32_t> objects;
};
} // namespace vrsplashglestests

using vrsplashglestests::SplashGLESTest;

TEST_F(SplashGLESTest, TheDefaultSplashShowsTheLogoQuadOnItsGreyBackground)
{
    namespace d = vrsplashglestests;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    device->CreateSplashScreen();
    VRSplashScreen* s = device->GetSplashScreen();
    ASSERT_NE(s, nullptr);
    Track(*s);
    device->UpdateSplashScreen(); // first update: the logo is shown
    const std::vector<uint8_t> pixels = Render(*s);
    // Background 0.30196 of 255; the quad's vertex colour 0.5 times the white logo.
    const int background = 77, quad = 128;
    // The 2:1 logo at 1 m under a 60-degree view: 0.5 / tan(30) of the half width and
    // 0.25 / tan(30) of the half height, around the centre.
    const struct
    {
        int x, y, value;
    } probes[] = {{32, 32, quad}, {10, 32, quad}, {54, 32, quad}, {32, 21, quad}, {32, 43, quad},
                  {2, 32, background}, {62, 32, background}, {32, 14, background}, {32, 50, background},
                  {1, 1, background}};
    for (const auto& p : probes)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(d::SplashGLESTest::Channel(pixels, p.x, p.y, c), p.value, 3) << p.x << "," << p.y << " " << c;
    EXPECT_NEAR(d::SplashGLESTest::Channel(pixels, 1, 1, 3), 255, 1);
}

TEST_F(SplashGLESTest, HalfwayThroughTheFadeTheQuadAndBackgroundAreHalfAsBright)
{
    namespace d = vrsplashglestests;
    VRSplashSettings settings;
    settings.displayDuration = 2.0f;
    settings.fadeDuration = 1.0f;
    settings.distance = 1.0f;
    settings.backgroundColor[0] = 0.4f;
    settings.backgroundColor[1] = 0.2f;
    settings.backgroundColor[2] = 0.8f;
    settings.backgroundColor[3] = 1.0f;
    splash = new VRSplashScreen(settings);
    Track(*splash);
    ASSERT_TRUE(splash->Update(nullptr));
    std::vector<uint8_t> pixels = Render(*splash);
    EXPECT_NEAR(d::SplashGLESTest::Channel(pixels, 2, 2, 0), 102, 3);
    EXPECT_NEAR(d::SplashGLESTest::Channel(pixels, 2, 2, 2), 204, 3);
    EXPECT_NEAR(d::SplashGLESTest::Channel(pixels, 32, 32, 1), 128, 3);
    d::g_Now += 1.5; // alpha 0.5
    ASSERT_TRUE(splash->Update(nullptr));
    pixels = Render(*splash);
    EXPECT_NEAR(d::SplashGLESTest::Channel(pixels, 2, 2, 0), 51, 3);
    EXPECT_NEAR(d::SplashGLESTest::Channel(pixels, 2, 2, 1), 26, 3);
    EXPECT_NEAR(d::SplashGLESTest::Channel(pixels, 2, 2, 2), 102, 3);
    EXPECT_NEAR(d::SplashGLESTest::Channel(pixels, 32, 32, 0), 64, 3);
    EXPECT_NEAR(d::SplashGLESTest::Channel(pixels, 32, 32, 3), 64, 3);
}
