// The world components on real pixels (OpenGL ES on surfaceless Mesa) with the sample
// generator's shaders: the fog a camera's VerticalFog publishes, drawn by the sample's fog shader
// (the fog colour's weight grows with the density and the distance, none above the fog layer,
// none once the controller is disabled), and the PostEffect on a camera run by the camera's
// image-effect chain (saturation 0 reads back grey, the vignette darkens the corners, a red
// curve of 0 removes the red), and the GradientSkybox's sky on the sample's sky shader through
// the camera's sky path.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/Skybox.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "game/world/GradientSkybox.h"
#include "game/world/PostEffect.h"
#include "game/world/VerticalFog.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"
#include "tests/game/world/gles/WorldGLESSupport.h"
#include "tools/sample/SampleBlitShaders.h"
#include "tools/sample/SampleWorldShaders.h"

namespace worldglestests
{
using MObj = managed::Object;
using worldglessupport::Pixel;
const int32_t kSize = 32;

class WorldGLES : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!worldglessupport::Start(why))
        {
            if (why.find("EGL") != std::string::npos)
                GTEST_SKIP() << why;
            FAIL() << why;
        }
        source = worldglessupport::MakeTarget(kSize, kSize);
        destination = worldglessupport::MakeTarget(kSize, kSize);
    }
    void TearDown() override
    {
        if (material != nullptr)
            DestroyObjectImmediate(material);
        worldglessupport::Destroy(source);
        worldglessupport::Destroy(destination);
    }
    static MObj* Wrap(::Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }
    static void ExpectColour(const Pixel& p, float r, float g, float b, const std::string& where, int tolerance = 4)
    {
        EXPECT_NEAR(p.r, r * 255.0f, tolerance) << where << " red";
        EXPECT_NEAR(p.g, g * 255.0f, tolerance) << where << " green";
        EXPECT_NEAR(p.b, b * 255.0f, tolerance) << where << " blue";
    }

    ::RenderTexture* source = nullptr;
    ::RenderTexture* destination = nullptr;
    ::Material* material = nullptr;
};

// The fog's weight as the sample's fog shader defines it (SampleWorldShaders.h).
float FogWeight(float y, float distance, float density, float start, float end)
{
    const float span = end - start;
    float h = std::fabs(span) < 1e-4f ? (y <= start ? 1.0f : 0.0f) : (y - start) / span;
    h = h < 0.0f ? 0.0f : (h > 1.0f ? 1.0f : h);
    return h * (1.0f - std::exp2(-std::max(density, 0.0f) * distance * 0.1f));
}
} // namespace worldglestests

using worldglestests::WorldGLES;

TEST_F(WorldGLES, FogDensityRaisesTheFogColoursWeightAtDistantPixels)
{
    namespace t = worldglestests;
    // The camera's fog controller, blue fog; the surface is red over a white texture.
    GameObject* cameraObject = Make("Fog Camera");
    AddCamera(cameraObject, true);
    auto* fog = Add<VelmoraGame::VerticalFog>(cameraObject);
    fog->fogColor = QuarnEngine::Color{0.0f, 0.0f, 1.0f, 1.0f};
    material = Material::CreateMaterial(worldglessupport::SampleShader(samplecontent::kSampleVerticalFogLocalID), 0);
    ASSERT_NE(material, nullptr);
    material->SetColor(FastPropertyName::FromName(samplecontent::kSampleFogSurfaceColorName), Vector4f(1.0f, 0.0f, 0.0f, 1.0f));
    worldglessupport::Fill(source, 0, 0, t::kSize, t::kSize, 1.0f, 1.0f, 1.0f);
    // The blit's surface is the unit square at depth 0.1 (x and y 0..1); the camera stands on its
    // left edge at mid height, so a pixel's distance grows to the right.
    worldglessupport::SetCameraPosition(0.0f, 0.5f, 0.1f);
    const int32_t row = t::kSize / 2;
    const float y = (float(row) + 0.5f) / float(t::kSize);
    auto seen = [&](int32_t column) { return worldglessupport::PixelOf(destination, column, row); };
    auto distance = [&](int32_t column) {
        const float x = (float(column) + 0.5f) / float(t::kSize);
        return std::sqrt(x * x + (y - 0.5f) * (y - 0.5f));
    };
    const struct
    {
        float density, start, end;
        const char* what;
    } cases[] = {
        {0.0f, 2.0f, 1.0f, "no density: no fog"},
        {5.0f, 2.0f, 1.0f, "thin fog, the surface deep inside the layer"},
        {20.0f, 2.0f, 1.0f, "dense fog"},
        {20.0f, -1.0f, -2.0f, "the surface above the fog layer"},
        {20.0f, 0.0f, 2.0f, "half way into the layer"},
    };
    const int32_t nearColumn = 0, midColumn = t::kSize / 4, farColumn = t::kSize - 1;
    float farWeights[3] = {};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const auto& c = cases[i];
        fog->fogDensity = c.density;
        fog->fogStartHeight = c.start;
        fog->fogEndHeight = c.end;
        // The controller publishes in its frame; the draw reads the global state.
        Frames(1);
        // The surface is depth tested: the target's depth starts cleared, as a camera's does.
        worldglessupport::Fill(destination, 0, 0, t::kSize, t::kSize, 0.0f, 0.0f, 0.0f);
        worldglessupport::Blit(source, destination, *material);
        for (int32_t column : {nearColumn, midColumn, farColumn})
        {
            const float w = t::FogWeight(y, distance(column), c.density, c.start, c.end);
            ExpectColour(seen(column), 1.0f - w, 0.0f, w, std::string(c.what) + " column " + std::to_string(column));
            if (column == farColumn && i < 3)
                farWeights[i] = w;
        }
    }
    // The expectation itself rises with the density at the far pixels, and near the camera stays
    // almost clear.
    EXPECT_LT(farWeights[0], 0.01f);
    EXPECT_GT(farWeights[1], 0.2f);
    EXPECT_GT(farWeights[2], farWeights[1] + 0.3f);
    EXPECT_LT(t::FogWeight(y, distance(nearColumn), 20.0f, 2.0f, 1.0f), 0.1f);

    // A disabled controller takes the keyword away: the dense fog is gone from the same draw.
    fog->fogDensity = 20.0f;
    fog->fogStartHeight = 2.0f;
    fog->fogEndHeight = 1.0f;
    Frames(1);
    static managed::InternalCall<void (*)(worldglestests::MObj*, bool)> setEnabled("QuarnEngine.Behaviour::set_enabled");
    setEnabled(fog, false);
    worldglessupport::Fill(destination, 0, 0, t::kSize, t::kSize, 0.0f, 0.0f, 0.0f);
    worldglessupport::Blit(source, destination, *material);
    ExpectColour(seen(farColumn), 1.0f, 0.0f, 0.0f, "controller disabled");
}

TEST_F(WorldGLES, PostEffectOnACameraReadsBackGreyVignettedAndRedlessImages)
{
    namespace t = worldglestests;
    GameObject* cameraObject = Make("Post Camera");
    ::Camera* camera = AddCamera(cameraObject, true);
    cameraObject->Deactivate(kNormalDeactivate);
    auto* effect = Add<VelmoraGame::PostEffect>(cameraObject);
    auto shader = [](long long id) { return managed::Ref<worldglestests::MObj>(Wrap(worldglessupport::SampleShader(id))); };
    effect->downSampleShader = shader(samplecontent::kSamplePostDownSampleLocalID);
    effect->brightPassShader = shader(samplecontent::kSamplePostBrightPassLocalID);
    effect->blurShader = shader(samplecontent::kSamplePostBlurLocalID);
    effect->combineShader = shader(samplecontent::kSamplePostCombineLocalID);
    effect->waveShader = shader(samplecontent::kSamplePostWaveLocalID);
    effect->enableSaturation = true;
    effect->saturation = 0.0f;
    cameraObject->Activate();
    Frames(1);
    ASSERT_EQ(worldglessupport::CameraEffectCount(*camera), 1u) << "the effect is on its camera's chain";

    // Saturation 0: the orange source (204, 102, 51) reads back as its luminance grey.
    worldglessupport::Fill(source, 0, 0, t::kSize, t::kSize, 0.8f, 0.4f, 0.2f);
    worldglessupport::RenderCameraEffects(*camera, source, destination);
    const float grey = 0.2126f * 0.8f + 0.7152f * 0.4f + 0.0722f * 0.2f;
    for (const auto& at : {std::pair<int, int>{t::kSize / 2, t::kSize / 2}, {1, 1}, {t::kSize - 2, 3}})
        ExpectColour(worldglessupport::PixelOf(destination, at.first, at.second), grey, grey, grey,
                     "saturation 0 at " + std::to_string(at.first) + "," + std::to_string(at.second));

    // The vignette alone on a white source: the centre stays white, the corners go dark, half way
    // lies between.
    effect->SetEnableSaturation(false);
    effect->vignetteIntensity = 1.0f;
    effect->SetEnableVignette(true);
    worldglessupport::Fill(source, 0, 0, t::kSize, t::kSize, 1.0f, 1.0f, 1.0f);
    worldglessupport::RenderCameraEffects(*camera, source, destination);
    const worldglessupport::Pixel centre = worldglessupport::PixelOf(destination, t::kSize / 2, t::kSize / 2);
    ExpectColour(centre, 1.0f, 1.0f, 1.0f, "vignette centre");
    for (const auto& corner : {std::pair<int, int>{0, 0}, {t::kSize - 1, 0}, {0, t::kSize - 1}, {t::kSize - 1, t::kSize - 1}})
    {
        const worldglessupport::Pixel c = worldglessupport::PixelOf(destination, corner.first, corner.second);
        EXPECT_LT(c.r + c.g + c.b, 3 * 64) << "corner " << corner.first << "," << corner.second;
    }
    const worldglessupport::Pixel between = worldglessupport::PixelOf(destination, t::kSize / 4, t::kSize / 4);
    EXPECT_LT(between.r, centre.r - 20);
    EXPECT_GT(between.r, worldglessupport::PixelOf(destination, 0, 0).r + 20);

    // A red curve of 0 through the effect's own 256 x 4 lookup: no red is left, green and blue
    // go through their (default) curves.
    effect->SetEnableVignette(false);
    effect->redCurve = VelmoraGame::WorldCalls::TwoKeyCurve(0, 0, 1, 0);
    effect->SetEnableColorCurves(true);
    worldglessupport::Fill(source, 0, 0, t::kSize, t::kSize, 0.8f, 0.4f, 0.2f);
    worldglessupport::RenderCameraEffects(*camera, source, destination);
    const float g = VelmoraGame::WorldCalls::Evaluate(effect->greenCurve.Get(), 0.4f);
    const float b = VelmoraGame::WorldCalls::Evaluate(effect->blueCurve.Get(), 0.2f);
    ExpectColour(worldglessupport::PixelOf(destination, t::kSize / 2, t::kSize / 2), 0.0f, g, b, "red curve 0", 5);

    // Every switch off: the effect disables itself and leaves the camera's chain.
    effect->SetEnableColorCurves(false);
    EXPECT_EQ(worldglessupport::CameraEffectCount(*camera), 0u);
}

TEST_F(WorldGLES, GradientSkyboxDrawsItsGradientByTheViewHeight)
{
    namespace t = worldglestests;
    // The sky on the sample's sky shader, drawn by the camera's sky path into the camera's
    // target: its baked gradient runs from the start colour at the horizon to the end colour
    // straight up.
    GameObject* cameraObject = Make("Sky Camera");
    ::Camera* camera = AddCamera(cameraObject, false);
    camera->SetTargetTexture(destination->GetInstanceID());
    auto* sky = Add<VelmoraGame::GradientSkybox>(Make("Sky"));
    sky->skyShader = managed::Ref<t::MObj>(Wrap(worldglessupport::SampleShader(samplecontent::kSampleGradientSkyLocalID)));
    sky->overlayColor = QuarnEngine::Color{0, 0, 0, 1};
    Frames(1);
    ASSERT_TRUE(sky->skyMaterial);
    auto* material = static_cast<::Material*>(ScriptingObjectGetCachedPtr(sky->skyMaterial.Get()));
    ASSERT_NE(material, nullptr);
    const struct
    {
        float pitch; // degrees, negative looks up
        float r, g, b;
        int tolerance; // the sky sphere's facets bend the direction a little near the pole
        const char* what;
    } views[] = {{90.0f, 0.94f, 0.97f, 0.83f, 6, "straight down: below the horizon, the gradient's start"},
                 {-90.0f, 0.35f, 0.45f, 0.62f, 14, "straight up: the gradient's end"}};
    for (const auto& v : views)
    {
        cameraObject->GetTransform().SetRotation(EulerToQuaternion(Vector3f(v.pitch * 3.14159265f / 180.0f, 0, 0)));
        worldglessupport::Fill(destination, 0, 0, t::kSize, t::kSize, 0.0f, 0.0f, 0.0f);
        // The camera's render set-up (target, viewport, its view and projection), then its sky.
        camera->SetupRender(kRenderFlagSetupViewport);
        RenderSkybox(material, *camera);
        ExpectColour(worldglessupport::PixelOf(destination, t::kSize / 2, t::kSize / 2), v.r, v.g, v.b, v.what,
                     v.tolerance);
    }
    // Looking at the horizon, the target's lower half shows the ground side (the gradient's
    // start) and its top row the sky about 29 degrees up (sin = 0.48 along the gradient); the
    // camera's viewport is the target's, not the screen's.
    cameraObject->GetTransform().SetRotation(Quaternionf::identity());
    worldglessupport::Fill(destination, 0, 0, t::kSize, t::kSize, 0.0f, 0.0f, 0.0f);
    camera->SetupRender(kRenderFlagSetupViewport);
    RenderSkybox(material, *camera);
    for (int32_t y : {0, t::kSize / 4, t::kSize / 2 - 2})
        ExpectColour(worldglessupport::PixelOf(destination, t::kSize / 2, y), 0.94f, 0.97f, 0.83f,
                     "below the horizon, row " + std::to_string(y), 6);
    const float up = 0.48f;
    ExpectColour(worldglessupport::PixelOf(destination, t::kSize / 2, t::kSize - 1), 0.94f + (0.35f - 0.94f) * up,
                 0.97f + (0.45f - 0.97f) * up, 0.83f + (0.62f - 0.83f) * up, "the top row", 10);
    cameraObject->GetTransform().SetRotation(EulerToQuaternion(Vector3f(-90.0f * 3.14159265f / 180.0f, 0, 0)));
    worldglessupport::Fill(destination, 0, 0, t::kSize, t::kSize, 0.0f, 0.0f, 0.0f);
    camera->SetupRender(kRenderFlagSetupViewport);
    RenderSkybox(material, *camera);
    // Looking up, the edge of the view (30 degrees off the zenith) lies lower on the gradient
    // than the centre.
    const worldglessupport::Pixel centre = worldglessupport::PixelOf(destination, t::kSize / 2, t::kSize / 2);
    const worldglessupport::Pixel edge = worldglessupport::PixelOf(destination, t::kSize / 2, 0);
    EXPECT_GT(edge.r, centre.r + 5);
    EXPECT_LT(edge.r, int(0.94f * 255.0f) - 40);
}

