// The player on the sample's first scene with the OpenGL ES device on a headless EGL context,
// through the other render steps of its main camera: the camera's depth texture (read back
// through the depth copy), image effects on the camera (an inverting effect seen on the back
// buffer, a two-effect chain through a pooled temporary that goes back to the pool), and
// deferred shading (the cube lit as the forward path lights it, the lamp adding light only
// inside its range, the forward fallback when a G-buffer target cannot be made).
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>
#include "engine/animation/animator/Animator.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/renderloops/DeferredLights.h"
#include "engine/graphics/renderloops/DeferredReflections.h"
#include "engine/graphics/renderloops/DeferredShading.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/lighting/ReflectionProbe.h"
#include "engine/lighting/ReflectionProbes.h"
#include "engine/graphics/renderloops/ImageFilters.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shadows/CullingGroup.h"
#include "engine/graphics/shadows/ShadowsModule.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/object/clone/CloneObject.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/lighting/LightingModule.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/particles/ParticleModule.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/startup/FrameRendering.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerGraphicsStartup.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/ui/canvas/UIModule.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "tools/sample/SampleCamera.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SamplePicture.h"
#include "tools/sample/SamplePrimitives.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleLighting.h"
#include "tools/sample/SampleShaders.h"

namespace samplerenderpathsgles
{
const int32_t kSize = 64;

class PathsScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kSize; }
    int32_t GetHeight() override { return kSize; }
    void ReapplyResolution() override {}
};
ScreenManager* MakeScreen()
{
    return new PathsScreen();
}

struct Pixel
{
    int r, g, b;
};
Pixel ReadPixel(int x, int y)
{
    uint8_t rgba[4] = {};
    GetGfxDevice()->CaptureScreenshot(x, y, 1, 1, rgba);
    return Pixel{rgba[0], rgba[1], rgba[2]};
}

// Back-buffer points read when the main camera finishes (origin bottom left).
std::vector<std::pair<int, int>> g_Points;

// What the main camera's events saw.
Camera* g_Main = nullptr;
RenderTexture* g_Probe = nullptr;
bool g_ReadDepth = false;
Pixel g_DepthCentre{}, g_DepthCorner{};
int g_DepthReads = 0;
Pixel g_Corner{}, g_Centre{};
int g_Finished = 0;
int g_GBufferEvents = 0;
Pixel g_NormalsCentre{}, g_NormalsCorner{};
int g_NormalsReads = 0;
bool g_ReadMotion = false;
std::pair<int, int> g_MotionPoint;
Pixel g_MotionAt{}, g_MotionCorner{};
int g_MotionReads = 0;
bool g_ReadDeferredNormals = false;
bool g_ReadReflections = false;
std::string g_LightBufferName;
Pixel g_ReflectionsCentre{}, g_ReflectionsCorner{};
int g_ReflectionsReads = 0;
Pixel g_DeferredNormalsCentre{}, g_DeferredNormalsCorner{};
std::string g_DeferredNormalsName;
int g_DeferredNormalsReads = 0;
// The G-buffer's baked-occlusion target, read after the final pass (event 9).
int g_OcclusionEvents = 0;
int g_OcclusionTargets = 0;
Pixel g_OcclusionCorner{};
std::string g_OcclusionName;
std::string g_BasePassDepthName;

void AfterEvent(Camera& camera, int32_t event)
{
    if (&camera != g_Main)
        return;
    // Read after the final pass: a read between the G-buffer and the lights would leave the
    // probe bound where the loop copies the bound depth.
    if (event == 9)
    {
        ++g_OcclusionEvents;
        if (RenderTexture* occlusion = GetBuiltinRenderTexture(16); occlusion != nullptr && g_Probe != nullptr)
        {
            ++g_OcclusionTargets;
            g_OcclusionName = occlusion->GetName();
            ImageFilters::BlitCopy(*GlobalShaderState::Get(), occlusion, g_Probe, 0, Vector2f(1, 1), Vector2f(0, 0),
                                   false);
            RenderTexture::SetActive(g_Probe);
            g_OcclusionCorner = ReadPixel(1, 1);
        }
    }
    if (event == 1 && g_ReadDepth && camera.m_DepthTexture != nullptr && g_Probe != nullptr)
    {
        // The depth texture as colour through the depth copy, read back.
        ImageFilters::BlitCopy(*GlobalShaderState::Get(), static_cast<RenderTexture*>(camera.m_DepthTexture), g_Probe, 0,
                               Vector2f(1, 1), Vector2f(0, 0), false);
        RenderTexture::SetActive(g_Probe);
        g_DepthCentre = ReadPixel(kSize / 2, kSize / 2);
        g_DepthCorner = ReadPixel(1, 1);
        ++g_DepthReads;
    }
    if (event == 4)
        ++g_GBufferEvents;
    if (event == 3 && g_ReadDepth && camera.m_DepthNormalsTexture != nullptr && g_Probe != nullptr)
    {
        ImageFilters::BlitCopy(*GlobalShaderState::Get(), static_cast<RenderTexture*>(camera.m_DepthNormalsTexture),
                               g_Probe, 0, Vector2f(1, 1), Vector2f(0, 0), false);
        RenderTexture::SetActive(g_Probe);
        g_NormalsCentre = ReadPixel(kSize / 2, kSize / 2);
        g_NormalsCorner = ReadPixel(1, 1);
        ++g_NormalsReads;
    }
    if (event == 20 && g_ReadMotion && g_Probe != nullptr)
    {
        // The stack's motion-vector texture, copied into the probe (motion in 0..1 screen units;
        // the copy keeps the positive part).
        if (RenderTexture* motion = GetBuiltinRenderTexture(15))
        {
            ImageFilters::BlitCopy(*GlobalShaderState::Get(), motion, g_Probe, 0, Vector2f(1, 1), Vector2f(0, 0), false);
            RenderTexture::SetActive(g_Probe);
            g_MotionAt = ReadPixel(g_MotionPoint.first, g_MotionPoint.second);
            g_MotionCorner = ReadPixel(1, 1);
            ++g_MotionReads;
        }
    }
    if (event == 9)
        if (RenderTexture* lightBuffer = GetBuiltinRenderTexture(8))
            g_LightBufferName = lightBuffer->GetName();
    if (event == 9)
        if (RenderTexture* baseDepth = GetBuiltinRenderTexture(6))
            g_BasePassDepthName = baseDepth->GetName();
    if (event == 20 && g_ReadDeferredNormals && camera.m_DepthNormalsTexture != nullptr && g_Probe != nullptr)
    {
        ImageFilters::BlitCopy(*GlobalShaderState::Get(), static_cast<RenderTexture*>(camera.m_DepthNormalsTexture),
                               g_Probe, 0, Vector2f(1, 1), Vector2f(0, 0), false);
        RenderTexture::SetActive(g_Probe);
        g_DeferredNormalsCentre = ReadPixel(kSize / 2, kSize / 2);
        g_DeferredNormalsCorner = ReadPixel(1, 1);
        g_DeferredNormalsName = static_cast<RenderTexture*>(camera.m_DepthNormalsTexture)->GetName();
        ++g_DeferredNormalsReads;
    }
    if (event == 22 && g_ReadReflections && g_Probe != nullptr)
        if (RenderTexture* reflections = GetBuiltinRenderTexture(14))
        {
            ImageFilters::BlitCopy(*GlobalShaderState::Get(), reflections, g_Probe, 0, Vector2f(1, 1), Vector2f(0, 0),
                                   false);
            RenderTexture::SetActive(g_Probe);
            g_ReflectionsCentre = ReadPixel(kSize / 2, kSize / 2);
            g_ReflectionsCorner = ReadPixel(1, 1);
            ++g_ReflectionsReads;
        }
    if (event == 20)
    {
        RenderTexture::SetActive(nullptr);
        g_Corner = ReadPixel(0, 0);
        g_Centre = ReadPixel(kSize / 2, kSize / 2);
        ++g_Finished;
    }
}

// One frame, then the points read from the back buffer: a deferred camera draws into its
// stack's intermediate texture, which reaches the back buffer when the stack ends.
std::vector<Pixel> FramePoints()
{
    PlayerLoop();
    RenderTexture::SetActive(nullptr);
    std::vector<Pixel> pixels;
    for (const std::pair<int, int>& p : g_Points)
        pixels.push_back(ReadPixel(p.first, p.second));
    g_Corner = ReadPixel(0, 0);
    return pixels;
}

Material* g_Invert = nullptr;
std::vector<std::string> g_EffectTargets;
size_t g_TakenAfterFirst = 0;
void InvertEffect(Behaviour*, RenderTexture* source, RenderTexture* destination)
{
    g_EffectTargets.push_back(destination != nullptr ? destination->GetName() : "(back buffer)");
    ImageFilters::Blit(*GlobalShaderState::Get(), source, destination, 0, *g_Invert, -1,
                       MakeBlitFlags(kBlitSetRenderTarget, -1), Vector2f(1, 1), Vector2f(0, 0));
}
void CopyEffect(Behaviour*, RenderTexture* source, RenderTexture* destination)
{
    g_EffectTargets.push_back(destination != nullptr ? destination->GetName() : "(back buffer)");
    g_TakenAfterFirst = GetRenderBufferManager().GetTakenCount();
    ImageFilters::BlitCopy(*GlobalShaderState::Get(), source, destination, 0, Vector2f(1, 1), Vector2f(0, 0), false);
}

int Byte(float v)
{
    return int(std::lround(v * 255.0f));
}

Vector3f LampPosition()
{
    return Vector3f(samplecontent::kSampleLampPosition[0], samplecontent::kSampleLampPosition[1],
                    samplecontent::kSampleLampPosition[2]);
}

// The screen points of the cube's faces turned to the camera, then of three plane points beyond
// the lamp's range, into g_Points; answers the number of faces.
size_t AddSurfacePoints()
{
    Transform* cube = &sampletest::FindGameObject("Display Cube")->GetTransform();
    const Vector3f axes[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                              Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    size_t faces = 0;
    for (const Vector3f& axis : axes)
    {
        const Vector3f n = RotateVectorByQuat(cube->GetRotation(), axis);
        if (n.z > -0.3f)
            continue;
        const Vector3f screen = g_Main->WorldToScreenPoint(cube->GetPosition() + n * 0.5f);
        g_Points.emplace_back(int(screen.x), int(screen.y));
        ++faces;
    }
    const std::vector<Vector3f> farPoints = {Vector3f(-1.0f, samplecontent::kShadowPlaneHeight, -0.6f),
                                             Vector3f(0.0f, samplecontent::kShadowPlaneHeight, -1.0f),
                                             Vector3f(1.0f, samplecontent::kShadowPlaneHeight, -0.6f)};
    for (const Vector3f& p : farPoints)
    {
        EXPECT_GT(Magnitude(p - LampPosition()), samplecontent::kSampleLampRange);
        const Vector3f screen = g_Main->WorldToScreenPoint(p);
        g_Points.emplace_back(int(screen.x), int(screen.y));
    }
    return faces;
}

Light* FindLamp()
{
    return sampletest::FindLightOfType(kLightPoint);
}
} // namespace samplerenderpathsgles

namespace samplerenderpathsgles
{
// Clears what the main camera's events saw, between tests.
void ResetWatch()
{
    g_Points.clear();
    g_ReadDepth = false;
    g_DepthCentre = g_DepthCorner = Pixel{};
    g_DepthReads = 0;
    g_Corner = g_Centre = Pixel{};
    g_Finished = 0;
    g_GBufferEvents = 0;
    g_NormalsCentre = g_NormalsCorner = Pixel{};
    g_NormalsReads = 0;
    g_ReadMotion = false;
    g_MotionPoint = {};
    g_MotionAt = g_MotionCorner = Pixel{};
    g_MotionReads = 0;
    g_ReadDeferredNormals = false;
    g_ReadReflections = false;
    g_LightBufferName.clear();
    g_ReflectionsCentre = g_ReflectionsCorner = Pixel{};
    g_ReflectionsReads = 0;
    g_DeferredNormalsCentre = g_DeferredNormalsCorner = Pixel{};
    g_DeferredNormalsName.clear();
    g_DeferredNormalsReads = 0;
    g_OcclusionEvents = g_OcclusionTargets = 0;
    g_OcclusionCorner = Pixel{};
    g_OcclusionName.clear();
    g_BasePassDepthName.clear();
    g_EffectTargets.clear();
    g_TakenAfterFirst = 0;
}
} // namespace samplerenderpathsgles

// The player on the sample's first scene, the main camera found and its events watched. The
// engine runtime starts once per process (its start-up records run once), so the player starts
// with the first test and stops when the program ends (repeated runs included); each test gets a
// fresh probe and watch and leaves the camera as it was.
class SampleRenderPathsGLES : public ::testing::Test
{
public:
    static void StopPlayer()
    {
        if (!s_Started)
            return;
        EXPECT_TRUE(PlayerQuit(true));
        headlessgles::DestroyBackBuffer(*static_cast<GfxDeviceGLES*>(s_Device), s_BackBuffer);
        DestroyGfxDevice();
        PlayerCleanupRuntime();
        s_Started = false;
        s_Device = nullptr;
    }

protected:
    static void SetUpTestSuite()
    {
        if (s_Tried || !headlessgles::IsAvailable())
            return;
        s_Tried = true;
        StartPlayer();
    }
    static void StartPlayer()
    {
        namespace d = samplerenderpathsgles;
        const std::string data = Folder().Path("Data");
        ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
        RegisterLightingClasses();
        InstallShadowRenderLoopHooks();
        UI::RegisterUIClasses();
        // The built-in resources' font.
        TextRendering::RegisterFontClass();
        RegisterParticleClasses();
        // The first scene's 2D bodies.
        RegisterPhysics2DClasses();
        // The first scene's animated object.
        RegisterAnimatorClass();
        PlayerInitRuntime();
        ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
        ASSERT_TRUE(InitializeEngineNoGraphics());
        if (GetPersistentManagerPtr() == nullptr)
            CreatePersistentManager();
        samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
        ASSERT_TRUE(samplecontent::WriteManagersFiles(data, settings));
        ASSERT_TRUE(samplecontent::WriteSampleShaders(data));
        // The built-in resources with the deferred lights' volume meshes.
        samplecontent::SetSampleBuiltinResourceExtras(&samplecontent::AddSampleBuiltinPrimitives);
        const bool builtinWritten = samplecontent::WriteSampleBuiltinResources(data);
        samplecontent::SetSampleBuiltinResourceExtras(nullptr);
        ASSERT_TRUE(builtinWritten);
        ASSERT_TRUE(samplecontent::WriteSampleMaterials(data));
        ASSERT_TRUE(samplecontent::WriteSampleMeshes(data));
        ASSERT_TRUE(samplecontent::WriteSamplePictureAssets(data));
        ASSERT_TRUE(samplecontent::WriteFirstScene(data, settings));
        ASSERT_TRUE(PlayerInitEngineNoGraphics(data.c_str(), Folder().Path("").c_str()));
        if (GetScreenManagerPtr() == nullptr)
        {
            GetScreenManagerHooks().createPlatformScreenManager = &d::MakeScreen;
            CreateScreenManager();
        }
        headlessgles::Install();
        s_Device = InitializeGfxDevice(0);
        ASSERT_NE(s_Device, nullptr);
        s_BackBuffer = headlessgles::CreateBackBuffer(*static_cast<GfxDeviceGLES*>(s_Device), d::kSize, d::kSize);
        ASSERT_TRUE(PlayerInitEngineGraphics());
        EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
        d::g_Main = FindMainCameraComponent();
        ASSERT_NE(d::g_Main, nullptr);
        SetPlayerRenderingEnabled(true);

        s_Started = true;
    }
    static sampletest::TempFolder& Folder()
    {
        static sampletest::TempFolder folder;
        return folder;
    }

    void SetUp() override
    {
        namespace d = samplerenderpathsgles;
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        ASSERT_TRUE(s_Started) << "the player did not start";
        device = s_Device;
        d::ResetWatch();
        GetCameraRenderingHooks().executeCameraEvent = &d::AfterEvent;
        d::g_Probe = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        d::g_Probe->Reset();
        d::g_Probe->SetWidth(d::kSize);
        d::g_Probe->SetHeight(d::kSize);
        ASSERT_TRUE(d::g_Probe->Create());
        started = true;
    }
    void TearDown() override
    {
        namespace d = samplerenderpathsgles;
        if (!started)
            return;
        d::g_Main->SetRenderingPath(1);
        d::g_Main->SetDepthTextureMode(0);
        d::ResetWatch();
        GetCameraRenderingHooks().executeCameraEvent = nullptr;
        DestroyObjectImmediate(d::g_Probe, true);
        d::g_Probe = nullptr;
        if (d::g_Invert != nullptr)
            DestroyObjectImmediate(d::g_Invert, true);
        d::g_Invert = nullptr;
    }

    static inline GfxDevice* s_Device = nullptr;
    static inline headlessgles::BackBuffer s_BackBuffer{};
    static inline bool s_Started = false;
    static inline bool s_Tried = false;
    GfxDevice* device = nullptr;
    bool started = false;
};

namespace samplerenderpathsgles
{
class PlayerEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { SampleRenderPathsGLES::StopPlayer(); }
};
::testing::Environment* const g_PlayerEnvironment = ::testing::AddGlobalTestEnvironment(new PlayerEnvironment);
} // namespace samplerenderpathsgles

TEST_F(SampleRenderPathsGLES, DepthTextureImageEffectsAndDeferredShadingOfTheMainCamera)
{
    namespace d = samplerenderpathsgles;

    // The depth texture: the cube in the middle is nearer than the far plane the clear left at
    // the corners.
    d::g_Main->SetDepthTextureMode(kDepthTexDepthBit);
    d::g_ReadDepth = true;
    PlayerLoop();
    PlayerLoop();
    d::g_ReadDepth = false;
    EXPECT_EQ(d::g_DepthReads, 2);
    EXPECT_GT(d::g_DepthCorner.r, 250) << "corner depth " << d::g_DepthCorner.r;
    EXPECT_LT(d::g_DepthCentre.r, d::g_DepthCorner.r - 5) << "centre depth " << d::g_DepthCentre.r;
    // The depth-normals texture: cleared to (0.5, 0.5, 1) where nothing is, the cube's view-space
    // normals elsewhere (its faces turn away from the view axis).
    d::g_Main->SetDepthTextureMode(kDepthTexDepthNormalsBit);
    d::g_ReadDepth = true;
    PlayerLoop();
    d::g_ReadDepth = false;
    EXPECT_EQ(d::g_NormalsReads, 1);
    EXPECT_NEAR(d::g_NormalsCorner.r, 128, 2);
    EXPECT_NEAR(d::g_NormalsCorner.g, 128, 2);
    EXPECT_NEAR(d::g_NormalsCorner.b, 255, 2);
    EXPECT_GT(std::abs(d::g_NormalsCentre.r - 128) + std::abs(d::g_NormalsCentre.g - 128) +
                  std::abs(d::g_NormalsCentre.b - 255),
              20)
        << "centre " << d::g_NormalsCentre.r << " " << d::g_NormalsCentre.g << " " << d::g_NormalsCentre.b;
    // The frame's depth texture went back to the pool with the camera's temporaries.
    EXPECT_EQ(d::g_Main->m_DepthTexture, nullptr);
    d::g_Main->SetDepthTextureMode(0);

    // Without effects the back buffer's corner is the camera's background.
    PlayerLoop();
    const float* bg = samplecontent::kMainCameraBackground;
    EXPECT_NEAR(d::g_Corner.r, d::Byte(bg[0]), 2);
    EXPECT_NEAR(d::g_Corner.b, d::Byte(bg[2]), 2);

    // One inverting effect at the end of the camera: the corner shows the inverted background.
    ScriptMapper* mapper = GetScriptMapper();
    ASSERT_NE(mapper, nullptr);
    Shader* invert = mapper->FindShader("Sample/Invert Colors");
    ASSERT_NE(invert, nullptr);
    d::g_Invert = Material::CreateMaterial(invert, 61);
    ImageFilters* filters = GetCameraImageFilters(*d::g_Main);
    ASSERT_NE(filters, nullptr);
    ImageFilter first;
    first.renderFunc = &d::InvertEffect;
    filters->AddImageFilter(first);
    d::g_Main->SetImageEffectCount(1);
    const d::Pixel centreBefore = d::g_Centre;
    PlayerLoop();
    EXPECT_NEAR(d::g_Corner.r, 255 - d::Byte(bg[0]), 3);
    EXPECT_NEAR(d::g_Corner.g, 255 - d::Byte(bg[1]), 3);
    EXPECT_NEAR(d::g_Corner.b, 255 - d::Byte(bg[2]), 3);
    EXPECT_NEAR(d::g_Centre.g, 255 - centreBefore.g, 3) << "the cube inverted too";
    ASSERT_EQ(d::g_EffectTargets.size(), 1u);
    EXPECT_EQ(d::g_EffectTargets[0], "(back buffer)");

    // Two effects: the first draws into an "ImageEffects Temp" temporary the second reads; none
    // is still taken from the pool after the frame.
    d::g_EffectTargets.clear();
    ImageFilter second;
    second.renderFunc = &d::CopyEffect;
    // Without components both keys are -1: the second goes after the first.
    filters->AddImageFilter(second);
    d::g_Main->SetImageEffectCount(2);
    PlayerLoop();
    ASSERT_EQ(d::g_EffectTargets.size(), 2u);
    EXPECT_EQ(d::g_EffectTargets[0], "ImageEffects Temp");
    EXPECT_EQ(d::g_EffectTargets[1], "(back buffer)");
    EXPECT_GE(d::g_TakenAfterFirst, 1u);
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u);
    EXPECT_NEAR(d::g_Corner.r, 255 - d::Byte(bg[0]), 3);

    filters->RemoveImageFilter(first);
    filters->RemoveImageFilter(second);
    d::g_Main->SetImageEffectCount(0);

    // Motion vectors: the cube moved to the right since the last frame writes motion along x in
    // its pixels; the still background (and the still camera) writes none.
    Transform* moving = &sampletest::FindGameObject("Display Cube")->GetTransform();
    d::g_Main->SetDepthTextureMode(kDepthTexDepthBit | kDepthTexMotionVectorsBit);
    d::g_ReadMotion = true;
    PlayerLoop();
    PlayerLoop();
    const Vector3f start = moving->GetPosition();
    moving->SetPosition(start + Vector3f(0.5f, 0.0f, 0.0f));
    const Vector3f movedScreen = d::g_Main->WorldToScreenPoint(start + Vector3f(0.5f, 0.0f, 0.0f));
    d::g_MotionPoint = {int(movedScreen.x), int(movedScreen.y)};
    const int readsBefore = d::g_MotionReads;
    PlayerLoop();
    EXPECT_EQ(d::g_MotionReads, readsBefore + 1);
    EXPECT_GT(d::g_MotionAt.r, 5) << "motion " << d::g_MotionAt.r << " " << d::g_MotionAt.g;
    EXPECT_LE(d::g_MotionAt.g, 2);
    EXPECT_LE(d::g_MotionCorner.r, 1);
    EXPECT_LE(d::g_MotionCorner.g, 1);
    d::g_ReadMotion = false;
    d::g_Main->SetDepthTextureMode(0);
    moving->SetPosition(start);
    PlayerLoop();

    // Deferred shading: the cube's faces the camera sees and points of the plane below, lit by
    // the forward path and then through the G-buffer and the light pass.
    const size_t faces = d::AddSurfacePoints();
    ASSERT_GE(faces, 2u);
    const Vector3f lampPosition = d::LampPosition();
    const std::vector<d::Pixel> forward = d::FramePoints();
    // The same through an intermediate texture, as deferred cameras draw.
    d::g_Main->SetForceIntoRenderTexture(true);
    const std::vector<d::Pixel> forwardIntermediate = d::FramePoints();
    d::g_Main->SetForceIntoRenderTexture(false);
    ASSERT_EQ(forward.size(), d::g_Points.size());

    d::g_Main->SetRenderingPath(3);
    ASSERT_EQ(d::g_Main->GetActualRenderingPath(), 3) << "the OpenGL ES device offers deferred shading";
    const std::vector<d::Pixel> deferred = d::FramePoints();
    ASSERT_EQ(deferred.size(), forward.size());
    // The background keeps the clear colour; the cube's faces are lit as the forward path lights
    // them (sun, ambient light and lamp), the one facing the sun more than the others.
    EXPECT_NEAR(d::g_Corner.r, d::Byte(bg[0]), 2);
    EXPECT_NEAR(d::g_Corner.g, d::Byte(bg[1]), 2);
    EXPECT_NEAR(d::g_Corner.b, d::Byte(bg[2]), 2);
    int brightest = 0, darkest = 255 * 3;
    for (size_t f = 0; f < faces; ++f)
    {
        const int sum = deferred[f].r + deferred[f].g + deferred[f].b;
        brightest = std::max(brightest, sum);
        darkest = std::min(darkest, sum);
        EXPECT_NEAR(deferred[f].r, forward[f].r, 12) << "face " << f;
        EXPECT_NEAR(deferred[f].g, forward[f].g, 12) << "face " << f;
        EXPECT_NEAR(deferred[f].b, forward[f].b, 12) << "face " << f;
    }
    EXPECT_GT(brightest, darkest + 30) << "the faces are lit by their angle to the lights";

    // The deferred path's depth-normals texture, packed from its depth and G-buffer normals as
    // the forward path's replacement pass packs them.
    d::g_Main->SetDepthTextureMode(kDepthTexDepthNormalsBit);
    d::g_ReadDeferredNormals = true;
    PlayerLoop();
    d::g_ReadDeferredNormals = false;
    d::g_Main->SetDepthTextureMode(0);
    EXPECT_EQ(d::g_DeferredNormalsReads, 1);
    EXPECT_EQ(d::g_DeferredNormalsName, "Camera DepthNormals");
    EXPECT_NEAR(d::g_DeferredNormalsCorner.r, 128, 2);
    EXPECT_NEAR(d::g_DeferredNormalsCorner.g, 128, 2);
    EXPECT_NEAR(d::g_DeferredNormalsCorner.b, 255, 2);
    EXPECT_NEAR(d::g_DeferredNormalsCentre.r, d::g_NormalsCentre.r, 6);
    EXPECT_NEAR(d::g_DeferredNormalsCentre.g, d::g_NormalsCentre.g, 6);
    EXPECT_NEAR(d::g_DeferredNormalsCentre.b, d::g_NormalsCentre.b, 6);

    // A G-buffer target that cannot be made: the frame's opaque objects are drawn forward.
    // (The pool's free textures go first: a kept one would be taken again without a creation.)
    GetRenderBufferManager().DestroyAll();
    GetGraphicsCaps().supportsRenderTextureFormat[0] = false;
    const int gbufferEvents = d::g_GBufferEvents;
    const std::vector<d::Pixel> fallback = d::FramePoints();
    GetGraphicsCaps().supportsRenderTextureFormat[0] = true;
    EXPECT_EQ(d::g_GBufferEvents, gbufferEvents) << "no G-buffer pass in the fallback frame";
    EXPECT_GT(gbufferEvents, 0) << "the deferred frames drew their G-buffer";
    ASSERT_EQ(fallback.size(), forward.size());
    for (size_t i = 0; i < forward.size(); ++i)
    {
        EXPECT_NEAR(fallback[i].r, forwardIntermediate[i].r, 2) << "point " << i;
        EXPECT_NEAR(fallback[i].g, forwardIntermediate[i].g, 2) << "point " << i;
    }
    // The lamp adds light inside its range only: on the cube's faces near it, not on the far
    // part of the plane.
    Light* lamp = d::FindLamp();
    ASSERT_NE(lamp, nullptr);
    lamp->SetEnabled(false);
    const std::vector<d::Pixel> withoutLamp = d::FramePoints();
    lamp->SetEnabled(true);
    ASSERT_EQ(withoutLamp.size(), deferred.size());
    int addedOnFaces = 0;
    for (size_t f = 0; f < faces; ++f)
        addedOnFaces = std::max(addedOnFaces, (deferred[f].r + deferred[f].g + deferred[f].b) -
                                                  (withoutLamp[f].r + withoutLamp[f].g + withoutLamp[f].b));
    EXPECT_GT(addedOnFaces, 15) << "the lamp lights a face within its range";
    for (size_t i = faces; i < deferred.size(); ++i)
    {
        EXPECT_NEAR(deferred[i].r, withoutLamp[i].r, 2) << "plane point " << i - faces;
        EXPECT_NEAR(deferred[i].g, withoutLamp[i].g, 2) << "plane point " << i - faces;
        EXPECT_NEAR(deferred[i].b, withoutLamp[i].b, 2) << "plane point " << i - faces;
        EXPECT_GT(deferred[i].g, 0) << "the plane is drawn there";
    }
    // The sun is a screen quad and the lamp, whose range holds the camera, a volume drawn from
    // inside (back faces, depth greater).
    ASSERT_LT(Magnitude(d::g_Main->GetPosition() - lampPosition), samplecontent::kSampleLampRange);
    GetDeferredLightCounters() = DeferredLightCounters();
    const std::vector<d::Pixel> again = d::FramePoints();
    EXPECT_EQ(GetDeferredLightCounters().lights, 2u);
    EXPECT_EQ(GetDeferredLightCounters().quads, 1u);
    EXPECT_EQ(GetDeferredLightCounters().volumes, 1u);
    EXPECT_EQ(GetDeferredLightCounters().inside, 1u);
    EXPECT_EQ(GetDeferredLightCounters().marked, 0u);
    ASSERT_EQ(again.size(), deferred.size());
    for (size_t f = 0; f < faces; ++f)
        EXPECT_NEAR(again[f].g, deferred[f].g, 2) << "face " << f;

    // A small lamp just before the cube, wholly between the camera's planes: its volume is
    // marked in the stencil first and lights only the pixels inside it.
    Transform& lampTransform = lamp->GetGameObject().GetTransform();
    const float lampRange = lamp->GetRange();
    lampTransform.SetPosition(Vector3f(0.6f, 1.4f, -6.9f));
    lamp->SetRange(2.0f);
    const std::vector<d::Pixel> smallWithout = [&] {
        lamp->SetEnabled(false);
        std::vector<d::Pixel> p = d::FramePoints();
        lamp->SetEnabled(true);
        return p;
    }();
    GetDeferredLightCounters() = DeferredLightCounters();
    const std::vector<d::Pixel> small = d::FramePoints();
    EXPECT_EQ(GetDeferredLightCounters().marked, 1u);
    EXPECT_EQ(GetDeferredLightCounters().inside, 0u);
    ASSERT_EQ(small.size(), deferred.size());
    int addedSmall = 0;
    for (size_t f = 0; f < faces; ++f)
        addedSmall = std::max(addedSmall, (small[f].r + small[f].g + small[f].b) -
                                              (smallWithout[f].r + smallWithout[f].g + smallWithout[f].b));
    EXPECT_GT(addedSmall, 15) << "the marked volume lights the face inside it";
    for (size_t i = faces; i < deferred.size(); ++i)
        EXPECT_NEAR(small[i].g, smallWithout[i].g, 2) << "plane point " << i - faces;
    lampTransform.SetPosition(lampPosition);
    lamp->SetRange(lampRange);

    // The sun's shadow in the light pass: the cube's shadow on the plane below it along the sun's
    // direction keeps the ambient light alone there, as the forward path draws it.
    {
        Light* sun = sampletest::FindLightOfType(kLightDirectional);
        ASSERT_NE(sun, nullptr);
        const Vector3f lightDirection =
            RotateVectorByQuat(sun->GetGameObject().GetTransform().GetRotation(), Vector3f(0, 0, 1));
        const Vector3f centre = sampletest::FindGameObject("Display Cube")->GetTransform().GetPosition();
        const float along = (centre.y - samplecontent::kShadowPlaneHeight) / -lightDirection.y;
        const Vector3f shadowed = centre + lightDirection * along;
        const Vector3f beside = shadowed + Vector3f(-1.6f, 0.0f, 0.0f);
        const std::vector<std::pair<int, int>> kept = d::g_Points;
        d::g_Points.clear();
        for (const Vector3f& p : {shadowed, beside})
        {
            const Vector3f screen = d::g_Main->WorldToScreenPoint(p);
            d::g_Points.emplace_back(int(screen.x), int(screen.y));
        }
        GetDeferredLightCounters() = DeferredLightCounters();
        const std::vector<d::Pixel> deferredShadow = d::FramePoints();
        EXPECT_GE(GetDeferredLightCounters().shadowed, 1u) << "the sun is drawn with its shadow map";
        d::g_Main->SetRenderingPath(1);
        const std::vector<d::Pixel> forwardShadow = d::FramePoints();
        d::g_Main->SetRenderingPath(3);
        d::g_Points = kept;
        ASSERT_EQ(deferredShadow.size(), 2u);
        ASSERT_EQ(forwardShadow.size(), 2u);
        EXPECT_GT(deferredShadow[1].g - deferredShadow[0].g, 40)
            << "shadow " << deferredShadow[0].g << " lit " << deferredShadow[1].g;
        EXPECT_GT(deferredShadow[0].g, 0) << "the ambient light still reaches the shadowed plane";
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_NEAR(deferredShadow[i].r, forwardShadow[i].r, 12) << "point " << i;
            EXPECT_NEAR(deferredShadow[i].g, forwardShadow[i].g, 12) << "point " << i;
        }
    }

    // A lamp leaving out the cube's layer: the layer gets a stencil bit and the lamp's volume
    // leaves the cube's pixels alone.
    GameObject& cubeObject = *sampletest::FindGameObject("Display Cube");
    const uint32_t cubeLayer = cubeObject.GetLayer();
    cubeObject.SetLayer(9);
    lamp->SetCullingMask(~(1u << 9));
    const std::vector<d::Pixel> excluded = d::FramePoints();
    lamp->SetCullingMask(0xFFFFFFFFu);
    cubeObject.SetLayer(cubeLayer);
    ASSERT_EQ(excluded.size(), deferred.size());
    for (size_t f = 0; f < faces; ++f)
    {
        EXPECT_NEAR(excluded[f].r, withoutLamp[f].r, 2) << "face " << f;
        EXPECT_NEAR(excluded[f].g, withoutLamp[f].g, 2) << "face " << f;
        EXPECT_NEAR(excluded[f].b, withoutLamp[f].b, 2) << "face " << f;
    }
    // The sun (a screen quad) leaving out the cube's layer; the lamp leaving out four empty layers
    // before the cube's (the bits go to layers with surfaces); a light of no layer at all.
    {
        Light* sun = sampletest::FindLightOfType(kLightDirectional);
        ASSERT_NE(sun, nullptr);
        cubeObject.SetLayer(9);
        sun->SetEnabled(false);
        const std::vector<d::Pixel> withoutSun = d::FramePoints();
        sun->SetEnabled(true);
        sun->SetCullingMask(~(1u << 9));
        const std::vector<d::Pixel> sunExcluded = d::FramePoints();
        sun->SetCullingMask(0xFFFFFFFFu);
        lamp->SetCullingMask(~((1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 9)));
        const std::vector<d::Pixel> fifthExcluded = d::FramePoints();
        lamp->SetCullingMask(0);
        const std::vector<d::Pixel> noLayer = d::FramePoints();
        lamp->SetCullingMask(0xFFFFFFFFu);
        cubeObject.SetLayer(cubeLayer);
        ASSERT_EQ(sunExcluded.size(), deferred.size());
        for (size_t f = 0; f < faces; ++f)
        {
            EXPECT_NEAR(sunExcluded[f].r, withoutSun[f].r, 2) << "sun, face " << f;
            EXPECT_NEAR(sunExcluded[f].g, withoutSun[f].g, 2) << "sun, face " << f;
            EXPECT_NEAR(fifthExcluded[f].r, withoutLamp[f].r, 2) << "fifth layer, face " << f;
            EXPECT_NEAR(fifthExcluded[f].g, withoutLamp[f].g, 2) << "fifth layer, face " << f;
            EXPECT_NEAR(noLayer[f].g, withoutLamp[f].g, 2) << "no layer, face " << f;
        }
    }


}

TEST_F(SampleRenderPathsGLES, LegacyDeferredLightingOfTheMainCamera)
{
    namespace d = samplerenderpathsgles;
    const size_t faces = d::AddSurfacePoints();
    ASSERT_GE(faces, 2u);
    const float* bg = samplecontent::kMainCameraBackground;
    const std::vector<d::Pixel> forward = d::FramePoints();
    Light* lamp = d::FindLamp();
    ASSERT_NE(lamp, nullptr);

    // Legacy deferred lighting: normals and stencil first, the lights into the light buffer,
    // then the surfaces lit by it, as the forward path lights them; the lamp within its range only.
    d::g_Main->SetRenderingPath(2);
    ASSERT_EQ(d::g_Main->GetActualRenderingPath(), 2) << "the OpenGL ES device offers the light pre-pass";
    GetDeferredLightCounters() = DeferredLightCounters();
    const int normalsEvents = d::g_GBufferEvents;
    const std::vector<d::Pixel> legacy = d::FramePoints();
    EXPECT_EQ(GetDeferredLightCounters().lights, 2u);
    EXPECT_EQ(d::g_GBufferEvents, normalsEvents + 1) << "the normals pass ran";
    ASSERT_EQ(legacy.size(), forward.size());
    EXPECT_NEAR(d::g_Corner.r, d::Byte(bg[0]), 2);
    EXPECT_NEAR(d::g_Corner.g, d::Byte(bg[1]), 2);
    EXPECT_NEAR(d::g_Corner.b, d::Byte(bg[2]), 2);
    for (size_t f = 0; f < faces; ++f)
    {
        EXPECT_NEAR(legacy[f].r, forward[f].r, 12) << "face " << f;
        EXPECT_NEAR(legacy[f].g, forward[f].g, 12) << "face " << f;
        EXPECT_NEAR(legacy[f].b, forward[f].b, 12) << "face " << f;
    }
    lamp->SetEnabled(false);
    const std::vector<d::Pixel> legacyWithoutLamp = d::FramePoints();
    lamp->SetEnabled(true);
    ASSERT_EQ(legacyWithoutLamp.size(), legacy.size());
    int legacyAdded = 0;
    for (size_t f = 0; f < faces; ++f)
        legacyAdded = std::max(legacyAdded, (legacy[f].r + legacy[f].g + legacy[f].b) -
                                                (legacyWithoutLamp[f].r + legacyWithoutLamp[f].g + legacyWithoutLamp[f].b));
    EXPECT_GT(legacyAdded, 15) << "the lamp lights a face within its range";
    for (size_t i = faces; i < legacy.size(); ++i)
    {
        EXPECT_NEAR(legacy[i].g, legacyWithoutLamp[i].g, 2) << "plane point " << i - faces;
        EXPECT_NEAR(legacy[i].g, forward[i].g, 12) << "plane point " << i - faces;
    }

    // No light in view: the final pass reads the fake light buffer of no light, and the faces
    // keep the ambient light the forward path gives them without lights.
    EXPECT_EQ(d::g_LightBufferName, "Light Buffer");
    ObjectArray lights(kMemTempAlloc);
    FindObjectsOfType(TypeOf<Light>(), lights, false);
    for (Object* o : lights)
        static_cast<Light*>(o)->SetEnabled(false);
    const std::vector<d::Pixel> unlit = d::FramePoints();
    EXPECT_EQ(d::g_LightBufferName, "Fake Light Buffer");
    d::g_Main->SetRenderingPath(1);
    const std::vector<d::Pixel> forwardUnlit = d::FramePoints();
    for (Object* o : lights)
        static_cast<Light*>(o)->SetEnabled(true);
    ASSERT_EQ(unlit.size(), forwardUnlit.size());
    int lost = 0;
    for (size_t f = 0; f < faces; ++f)
    {
        EXPECT_NEAR(unlit[f].r, forwardUnlit[f].r, 12) << "face " << f;
        EXPECT_NEAR(unlit[f].g, forwardUnlit[f].g, 12) << "face " << f;
        EXPECT_NEAR(unlit[f].b, forwardUnlit[f].b, 12) << "face " << f;
        lost = std::max(lost, (legacy[f].r + legacy[f].g + legacy[f].b) - (unlit[f].r + unlit[f].g + unlit[f].b));
    }
    EXPECT_GT(lost, 30) << "the lights' share is gone";
}

TEST_F(SampleRenderPathsGLES, DeferredReflectionsAndTargetsWithoutDepth)
{
    namespace d = samplerenderpathsgles;
    const size_t faces = d::AddSurfacePoints();
    ASSERT_GE(faces, 2u);
    const float* bg = samplecontent::kMainCameraBackground;
    // A few forward frames first, as the other tests draw before they switch paths.
    for (int frame = 0; frame < 3; ++frame)
        d::FramePoints();
    d::g_Main->SetRenderingPath(3);
    const std::vector<d::Pixel> deferred = d::FramePoints();
    ASSERT_EQ(deferred.size(), d::g_Points.size());

    // Reflections: with a specular cube and a sky cubemap of one colour, the deferred pixels
    // reflect the sky (the background none) and the cube gets brighter; without a sky cubemap
    // nothing is reflected.
    {
        RenderTexture* sky = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        sky->Reset();
        sky->SetWidth(8);
        sky->SetHeight(8);
        sky->SetDimension(kTextureDimensionCube);
        ASSERT_TRUE(sky->Create());
        const float skyColor[4] = {0.2f, 0.6f, 0.2f, 1.0f};
        for (int face = 0; face < 6; ++face)
        {
            RenderTexture::SetActive(sky, 0, face);
            GetGfxDevice()->Clear(1, skyColor, 1.0f, 0);
        }
        ASSERT_NE(GetReflectionProbes(), nullptr);
        GetReflectionProbes()->SetDefaultReflection(sky->GetInstanceID(), 1.0f);
        MeshRenderer* cubeRenderer = sampletest::FindGameObject("Display Cube")->QueryComponent<MeshRenderer>();
        ASSERT_NE(cubeRenderer, nullptr);
        Material* cubeMaterial = PPtr<Material>(cubeRenderer->GetMaterial(0)).Dereference();
        ASSERT_NE(cubeMaterial, nullptr);
        const int32_t specName = FastPropertyName::FromName("_SpecColor");
        cubeMaterial->SetColor(specName, Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
        GetDeferredReflectionCounters() = DeferredReflectionCounters();
        d::g_ReadReflections = true;
        const std::vector<d::Pixel> reflected = d::FramePoints();
        d::g_ReadReflections = false;
        EXPECT_EQ(GetDeferredReflectionCounters().sky, 1u);
        EXPECT_EQ(d::g_ReflectionsReads, 1);
        EXPECT_NEAR(d::g_ReflectionsCentre.r, 51, 4);
        EXPECT_NEAR(d::g_ReflectionsCentre.g, 153, 4);
        EXPECT_NEAR(d::g_ReflectionsCentre.b, 51, 4);
        EXPECT_LE(d::g_ReflectionsCorner.g, 1) << "the background reflects nothing";
        ASSERT_EQ(reflected.size(), deferred.size());
        for (size_t f = 0; f < faces; ++f)
            EXPECT_GT(reflected[f].g, std::min(deferred[f].g + 15, 250)) << "face " << f;
        EXPECT_NEAR(d::g_Corner.g, d::Byte(bg[1]), 2);
        // No sky cubemap: nothing to reflect.
        GetReflectionProbes()->SetDefaultReflection(0, 1.0f);
        GetDeferredReflectionCounters() = DeferredReflectionCounters();
        const std::vector<d::Pixel> unreflected = d::FramePoints();
        EXPECT_EQ(GetDeferredReflectionCounters().sky, 0u);
        ASSERT_EQ(unreflected.size(), deferred.size());
        for (size_t f = 0; f < faces; ++f)
            EXPECT_NEAR(unreflected[f].g, deferred[f].g, 2) << "face " << f;
        // A reflection probe of another colour around the cube: its box volume, marked between
        // the camera's planes, reflects its cubemap on the cube; the background keeps none.
        const float probeColor[4] = {0.8f, 0.1f, 0.1f, 1.0f};
        for (int face = 0; face < 6; ++face)
        {
            RenderTexture::SetActive(sky, 0, face);
            GetGfxDevice()->Clear(1, probeColor, 1.0f, 0);
        }
        // The sample scene's own probes (the shiny sphere's realtime probe) are drawn too: the
        // test's probe adds one volume to what a frame without it draws.
        GetDeferredReflectionCounters() = DeferredReflectionCounters();
        PlayerLoop();
        const DeferredReflectionCounters sceneProbes = GetDeferredReflectionCounters();
        GameObject* probeObject =
            static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        probeObject->Reset();
        probeObject->SetName("Deferred Probe");
        Transform* probeTransform =
            static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        probeTransform->Reset();
        probeObject->AddComponentInternal(probeTransform);
        ReflectionProbe* probe = static_cast<ReflectionProbe*>(
            Object::Produce(&TypeStorage::ReflectionProbe, 0, kMemBaseObject, kCreateObjectDefault));
        probe->Reset();
        probe->GetFields().m_BoxSize = Vector3f(2.0f, 2.0f, 2.0f);
        probe->GetFields().m_BlendDistance = 0.25f;
        probe->GetFields().m_Mode = 2;
        probe->GetFields().m_CustomBakedTexture = sky->GetInstanceID();
        probeObject->AddComponentInternal(probe);
        probeObject->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        probeTransform->SetPosition(sampletest::FindGameObject("Display Cube")->GetTransform().GetPosition());
        probeObject->Activate();
        PlayerLoop(); // the probe data is rebuilt after the cameras
        GetDeferredReflectionCounters() = DeferredReflectionCounters();
        d::g_ReadReflections = true;
        const int readsBeforeProbe = d::g_ReflectionsReads;
        PlayerLoop();
        d::g_ReadReflections = false;
        EXPECT_EQ(d::g_ReflectionsReads, readsBeforeProbe + 1);
        EXPECT_EQ(GetDeferredReflectionCounters().volumes, sceneProbes.volumes + 1u);
        EXPECT_EQ(GetDeferredReflectionCounters().marked, sceneProbes.marked + 1u);
        EXPECT_NEAR(d::g_ReflectionsCentre.r, 204, 6);
        EXPECT_NEAR(d::g_ReflectionsCentre.g, 25, 6);
        EXPECT_LE(d::g_ReflectionsCorner.r, 1) << "outside the probe's volume nothing is reflected";
        DestroyObjectImmediate(probeObject, true);
        cubeMaterial->SetColor(specName, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
        DestroyObjectImmediate(sky, true);
    }

    // Deferred shading into a target texture without depth: the G-buffer gets a depth buffer of
    // its own and the cube is lit as before.
    {
        d::g_Main->SetRenderingPath(3);
        RenderTexture* flat = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        flat->Reset();
        flat->SetWidth(d::kSize);
        flat->SetHeight(d::kSize);
        flat->SetDepthFormat(0);
        ASSERT_TRUE(flat->Create());
        d::g_Main->SetTargetTexture(flat->GetInstanceID());
        GetDeferredLightCounters() = DeferredLightCounters();
        PlayerLoop();
        d::g_Main->SetTargetTexture(0);
        EXPECT_EQ(GetDeferredLightCounters().lights, 2u);
        RenderTexture::SetActive(flat);
        for (size_t f = 0; f < faces; ++f)
        {
            const d::Pixel p = d::ReadPixel(d::g_Points[f].first, d::g_Points[f].second);
            EXPECT_NEAR(p.r, deferred[f].r, 12) << "face " << f;
            EXPECT_NEAR(p.g, deferred[f].g, 12) << "face " << f;
            EXPECT_NEAR(p.b, deferred[f].b, 12) << "face " << f;
        }
        const d::Pixel corner = d::ReadPixel(0, 0);
        EXPECT_NEAR(corner.g, d::Byte(bg[1]), 2);
        RenderTexture::SetActive(nullptr);
        DestroyObjectImmediate(flat, true);
    }
}

// The G-buffer's surfaces are drawn by render jobs the device runs, and a main light with baked
// occlusion (shadowmask) gives the G-buffer its fifth target, cleared to unoccluded white, on a
// device with five render targets; with fewer there is none (lightmapped objects go forward).
TEST_F(SampleRenderPathsGLES, DeferredGBufferJobsAndTheBakedOcclusionTarget)
{
    namespace d = samplerenderpathsgles;
    const size_t faces = d::AddSurfacePoints();
    ASSERT_GE(faces, 2u);
    d::g_Main->SetRenderingPath(3);
    ASSERT_EQ(d::g_Main->GetActualRenderingPath(), 3);
    GetDeferredGBufferJobCounters() = DeferredGBufferJobCounters();
    const std::vector<d::Pixel> plain = d::FramePoints();
    EXPECT_EQ(GetDeferredGBufferJobCounters().executes, 1u);
    EXPECT_GE(GetDeferredGBufferJobCounters().jobs, 1u) << "the device ran the G-buffer jobs";
    EXPECT_GE(GetDeferredGBufferJobCounters().objects, uint32_t(1)) << "the jobs cover the opaque objects";
    EXPECT_EQ(d::g_OcclusionEvents, 1);
    EXPECT_EQ(d::g_OcclusionTargets, 0) << "no baked occlusion: four targets";

    Light* sun = sampletest::FindLightOfType(kLightDirectional);
    ASSERT_NE(sun, nullptr);
    SharedLightData& data = const_cast<SharedLightData&>(sun->GetLightData());
    const LightBakingOutput saved = data.m_BakingOutput;
    data.m_BakingOutput.lightmappingMask = 8;
    GraphicsCaps& caps = GetGraphicsCaps();
    ASSERT_GE(caps.maxMRTs, 5) << "Mesa's OpenGL ES offers eight colour attachments";
    // The light's bake state changes its lighting: the forward path lights the faces with it.
    d::g_Main->SetRenderingPath(1);
    d::ResetWatch();
    d::AddSurfacePoints();
    const std::vector<d::Pixel> forward = d::FramePoints();
    d::g_Main->SetRenderingPath(3);
    d::ResetWatch();
    d::AddSurfacePoints();
    const std::vector<d::Pixel> withOcclusion = d::FramePoints();
    EXPECT_EQ(d::g_OcclusionTargets, 1);
    EXPECT_EQ(d::g_OcclusionName, "Deferred GBuffer");
    EXPECT_EQ(d::g_OcclusionCorner.r, 255);
    EXPECT_EQ(d::g_OcclusionCorner.g, 255);
    EXPECT_EQ(d::g_OcclusionCorner.b, 255);
    ASSERT_EQ(withOcclusion.size(), plain.size());
    ASSERT_EQ(forward.size(), plain.size());
    for (size_t f = 0; f < faces; ++f)
    {
        // The four other targets still light the faces as the forward path does.
        EXPECT_NEAR(withOcclusion[f].r, forward[f].r, 12) << "face " << f;
        EXPECT_NEAR(withOcclusion[f].g, forward[f].g, 12) << "face " << f;
        EXPECT_NEAR(withOcclusion[f].b, forward[f].b, 12) << "face " << f;
    }

    const int32_t mrts = caps.maxMRTs;
    caps.maxMRTs = 4;
    d::ResetWatch();
    d::FramePoints();
    caps.maxMRTs = mrts;
    data.m_BakingOutput = saved;
    EXPECT_EQ(d::g_OcclusionEvents, 1);
    EXPECT_EQ(d::g_OcclusionTargets, 0) << "four render targets: the lightmapped objects are drawn forward";

    // A visible local light with baked occlusion takes the fifth target as well.
    Light* lamp = d::FindLamp();
    ASSERT_NE(lamp, nullptr);
    SharedLightData& lampData = const_cast<SharedLightData&>(lamp->GetLightData());
    const LightBakingOutput lampSaved = lampData.m_BakingOutput;
    lampData.m_BakingOutput.lightmappingMask = 8;
    d::ResetWatch();
    d::FramePoints();
    lampData.m_BakingOutput = lampSaved;
    EXPECT_EQ(d::g_OcclusionTargets, 1) << "the lamp's shadowmask";
    d::ResetWatch();
    d::FramePoints();
    EXPECT_EQ(d::g_OcclusionTargets, 0);
}

// On an OpenGL ES 2.0-level device the legacy loop draws its base pass again into "Deferred
// BasePassDepth" and the lights sample that depth (no "Deferred Depth" copy): the faces are lit
// as with the copy of the later levels, and the lamp still lights within its range only.
TEST_F(SampleRenderPathsGLES, LegacyDeferredLightingSamplesTheBasePassDepthOnES2LevelDevices)
{
    namespace d = samplerenderpathsgles;
    const size_t faces = d::AddSurfacePoints();
    ASSERT_GE(faces, 2u);
    // A forward frame first, as in the test above: the legacy loop's first frames in a fresh
    // player leave the sun's light off the face turned to it.
    d::FramePoints();
    d::g_Main->SetRenderingPath(2);
    ASSERT_EQ(d::g_Main->GetActualRenderingPath(), 2);
    const std::vector<d::Pixel> copied = d::FramePoints();
    EXPECT_EQ(d::g_BasePassDepthName, "") << "later levels sample a copy of the depth buffer";
    const int32_t renderer = device->GetRenderer();
    ASSERT_NE(renderer, int32_t(kGfxRendererGLES2));
    device->SetRenderer(kGfxRendererGLES2);
    const std::vector<d::Pixel> basePass = d::FramePoints();
    const std::string name = d::g_BasePassDepthName;
    Light* lamp = d::FindLamp();
    ASSERT_NE(lamp, nullptr);
    lamp->SetEnabled(false);
    const std::vector<d::Pixel> withoutLamp = d::FramePoints();
    lamp->SetEnabled(true);
    device->SetRenderer(renderer);
    EXPECT_EQ(name, "Deferred BasePassDepth");
    ASSERT_EQ(basePass.size(), copied.size());
    ASSERT_EQ(withoutLamp.size(), copied.size());
    int lampAdded = 0;
    for (size_t f = 0; f < faces; ++f)
    {
        EXPECT_NEAR(basePass[f].r, copied[f].r, 3) << "face " << f;
        EXPECT_NEAR(basePass[f].g, copied[f].g, 3) << "face " << f;
        EXPECT_NEAR(basePass[f].b, copied[f].b, 3) << "face " << f;
        lampAdded = std::max(lampAdded, (basePass[f].r + basePass[f].g + basePass[f].b) -
                                            (withoutLamp[f].r + withoutLamp[f].g + withoutLamp[f].b));
    }
    EXPECT_GT(lampAdded, 15) << "the lamp, placed by the base-pass depth, lights a face within its range";
    for (size_t i = faces; i < basePass.size(); ++i)
        EXPECT_NEAR(basePass[i].g, withoutLamp[i].g, 2) << "plane point beyond the lamp's range " << i - faces;
}

namespace samplerenderpathsgles
{
// A script's culling-group callback (run as the camera's shadows begin) destroying a shadow
// caster the camera's culling has listed.
GameObject* g_DoomedCaster = nullptr;
const BaseRenderer* g_DoomedRenderer = nullptr;
int g_GroupCallbacks = 0;
bool g_DestroyQueued = false;
void DestroyCasterInGroupCallback(void*, const CullingGroupEvent*, int32_t)
{
    ++g_GroupCallbacks;
    if (g_DoomedCaster == nullptr)
        return;
    GameObject* doomed = std::exchange(g_DoomedCaster, nullptr);
    DestroyObjectImmediate(doomed, true);
    RendererScene* scene = GetRendererScenePtr();
    g_DestroyQueued = scene != nullptr && scene->IsRemovalPending(g_DoomedRenderer);
}
} // namespace samplerenderpathsgles

TEST_F(SampleRenderPathsGLES, ACasterDestroyedByACullingGroupCallbackIsNotPreparedForTheShadowMap)
{
    namespace d = samplerenderpathsgles;
    // A copy of the cube, the scene's newest (last) renderer, casts into the sun's map.
    GameObject* cube = sampletest::FindGameObject("Display Cube");
    ASSERT_NE(cube, nullptr);
    GameObject* copy = static_cast<GameObject*>(CloneObject(*cube));
    ASSERT_NE(copy, nullptr);
    copy->GetTransform().SetPosition(cube->GetTransform().GetPosition() + Vector3f(0.6f, 0.4f, 0.0f));
    MeshRenderer* copyRenderer = copy->QueryComponent<MeshRenderer>();
    ASSERT_NE(copyRenderer, nullptr);
    PlayerLoop();

    CullingGroupHooks& hooks = GetCullingGroupHooks();
    const CullingGroupHooks saved = hooks;
    hooks.sendEvents = &d::DestroyCasterInGroupCallback;
    int token = 0;
    CullingGroup* group = QUARN_NEW(CullingGroup, kMemCulling)(&token);
    group->SetTargetCamera(d::g_Main->GetInstanceID());
    group->SetEnabled(true);
    d::g_DoomedCaster = copy;
    d::g_DoomedRenderer = copyRenderer;
    d::g_GroupCallbacks = 0;
    d::g_DestroyQueued = false;
    // Under AddressSanitizer a caster node made from the destroyed renderer is a use after free.
    PlayerLoop();
    EXPECT_GE(d::g_GroupCallbacks, 1) << "the culling groups ran with the camera's shadows";
    EXPECT_EQ(d::g_DoomedCaster, nullptr);
    EXPECT_TRUE(d::g_DestroyQueued) << "the destroyed caster waits in the scene's queue until its nodes are made";
    PlayerLoop();
    CullingGroupManager::DestroyGroup(group);
    hooks = saved;
    d::g_DoomedRenderer = nullptr;
}

namespace samplerenderpathsgles
{
// In a fresh player: deferred frames (shading, then the legacy path) drawn before any forward
// frame, then a forward one; answers the number of faces the deferred frames lit unlike it.
int DeferredFirstMismatches()
{
    const size_t faces = AddSurfacePoints();
    if (faces < 2)
        return 100;
    g_Main->SetRenderingPath(3);
    if (g_Main->GetActualRenderingPath() != 3)
        return 101;
    const std::vector<Pixel> deferred = FramePoints();
    g_Main->SetRenderingPath(2);
    if (g_Main->GetActualRenderingPath() != 2)
        return 102;
    const std::vector<Pixel> legacy = FramePoints();
    g_Main->SetRenderingPath(1);
    const std::vector<Pixel> forward = FramePoints();
    int mismatches = 0;
    for (size_t f = 0; f < faces; ++f)
        for (const std::vector<Pixel>* frame : {&deferred, &legacy})
        {
            const Pixel& p = (*frame)[f];
            if (std::abs(p.r - forward[f].r) <= 12 && std::abs(p.g - forward[f].g) <= 12 &&
                std::abs(p.b - forward[f].b) <= 12)
                continue;
            std::fprintf(stderr, "face %zu: %s %d %d %d, forward %d %d %d\n", f,
                         frame == &deferred ? "deferred" : "legacy deferred", p.r, p.g, p.b, forward[f].r,
                         forward[f].g, forward[f].b);
            ++mismatches;
        }
    return mismatches;
}
} // namespace samplerenderpathsgles

// The deferred paths sample a copy of the G-buffer's depth: in a fresh player nothing drawn before
// may stand in for it.
TEST_F(SampleRenderPathsGLES, DeferredFramesBeforeAnyForwardFrameLightTheCubeAsTheForwardPathDoes)
{
    namespace d = samplerenderpathsgles;
    // The frames run in a child process that starts its own player, so that nothing this
    // program drew before leaves its set-up behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(d::DeferredFirstMismatches()), ::testing::ExitedWithCode(0), "");
}
