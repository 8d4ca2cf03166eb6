// The forward loop on the sample's first scene with the OpenGL ES device on a headless EGL
// context: twenty small cubes of one material are drawn with one pass set-up for the run of
// them that needs no new set-up (the items only join the batch), in fewer draw calls, and give
// the pixels of the same frame drawn with a set-up per item; a spot light with shadows, drawn
// in the additive pass, lights the floor in its cone except where the cube above stands between;
// with cascaded maps on the tier the sun's shadows reach the floor through a screen-space mask.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>
#include "engine/animation/animator/Animator.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderloops/RenderLoop.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shadows/ShadowShaderState.h"
#include "engine/graphics/shadows/ShadowsModule.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightingModule.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleModule.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/settings/BuildSettings.h"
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
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleImages.h"
#include "tools/sample/SamplePicture.h"
#include "tools/sample/SampleShaders.h"

namespace sampleforwardloop
{
const int32_t kSize = 64;

class ForwardScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kSize; }
    int32_t GetHeight() override { return kSize; }
    void ReapplyResolution() override {}
};
ScreenManager* MakeScreen()
{
    return new ForwardScreen();
}

// What the main camera's render left (read at its event 20, before the frame is presented).
struct Frame
{
    std::vector<uint8_t> pixels;
    uint32_t drawCalls = 0;
    uint32_t passes = 0;
    ForwardLoopCounters loop;
};
Frame g_Frame;
uint32_t g_DrawCallsBefore = 0;
int g_DepthTextureEvents = 0;
std::string g_Console;

bool CaptureConsole(int, const char* format, va_list args)
{
    char buffer[1024];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Console += buffer;
    return true;
}
uint32_t g_PassesBefore = 0;

void AfterEvent(Camera& camera, int32_t event)
{
    GfxDevice* device = GetGfxDevice();
    if (camera.GetTargetTexture() != 0 || device == nullptr)
        return;
    if (event == 0)
        ++g_DepthTextureEvents;
    // Event 10 opens the forward opaque objects: counted from there.
    if (event == 10)
    {
        g_DrawCallsBefore = device->GetFrameStats().drawCalls;
        g_PassesBefore = device->GetFrameStats().appliedPasses;
        GetForwardLoopCounters() = ForwardLoopCounters();
    }
    if (event == 11)
    {
        g_Frame.drawCalls = device->GetFrameStats().drawCalls - g_DrawCallsBefore;
        g_Frame.passes = device->GetFrameStats().appliedPasses - g_PassesBefore;
        g_Frame.loop = GetForwardLoopCounters();
    }
    if (event != 20)
        return;
    g_Frame.pixels.assign(size_t(kSize) * size_t(kSize) * 4, 0);
    device->CaptureScreenshot(0, 0, kSize, kSize, g_Frame.pixels.data());
}

// The per-light shadow step as the forward loop calls it, watched: for each light it shadows,
// the cube keyword and the light's position and range the receivers read.
struct ShadowCall
{
    const void* light;
    bool cube;
    bool depth;
    Vector4f positionRange;
};
std::vector<ShadowCall> g_ShadowCalls;
bool WatchLightShadow(void* shadows, const void* light)
{
    const bool shadowed = SetupForwardLightShadow(shadows, light);
    GlobalShaderState* state = GlobalShaderState::Get();
    int index = -1;
    if (shadowed && state != nullptr && FindBuiltinVector("_LightPositionRange", &index))
    {
        const float* v = GetGfxDevice()->GetState().builtinVectors[index];
        g_ShadowCalls.push_back(ShadowCall{light, state->m_Keywords.IsEnabled(GetShadowKeywordIndex(kShadowKeywordCube)),
                                           state->m_Keywords.IsEnabled(GetShadowKeywordIndex(kShadowKeywordDepth)),
                                           Vector4f(v[0], v[1], v[2], v[3])});
    }
    return shadowed;
}

Frame RenderFrame()
{
    g_Frame = Frame();
    PlayerLoop();
    return g_Frame;
}

int Brightness(const Frame& frame, int x, int y)
{
    x = std::clamp(x, 0, kSize - 1);
    y = std::clamp(y, 0, kSize - 1);
    const size_t i = (size_t(y) * size_t(kSize) + size_t(x)) * 4;
    return (int(frame.pixels[i]) + int(frame.pixels[i + 1]) + int(frame.pixels[i + 2])) / 3;
}

template <class T>
T* Produce(GameObject& go)
{
    T* c = static_cast<T*>(Object::Produce(TypeOf<T>(), 0, kMemBaseObject, kCreateObjectDefault));
    c->Reset();
    go.AddComponentInternal(c);
    return c;
}

GameObject* MakeObject(const char* name, const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t = Produce<Transform>(*go);
    t->SetPosition(position);
    t->SetRotation(rotation);
    t->SetLocalScale(scale);
    return go;
}

GameObject* FindObject(const char* name)
{
    ObjectArray objects(kMemTempAlloc);
    FindObjectsOfType(TypeOf<GameObject>(), objects, false);
    for (Object* o : objects)
        if (std::string(static_cast<GameObject*>(o)->GetName()) == name)
            return static_cast<GameObject*>(o);
    return nullptr;
}
} // namespace sampleforwardloop

TEST(SampleForwardLoopGLES, ItemsWithoutSetUpJoinTheBatchAndASpotLightsShadowDarkensTheFloor)
{
    namespace d = sampleforwardloop;
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    sampletest::TempFolder folder;
    const std::string data = folder.Path("Data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    RegisterLightingClasses();
    InstallShadowRenderLoopHooks();
    UI::RegisterUIClasses();
    RegisterParticleClasses();
    RegisterPhysics2DClasses();
    // The first scene's animated object.
    RegisterAnimatorClass();
    PlayerInitRuntime();
    // The built-in resources carry the sample's font: its class is the text module's.
    TextRendering::RegisterFontClass();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
    ASSERT_TRUE(samplecontent::WriteManagersFiles(data, settings));
    ASSERT_TRUE(samplecontent::WriteSampleShaders(data));
    // The built-in resources carry the screen-space shadow collector.
    ASSERT_TRUE(samplecontent::WriteSampleBuiltinResources(data));
    ASSERT_TRUE(samplecontent::WriteSampleMaterials(data));
    ASSERT_TRUE(samplecontent::WriteSampleMeshes(data));
    ASSERT_TRUE(samplecontent::WriteSamplePictureAssets(data));
    ASSERT_TRUE(samplecontent::WriteSampleImages(folder.Path("")));
    ASSERT_TRUE(samplecontent::WriteFirstScene(data, settings));
    ASSERT_TRUE(PlayerInitEngineNoGraphics(data.c_str(), folder.Path("").c_str()));
    if (GetScreenManagerPtr() == nullptr)
    {
        GetScreenManagerHooks().createPlatformScreenManager = &d::MakeScreen;
        CreateScreenManager();
    }
    headlessgles::Install();
    GfxDevice* device = InitializeGfxDevice(0);
    ASSERT_NE(device, nullptr);
    headlessgles::BackBuffer backBuffer =
        headlessgles::CreateBackBuffer(*static_cast<GfxDeviceGLES*>(device), d::kSize, d::kSize);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
    Camera* camera = FindMainCameraComponent();
    ASSERT_NE(camera, nullptr);
    SetPlayerRenderingEnabled(true);
    GetCameraRenderingHooks().executeCameraEvent = &d::AfterEvent;
    ASSERT_NE(GetBuildSettingsPtr(), nullptr);
    GetBuildSettingsPtr()->enableDynamicBatching = true;

    // The lamp (the quality level's one additional pixel light) is switched off: objects keep
    // the sun alone, so objects of one material share their lights.
    Light* lamp = sampletest::FindLightOfType(kLightPoint);
    ASSERT_NE(lamp, nullptr);
    lamp->SetEnabled(false);

    GameObject* displayCube = d::FindObject(samplecontent::kDisplayCubeObjectName);
    ASSERT_NE(displayCube, nullptr);
    MeshFilter* cubeFilter = displayCube->QueryComponent<MeshFilter>();
    MeshRenderer* cubeRenderer = displayCube->QueryComponent<MeshRenderer>();
    ASSERT_NE(cubeFilter, nullptr);
    ASSERT_NE(cubeRenderer, nullptr);

    // Twenty small cubes of the display cube's mesh and material in a row above the scene, in
    // front of the camera, without light probes (the ambient light alike for all).
    const Transform& eye = camera->GetGameObject().GetTransform();
    const Vector3f forward = RotateVectorByQuat(eye.GetRotation(), Vector3f(0, 0, 1));
    const Vector3f right = RotateVectorByQuat(eye.GetRotation(), Vector3f(1, 0, 0));
    const Vector3f up = RotateVectorByQuat(eye.GetRotation(), Vector3f(0, 1, 0));
    std::vector<GameObject*> cubes;
    for (int i = 0; i < 20; ++i)
    {
        const Vector3f at = eye.GetPosition() + forward * 3.0f + right * (-1.2f + 0.6f * float(i % 5)) +
                            up * (0.5f + 0.35f * float(i / 5));
        GameObject* go = d::MakeObject("Batched Cube", at, Quaternionf::identity(), Vector3f(0.2f, 0.2f, 0.2f));
        MeshFilter* filter = d::Produce<MeshFilter>(*go);
        filter->SetSharedMesh(cubeFilter->GetSharedMesh());
        MeshRenderer* renderer = d::Produce<MeshRenderer>(*go);
        renderer->SetSharedMaterial(cubeRenderer->GetMaterial(0));
        renderer->SetLightProbeUsage(0);
        go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        go->Activate();
        cubes.push_back(go);
    }
    d::RenderFrame();
    const d::Frame batched = d::RenderFrame();
    ASSERT_FALSE(batched.pixels.empty());
    // The same frame with every item set up on its own.
    ForwardRenderHooks& hooks = GetForwardRenderHooks();
    const ForwardRenderHooks saved = hooks;
    hooks.canJoin = nullptr;
    const d::Frame single = d::RenderFrame();
    hooks = saved;
    ASSERT_FALSE(single.pixels.empty());
    EXPECT_EQ(batched.loop.items, single.loop.items);
    EXPECT_GE(single.loop.setups, 20u + batched.loop.setups - 1) << "batched set-ups " << batched.loop.setups;
    EXPECT_LE(batched.loop.setups + 15, single.loop.setups);
    EXPECT_LE(batched.passes + 15, single.passes) << "pass applications " << batched.passes << " " << single.passes;
    EXPECT_LE(batched.drawCalls + 15, single.drawCalls) << "draw calls " << batched.drawCalls << " " << single.drawCalls;
    // Dynamic batches transform on the CPU: a few edge pixels may differ by rounding.
    int differing = 0, largest = 0;
    for (size_t i = 0; i < batched.pixels.size(); ++i)
    {
        const int diff = std::abs(int(batched.pixels[i]) - int(single.pixels[i]));
        largest = std::max(largest, diff);
        differing += diff > 6 ? 1 : 0;
    }
    EXPECT_LE(differing, d::kSize * d::kSize * 4 / 100) << "largest difference " << largest;
    for (GameObject* go : cubes)
        DestroyObjectImmediate(go, true);

    // Objects take their lights from their nodes' light lists: a lamp the camera sees, in empty
    // space where it touches no object, adds no additive pass; moved to the display cube it does.
    {
        d::RenderFrame();
        const uint32_t withoutLamp = d::RenderFrame().loop.items;
        Transform& lampTransform = lamp->GetGameObject().GetTransform();
        const Vector3f lampHome = lampTransform.GetPosition();
        const float lampRange = lamp->GetRange();
        lampTransform.SetPosition(eye.GetPosition() + forward * 1.5f + up * 0.6f);
        lamp->SetRange(0.3f);
        lamp->SetEnabled(true);
        d::RenderFrame();
        const uint32_t lampInEmptySpace = d::RenderFrame().loop.items;
        lampTransform.SetPosition(displayCube->GetTransform().GetPosition() + Vector3f(0.0f, 0.0f, -1.0f));
        lamp->SetRange(2.0f);
        d::RenderFrame();
        const uint32_t lampAtTheCube = d::RenderFrame().loop.items;
        lamp->SetEnabled(false);
        lamp->SetRange(lampRange);
        lampTransform.SetPosition(lampHome);
        EXPECT_EQ(lampInEmptySpace, withoutLamp);
        EXPECT_GT(lampAtTheCube, withoutLamp);
    }

    // A spot light with hard shadows 6 units beyond the display cube, shining through it onto
    // the floor where the camera sees it: the floor there gets nothing of the spot, the floor
    // beside it inside the cone does.
    Transform& cube = displayCube->GetTransform();
    Light* sun = sampletest::FindLightOfType(kLightDirectional);
    ASSERT_NE(sun, nullptr);
    const Vector3f sunDirection = RotateVectorByQuat(sun->GetGameObject().GetTransform().GetRotation(), Vector3f(0, 0, 1));
    const Vector3f centre = cube.GetPosition();
    const float floorY = samplecontent::kShadowPlaneHeight;
    // One unit to the side of the sun's shadow of the cube, so that only the spot's own map
    // (not the sun's) can darken it.
    const Vector3f under = centre + sunDirection * ((centre.y - floorY) / -sunDirection.y) + Vector3f(1.0f, 0.0f, 0.0f);
    const Vector3f beside = under + Vector3f(-1.6f, 0.0f, 0.0f);
    const Vector3f towardsSpot = Normalize(centre - under);
    Quaternionf spotRotation;
    ASSERT_TRUE(LookRotationToQuaternion(-towardsSpot, Vector3f(0, 0, 1), spotRotation));
    GameObject* spotObject =
        d::MakeObject("Shadowing Spot", centre + towardsSpot * 6.0f, spotRotation, Vector3f(1, 1, 1));
    Light* spot = d::Produce<Light>(*spotObject);
    spot->SetType(kLightSpot);
    spot->SetRange(15.0f);
    spot->SetSpotAngle(80.0f);
    spot->SetIntensity(8.0f);
    spot->SetColor(ColorRGBAf(1, 1, 1, 1));
    spot->SetShadows(1);
    spotObject->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    spotObject->Activate();
    const Vector3f us = camera->WorldToScreenPoint(under);
    const Vector3f bs = camera->WorldToScreenPoint(beside);
    ASSERT_GE(int(us.y), 0);
    ASSERT_GE(int(bs.x), 0);
    d::RenderFrame();
    const d::Frame lit = d::RenderFrame();
    spot->SetEnabled(false);
    const d::Frame dark = d::RenderFrame();
    spot->SetEnabled(true);
    ASSERT_FALSE(lit.pixels.empty());
    ASSERT_FALSE(dark.pixels.empty());
    const int addedUnder = d::Brightness(lit, int(us.x), int(us.y)) - d::Brightness(dark, int(us.x), int(us.y));
    const int addedBeside = d::Brightness(lit, int(bs.x), int(bs.y)) - d::Brightness(dark, int(bs.x), int(bs.y));
    EXPECT_GT(addedBeside, 25) << "the spot lights the floor inside its cone; under the cube " << addedUnder;
    EXPECT_LT(addedUnder, 6) << "the cube shadows the floor below it; beside it " << addedBeside;
    // Without the forward loop's per-light shadow step the additive pass does not read the
    // spot's map: the floor there is lit.
    {
        ForwardRenderHooks& forward = GetForwardRenderHooks();
        const ForwardRenderHooks kept = forward;
        forward.setupLightShadow = nullptr;
        d::RenderFrame();
        const d::Frame unwired = d::RenderFrame();
        forward = kept;
        const int added = d::Brightness(unwired, int(us.x), int(us.y)) - d::Brightness(dark, int(us.x), int(us.y));
        EXPECT_GT(added, 25) << "only the spot's own map darkens that floor";
    }
    // Without its shadows the spot lights the floor below the cube as well.
    spot->SetShadows(0);
    d::RenderFrame();
    const d::Frame unshadowed = d::RenderFrame();
    const int withoutShadows = d::Brightness(unshadowed, int(us.x), int(us.y)) - d::Brightness(dark, int(us.x), int(us.y));
    EXPECT_GT(withoutShadows, 25) << "an unshadowed spot reaches the floor below the cube";
    DestroyObjectImmediate(spotObject, true);

    // A point light with shadows: its additive pass binds its cube map with SHADOWS_CUBE and its
    // position and inverse range (the values here; the pixels below).
    {
        Transform& lampTransform = lamp->GetGameObject().GetTransform();
        const Vector3f lampHome = lampTransform.GetPosition();
        const Vector3f at = centre + Vector3f(0.0f, 1.5f, -1.0f);
        lampTransform.SetPosition(at);
        lamp->SetShadows(1);
        lamp->SetEnabled(true);
        ForwardRenderHooks& forward = GetForwardRenderHooks();
        const ForwardRenderHooks kept = forward;
        forward.setupLightShadow = &d::WatchLightShadow;
        d::g_ShadowCalls.clear();
        d::RenderFrame();
        forward = kept;
        lamp->SetShadows(0);
        lampTransform.SetPosition(lampHome);
        bool cubeSeen = false;
        for (const d::ShadowCall& call : d::g_ShadowCalls)
            if (call.cube)
            {
                cubeSeen = true;
                EXPECT_FALSE(call.depth);
                EXPECT_NEAR(call.positionRange.x, at.x, 1e-3f);
                EXPECT_NEAR(call.positionRange.y, at.y, 1e-3f);
                EXPECT_NEAR(call.positionRange.z, at.z, 1e-3f);
                EXPECT_NEAR(call.positionRange.w, 1.0f / lamp->GetRange(), 1e-4f);
            }
        EXPECT_TRUE(cubeSeen) << d::g_ShadowCalls.size() << " shadowed passes";
    }
    lamp->SetEnabled(true);

    // The same point light drawn through the shader's SHADOWS_CUBE variants: 3 units beyond the
    // display cube on the line from the floor under the cube through its centre, the floor there
    // gets nothing of the lamp (the cube is nearer the lamp along that direction in its cube
    // map), the floor beside it does; without its shadows the floor under the cube is lit too.
    // (A light this small in a 64-pixel frame would get a map of a few texels a face, too coarse
    // for the floor not to shadow itself: its resolution is set.)
    {
        Transform& lampTransform = lamp->GetGameObject().GetTransform();
        const Vector3f lampHome = lampTransform.GetPosition();
        const float lampRange = lamp->GetRange();
        const float lampIntensity = lamp->GetIntensity();
        const ColorRGBAf lampColour = lamp->GetColor();
        lampTransform.SetPosition(centre + towardsSpot * 3.0f);
        lamp->SetRange(12.0f);
        lamp->SetIntensity(8.0f);
        lamp->SetColor(ColorRGBAf(1, 1, 1, 1));
        lamp->SetShadows(1);
        lamp->SetShadowCustomResolution(512);
        lamp->SetEnabled(true);
        d::RenderFrame();
        const d::Frame lit = d::RenderFrame();
        lamp->SetEnabled(false);
        const d::Frame dark = d::RenderFrame();
        lamp->SetEnabled(true);
        lamp->SetShadows(0);
        d::RenderFrame();
        const d::Frame unshadowed = d::RenderFrame();
        lamp->SetRange(lampRange);
        lamp->SetIntensity(lampIntensity);
        lamp->SetColor(lampColour);
        lampTransform.SetPosition(lampHome);
        ASSERT_FALSE(lit.pixels.empty());
        ASSERT_FALSE(dark.pixels.empty());
        const int addedUnder = d::Brightness(lit, int(us.x), int(us.y)) - d::Brightness(dark, int(us.x), int(us.y));
        const int addedBeside = d::Brightness(lit, int(bs.x), int(bs.y)) - d::Brightness(dark, int(bs.x), int(bs.y));
        const int withoutShadows =
            d::Brightness(unshadowed, int(us.x), int(us.y)) - d::Brightness(dark, int(us.x), int(us.y));
        EXPECT_GT(addedBeside, 25) << "the lamp lights the floor beside the cube; under it " << addedUnder;
        EXPECT_LT(addedUnder, 6) << "the cube shadows the floor below it from the lamp; beside it " << addedBeside;
        EXPECT_GT(withoutShadows, 25) << "an unshadowed lamp reaches the floor below the cube";
    }

    // Cascaded shadow maps on the tier: the camera draws its depth texture although its mode asks
    // for none, the sun's shadows are collected into a screen-space mask from it, and the base
    // pass's SHADOWS_SCREEN variant reads the mask: the sun's shadow of the cube on the floor is
    // still darker than the floor lit beside it.
    {
        const Vector3f shadowed = centre + sunDirection * ((centre.y - floorY) / -sunDirection.y);
        const Vector3f lit2 = shadowed + Vector3f(-1.6f, 0.0f, 0.0f);
        const Vector3f ss = camera->WorldToScreenPoint(shadowed);
        const Vector3f ls = camera->WorldToScreenPoint(lit2);
        d::RenderFrame();
        const d::Frame direct = d::RenderFrame();
        EXPECT_EQ(camera->GetDepthTextureMode(), 0);
        d::g_DepthTextureEvents = 0;
        d::RenderFrame();
        EXPECT_EQ(d::g_DepthTextureEvents, 0) << "no depth texture without cascaded maps";
        GraphicsSettings* graphics = GetGraphicsSettingsPtr();
        ASSERT_NE(graphics, nullptr);
        for (int tier = 0; tier < 3; ++tier)
            graphics->GetTierSettingsForWrite(tier).useCascadedShadowMaps = true;
        d::g_Console.clear();
        SetConsoleHook(&d::CaptureConsole);
        d::RenderFrame();
        const d::Frame screen = d::RenderFrame();
        SetConsoleHook(nullptr);
        EXPECT_EQ(d::g_Console.find("Screenspace cascaded shadow map support is disabled"), std::string::npos)
            << d::g_Console;
        EXPECT_EQ(d::g_DepthTextureEvents, 2) << "the depth texture, once per frame";
        for (int tier = 0; tier < 3; ++tier)
            graphics->GetTierSettingsForWrite(tier).useCascadedShadowMaps = false;
        const int inShadow = d::Brightness(screen, int(ss.x), int(ss.y));
        const int inLight = d::Brightness(screen, int(ls.x), int(ls.y));
        EXPECT_GT(inLight - inShadow, 40) << "screen-space shadow " << inShadow << " lit " << inLight;
        // The mask gives the shadow the map gave, within a pixel's rounding at its edge.
        EXPECT_NEAR(inShadow, d::Brightness(direct, int(ss.x), int(ss.y)), 12);
        EXPECT_NEAR(inLight, d::Brightness(direct, int(ls.x), int(ls.y)), 12);
    }

    GetCameraRenderingHooks().executeCameraEvent = nullptr;
    EXPECT_TRUE(PlayerQuit(true));
    headlessgles::DestroyBackBuffer(*static_cast<GfxDeviceGLES*>(device), backBuffer);
    DestroyGfxDevice();
    PlayerCleanupRuntime();
}
