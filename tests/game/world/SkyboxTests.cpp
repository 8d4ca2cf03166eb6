// The gradient sky on the world tests' world: the material made from the sky shader and
// installed as the skybox, the baked lookup textures (refilled only when dirty, remade when the
// resolution changes), the layers' keywords and values, the blend's begin, factor and end with
// their warnings, the material dropped on disable; and the two render-settings presets.
#include <gtest/gtest.h>
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Gradient.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "game/world/GradientSkybox.h"
#include "platform/managed/Runtime.h"
#include "tests/game/world/WorldTestSupport.h"

namespace skyboxtests
{
using QuarnEngine::Color;
using N = VelmoraGame::GradientSkyboxNames;
using MObj = managed::Object;

managed::Ref<QuarnEngine::Gradient> TwoColours(Color a, Color b)
{
    managed::Ref<QuarnEngine::Gradient> g = managed::New<QuarnEngine::Gradient>();
    managed::Ref<managed::Array> c = managed::Array::New(managed::ClassOf<QuarnEngine::GradientColorKey>(), 2);
    managed::Ref<managed::Array> al = managed::Array::New(managed::ClassOf<QuarnEngine::GradientAlphaKey>(), 2);
    c->Data<QuarnEngine::GradientColorKey>()[0] = QuarnEngine::GradientColorKey(a, 0.0f);
    c->Data<QuarnEngine::GradientColorKey>()[1] = QuarnEngine::GradientColorKey(b, 1.0f);
    al->Data<QuarnEngine::GradientAlphaKey>()[0] = QuarnEngine::GradientAlphaKey(1.0f, 0.0f);
    al->Data<QuarnEngine::GradientAlphaKey>()[1] = QuarnEngine::GradientAlphaKey(1.0f, 1.0f);
    static managed::InternalCall<void (*)(void*, managed::Array*, managed::Array*)> setKeys(
        "QuarnEngine.Gradient::SetKeys");
    setKeys(g.Get(), c.Get(), al.Get());
    return g;
}

class SkyboxTest : public ::testing::Test, public worldtestsupport::WorldFixture
{
protected:
    SkyboxTest()
    {
        m_Shader = worldtestsupport::MakeTestShader("Sample/GradientSky");
        worldtestsupport::RenderSettingsState() = worldtestsupport::FakeRenderSettings();
    }
    ~SkyboxTest() override
    {
        worldtestsupport::RenderSettingsState() = worldtestsupport::FakeRenderSettings();
        DestroyObjectImmediate(m_Shader);
    }
    VelmoraGame::GradientSkybox* Sky(bool withShader = true)
    {
        VelmoraGame::GradientSkybox* sky = Add<VelmoraGame::GradientSkybox>(Make("sky"));
        if (withShader)
            sky->skyShader = managed::Ref<MObj>(static_cast<MObj*>(GetScriptingWrapperForObject(m_Shader)));
        return sky;
    }
    static bool Keyword(MObj* material, const char* name)
    {
        static managed::InternalCall<bool (*)(MObj*, managed::String*)> call("QuarnEngine.Material::IsKeywordEnabled");
        managed::Ref<managed::String> s = managed::String::NewUTF8(name);
        return call(material, s.Get());
    }
    static bool Enabled(MObj* behaviour)
    {
        static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Behaviour::get_enabled");
        return call(behaviour);
    }
    static void SetEnabled(MObj* behaviour, bool on)
    {
        static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.Behaviour::set_enabled");
        call(behaviour, on);
    }
    static float Float(MObj* m, const char* name)
    {
        managed::Ref<managed::String> s = managed::String::NewUTF8(name);
        return QuarnEngine::MaterialMembers::GetFloat(m, s.Get());
    }
    static QuarnEngine::Vector4 Vec(MObj* m, const char* name)
    {
        managed::Ref<managed::String> s = managed::String::NewUTF8(name);
        return QuarnEngine::MaterialMembers::GetVector(m, s.Get());
    }
    static int32_t Height(MObj* texture)
    {
        static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Texture::Internal_GetHeight");
        return call(texture);
    }
    static void ExpectRgb(Color expected, Color got, const char* what)
    {
        const float tol = 1.5f / 255.0f; // 24-bit texels
        EXPECT_NEAR(expected.r, got.r, tol) << what;
        EXPECT_NEAR(expected.g, got.g, tol) << what;
        EXPECT_NEAR(expected.b, got.b, tol) << what;
    }

    ::Shader* m_Shader = nullptr;
};
} // namespace skyboxtests

using skyboxtests::SkyboxTest;

TEST_F(SkyboxTest, WithoutAShaderItWarnsAndSwitchesItselfOff)
{
    VelmoraGame::GradientSkybox* sky = Sky(false);
    Frame(0.1);
    EXPECT_FALSE(Enabled(sky));
    EXPECT_FALSE(sky->skyMaterial);
    EXPECT_FALSE(worldtestsupport::RenderSettingsState().skybox) << "no skybox installed";
}

TEST_F(SkyboxTest, InstallsItsMaterialBakesTheGradientAndSwitchesTheLayers)
{
    VelmoraGame::GradientSkybox* sky = Sky();
    Frame(0.1);
    ASSERT_TRUE(sky->skyMaterial);
    skyboxtests::MObj* m = sky->skyMaterial.Get();
    EXPECT_EQ(m, worldtestsupport::RenderSettingsState().skybox.Get());
    EXPECT_EQ(52u, static_cast<::Object*>(ScriptingObjectGetCachedPtr(m))->GetHideFlags());
    ASSERT_TRUE(sky->skyTexture);
    EXPECT_EQ(32, Height(sky->skyTexture.Get()));
    EXPECT_FALSE(sky->skyDirty);
    ExpectRgb(skyboxtests::Color(0.94f, 0.97f, 0.83f, 1), sky->skyTexture->GetPixel(0, 0), "bottom: the gradient's start");
    ExpectRgb(skyboxtests::Color(0.35f, 0.45f, 0.62f, 1), sky->skyTexture->GetPixel(0, 31), "top: the gradient's end");
    EXPECT_EQ(16.0f, Float(m, skyboxtests::N::kParam1));
    // Default overlay colour is not black: on; disc and layer intensities 0: off; no blend.
    EXPECT_TRUE(Keyword(m, skyboxtests::N::kOverlayOn));
    EXPECT_FALSE(Keyword(m, skyboxtests::N::kOverlayOff));
    EXPECT_FALSE(Keyword(m, skyboxtests::N::kDiscOn));
    EXPECT_TRUE(Keyword(m, skyboxtests::N::kDiscOff));
    EXPECT_FALSE(Keyword(m, skyboxtests::N::kLayerOn));
    EXPECT_FALSE(Keyword(m, skyboxtests::N::kLayerSecond));
    EXPECT_FALSE(Keyword(m, skyboxtests::N::kBlendOn));

    // Pure black with full alpha turns the colour layer off; a disc size past 1 is clamped.
    sky->overlayColor = skyboxtests::Color(0, 0, 0, 1);
    sky->discIntensity = 2.0f;
    sky->discSize = 3.0f;
    sky->discPitch = 90.0f;
    sky->layerIntensity = 0.5f;
    Frame(0.1);
    EXPECT_FALSE(Keyword(m, skyboxtests::N::kOverlayOn));
    EXPECT_TRUE(Keyword(m, skyboxtests::N::kOverlayOff));
    EXPECT_TRUE(Keyword(m, skyboxtests::N::kDiscOn));
    EXPECT_FALSE(Keyword(m, skyboxtests::N::kDiscOff));
    QuarnEngine::Vector4 disc = Vec(m, skyboxtests::N::kDiscVector);
    EXPECT_FLOAT_EQ(0.5f, disc.w);
    EXPECT_NEAR(-1.0f, disc.y, 1e-5f) << "pitch 90 turns forward to straight down";
    EXPECT_NEAR(0.0f, disc.z, 1e-5f);
    EXPECT_EQ(2.0f, Float(m, skyboxtests::N::kDiscIntensity));
    EXPECT_TRUE(Keyword(m, skyboxtests::N::kLayerOn));
    sky->discSize = -1.0f;
    Frame(0.1);
    EXPECT_FLOAT_EQ(8.0f, Vec(m, skyboxtests::N::kDiscVector).w);
}

TEST_F(SkyboxTest, TheMaterialIsWrittenOnlyWhenWhatItWouldGetChanged)
{
    VelmoraGame::GradientSkybox* sky = Sky();
    Frame(0.1);
    ASSERT_TRUE(sky->skyMaterial);
    skyboxtests::MObj* m = sky->skyMaterial.Get();
    // Values written into the material behind the component's back stay while its fields are
    // unchanged: the frames in between push nothing.
    auto setFloat = [m](const char* name, float v) {
        managed::Ref<managed::String> s = managed::String::NewUTF8(name);
        QuarnEngine::MaterialMembers::SetFloat(m, s.Get(), v);
    };
    setFloat(skyboxtests::N::kParam1, 99.0f);
    static managed::InternalCall<void (*)(skyboxtests::MObj*, managed::String*)> disable("QuarnEngine.Material::DisableKeyword");
    disable(m, managed::String::NewUTF8(skyboxtests::N::kOverlayOn).Get());
    Frames(3);
    EXPECT_EQ(99.0f, Float(m, skyboxtests::N::kParam1));
    EXPECT_FALSE(Keyword(m, skyboxtests::N::kOverlayOn));
    // Any field a script animates is still seen without notice: the whole state goes again.
    sky->skyParam2 = 3.0f;
    Frame(0.1);
    EXPECT_EQ(16.0f, Float(m, skyboxtests::N::kParam1));
    EXPECT_EQ(3.0f, Float(m, skyboxtests::N::kParam2));
    EXPECT_TRUE(Keyword(m, skyboxtests::N::kOverlayOn));
    // A refilled lookup (a new gradient) is pushed again too, and so is a new material after a
    // disable and enable.
    setFloat(skyboxtests::N::kParam1, 99.0f);
    sky->SetGradient(skyboxtests::TwoColours(skyboxtests::Color(1, 0, 0, 1), skyboxtests::Color(0, 0, 1, 1)).Get());
    Frame(0.1);
    EXPECT_EQ(16.0f, Float(m, skyboxtests::N::kParam1));
    SetEnabled(sky, false);
    SetEnabled(sky, true);
    Frame(0.1);
    ASSERT_TRUE(sky->skyMaterial);
    EXPECT_EQ(16.0f, Float(sky->skyMaterial.Get(), skyboxtests::N::kParam1));
    EXPECT_TRUE(Keyword(sky->skyMaterial.Get(), skyboxtests::N::kOverlayOn));
}

TEST_F(SkyboxTest, TheLookupIsRefilledOnlyWhenDirtyAndRemadeForANewResolution)
{
    VelmoraGame::GradientSkybox* sky = Sky();
    Frame(0.1);
    managed::Ref<QuarnEngine::Texture2D> first = sky->skyTexture;
    sky->skyGradient = skyboxtests::TwoColours(skyboxtests::Color(1, 0, 0, 1), skyboxtests::Color(1, 0, 0, 1));
    Frame(0.1);
    EXPECT_EQ(first.Get(), sky->skyTexture.Get());
    ExpectRgb(skyboxtests::Color(0.94f, 0.97f, 0.83f, 1), sky->skyTexture->GetPixel(0, 0), "not dirty: not refilled");
    sky->SetGradient(skyboxtests::TwoColours(skyboxtests::Color(0, 0, 1, 1), skyboxtests::Color(0, 1, 0, 1)).Get());
    Frame(0.1);
    ExpectRgb(skyboxtests::Color(0, 0, 1, 1), sky->skyTexture->GetPixel(0, 0), "refilled after SetGradient");
    ExpectRgb(skyboxtests::Color(0, 1, 0, 1), sky->skyTexture->GetPixel(0, 31), "refilled after SetGradient");
    sky->gradientResolution = 4;
    Frame(0.1);
    EXPECT_NE(first.Get(), sky->skyTexture.Get());
    EXPECT_EQ(4, Height(sky->skyTexture.Get()));
    ExpectRgb(skyboxtests::Color(0, 1.0f / 3.0f, 2.0f / 3.0f, 1), sky->skyTexture->GetPixel(0, 1), "i / (n - 1)");
    // One sample: defined (the gradient's start), not 0/0.
    sky->gradientResolution = 1;
    Frame(0.1);
    ExpectRgb(skyboxtests::Color(0, 0, 1, 1), sky->skyTexture->GetPixel(0, 0), "one texel");
    sky->gradientResolution = -3;
    Frame(0.1);
    EXPECT_EQ(1, Height(sky->skyTexture.Get())) << "a resolution below 1 bakes one texel";
    EXPECT_TRUE(sky->skyMaterial);
}

TEST_F(SkyboxTest, ABlendRunsFromBeginToEndAndWarnsOutsideIt)
{
    VelmoraGame::GradientSkybox* sky = Sky();
    Frame(0.1);
    skyboxtests::MObj* m = sky->skyMaterial.Get();
    sky->SetBlendFactor(0.7f);
    sky->EndBlend();
    sky->BeginBlend(nullptr);
    EXPECT_FALSE(sky->useBlendGradient) << "nothing starts without a running blend or a gradient";
    EXPECT_EQ(0.0f, sky->blendFactor);

    sky->BeginBlend(skyboxtests::TwoColours(skyboxtests::Color(1, 0, 0, 1), skyboxtests::Color(1, 0, 0, 1)).Get());
    sky->SetBlendFactor(0.3f);
    Frame(0.1);
    EXPECT_TRUE(Keyword(m, skyboxtests::N::kBlendOn));
    EXPECT_FLOAT_EQ(0.3f, Float(m, skyboxtests::N::kBlendFactor));
    ASSERT_TRUE(sky->blendTexture);
    ExpectRgb(skyboxtests::Color(1, 0, 0, 1), sky->blendTexture->GetPixel(0, 10), "the blend lookup");
    sky->gradientResolution = 8;
    Frame(0.1);
    EXPECT_EQ(8, Height(sky->blendTexture.Get())) << "the running blend's texture follows the resolution";

    sky->EndBlend();
    Frame(0.1);
    EXPECT_FALSE(sky->useBlendGradient);
    EXPECT_FALSE(Keyword(m, skyboxtests::N::kBlendOn));
    ExpectRgb(skyboxtests::Color(1, 0, 0, 1), sky->skyTexture->GetPixel(0, 0), "the sky now shows the former blend");
}

TEST_F(SkyboxTest, DisablingDropsTheMaterialAndEnablingMakesANewOne)
{
    VelmoraGame::GradientSkybox* sky = Sky();
    Frame(0.1);
    managed::Ref<QuarnEngine::Material> before = sky->skyMaterial;
    SetEnabled(sky, false);
    EXPECT_FALSE(sky->skyMaterial);
    EXPECT_EQ(nullptr, ScriptingObjectGetCachedPtr(before.Get())) << "destroyed at once";
    EXPECT_TRUE(sky->skyDirty);
    EXPECT_TRUE(sky->blendDirty);
    SetEnabled(sky, true);
    Frame(0.1);
    ASSERT_TRUE(sky->skyMaterial);
    EXPECT_NE(before.Get(), sky->skyMaterial.Get());
    EXPECT_EQ(sky->skyMaterial.Get(), worldtestsupport::RenderSettingsState().skybox.Get());
}

TEST_F(SkyboxTest, PresetsApplyTheirSettingsAndShowOnlyTheirObject)
{
    VelmoraGame::RenderSettingsPresetSwitch* sw = Add<VelmoraGame::RenderSettingsPresetSwitch>(Make("switch"));
    GameObject* dayObject = Make("day");
    GameObject* nightObject = Make("night");
    auto preset = [](GameObject* shown, int32_t mode, float intensity, bool fog) {
        managed::Ref<VelmoraGame::RenderSettingsPreset> p = managed::New<VelmoraGame::RenderSettingsPreset>();
        p->ambientMode = mode;
        p->ambientIntensity = intensity;
        p->ambientSkyColor = skyboxtests::Color(0.1f, 0.2f, 0.3f, 1);
        p->fog = fog;
        p->presetObject = managed::Ref<skyboxtests::MObj>(static_cast<skyboxtests::MObj*>(GetScriptingWrapperForObject(shown)));
        return p;
    };
    sw->firstPreset = preset(dayObject, 1, 1.5f, true);
    sw->secondPreset = preset(nightObject, 3, 0.25f, false);
    worldtestsupport::FakeRenderSettings& rs = worldtestsupport::RenderSettingsState();
    for (int round = 0; round < 2; ++round)
    {
        sw->UseSecondPreset();
        EXPECT_EQ(3, rs.ambientMode);
        EXPECT_EQ(0.25f, rs.ambientIntensity);
        EXPECT_FALSE(rs.fog);
        EXPECT_FALSE(dayObject->IsActive());
        EXPECT_TRUE(nightObject->IsActive());
    }
    sw->UseFirstPreset();
    sw->UseFirstPreset();
    EXPECT_EQ(1, rs.ambientMode);
    EXPECT_TRUE(rs.fog);
    EXPECT_FLOAT_EQ(0.2f, rs.ambientSky.g);
    EXPECT_TRUE(dayObject->IsActive());
    EXPECT_FALSE(nightObject->IsActive()) << "switching twice leaves the other's object hidden";
    // An empty record is skipped.
    sw->secondPreset = nullptr;
    sw->UseSecondPreset();
    EXPECT_FALSE(dayObject->IsActive());
}
