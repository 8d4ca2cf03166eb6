// The player on the sample's first scene with the framework renderer's props, on the OpenGL ES
// device of a headless EGL context, seen by a camera of the test rendering into a texture that
// is read back: the two keyword props draw one variant object (its colour, set by the test, on
// both), a culling camera hides the prop whose culling box lies out of view for its camera's
// render only (the prop's pixels show the clear colour, its renderer is on again afterwards),
// and the camera's own environment lighting tints what it sees while the main camera renders
// the scene's ambient light; and the sample's effect material asset read back.
#include <algorithm>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>
#include "engine/animation/animator/Animator.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shadows/ShadowsModule.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/lighting/LightingModule.h"
#include "engine/lighting/bindings/LightBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleModule.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteMask.h"
#include "engine/sprites/SpriteRenderer.h"
#include "engine/startup/FrameRendering.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerGraphicsStartup.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/ui/canvas/UIModule.h"
#include "framework/render/CameraEnvironmentLighting.h"
#include "framework/render/CullingCamera.h"
#include "framework/render/EffectMaterialCache.h"
#include "framework/render/MeshUtility.h"
#include "framework/render/VelmoraRenderer.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "tools/sample/SampleCamera.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleBillboard.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleEffects.h"
#include "tools/sample/SampleImages.h"
#include "tools/sample/SamplePicture.h"
#include "tools/sample/SampleReflection.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleSkinning.h"
#include "tools/sample/SampleSprites.h"
#include "tools/sample/SampleRenderHelpers.h"

namespace samplefwrendergles
{
typedef managed::Object MObj;
const int32_t kSize = 64;
const int32_t kTextureSize = 32;

class Screen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kSize; }
    int32_t GetHeight() override { return kSize; }
    void ReapplyResolution() override {}
};
ScreenManager* MakeScreen()
{
    return new Screen();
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
int Distance(const Pixel& a, const Pixel& b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The main camera's centre (the display cube), read when it finishes.
Camera* g_PropsCamera = nullptr;
Pixel g_MainCentre{};
MeshRenderer* g_Culled = nullptr;
void AfterEvent(Camera& camera, int32_t event)
{
    if (event == 20 && camera.GetTargetTexture() == 0)
        g_MainCentre = ReadPixel(kSize / 2, kSize / 2);
}

// A camera 4 units in front of the props, looking at them, clearing to black, drawing into the
// texture.
Camera* MakePropsCamera(RenderTexture& texture)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName("Props Camera");
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    go->AddComponentInternal(camera);
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f));
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    t->SetPosition(Vector3f(samplecontent::kSampleRenderPropsCentre[0], samplecontent::kSampleRenderPropsCentre[1],
                            samplecontent::kSampleRenderPropsCentre[2] - 4.0f));
    camera->SetTargetTexture(texture.GetInstanceID());
    return camera;
}

GameObject* Find(const char* name)
{
    GameObject* go = sampletest::FindGameObject(name);
    EXPECT_NE(go, nullptr) << name;
    return go;
}

VelmoraRuntime::VelmoraRenderer* FrameworkRenderer(GameObject* go)
{
    managed::Ref<managed::Object> wrapper(static_cast<MObj*>(GetScriptingWrapperForObject(go)));
    managed::Object* found = QuarnEngine::GenericLookupCalls::GameObjectFastPath(
        static_cast<QuarnEngine::GameObject*>(wrapper.Get()), VelmoraRuntime::RegisterVelmoraRendererClass());
    return dynamic_cast<VelmoraRuntime::VelmoraRenderer*>(found);
}

template <typename T>
T* AddManaged(GameObject* go, managed::Class* klass)
{
    managed::Ref<managed::Object> wrapper(static_cast<MObj*>(GetScriptingWrapperForObject(go)));
    return dynamic_cast<T*>(
        QuarnEngine::GenericLookupCalls::AddComponent(static_cast<QuarnEngine::GameObject*>(wrapper.Get()), klass));
}

// The props camera's texture at the props' screen points: A, B (left and right of the centre)
// and the culled prop (below it).
struct PropPixels
{
    Pixel a, b, culled;
};
PropPixels ReadProps(Camera* camera, RenderTexture* texture, GameObject* const props[3])
{
    PropPixels out{};
    EXPECT_TRUE(RenderTexture::SetActive(texture));
    Pixel* slots[3] = {&out.a, &out.b, &out.culled};
    for (int i = 0; i < 3; ++i)
    {
        const Vector3f p = camera->WorldToScreenPoint(props[i]->GetTransform().GetPosition());
        *slots[i] = ReadPixel(int(p.x), int(p.y));
    }
    RenderTexture::SetActive(nullptr);
    return out;
}
} // namespace samplefwrendergles

TEST(SampleFrameworkRenderGLES, VariantsCullingAndCameraEnvironmentOnRealPixels)
{
    namespace d = samplefwrendergles;
    // No llvmpipe worker threads: ThreadSanitizer sees only the test's own thread.
    setenv("LP_NUM_THREADS", "0", 0);
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    sampletest::TempFolder folder;
    const std::string data = folder.Path("Data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    // The first scene's other content, as the client registers it.
    RegisterLightingClasses();
    // The render settings' calls the environment lighting makes.
    RegisterLightingScriptingCalls();
    InstallShadowRenderLoopHooks();
    UI::RegisterUIClasses();
    RegisterParticleClasses();
    RegisterPhysics2DClasses();
    RegisterAnimatorClass();
    RegisterSpriteClasses();
    RegisterSpriteRendererClass();
    RegisterSortingGroupClass();
    RegisterSpriteMaskClass();
    PlayerInitRuntime();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
    samplecontent::AddRenderHelperScripts(settings);
    // A root behaviour (doing nothing without a target) puts the scripts' file first among the
    // scene's externals, as the game's bootstrap does in the client's sample.
    settings.rootScripts.push_back(VelmoraRuntime::RegisterLookAtTargetClass());
    ASSERT_TRUE(samplecontent::WriteManagersFiles(data, settings));
    ASSERT_TRUE(samplecontent::WriteSampleShaders(data));
    ASSERT_TRUE(samplecontent::WriteSampleMaterials(data));
    ASSERT_TRUE(samplecontent::WriteSampleMeshes(data));
    ASSERT_TRUE(samplecontent::WriteSampleSkinnedMeshes(data));
    ASSERT_TRUE(samplecontent::WriteSamplePictureAssets(data));
    ASSERT_TRUE(samplecontent::WriteSampleSpriteAssets(data));
    ASSERT_TRUE(samplecontent::WriteSampleBillboardAssets(data));
    ASSERT_TRUE(samplecontent::WriteSampleReflectionAssets(data));
    ASSERT_TRUE(samplecontent::WriteSampleEffectAssets(data));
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
    SetPlayerRenderingEnabled(true);
    GetCameraRenderingHooks().executeCameraEvent = &d::AfterEvent;

    GameObject* props[3] = {d::Find(samplecontent::kSampleKeywordPropAName), d::Find(samplecontent::kSampleKeywordPropBName),
                            d::Find(samplecontent::kSampleCulledPropName)};
    ASSERT_TRUE(props[0] && props[1] && props[2]);
    VelmoraRuntime::VelmoraRenderer* framework[3] = {d::FrameworkRenderer(props[0]), d::FrameworkRenderer(props[1]),
                                                    d::FrameworkRenderer(props[2])};
    ASSERT_TRUE(framework[0] && framework[1] && framework[2]);
    d::g_Culled = props[2]->QueryComponent<MeshRenderer>();
    ASSERT_NE(d::g_Culled, nullptr);

    RenderTexture* texture = static_cast<RenderTexture*>(
        Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    texture->SetWidth(d::kTextureSize);
    texture->SetHeight(d::kTextureSize);
    texture->SetColorFormat(0);
    ASSERT_TRUE(texture->Create());
    Camera* camera = d::MakePropsCamera(*texture);
    d::g_PropsCamera = camera;
    for (int frame = 0; frame < 3; ++frame)
        PlayerLoop();

    // Two renderers, one origin material, keyword bit 3: one variant object, not the origin.
    const int32_t variantA = props[0]->QueryComponent<MeshRenderer>()->GetMaterial(0);
    const int32_t variantB = props[1]->QueryComponent<MeshRenderer>()->GetMaterial(0);
    const int32_t origin = d::g_Culled->GetMaterial(0);
    EXPECT_EQ(variantA, variantB);
    EXPECT_NE(variantA, origin);
    // The variant drawn green: both props show it, the culled prop keeps the origin's colour.
    {
        managed::Ref<d::MObj> variant(static_cast<d::MObj*>(InstanceIDToScriptingObject(variantA)));
        ASSERT_TRUE(variant);
        managed::Ref<managed::String> color = managed::String::NewUTF8("_Color");
        QuarnEngine::MaterialMembers::SetColor(variant.Get(), color.Get(), QuarnEngine::Color(0.3f, 1, 0.3f, 1));
    }
    PlayerLoop();
    const d::PropPixels seen = d::ReadProps(camera, texture, props);
    EXPECT_LE(d::Distance(seen.a, seen.b), 6) << seen.a.r << " " << seen.a.g << " " << seen.a.b << " / " << seen.b.r
                                              << " " << seen.b.g << " " << seen.b.b;
    EXPECT_GT(seen.a.g, seen.a.r + 40);
    EXPECT_GT(seen.a.g, seen.a.b + 40);
    EXPECT_GT(seen.culled.r + seen.culled.g + seen.culled.b, 60) << "seen before any culling camera";
    EXPECT_GT(d::Distance(seen.culled, seen.a), 30)
        << "the origin material keeps its own colour: " << seen.culled.r << " " << seen.culled.g << " " << seen.culled.b
        << " / " << seen.a.r << " " << seen.a.g << " " << seen.a.b;

    // A culling camera on the props camera: the prop whose box lies out of view is hidden for
    // that render only (the clear colour where it stands), and on again after it.
    ASSERT_NE(d::AddManaged<VelmoraRuntime::CullingCamera>(camera->GetGameObjectPtr(),
                                                          VelmoraRuntime::RegisterCullingCameraClass()),
              nullptr);
    PlayerLoop();
    const d::PropPixels culled = d::ReadProps(camera, texture, props);
    EXPECT_TRUE(d::g_Culled->GetEnabled()) << "shown again after the render";
    EXPECT_LE(culled.culled.r + culled.culled.g + culled.culled.b, 6)
        << culled.culled.r << " " << culled.culled.g << " " << culled.culled.b;
    EXPECT_LE(d::Distance(culled.a, seen.a), 6) << "the props whose boxes are in view stay";

    // The props camera's own ambient light: red. Its props turn redder; the main camera, which
    // renders after it, shows the display cube as before.
    const d::Pixel mainBefore = d::g_MainCentre;
    auto* lighting = d::AddManaged<VelmoraRuntime::CameraEnvironmentLighting>(
        camera->GetGameObjectPtr(), VelmoraRuntime::RegisterCameraEnvironmentLightingClass());
    ASSERT_NE(lighting, nullptr);
    const QuarnEngine::Color red(1, 0, 0, 1);
    lighting->SetAmbientMode(3);
    lighting->SetAmbientIntensity(1.0f);
    lighting->SetAmbientLight(red);
    lighting->SetAmbientSkyColor(red);
    lighting->SetAmbientEquatorColor(red);
    lighting->SetAmbientGroundColor(red);
    PlayerLoop();
    const d::PropPixels tinted = d::ReadProps(camera, texture, props);
    EXPECT_LE(tinted.culled.r + tinted.culled.g + tinted.culled.b, 6) << "hidden still";
    EXPECT_GT(tinted.a.r, seen.a.r + 20) << seen.a.r << " -> " << tinted.a.r;
    // The display cube moves a little from frame to frame (further in a slow build, whose frames
    // are longer), which shifts every channel; a red ambient would lift red alone.
    const int redLift = d::g_MainCentre.r - mainBefore.r;
    const int otherShift = std::max(std::abs(d::g_MainCentre.g - mainBefore.g), std::abs(d::g_MainCentre.b - mainBefore.b));
    EXPECT_LE(redLift - otherShift, 12)
        << mainBefore.r << " " << mainBefore.g << " " << mainBefore.b << " -> " << d::g_MainCentre.r << " "
        << d::g_MainCentre.g << " " << d::g_MainCentre.b;

    // The sample's effect material: the effect shader with the partial fade, as the effect
    // material cache makes it for a fade of 128.
    {
        Material* effect = dynamic_cast<Material*>(PPtrDereference(GetPersistentManager().GetInstanceIDFromPathAndLocalID(
            samplecontent::kSampleMaterialsFile, samplecontent::kSampleEffectMaterialLocalID)));
        ASSERT_NE(effect, nullptr);
        ASSERT_NE(effect->GetShader(), nullptr);
        EXPECT_STREQ(effect->GetShader()->GetName(), VelmoraRuntime::EffectShaderNames::kShader);
        EXPECT_TRUE(effect->IsKeywordEnabled(core::string(VelmoraRuntime::EffectShaderNames::kFadePartialKeyword)));
    }

    GetCameraRenderingHooks().executeCameraEvent = nullptr;
    d::g_PropsCamera = nullptr;
    d::g_Culled = nullptr;
    DestroyObjectImmediate(camera->GetGameObjectPtr(), true);
    DestroyObjectImmediate(texture, true);
    EXPECT_TRUE(PlayerQuit(true));
    headlessgles::DestroyBackBuffer(*static_cast<GfxDeviceGLES*>(device), backBuffer);
    DestroyGfxDevice();
    PlayerCleanupRuntime();
}
