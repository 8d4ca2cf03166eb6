// The player on the sample's first scene with the OpenGL ES device on a headless EGL context:
// frames run through the player loop, the scene's "Main Camera" clears the back buffer to its
// solid colour, read back at the corners; a second camera renders into a render texture that
// is read back too.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include "engine/animation/animator/Animator.h"
#include "engine/particles/ParticleModule.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/textures/ImageLoading.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/lighting/Light.h"
#include "engine/graphics/effects/Flare.h"
#include "engine/lighting/Halo.h"
#include "engine/lighting/LightingModule.h"
#include "engine/lighting/LightProbes.h"
#include "engine/lighting/LightProbeProxyVolumeManager.h"
#include "engine/lighting/ReflectionProbe.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/SphericalHarmonicsL2.h"
#include "tools/sample/SampleLightProbes.h"
#include "engine/graphics/shadows/ShadowsModule.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/SpriteMask.h"
#include "engine/sprites/SpriteRenderer.h"
#include "engine/startup/FrameRendering.h"
#include "engine/graphics/lines/LineParameters.h"
#include "engine/graphics/lines/LineRenderer.h"
#include "engine/graphics/lines/TrailRenderer.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerGraphicsStartup.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "tools/sample/SampleBillboard.h"
#include "tools/sample/SampleReflection.h"
#include "tools/sample/SampleEffects.h"
#include "tools/sample/SampleCamera.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleImages.h"
#include "tools/sample/SampleLines.h"
#include "tools/sample/SamplePhysics2D.h"
#include "tools/sample/SamplePicture.h"
#include "tools/sample/SampleSprites.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleSkinning.h"

namespace samplerendergles
{
const int32_t kSize = 64;

class SampleScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kSize; }
    int32_t GetHeight() override { return kSize; }
    void ReapplyResolution() override {}
};
ScreenManager* MakeScreen()
{
    return new SampleScreen();
}

struct Pixel
{
    int r, g, b, a;
};

Pixel ReadPixel(int x, int y)
{
    uint8_t rgba[4] = {};
    GetGfxDevice()->CaptureScreenshot(x, y, 1, 1, rgba);
    return Pixel{rgba[0], rgba[1], rgba[2], rgba[3]};
}

void ExpectColor(const Pixel& p, const float expected[4], const char* where)
{
    EXPECT_NEAR(p.r, std::lround(expected[0] * 255.0f), 2) << where;
    EXPECT_NEAR(p.g, std::lround(expected[1] * 255.0f), 2) << where;
    EXPECT_NEAR(p.b, std::lround(expected[2] * 255.0f), 2) << where;
}

// Read when the main camera finishes its render (event 20), before the frame is presented.
Pixel g_Corners[4];
Pixel g_Centre;
// Extra points read at the same time (back-buffer pixels, origin bottom left).
std::vector<std::pair<int, int>> g_Points;
std::vector<Pixel> g_PointPixels;
int g_MainCameraRenders = 0;
void AfterEvent(Camera& camera, int32_t event)
{
    if (event != 20 || camera.GetTargetTexture() != 0)
        return;
    ++g_MainCameraRenders;
    const int last = kSize - 1;
    g_Centre = ReadPixel(kSize / 2, kSize / 2);
    g_Corners[0] = ReadPixel(0, 0);
    g_Corners[1] = ReadPixel(last, 0);
    g_Corners[2] = ReadPixel(0, last);
    g_Corners[3] = ReadPixel(last, last);
    g_PointPixels.clear();
    for (const std::pair<int, int>& p : g_Points)
        g_PointPixels.push_back(ReadPixel(p.first, p.second));
}

Camera* MakeTextureCamera(RenderTexture& texture)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName("Texture Camera");
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    go->AddComponentInternal(camera);
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    camera->SetTargetTexture(texture.GetInstanceID());
    return camera;
}
// The transform of the loaded first scene's game object of that name.
Transform* FindTransform(const char* name)
{
    ObjectArray objects(kMemTempAlloc);
    FindObjectsOfType(TypeOf<GameObject>(), objects, false);
    for (Object* o : objects)
        if (std::string(static_cast<GameObject*>(o)->GetName()) == name)
            return &static_cast<GameObject*>(o)->GetTransform();
    return nullptr;
}
// The display cube's transform in the loaded first scene (the object the sample names).
Transform* FindCubeTransform()
{
    ObjectArray objects(kMemTempAlloc);
    FindObjectsOfType(TypeOf<GameObject>(), objects, false);
    for (Object* o : objects)
        if (std::string(static_cast<GameObject*>(o)->GetName()) == "Display Cube")
            return &static_cast<GameObject*>(o)->GetTransform();
    return nullptr;
}
} // namespace samplerendergles

TEST(SampleRenderGLES, MainCameraClearsTheBackBufferAndACameraRendersIntoATexture)
{
    namespace d = samplerendergles;
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    sampletest::TempFolder folder;
    const std::string data = folder.Path("Data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    RegisterLightingClasses();
    // The sun's shadow map before the forward objects, as the client's module list installs it.
    InstallShadowRenderLoopHooks();
    // The first scene's overlay canvas, as the client's module list registers it.
    UI::RegisterUIClasses();
    // The first scene's particle system.
    RegisterParticleClasses();
    // The first scene's 2D bodies and the coin sprite one of them shows.
    RegisterPhysics2DClasses();
    // The first scene's animated object.
    RegisterAnimatorClass();
    RegisterSpriteClasses();
    RegisterSpriteRendererClass();
    // The 2D body's sorting group and the sprite mask its coin is clipped by.
    RegisterSortingGroupClass();
    RegisterSpriteMaskClass();
    PlayerInitRuntime();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
    ASSERT_TRUE(samplecontent::WriteManagersFiles(data, settings));
    // The assets the first scene's display cube draws with: its mesh, material and shader.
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
    ASSERT_NE(FindMainCameraComponent(), nullptr);
    // The halo and the lens flare over the view would change the colours read below: off until
    // the overlay check at the end.
    FlareLayer* flareLayer = FindMainCameraComponent()->GetGameObject().QueryComponent<FlareLayer>();
    ASSERT_NE(flareLayer, nullptr);
    flareLayer->SetEnabled(false);
    GameObject* haloObject = sampletest::FindGameObject(samplecontent::kSampleHaloObjectName);
    ASSERT_NE(haloObject, nullptr);
    Halo* sampleHalo = haloObject->QueryComponent<Halo>();
    ASSERT_NE(sampleHalo, nullptr);
    sampleHalo->SetEnabled(false);
    SetPlayerRenderingEnabled(true);
    GetCameraRenderingHooks().executeCameraEvent = &d::AfterEvent;

    for (int frame = 0; frame < 3; ++frame)
        PlayerLoop();
    // The back buffer after the main camera rendered: its clear colour at the four corners.
    EXPECT_EQ(d::g_MainCameraRenders, 3);
    const char* const corners[4] = {"bottom left", "bottom right", "top left", "top right"};
    for (int i = 0; i < 4; ++i)
        d::ExpectColor(d::g_Corners[i], samplecontent::kMainCameraBackground, corners[i]);
    // The display cube in front of the camera covers the centre: not the clear colour there.
    const int diff = std::abs(d::g_Centre.r - int(std::lround(samplecontent::kMainCameraBackground[0] * 255.0f))) +
                     std::abs(d::g_Centre.g - int(std::lround(samplecontent::kMainCameraBackground[1] * 255.0f))) +
                     std::abs(d::g_Centre.b - int(std::lround(samplecontent::kMainCameraBackground[2] * 255.0f)));
    EXPECT_GT(diff, 30) << "centre " << d::g_Centre.r << " " << d::g_Centre.g << " " << d::g_Centre.b;

    // The skinned bar: straight, its top stands above its root; with the tip bone turned a
    // quarter clockwise the top bends to the right. Each point changes colour between the two.
    {
        Transform* bar = d::FindTransform(samplecontent::kSkinnedBarObjectName);
        Transform* tip = d::FindTransform(samplecontent::kSkinnedBarTipObjectName);
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(tip, nullptr);
        Camera* camera = FindMainCameraComponent();
        const Vector3f top = camera->WorldToScreenPoint(bar->GetPosition() + Vector3f(0, 0.68f, 0));
        const Vector3f right = camera->WorldToScreenPoint(bar->GetPosition() + Vector3f(0.68f, 0, 0));
        d::g_Points = {{int(top.x), int(top.y)}, {int(right.x), int(right.y)}};
        PlayerLoop();
        const std::vector<d::Pixel> straight = d::g_PointPixels;
        const float s = std::sqrt(0.5f);
        tip->SetLocalRotation(Quaternionf(0, 0, -s, s));
        PlayerLoop();
        const std::vector<d::Pixel> bent = d::g_PointPixels;
        ASSERT_EQ(straight.size(), 2u);
        ASSERT_EQ(bent.size(), 2u);
        for (int k = 0; k < 2; ++k)
        {
            const int change = std::abs(straight[k].r - bent[k].r) + std::abs(straight[k].g - bent[k].g) +
                               std::abs(straight[k].b - bent[k].b);
            EXPECT_GT(change, 30) << (k == 0 ? "top" : "right");
        }
        tip->SetLocalRotation(Quaternionf(0, 0, 0, 1));
        d::g_Points.clear();
        PlayerLoop();
    }

    // The sun lights the cube's faces by their angle to it: with the sun switched off a face
    // keeps only the ambient light, darker by the sun's diffuse term, material colour x light
    // colour x intensity x the cosine between the face's normal and the direction towards the
    // sun (0 for a face turned away). Each face the camera sees is read at its centre's pixel.
    Camera* mainCamera = FindMainCameraComponent();
    Transform* cube = d::FindCubeTransform();
    ASSERT_NE(cube, nullptr);
    Light* sun = sampletest::FindLightOfType(kLightDirectional);
    ASSERT_NE(sun, nullptr);
    const Vector3f towardsSun = -RotateVectorByQuat(sun->GetGameObject().GetTransform().GetRotation(), Vector3f(0, 0, 1));
    const Vector3f axes[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                              Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    std::vector<float> cosines;
    for (const Vector3f& axis : axes)
    {
        const Vector3f n = RotateVectorByQuat(cube->GetRotation(), axis);
        // Faces turned towards the camera (looking along +z) by a clear margin.
        if (n.z > -0.3f)
            continue;
        const Vector3f screen = mainCamera->WorldToScreenPoint(cube->GetPosition() + n * 0.5f);
        d::g_Points.emplace_back(int(screen.x), int(screen.y));
        cosines.push_back(std::max(Dot(n, towardsSun), 0.0f));
    }
    ASSERT_GE(cosines.size(), 2u);
    PlayerLoop();
    const std::vector<d::Pixel> lit = d::g_PointPixels;
    sun->SetEnabled(false);
    PlayerLoop();
    const std::vector<d::Pixel> unlit = d::g_PointPixels;
    sun->SetEnabled(true);
    d::g_Points.clear();
    ASSERT_EQ(lit.size(), cosines.size());
    ASSERT_EQ(unlit.size(), cosines.size());
    const float sunColor[3] = {1.0f, 0.95f, 0.85f};
    for (size_t f = 0; f < cosines.size(); ++f)
    {
        const int litParts[3] = {lit[f].r - unlit[f].r, lit[f].g - unlit[f].g, lit[f].b - unlit[f].b};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(litParts[c],
                        samplecontent::kSampleMaterialColor[c] * sunColor[c] * 1.2f * cosines[f] * 255.0f, 8)
                << "face " << f << " channel " << c << " lit " << lit[f].r << " " << lit[f].g << " " << lit[f].b
                << " unlit " << unlit[f].r << " " << unlit[f].g << " " << unlit[f].b;
        EXPECT_GT(unlit[f].g, 0) << "the ambient light still reaches face " << f;
    }
    // The lamp, the one additional pixel light of the sample's quality level, adds its light in
    // the additive pass: on the faces turned towards it by its diffuse term and its falloff
    // over its range, nothing on the others.
    Light* lamp = sampletest::FindLightOfType(kLightPoint);
    ASSERT_NE(lamp, nullptr);
    const Vector3f lampPosition = lamp->GetGameObject().GetTransform().GetPosition();
    const ColorRGBAf lampColor = lamp->GetLightData().renderParams.color;
    const float range = lamp->GetLightData().m_Range;
    std::vector<float> lampTerms;
    for (const Vector3f& axis : axes)
    {
        const Vector3f n = RotateVectorByQuat(cube->GetRotation(), axis);
        if (n.z > -0.3f)
            continue;
        const Vector3f toLamp = lampPosition - (cube->GetPosition() + n * 0.5f);
        const float d2 = SqrMagnitude(toLamp) / (range * range);
        const float falloff = std::clamp(1.0f - d2, 0.0f, 1.0f) / (1.0f + 25.0f * d2);
        lampTerms.push_back(std::max(Dot(n, Normalize(toLamp)), 0.0f) * falloff);
    }
    d::g_Points.clear();
    for (const Vector3f& axis : axes)
    {
        const Vector3f n = RotateVectorByQuat(cube->GetRotation(), axis);
        if (n.z > -0.3f)
            continue;
        const Vector3f screen = mainCamera->WorldToScreenPoint(cube->GetPosition() + n * 0.5f);
        d::g_Points.emplace_back(int(screen.x), int(screen.y));
    }
    PlayerLoop();
    const std::vector<d::Pixel> withLamp = d::g_PointPixels;
    lamp->SetEnabled(false);
    PlayerLoop();
    const std::vector<d::Pixel> withoutLamp = d::g_PointPixels;
    lamp->SetEnabled(true);
    d::g_Points.clear();
    ASSERT_EQ(withLamp.size(), lampTerms.size());
    ASSERT_EQ(withoutLamp.size(), lampTerms.size());
    bool someFaceLit = false;
    const float lampRGB[3] = {lampColor.r, lampColor.g, lampColor.b};
    for (size_t f = 0; f < lampTerms.size(); ++f)
    {
        const int added[3] = {withLamp[f].r - withoutLamp[f].r, withLamp[f].g - withoutLamp[f].g,
                              withLamp[f].b - withoutLamp[f].b};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(added[c], samplecontent::kSampleMaterialColor[c] * lampRGB[c] * lampTerms[f] * 255.0f, 6)
                << "face " << f << " channel " << c;
        someFaceLit = someFaceLit || lampTerms[f] > 0.05f;
    }
    EXPECT_TRUE(someFaceLit) << "the sample's lamp lights a face the camera sees";

    // The render settings' sun, as cameras (the skybox) ask for it: its final colour and its
    // forward axis while it shines, nothing while it is off.
    ColorRGBAf sunFinal;
    Vector3f sunForward;
    ASSERT_NE(GetCameraRenderingHooks().renderSettingsSun, nullptr);
    ASSERT_TRUE(GetCameraRenderingHooks().renderSettingsSun(sunFinal, sunForward));
    EXPECT_NEAR(Dot(sunForward, towardsSun), -1.0f, 1e-4f);
    EXPECT_NEAR(sunFinal.r, 1.2f, 1e-4f);
    EXPECT_NEAR(sunFinal.b, 0.85f * 1.2f, 1e-4f);
    sun->SetEnabled(false);
    EXPECT_FALSE(GetCameraRenderingHooks().renderSettingsSun(sunFinal, sunForward));
    sun->SetEnabled(true);

    // The sun's shadow: the cube's shadow falls on the plane below it along the sun's direction;
    // there the plane keeps only the ambient light, darker than the plane lit beside it.
    {
        const Vector3f lightDirection = -towardsSun;
        const Vector3f centre = cube->GetPosition();
        const float along = (centre.y - samplecontent::kShadowPlaneHeight) / -lightDirection.y;
        const Vector3f shadowed = centre + lightDirection * along;
        const Vector3f beside = shadowed + Vector3f(-1.6f, 0.0f, 0.0f);
        const Vector3f s = mainCamera->WorldToScreenPoint(shadowed);
        const Vector3f l = mainCamera->WorldToScreenPoint(beside);
        d::g_Points.emplace_back(int(s.x), int(s.y));
        d::g_Points.emplace_back(int(l.x), int(l.y));
        PlayerLoop();
        ASSERT_EQ(d::g_PointPixels.size(), 2u);
        const d::Pixel inShadow = d::g_PointPixels[0];
        const d::Pixel inLight = d::g_PointPixels[1];
        d::g_Points.clear();
        EXPECT_GT(inLight.g - inShadow.g, 60) << "shadow " << inShadow.r << " " << inShadow.g << " " << inShadow.b
                                              << " lit " << inLight.r << " " << inLight.g << " " << inLight.b;
        EXPECT_GT(inShadow.g, 0) << "the ambient light still reaches the shadowed plane";
    }

    // The pictures: the placeholder grey until an image is loaded into a quad's texture, then
    // the image's four quarters where the quad shows them (the image's top row at the top).
    {
        const Vector3f picture(-samplecontent::kSamplePictureX, samplecontent::kSamplePictureY,
                               samplecontent::kSamplePictureZ);
        const float q = samplecontent::kSamplePictureSide * 0.25f;
        // Top left, top right, bottom left, bottom right, as the image's quarters are listed.
        const Vector3f offsets[4] = {Vector3f(-q, q, 0), Vector3f(q, q, 0), Vector3f(-q, -q, 0), Vector3f(q, -q, 0)};
        for (const Vector3f& o : offsets)
        {
            const Vector3f screen = mainCamera->WorldToScreenPoint(picture + o);
            d::g_Points.emplace_back(int(screen.x), int(screen.y));
        }
        PlayerLoop();
        ASSERT_EQ(d::g_PointPixels.size(), 4u);
        const float grey = samplecontent::kSamplePicturePlaceholderGrey / 255.0f;
        const float placeholder[4] = {grey, grey, grey, 1.0f};
        for (int i = 0; i < 4; ++i)
            d::ExpectColor(d::g_PointPixels[size_t(i)], placeholder, "placeholder picture");

        Texture2D* pictureTexture = nullptr;
        ObjectArray renderers(kMemTempAlloc);
        FindObjectsOfType(TypeOf<MeshRenderer>(), renderers, false);
        for (Object* o : renderers)
        {
            MeshRenderer& r = *static_cast<MeshRenderer*>(o);
            if (std::string(r.GetGameObject().GetName()) != samplecontent::kPictureObjectName)
                continue;
            Material* material = PPtr<Material>(r.GetMaterial(0)).Dereference();
            ASSERT_NE(material, nullptr);
            pictureTexture = dynamic_cast<Texture2D*>(material->GetTexture(FastPropertyName::FromName("_MainTex")));
        }
        ASSERT_NE(pictureTexture, nullptr);
        FILE* f = std::fopen(folder.Path(samplecontent::kSamplePngFile).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<unsigned char> bytes(1 << 16);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        ASSERT_TRUE(LoadImageAndApply(*pictureTexture, bytes.data(), bytes.size(), 0, false));
        EXPECT_EQ(pictureTexture->GetDataWidth(), samplecontent::kSampleImageSize);
        PlayerLoop();
        ASSERT_EQ(d::g_PointPixels.size(), 4u);
        const char* const quarters[4] = {"top left quarter", "top right quarter", "bottom left quarter",
                                         "bottom right quarter"};
        for (int i = 0; i < 4; ++i)
        {
            const float expected[4] = {samplecontent::kSampleImageQuarters[i][0] / 255.0f,
                                       samplecontent::kSampleImageQuarters[i][1] / 255.0f,
                                       samplecontent::kSampleImageQuarters[i][2] / 255.0f, 1.0f};
            d::ExpectColor(d::g_PointPixels[size_t(i)], expected, quarters[i]);
        }
        d::g_Points.clear();
    }

    // The probe sphere with the sun and the lamp off: lit by the probes' SH alone, the blend of
    // its tetrahedron's probes at its centre, evaluated (as the sample's shader does, linear
    // terms) for the normal of the point nearest the camera; the cube keeps the ambient light.
    {
        LightProbes* probes = GetCurrentLightProbes();
        ASSERT_NE(probes, nullptr);
        const Vector3f centre(samplecontent::kSampleProbeCentre[0], samplecontent::kSampleProbeCentre[1],
                              samplecontent::kSampleProbeCentre[2]);
        int32_t cache = -1;
        LightProbeSample sample{};
        FindLightProbeSample(centre, cache, sample, probes);
        ASSERT_GE(sample.tetrahedronIndex, 0);
        SphericalHarmonicsL2 sh{};
        const LightProbeTetrahedron& cell =
            probes->GetData().m_Tetrahedralization.m_Tetrahedra[size_t(sample.tetrahedronIndex)];
        for (int i = 0; i < 4; ++i)
        {
            SphericalHarmonicsL2 probe;
            probes->GetProbeCoefficients(cell.indices[i], 1.0f, probe);
            sh.AddWeighted(probe, sample.weights[i]);
        }
        float v[SphericalHarmonicsL2::kShaderVectorCount][4];
        sh.GetShaderConstants(v);
        const Vector3f n = Normalize(mainCamera->GetGameObject().GetTransform().GetPosition() - centre);
        const Vector3f front = mainCamera->WorldToScreenPoint(centre + n * samplecontent::kProbeSphereRadius);
        d::g_Points.emplace_back(int(front.x), int(front.y));
        sun->SetEnabled(false);
        lamp->SetEnabled(false);
        PlayerLoop();
        sun->SetEnabled(true);
        lamp->SetEnabled(true);
        ASSERT_EQ(d::g_PointPixels.size(), 1u);
        const d::Pixel lit = d::g_PointPixels[0];
        d::g_Points.clear();
        float expected[4] = {0, 0, 0, 1};
        for (int c = 0; c < 3; ++c)
        {
            const float linear = v[c][0] * n.x + v[c][1] * n.y + v[c][2] * n.z + v[c][3];
            expected[c] = std::clamp(samplecontent::kSampleMaterialColor[c] * linear, 0.0f, 1.0f);
        }
        EXPECT_GT(expected[0] + expected[1] + expected[2], 0.1f) << "the probes light the sphere";
        EXPECT_NEAR(lit.r, std::lround(expected[0] * 255.0f), 6);
        EXPECT_NEAR(lit.g, std::lround(expected[1] * 255.0f), 6);
        EXPECT_NEAR(lit.b, std::lround(expected[2] * 255.0f), 6);
    }

    // The LOD pillar on a line of sight: drawn (its cube) at 6 units, nothing at 25 units where
    // its screen height falls below its last level's, though it would still cover pixels there.
    {
        Transform* pillar = nullptr;
        ObjectArray objects(kMemTempAlloc);
        FindObjectsOfType(TypeOf<GameObject>(), objects, false);
        for (Object* o : objects)
            if (std::string(static_cast<GameObject*>(o)->GetName()) == samplecontent::kLODPillarObjectName)
                pillar = &static_cast<GameObject*>(o)->GetTransform();
        ASSERT_NE(pillar, nullptr);
        const Vector3f eye = mainCamera->GetGameObject().GetTransform().GetPosition();
        const Vector3f direction = Normalize(Vector3f(0.25f, -0.08f, 1.0f));
        const float distances[2] = {6.0f, 25.0f};
        d::Pixel seen[2];
        for (int i = 0; i < 2; ++i)
        {
            const Vector3f at = eye + direction * distances[i];
            pillar->SetPosition(at);
            const Vector3f screen = mainCamera->WorldToScreenPoint(at);
            d::g_Points.emplace_back(int(screen.x), int(screen.y));
            PlayerLoop();
            ASSERT_EQ(d::g_PointPixels.size(), 1u);
            seen[i] = d::g_PointPixels[0];
            d::g_Points.clear();
        }
        const float* background = samplecontent::kMainCameraBackground;
        const int near = std::abs(seen[0].r - int(std::lround(background[0] * 255.0f))) +
                         std::abs(seen[0].g - int(std::lround(background[1] * 255.0f))) +
                         std::abs(seen[0].b - int(std::lround(background[2] * 255.0f)));
        EXPECT_GT(near, 30) << "the pillar's cube is drawn at 6 units";
        d::ExpectColor(seen[1], background, "the pillar beyond its last level");
    }

    // The 2D body shows the coin sprite through its sprite renderer: the coin's gold at the
    // body's centre, wherever it has fallen to by then.
    {
        Transform* body = nullptr;
        ObjectArray objects(kMemTempAlloc);
        FindObjectsOfType(TypeOf<GameObject>(), objects, false);
        for (Object* o : objects)
            if (std::string(static_cast<GameObject*>(o)->GetName()) == samplecontent::kBody2DObjectName)
                body = &static_cast<GameObject*>(o)->GetTransform();
        ASSERT_NE(body, nullptr);
        // Held where it is: on a loaded machine the next frame may take several fixed steps, and
        // the body would fall away from the point read before it.
        if (Rigidbody2D* rigidbody = body->GetGameObject().QueryComponent<Rigidbody2D>())
            rigidbody->SetSimulated(false);
        const Vector3f screen = mainCamera->WorldToScreenPoint(body->GetPosition());
        d::g_Points.emplace_back(int(screen.x), int(screen.y));
        PlayerLoop();
        ASSERT_EQ(d::g_PointPixels.size(), 1u);
        const float gold[4] = {235.0f / 255.0f, 190.0f / 255.0f, 40.0f / 255.0f, 1.0f};
        d::ExpectColor(d::g_PointPixels[0], gold, "the coin on the 2D body");
        d::g_Points.clear();
    }

    // The billboard renderer draws its asset's square turned towards the camera, in its
    // material's colour: at its centre and just inside its side edges; a little way beyond its
    // right edge the scene behind shows instead.
    {
        const Vector3f centre(samplecontent::kSampleBillboardCentre[0], samplecontent::kSampleBillboardCentre[1],
                              samplecontent::kSampleBillboardCentre[2]);
        const float h = samplecontent::kSampleBillboardSide * 0.5f;
        const Vector3f points[4] = {centre, centre + Vector3f(-0.75f * h, 0, 0), centre + Vector3f(0.75f * h, 0, 0),
                                    centre + Vector3f(1.6f * h, 0, 0)};
        for (const Vector3f& p : points)
        {
            const Vector3f screen = mainCamera->WorldToScreenPoint(p);
            d::g_Points.emplace_back(int(screen.x), int(screen.y));
        }
        PlayerLoop();
        ASSERT_EQ(d::g_PointPixels.size(), 4u);
        d::ExpectColor(d::g_PointPixels[0], samplecontent::kSampleBillboardColor, "the billboard's centre");
        d::ExpectColor(d::g_PointPixels[1], samplecontent::kSampleBillboardColor, "inside the billboard's left edge");
        d::ExpectColor(d::g_PointPixels[2], samplecontent::kSampleBillboardColor, "inside the billboard's right edge");
        const d::Pixel beyond = d::g_PointPixels[3];
        const int diff = std::abs(beyond.r - int(std::lround(samplecontent::kSampleBillboardColor[0] * 255.0f))) +
                         std::abs(beyond.g - int(std::lround(samplecontent::kSampleBillboardColor[1] * 255.0f))) +
                         std::abs(beyond.b - int(std::lround(samplecontent::kSampleBillboardColor[2] * 255.0f)));
        EXPECT_GT(diff, 30) << "beyond the billboard's right edge " << beyond.r << " " << beyond.g << " " << beyond.b;
        d::g_Points.clear();
    }

    // The strip renderers: the line's points set as the main script does (wider here, so the
    // small screen shows it whole) and the trail's object moved along x: the line's pixels are
    // red along its path, the trail's yellow near the object, and the scene shows between them.
    {
        Transform* lineHolder = d::FindTransform(samplecontent::kSampleLineObjectName);
        Transform* trailHolder = d::FindTransform(samplecontent::kSampleTrailObjectName);
        ASSERT_NE(lineHolder, nullptr);
        ASSERT_NE(trailHolder, nullptr);
        LineRenderer* line = lineHolder->GetGameObject().QueryComponent<LineRenderer>();
        TrailRenderer* trail = trailHolder->GetGameObject().QueryComponent<TrailRenderer>();
        ASSERT_NE(line, nullptr);
        ASSERT_NE(trail, nullptr);
        const Vector3f linePoints[2] = {Vector3f(-0.6f, 0.6f, -3.0f), Vector3f(0.6f, 0.6f, -3.0f)};
        line->SetPositionsCount(2);
        line->SetPositions(linePoints, 2);
        line->GetWritableParameters().widthMultiplier = 0.3f;
        trail->GetWritableParameters().widthMultiplier = 0.3f;
        trail->GetWritableParameters().SetWidthCurveKeys(1.0f, 1.0f);
        trail->GetWritableParameters().SetTwoColorGradient(ColorRGBAf(1, 1, 0, 1), ColorRGBAf(1, 1, 0, 1));
        for (int step = 0; step <= 8; ++step)
        {
            trailHolder->SetPosition(Vector3f(-0.6f + 0.15f * float(step), 0.15f, -3.0f));
            PlayerLoop();
        }
        const Vector3f probes[3] = {Vector3f(0.0f, 0.6f, -3.0f), Vector3f(0.3f, 0.15f, -3.0f),
                                    Vector3f(0.0f, 0.38f, -3.0f)};
        for (const Vector3f& p : probes)
        {
            const Vector3f screen = mainCamera->WorldToScreenPoint(p);
            d::g_Points.emplace_back(int(screen.x), int(screen.y));
        }
        PlayerLoop();
        ASSERT_EQ(d::g_PointPixels.size(), 3u);
        const d::Pixel onLine = d::g_PointPixels[0], onTrail = d::g_PointPixels[1], between = d::g_PointPixels[2];
        // The sprites' material darkens what it draws (its texture's default is not white), so the
        // hues are read: red on the line, yellow on the trail, neither between them.
        EXPECT_TRUE(onLine.r > 40 && onLine.r > 3 * onLine.g && onLine.r > 3 * onLine.b)
            << "on the line " << onLine.r << " " << onLine.g << " " << onLine.b;
        EXPECT_TRUE(onTrail.r > 40 && onTrail.g > 40 && onTrail.r > 3 * onTrail.b && onTrail.g > 3 * onTrail.b)
            << "on the trail " << onTrail.r << " " << onTrail.g << " " << onTrail.b;
        EXPECT_FALSE(between.r > 40 && between.r > 3 * between.g && between.r > 3 * between.b)
            << "between them " << between.r << " " << between.g << " " << between.b;
        EXPECT_GE(trail->GetPositionCount(), 8);
        d::g_Points.clear();
    }

    // A camera with a target texture renders off-screen into it; the screen keeps its colour.
    RenderTexture* texture = static_cast<RenderTexture*>(
        Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    texture->SetWidth(16);
    texture->SetHeight(16);
    texture->SetColorFormat(0);
    ASSERT_TRUE(texture->Create());
    Camera* offscreen = d::MakeTextureCamera(*texture);
    ASSERT_NE(offscreen, nullptr);
    EXPECT_EQ(GetCameraManager().GetOffScreenCameras().size(), 1u);
    PlayerLoop();
    ASSERT_TRUE(RenderTexture::SetActive(texture));
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    d::ExpectColor(d::ReadPixel(0, 0), red, "texture corner");
    d::ExpectColor(d::ReadPixel(15, 15), red, "texture far corner");
    EXPECT_EQ(d::g_MainCameraRenders, 29); // three of them for the skinned bar, ten for the strips
    d::ExpectColor(d::g_Corners[0], samplecontent::kMainCameraBackground, "screen after the texture camera");

    // The realtime reflection probe between the red and the blue wall: refreshed face by face,
    // its texture's +X face shows the red wall and its -X face the blue one; the shiny sphere
    // shows the red wall where its surface mirrors the view ray towards +X and the blue one
    // where it mirrors it towards -X.
    {
        GameObject* probeObject = sampletest::FindGameObject(samplecontent::kReflectionProbeObjectName);
        ASSERT_NE(probeObject, nullptr);
        ReflectionProbe* probe = probeObject->QueryComponent<ReflectionProbe>();
        ASSERT_NE(probe, nullptr);
        for (int frame = 0; frame < 20 && !probe->IsRealtimeTextureValid(); ++frame)
            PlayerLoop();
        ASSERT_TRUE(probe->IsRealtimeTextureValid());
        RenderTexture* cube = probe->GetRealtimeTexture();
        ASSERT_NE(cube, nullptr);
        const int middle = samplecontent::kSampleReflectionProbeResolution / 2;
        ASSERT_TRUE(RenderTexture::SetActive(cube, 0, 0));
        d::ExpectColor(d::ReadPixel(middle, middle), samplecontent::kRedWallColor, "the probe's +X face");
        ASSERT_TRUE(RenderTexture::SetActive(cube, 0, 1));
        d::ExpectColor(d::ReadPixel(middle, middle), samplecontent::kBlueWallColor, "the probe's -X face");
        RenderTexture::SetActive(nullptr);

        const Vector3f centre(samplecontent::kShinySphereCentre[0], samplecontent::kShinySphereCentre[1],
                              samplecontent::kShinySphereCentre[2]);
        const float radius = 0.6f * samplecontent::kShinySphereScale;
        // A camera of its own 2.5 units in front of the sphere, looking at it along +z, draws
        // into a texture.
        RenderTexture* view = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        view->Reset();
        view->SetWidth(d::kSize);
        view->SetHeight(d::kSize);
        view->SetColorFormat(0);
        view->SetDepthFormat(2);
        ASSERT_TRUE(view->Create());
        Camera* sphereCamera = d::MakeTextureCamera(*view);
        sphereCamera->SetBackgroundColor(ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f));
        sphereCamera->GetGameObject().GetTransform().SetPosition(centre + Vector3f(0.0f, 0.0f, -2.5f));
        // Each pixel over the sphere: the eye ray's hit and the mirrored ray; the pixels whose
        // mirrored ray points most nearly along +X and -X are read.
        int best[2][2] = {{-1, -1}, {-1, -1}};
        float bestScore[2] = {0.0f, 0.0f};
        for (int y = 0; y < d::kSize; ++y)
            for (int x = 0; x < d::kSize; ++x)
            {
                const Ray ray = sphereCamera->ScreenPointToRay(Vector3f(float(x) + 0.5f, float(y) + 0.5f, 0.0f));
                const Vector3f o = ray.origin - centre, dir = Normalize(ray.direction);
                const float b = Dot(o, dir), c = Dot(o, o) - radius * radius, disc = b * b - c;
                // Well inside the outline, so that the pixel is the sphere's alone.
                if (disc <= 0.3f * radius * radius)
                    continue;
                const Vector3f n = Normalize(o + dir * (-b - std::sqrt(disc)));
                const Vector3f r = dir - n * (2.0f * Dot(dir, n));
                for (int k = 0; k < 2; ++k)
                {
                    const float along = k == 0 ? r.x : -r.x;
                    const float score = along - std::max(std::abs(r.y), std::abs(r.z));
                    if (score > bestScore[k])
                    {
                        bestScore[k] = score;
                        best[k][0] = x;
                        best[k][1] = y;
                    }
                }
            }
        ASSERT_GE(best[0][0], 0) << "no pixel of the sphere mirrors the view towards +X";
        ASSERT_GE(best[1][0], 0) << "no pixel of the sphere mirrors the view towards -X";
        PlayerLoop();
        ASSERT_TRUE(RenderTexture::SetActive(view));
        const d::Pixel towardsRed = d::ReadPixel(best[0][0], best[0][1]);
        const d::Pixel towardsBlue = d::ReadPixel(best[1][0], best[1][1]);
        RenderTexture::SetActive(nullptr);
        EXPECT_GT(towardsRed.r, towardsRed.g + 60) << towardsRed.r << " " << towardsRed.g << " " << towardsRed.b;
        EXPECT_GT(towardsRed.r, towardsRed.b + 60) << towardsRed.r << " " << towardsRed.g << " " << towardsRed.b;
        EXPECT_GT(towardsBlue.b, towardsBlue.r + 60) << towardsBlue.r << " " << towardsBlue.g << " " << towardsBlue.b;
        DestroyObjectImmediate(sphereCamera->GetGameObjectPtr(), true);
        DestroyObjectImmediate(view, true);

        // The proxy volume over the cubes is listed with its record; OpenGL ES devices do not
        // take proxy volumes, so the record is the default one and the cubes fall back to the
        // blended probes.
        LightProbeProxyVolumeManager* volumes = GetLightProbeProxyVolumeManager();
        ASSERT_NE(volumes, nullptr);
        ASSERT_EQ(volumes->GetRenderData().size(), 1u);
        EXPECT_FALSE(volumes->IsEnabled());
        EXPECT_EQ(volumes->GetRenderData()[0].texture, int32_t(GetDefaultTextureId(3)));
    }
    // A camera renders the scene around it into a cube render texture: each face's centre shows
    // what the same camera, made a 90-degree square camera, sees looking along that face's axis.
    {
        const int faceSize = 32;
        RenderTexture* cube = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        cube->Reset();
        cube->SetWidth(faceSize);
        cube->SetHeight(faceSize);
        cube->SetDimension(kTextureDimensionCube);
        cube->SetColorFormat(0);
        ASSERT_TRUE(cube->Create());
        RenderTexture* flat = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        flat->Reset();
        flat->SetWidth(faceSize);
        flat->SetHeight(faceSize);
        flat->SetColorFormat(0);
        flat->SetDepthFormat(2);
        ASSERT_TRUE(flat->Create());
        Camera* around = d::MakeTextureCamera(*flat);
        around->SetBackgroundColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f));
        around->GetGameObject().GetTransform().SetPosition(Vector3f(0.0f, 1.0f, -7.5f));
        ASSERT_TRUE(around->RenderToCubemap(cube, 63));
        // The middle 2 x 2 pixels of a face (mirrored or not, the same four).
        auto middle = [&](RenderTexture* texture, int face) {
            EXPECT_TRUE(RenderTexture::SetActive(texture, 0, face));
            int sum[3] = {0, 0, 0};
            for (int y = faceSize / 2 - 1; y <= faceSize / 2; ++y)
                for (int x = faceSize / 2 - 1; x <= faceSize / 2; ++x)
                {
                    const d::Pixel p = d::ReadPixel(x, y);
                    sum[0] += p.r;
                    sum[1] += p.g;
                    sum[2] += p.b;
                }
            return d::Pixel{sum[0] / 4, sum[1] / 4, sum[2] / 4, 255};
        };
        d::Pixel faces[6];
        for (int face = 0; face < 6; ++face)
            faces[face] = middle(cube, face);
        around->SetFov(90.0f);
        around->SetAspect(1.0f);
        const Vector3f axes[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                  Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
        int differentFaces = 0;
        for (int face = 0; face < 6; ++face)
        {
            Quaternionf look;
            const Vector3f up = face == 2 || face == 3 ? Vector3f(0, 0, 1) : Vector3f(0, 1, 0);
            ASSERT_TRUE(LookRotationToQuaternion(axes[face], up, look));
            around->GetGameObject().GetTransform().SetRotation(look);
            around->StandaloneRender(kRenderFlagSetupViewport, nullptr, "");
            const d::Pixel seen = middle(flat, -1);
            EXPECT_NEAR(faces[face].r, seen.r, 12) << "face " << face;
            EXPECT_NEAR(faces[face].g, seen.g, 12) << "face " << face;
            EXPECT_NEAR(faces[face].b, seen.b, 12) << "face " << face;
            if (std::abs(seen.r - 26) + std::abs(seen.g - 51) + std::abs(seen.b - 77) > 30)
                ++differentFaces;
        }
        RenderTexture::SetActive(nullptr);
        // Along +Z the display cube is in view, not the clear colour.
        EXPECT_GE(differentFaces, 1);
        DestroyObjectImmediate(around->GetGameObjectPtr(), true);
        DestroyObjectImmediate(flat, true);
        DestroyObjectImmediate(cube, true);
    }
    // The sample's halo brightens the screen around its centre.
    {
        const Vector3f centre = FindMainCameraComponent()->WorldToScreenPoint(haloObject->GetTransform().GetPosition());
        d::g_Points = {{int(centre.x), int(centre.y)}};
        PlayerLoop();
        const d::Pixel without = d::g_PointPixels.at(0);
        sampleHalo->SetEnabled(true);
        PlayerLoop();
        const d::Pixel with = d::g_PointPixels.at(0);
        d::g_Points.clear();
        EXPECT_GT(with.r + with.g + with.b, without.r + without.g + without.b + 60)
            << without.r << " " << without.g << " " << without.b << " -> " << with.r << " " << with.g << " " << with.b;
    }
    GetCameraRenderingHooks().executeCameraEvent = nullptr;

    DestroyObjectImmediate(offscreen->GetGameObjectPtr(), true);
    DestroyObjectImmediate(texture, true);
    EXPECT_TRUE(PlayerQuit(true));
    headlessgles::DestroyBackBuffer(*static_cast<GfxDeviceGLES*>(device), backBuffer);
    DestroyGfxDevice();
    PlayerCleanupRuntime();
}
