// One camera culled and rendered on the recording device: the order of its steps, the guards
// (a camera that disables itself before culling, a re-entrant render), the built-in camera
// values, camera stacks for viewport cases, the target buffers' messages and the refused event
// and built-in texture numbers.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRendering.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/graphics/renderloops/DepthPass.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/GameManager.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/camera/GraphicsObjectTestSupport.h"

namespace camerarenderingtests
{
RecordingGfxDevice* g_Device = nullptr;
// Hook calls with the device's call count at the time, merged into the device's log later.
std::vector<std::pair<size_t, std::string>> g_Hooks;
Camera* g_DisableOnPreCull = nullptr;
Camera* g_RenderAgainOnPreRender = nullptr;

void Note(const std::string& what)
{
    g_Hooks.emplace_back(g_Device != nullptr ? g_Device->GetCallCount() : 0, what);
}

void FireManaged(int32_t which, Camera& camera)
{
    static const char* const names[] = {"FireOnPreCull", "FireOnPreRender", "FireOnPostRender"};
    Note(names[which]);
    if (which == 0 && g_DisableOnPreCull == &camera)
        camera.SetEnabled(false);
    if (which == 1 && g_RenderAgainOnPreRender == &camera)
        camera.StandaloneRender(kRenderFlagSetupViewport, nullptr, nullptr);
}

void Event(Camera&, int32_t event)
{
    Note("Event " + std::to_string(event));
}

// The device's calls of interest (by name) with the hook notes in between, in order.
std::vector<std::string> Merged(const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    size_t hook = 0;
    for (size_t i = 0; i <= g_Device->GetCallCount(); ++i)
    {
        while (hook < g_Hooks.size() && g_Hooks[hook].first == i)
            out.push_back(g_Hooks[hook++].second);
        if (i == g_Device->GetCallCount())
            break;
        const std::string call = g_Device->GetCall(i).c_str();
        const std::string name = call.substr(0, call.find('('));
        for (const std::string& n : names)
            if (n == name)
                out.push_back(call);
    }
    return out;
}

class CameraRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        graphicsobjecttestsupport::UseScreen(800, 600);
        CreateJobSystem();
        if (!AreBuiltinShaderParamNamesInitialized())
            InitBuiltinShaderParamNames();
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 3; };
        SetGfxPlatformFunctions(platform);
        RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                                  { return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(renderer); });
        g_Device = static_cast<RecordingGfxDevice*>(InitializeGfxDevice(0));
        ASSERT_NE(g_Device, nullptr);
        InstallCameraRendering();
        CameraRenderingHooks& hooks = GetCameraRenderingHooks();
        hooks.fireManagedCameraCallback = &FireManaged;
        hooks.executeCameraEvent = &Event;
        g_Hooks.clear();
        g_DisableOnPreCull = nullptr;
        g_RenderAgainOnPreRender = nullptr;
        m_Camera = graphicsobjecttestsupport::MakeCameraObject("cam", true);
        m_Camera->SetClearFlags(kCameraClearSolidColor);
        m_Camera->SetBackgroundColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
        g_Device->ClearCalls();
    }
    void TearDown() override
    {
        graphicsobjecttestsupport::DestroyGameObjectOf(m_Camera);
        GetCameraRenderingHooks() = CameraRenderingHooks();
        UninstallCameraRendering();
        DestroyGfxDevice();
        g_Device = nullptr;
        RegisterGLESDeviceFactory(nullptr);
        SetGfxPlatformFunctions(GfxPlatformFunctions());
        DestroyJobSystem();
    }
    Camera* m_Camera = nullptr;
};

TEST_F(CameraRenderTest, OneCameraRendersItsStepsInOrder)
{
    CullResults results;
    m_Camera->Cull(results);
    ASSERT_TRUE(results.cullingDone);
    m_Camera->RenderDefault(results, kRenderFlagSetupViewport);
    const std::vector<std::string> got =
        Merged({"BeginFrame", "SetViewport", "SetScissorRect", "Clear", "DisableScissor"});
    const std::vector<std::string> expected = {
        "FireOnPreCull",
        "BeginFrame()",
        "FireOnPreRender",
        // The back buffer made active (its own viewport), then the camera's pixel rectangle.
        "SetViewport({0,0,64,64})",
        "SetViewport({0,0,800,600})",
        "SetScissorRect({0,0,800,600})",
        "Clear(7, ptr, 1, 0)",
        "DisableScissor()",
        "Event 10",
        "Event 11",
        "Event 12",
        "Event 13",
        "Event 16",
        "Event 17",
        "FireOnPostRender",
        "Event 23",
        "Event 24",
        "Event 18",
        "Event 19",
        "Event 20",
    };
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(m_Camera->m_IsRendering);
    EXPECT_FALSE(m_Camera->m_IsCulling);
}

TEST_F(CameraRenderTest, ClearKindsFollowTheClearFlags)
{
    struct Case
    {
        uint32_t clearFlags;
        bool colorOnly;
        const char* expected; // "" when nothing is cleared
    };
    const Case cases[] = {
        {kCameraClearSkybox, false, "Clear(7"}, // no skybox material: the background colour
        {kCameraClearSolidColor, false, "Clear(7"},
        {kCameraClearDepth, false, "Clear(6"},
        {kCameraClearNothing, false, ""},
        {kCameraClearSolidColor, true, "Clear(1"},
        {kCameraClearDepth, true, ""},
    };
    for (const Case& c : cases)
    {
        m_Camera->SetClearFlags(c.clearFlags);
        m_Camera->SetupViewport();
        g_Device->ClearCalls();
        m_Camera->ClearCamera(c.colorOnly);
        const std::string last = g_Device->LastCallOf("Clear").c_str();
        if (c.expected[0] == '\0')
            EXPECT_EQ(g_Device->CountCalls("Clear"), 0) << c.clearFlags;
        else
            EXPECT_EQ(last.rfind(c.expected, 0), 0u) << c.clearFlags << " " << last;
    }
}

TEST_F(CameraRenderTest, ACameraDisabledInOnPreCullIsNotCulledUnlessRenderedFromAScript)
{
    g_DisableOnPreCull = m_Camera;
    CullResults results;
    m_Camera->Cull(results);
    EXPECT_FALSE(results.cullingDone);
    m_Camera->RenderDefault(results, kRenderFlagSetupViewport);
    EXPECT_EQ(g_Device->CountCalls("Clear"), 0);

    // The scripting Render culls even a disabled camera and renders it.
    g_Device->ClearCalls();
    m_Camera->StandaloneRender(kRenderFlagSetupViewport, nullptr, nullptr);
    EXPECT_EQ(g_Device->CountCalls("Clear"), 1);
    EXPECT_FALSE(m_Camera->m_IsStandaloneRendering);
}

TEST_F(CameraRenderTest, RenderingFromOnPreRenderWarnsOnceAndRendersNothingExtra)
{
    g_RenderAgainOnPreRender = m_Camera;
    CullResults results;
    m_Camera->Cull(results);
    const std::string log = graphicsobjecttestsupport::CaptureLogOf(
        [&] { m_Camera->RenderDefault(results, kRenderFlagSetupViewport); });
    const std::string warning = "Attempting to render from a camera that is currently rendering. Create a copy of "
                                "the camera (Camera.CopyFrom) if you wish to do this.";
    const size_t first = log.find(warning);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << log;
    EXPECT_EQ(g_Device->CountCalls("Clear"), 1);
}

namespace
{
double g_CameraTestNow = 0.0;
double CameraTestClock()
{
    return g_CameraTestNow;
}
} // namespace

// "_Time" counts from the scene's load, not from start-up.
TEST_F(CameraRenderTest, ShaderTimeIsTheTimeSinceTheSceneLoaded)
{
    ASSERT_EQ(GetTimeManagerPtr(), nullptr);
    TimeManager* time = QUARN_NEW(TimeManager, kMemDefault)(kMemDefault, &CameraTestClock);
    SetManagerPtr(kTimeManagerSlot, time);
    g_CameraTestNow = 100.0;
    time->Reset();
    time->ResetTime(true);
    for (int i = 0; i < 4; ++i)
    {
        g_CameraTestNow += 1.0;
        time->Update();
    }
    time->NotifySceneLoaded();
    g_CameraTestNow += 0.5;
    time->Update();
    time->Update();
    int index = -1;
    ASSERT_TRUE(FindBuiltinVector("_Time", &index));
    m_Camera->SetCameraShaderProps();
    const float* v = g_Device->GetState().builtinVectors[index];
    EXPECT_NEAR(v[1], float(time->GetTimeSinceSceneLoad()), 1e-5f);
    EXPECT_LT(v[1], float(time->GetCurTime()));
    SetManagerPtr(kTimeManagerSlot, nullptr);
    QUARN_DELETE(time, kMemDefault);
}

TEST_F(CameraRenderTest, ZBufferParamsAndProjectionParams)
{
    m_Camera->SetNear(1.0f);
    m_Camera->SetFar(101.0f);
    int z = -1, p = -1;
    ASSERT_TRUE(FindBuiltinVector("_ZBufferParams", &z));
    ASSERT_TRUE(FindBuiltinVector("_ProjectionParams", &p));
    struct Case
    {
        bool reversed;
        float expected[4];
    };
    const Case cases[] = {{false, {-100.0f, 101.0f, -100.0f / 101.0f, 1.0f}},
                          {true, {100.0f, 1.0f, 100.0f / 101.0f, 1.0f / 101.0f}}};
    for (const Case& c : cases)
    {
        GetGraphicsCaps().usesReverseZ = c.reversed;
        m_Camera->SetCameraShaderProps();
        const float* v = g_Device->GetState().builtinVectors[z];
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(v[i], c.expected[i], 1e-4f) << "reversed " << c.reversed << " component " << i;
    }
    GetGraphicsCaps().usesReverseZ = false;
    const float* pp = g_Device->GetState().builtinVectors[p];
    EXPECT_FLOAT_EQ(pp[1], 1.0f);
    EXPECT_FLOAT_EQ(pp[2], 101.0f);
    EXPECT_FLOAT_EQ(pp[3], 1.0f / 101.0f);
}

TEST_F(CameraRenderTest, RenderingPathFallsBackToForward)
{
    m_Camera->SetRenderingPath(3);
    GetGraphicsCaps().hasDeferredRenderLoop = false;
    EXPECT_EQ(m_Camera->GetActualRenderingPath(), 1);
    GetGraphicsCaps().hasDeferredRenderLoop = true;
    EXPECT_EQ(m_Camera->GetActualRenderingPath(), 3);
    m_Camera->SetOrthographic(true);
    EXPECT_EQ(m_Camera->GetActualRenderingPath(), 1);
    m_Camera->SetOrthographic(false);
    GetGraphicsCaps().hasDeferredRenderLoop = false;
    m_Camera->SetRenderingPath(0);
    EXPECT_EQ(m_Camera->GetActualRenderingPath(), 0);
}

TEST_F(CameraRenderTest, CameraEventsOutsideTheRangeAreRefused)
{
    for (int32_t event : {-1, 25, 1000})
    {
        const std::string log = graphicsobjecttestsupport::CaptureLogOf([&] { EXPECT_FALSE(m_Camera->ExecuteCameraEvent(event)); });
        EXPECT_NE(log.find("Invalid camera event"), std::string::npos) << log;
    }
    g_Hooks.clear();
    EXPECT_TRUE(m_Camera->ExecuteCameraEvent(24));
    ASSERT_EQ(g_Hooks.size(), 1u);
    EXPECT_EQ(g_Hooks[0].second, "Event 24");
}

TEST_F(CameraRenderTest, NativeRenderCallbacksAreKeptOnceAndCalledByEvent)
{
    static std::vector<int32_t> calls;
    calls.clear();
    auto callback = [](void* user, int32_t event) { calls.push_back(event * 10 + int32_t(reinterpret_cast<intptr_t>(user))); };
    m_Camera->AddRenderCallback(callback, reinterpret_cast<void*>(1), 2);
    m_Camera->AddRenderCallback(callback, reinterpret_cast<void*>(1), 2); // the same triple: once
    m_Camera->AddRenderCallback(callback, reinterpret_cast<void*>(2), 1);
    m_Camera->InvokeRenderCallbacks(2);
    m_Camera->InvokeRenderCallbacks(1);
    EXPECT_EQ(calls, (std::vector<int32_t>{21, 12}));
    m_Camera->RemoveRenderCallback(callback, reinterpret_cast<void*>(1), 2);
    m_Camera->InvokeRenderCallbacks(2);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(CameraRenderTest, StacksGroupCamerasByTargetAndViewport)
{
    Camera* second = graphicsobjecttestsupport::MakeCameraObject("second", true);
    second->SetDepth(1.0f);
    dynamic_array<Camera*> cameras(kMemTempAlloc);
    cameras.push_back(m_Camera);
    cameras.push_back(second);
    dynamic_array<CameraStack> stacks(kMemTempAlloc);
    BuildCameraStacks(cameras, stacks);
    ASSERT_EQ(stacks.size(), 1u);
    EXPECT_EQ(stacks[0].cameras.size(), 2u);
    second->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.5f, 1.0f));
    BuildCameraStacks(cameras, stacks);
    ASSERT_EQ(stacks.size(), 2u);
    // A disabled camera is in no stack.
    second->SetEnabled(false);
    BuildCameraStacks(cameras, stacks);
    EXPECT_EQ(stacks.size(), 1u);
    second->SetEnabled(true);

    // An HDR forward camera without image effects, on a tier without HDR: straight into the
    // back buffer.
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings != nullptr)
        settings->GetTierSettingsForWrite(GetGraphicsCaps().activeTier).useHDR = false;
    m_Camera->SetAllowHDR(true);
    m_Camera->SetRenderingPath(1);
    cameras.resize_uninitialized(1);
    BuildCameraStacks(cameras, stacks);
    ASSERT_EQ(stacks.size(), 1u);
    EXPECT_FALSE(stacks[0].hdr);
    CameraStackState state;
    state.Begin(stacks[0], true);
    EXPECT_EQ(state.kind, kCameraStackBackBufferDirect);
    EXPECT_EQ(GetStackTarget(state), nullptr);
    // Forced into a texture: an intermediate stack.
    m_Camera->SetForceIntoRenderTexture(true);
    BuildCameraStacks(cameras, stacks);
    CameraStackState forced;
    forced.Begin(stacks[0], true);
    EXPECT_EQ(forced.kind, kCameraStackIntermediate);
    graphicsobjecttestsupport::DestroyGameObjectOf(second);
}

TEST_F(CameraRenderTest, BuiltinTextureTypesOutsideTheSlotsAnswerNull)
{
    CameraStackState state;
    for (int32_t type : {-1, 20, 1000})
    {
        EXPECT_EQ(GetTemporaryBuiltinTexture(&state, type, 16, 16, 0, 0, 0, 0, 1), nullptr) << type;
        EXPECT_EQ(GetBuiltinRenderTexture(type), nullptr) << type;
    }
}

TEST_F(CameraRenderTest, TargetBuffersAreCheckedBeforeTheyAreTaken)
{
    RenderSurfaceBase screenColor = {};
    screenColor.backBuffer = true;
    RenderSurfaceBase textureColor = {};
    textureColor.width = 64;
    textureColor.height = 64;
    RenderSurfaceBase otherColor = textureColor;
    otherColor.width = 32;
    RenderSurfaceBase screenDepth = {};
    screenDepth.backBuffer = true;
    RenderSurfaceBase textureDepth = textureColor;
    struct Case
    {
        int32_t count;
        RenderSurfaceBase* colors[2];
        RenderSurfaceBase* depth;
        const char* message;
    };
    const Case cases[] = {
        {0, {&textureColor, nullptr}, &textureDepth, "Invalid color buffer count for SetTargetBuffers"},
        {9, {&textureColor, nullptr}, &textureDepth, "Invalid color buffer count for SetTargetBuffers"},
        {2, {&textureColor, &screenColor}, &textureDepth, "You're trying to mix color buffers from RenderTexture and from screen."},
        {1, {&textureColor, nullptr}, &screenDepth, "You're trying to mix color and depth buffers from RenderTexture and from screen."},
        {2, {&textureColor, &otherColor}, &textureDepth, "Camera.SetTargetBuffers can only accept RenderBuffers with same size."},
    };
    for (const Case& c : cases)
    {
        const std::string log = graphicsobjecttestsupport::CaptureLogOf([&] { m_Camera->SetTargetBuffers(c.count, c.colors, c.depth); });
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_FALSE(m_Camera->GetTargetBuffersExplicit());
    }
    RenderSurfaceBase* good[1] = {&textureColor};
    m_Camera->SetTargetBuffers(1, good, &textureDepth);
    EXPECT_TRUE(m_Camera->GetTargetBuffersExplicit());
    EXPECT_EQ(m_Camera->GetTargetColorBuffer(0), &textureColor);
    EXPECT_EQ(m_Camera->GetTargetDepthBuffer(), &textureDepth);
    // Releasing a surface of an enabled camera's explicit buffers falls back and says so.
    const std::string log = graphicsobjecttestsupport::CaptureLogOf([&] { Camera::OnRenderSurfaceReleased(&textureColor, 0); });
    EXPECT_NE(log.find("Releasing render texture whose render buffer is set as Camera's target buffer with Camera.SetTargetBuffers!"),
              std::string::npos)
        << log;
    EXPECT_EQ(m_Camera->GetTargetDepthBuffer(), nullptr);
}

// The global pass context and the keyword table for one test, made when absent and taken down
// after it (also when an assertion ends the test).
struct GlobalKeywordsScope
{
    bool ownsGlobals = GlobalShaderState::Get() == nullptr;
    bool ownsKeywords = !ShaderKeywords::IsInitialized();
    GlobalKeywordsScope()
    {
        if (ownsGlobals)
            GlobalShaderState::Create();
        if (ownsKeywords)
            ShaderKeywords::Initialize();
    }
    ~GlobalKeywordsScope()
    {
        if (ownsKeywords)
            ShaderKeywords::Cleanup();
        if (ownsGlobals)
            GlobalShaderState::Destroy();
    }
};

// The camera's shader set-up hands billboards its orientation and position: a camera turned 90
// degrees about y looks along world x, so the billboards' tangent is its right axis and the yaw is
// what the billboard module computes for that view.
TEST_F(CameraRenderTest, ShaderPropsCarryTheBillboardCameraValues)
{
    GlobalKeywordsScope globals;
    Transform* t = m_Camera->GetGameObject().QueryTransform();
    ASSERT_NE(t, nullptr);
    t->SetPosition(Vector3f(1, 2, 3));
    t->SetRotation(EulerToQuaternion(Vector3f(0, 1.5707963f, 0)));
    m_Camera->SetCameraShaderProps();
    int tangent = -1, params = -1;
    ASSERT_TRUE(FindBuiltinVector("quarn_BillboardTangent", &tangent));
    ASSERT_TRUE(FindBuiltinVector("quarn_BillboardCameraParams", &params));
    const float* p = g_Device->GetState().builtinVectors[params];
    EXPECT_NEAR(p[0], 1.0f, 1e-5f);
    EXPECT_NEAR(p[1], 2.0f, 1e-5f);
    EXPECT_NEAR(p[2], 3.0f, 1e-5f);
    // The same values the billboard module gives for the camera's own view matrix.
    GfxDeviceState expected = g_Device->GetState();
    ShaderKeywordSet scratch;
    const float angle =
        SetBillboardCameraParams(scratch, expected, false, m_Camera->GetWorldToCameraMatrix(), Vector3f(1, 2, 3));
    EXPECT_NEAR(p[3], angle, 1e-5f);
    const float* tan = g_Device->GetState().builtinVectors[tangent];
    EXPECT_NEAR(std::fabs(tan[2]), 1.0f, 1e-4f); // the camera's right axis is world z, turned
    EXPECT_NEAR(tan[0], 0.0f, 1e-4f);
    // Without quality settings the billboards face the camera's plane: the keyword is off.
    const int keyword = ShaderKeywords::GetKeywordIndex("BILLBOARD_FACE_CAMERA_POS");
    ASSERT_GE(keyword, 0);
    EXPECT_FALSE(GlobalShaderState::GetKeywords()->IsEnabled(keyword));
    GlobalShaderState::GetKeywords()->Enable(keyword);
    m_Camera->SetCameraShaderProps();
    EXPECT_FALSE(GlobalShaderState::GetKeywords()->IsEnabled(keyword));
}
// The soft-particle keyword as a camera's depth textures are prepared: on only for a perspective
// camera at a level with soft particles, where the camera has depth to read (here the deferred
// paths; the recording device's pool draws no depth texture); whatever an earlier camera left is
// cleared.
TEST_F(CameraRenderTest, SoftParticlesKeywordFollowsTheLevelTheProjectionAndTheDepth)
{
    GlobalKeywordsScope globals;
    QualitySettings* quality =
        static_cast<QualitySettings*>(Object::Produce(&TypeStorage::QualitySettings, 0, kMemBaseObject, kCreateObjectDefault));
    quality->Reset();
    SetManagerPtr(kQualitySettingsSlot, quality);
    const int keyword = ShaderKeywords::GetKeywordIndex("SOFTPARTICLES_ON");
    ASSERT_GE(keyword, 0);
    struct Row
    {
        const char* id;
        int32_t path;
        bool orthographic, soft;
        int32_t depthMode;
        bool expected;
    } rows[] = {
        {"deferred, soft", 3, false, true, 0, true},
        {"legacy deferred, soft", 2, false, true, 0, true},
        {"deferred, orthographic", 3, true, true, 0, false},
        {"deferred, level without soft particles", 3, false, false, 0, false},
        {"forward without a depth texture", 1, false, true, 0, false},
        {"vertex lit without a depth texture", 0, false, true, 0, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.id);
        quality->GetCurrent().softParticles = row.soft;
        m_Camera->SetOrthographic(row.orthographic);
        m_Camera->SetDepthTextureMode(row.depthMode);
        // An earlier camera left the other state.
        if (row.expected)
            GlobalShaderState::GetKeywords()->Disable(keyword);
        else
            GlobalShaderState::GetKeywords()->Enable(keyword);
        CullResults results;
        results.renderPath = row.path;
        RenderCameraDepthTextures(*m_Camera, results);
        EXPECT_EQ(GlobalShaderState::GetKeywords()->IsEnabled(keyword), row.expected);
    }
    m_Camera->SetDepthTextureMode(0);
    SetManagerPtr(kQualitySettingsSlot, nullptr);
    DeleteObject(quality);
}
} // namespace camerarenderingtests

namespace camerarenderingtests
{
// Scripts reshaping the renderer scene from a culling callback or from the pre-render callback,
// while the camera's visible lists index the scene's arrays.
struct SceneReshape
{
    int changeIn = 0; // 1: the culling callback, 2: the pre-render callback
    std::vector<GameObject*> alive;
    std::vector<const BaseRenderer*> culled;    // the nodes' renderers when culling listed them
    std::vector<const BaseRenderer*> destroyed; // by the callback
    std::vector<const BaseRenderer*> added;     // by the callback
    std::mutex lock;
    std::vector<const BaseRenderer*> flattened; // what node preparation read
};
SceneReshape* g_Reshape = nullptr;

GameObject* MakeRendererObject(const char* name)
{
    return &graphicsobjecttestsupport::MakeMeshRendererObject(name)->GetGameObject();
}

const BaseRenderer* RendererOf(GameObject* go)
{
    return static_cast<const BaseRenderer*>(go->QueryComponent<Renderer>());
}

// One renderer destroyed, and enough made that the scene's arrays would have to grow.
void Reshape()
{
    SceneReshape& r = *g_Reshape;
    GameObject* gone = r.alive[2];
    r.destroyed.push_back(RendererOf(gone));
    r.alive.erase(r.alive.begin() + 2);
    DestroyObjectImmediate(gone, true);
    for (int i = 0; i < 64; ++i)
    {
        r.alive.push_back(MakeRendererObject("added"));
        r.added.push_back(RendererOf(r.alive.back()));
    }
}
void ReshapeWhileCulling(CullingParameters*, CullResults*)
{
    if (g_Reshape != nullptr && g_Reshape->changeIn == 1)
        Reshape();
}
void ReshapeBeforeRendering(Camera*)
{
    if (g_Reshape != nullptr && g_Reshape->changeIn == 2)
        Reshape();
}
// Scene culling that finds every node visible.
void CullEverything(CullingParameters& parameters, CullResults& results)
{
    const CullingRendererList& list = parameters.lists[0];
    for (uint32_t i = 0; i < list.count; ++i)
    {
        results.visible[0].push_back(int32_t(i));
        g_Reshape->culled.push_back(list.nodes[i].renderer);
    }
}
// Node preparation's flattening of mesh renderers: notes the renderer it read, makes no node.
void NoteFlatten(RendererCullContext& context, void*)
{
    const BaseRenderer* renderer = context.sceneNodes[context.visibleIndices[0]].renderer;
    std::lock_guard<std::mutex> guard(g_Reshape->lock);
    g_Reshape->flattened.push_back(renderer);
}

TEST_F(CameraRenderTest, ScriptsReshapingTheSceneFromCullingOrPreRenderAreQueuedUntilTheNodesAreMade)
{
    InstallRendererSceneServices();
    GetRendererScene().ApplyPendingChanges();
    const RendererTypeCallbacks previous = GetRendererTypeCallbacks(kRendererMesh);
    RegisterRendererTypeCallbacks(kRendererMesh, &NoteFlatten, &NoteFlatten, nullptr, nullptr);
    GetCameraRenderingHooks().cullScene = &CullEverything;
    GetCullingCallbacks().Register(&ReshapeWhileCulling);
    GetCameraPreRenderCallbacks().Register(&ReshapeBeforeRendering);
    for (int changeIn : {1, 2})
    {
        SCOPED_TRACE(changeIn == 1 ? "culling callback" : "pre-render callback");
        SceneReshape reshape;
        reshape.changeIn = changeIn;
        g_Reshape = &reshape;
        GetRendererScene().ApplyPendingChanges();
        const int32_t nodesBefore = GetRendererScene().GetNodeCount();
        for (int i = 0; i < 6; ++i)
            reshape.alive.push_back(MakeRendererObject("first"));
        GetRendererScene().ApplyPendingChanges();
        {
            CullResults results;
            m_Camera->Cull(results);
            ASSERT_TRUE(results.cullingDone);
            m_Camera->RenderDefault(results, kRenderFlagSetupViewport);
        }
        ASSERT_EQ(reshape.destroyed.size(), 1u);
        // Preparation read what culling listed, once each, less the destroyed renderer.
        std::vector<const BaseRenderer*> expected;
        for (const BaseRenderer* r : reshape.culled)
            if (r != nullptr && r != reshape.destroyed[0])
                expected.push_back(r);
        std::sort(expected.begin(), expected.end());
        std::sort(reshape.flattened.begin(), reshape.flattened.end());
        EXPECT_EQ(reshape.flattened, expected);
        for (const BaseRenderer* r : reshape.added)
            EXPECT_FALSE(std::binary_search(expected.begin(), expected.end(), r)) << "a renderer made after culling";
        // The queued changes go in at the scene's next apply point: every live renderer then has
        // its own node, and the destroyed one none.
        EXPECT_FALSE(GetRendererScene().IsLocked());
        GetRendererScene().ApplyPendingChanges();
        EXPECT_EQ(GetRendererScene().GetNodeCount(), nodesBefore + int32_t(reshape.alive.size()));
        for (GameObject* go : reshape.alive)
        {
            const Renderer* renderer = go->QueryComponent<Renderer>();
            ASSERT_GE(renderer->GetSceneHandle(), 0);
            EXPECT_EQ(GetRendererScene().GetNodes()[renderer->GetSceneHandle()].renderer,
                      static_cast<const BaseRenderer*>(renderer));
        }
        g_Reshape = nullptr;
        for (GameObject* go : reshape.alive)
            DestroyObjectImmediate(go, true);
        GetRendererScene().ApplyPendingChanges();
    }
    GetCameraPreRenderCallbacks().Unregister(&ReshapeBeforeRendering);
    GetCullingCallbacks().Unregister(&ReshapeWhileCulling);
    RegisterRendererTypeCallbacks(kRendererMesh, previous.mainThreadFlatten, previous.jobFlatten, previous.create,
                                  previous.destroy);
    UninstallRendererSceneServices();
}
} // namespace camerarenderingtests
