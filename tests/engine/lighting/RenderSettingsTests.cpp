#include <gtest/gtest.h>
#include <cmath>
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/lighting/LightingModule.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightingColor.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "tests/engine/lighting/LightingTestSupport.h"

namespace rendersettingstests
{
namespace support = lightingtestsupport;

ShaderKeywordSet g_Keywords;
int32_t g_PublishedCubemap = -99;
float g_PublishedIntensity = -1.0f;
int g_Publishes = 0;

class RenderSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Keywords.Reset();
        g_Publishes = 0;
        LightingServices& s = GetLightingServices();
        s.getGlobalKeywords = [] { return &g_Keywords; };
        s.setDefaultReflection = [](int32_t cubemap, float intensity) {
            g_PublishedCubemap = cubemap;
            g_PublishedIntensity = intensity;
            ++g_Publishes;
        };
        device = &support::UseNullDevice();
        settings = &support::UseRenderSettings();
    }
    void TearDown() override
    {
        support::ClearRenderSettings();
        support::ClearDevice();
        support::ClearProjectSettings();
        GetLightingServices() = LightingServices();
    }
    const float* Vector(int index) const { return device->GetState().builtinVectors[index]; }
    GfxDevice* device = nullptr;
    RenderSettings* settings = nullptr;
};

struct FogCase
{
    const char* name;
    bool fog;
    int32_t mode;
    float start, end, density;
    float expStart, expEnd, expDensity;
    float params[4];
    int keyword; // -1: none of the three
};
} // namespace rendersettingstests

using rendersettingstests::RenderSettingsTest;

TEST_F(RenderSettingsTest, ApplyFogWritesTheBuiltinVectorsAndKeywords)
{
    namespace d = rendersettingstests;
    const d::FogCase cases[] = {
        {"fog off", false, 1, 10, 30, 0.5f, 10000, 20000, 0, {0, 0, 0, 0}, -1},
        {"linear 10 to 30", true, 1, 10, 30, 0.5f, 10, 30, 0.5f, {0.5f * 1.2011224f, 0.5f * 1.442695f, -0.05f, 1.5f}, 16},
        {"exp", true, 2, 10, 30, 0.25f, 10, 30, 0.25f, {0.25f * 1.2011224f, 0.25f * 1.442695f, 0, 0}, 17},
        {"exp2 with density 0.5", true, 3, 0, 300, 0.5f, 0, 300, 0.5f, {0.5f * 1.2011224f, 0.5f * 1.442695f, 0, 0}, 18},
        {"linear start equals end", true, 1, 20, 20, 0.1f, 20, 20, 0.1f, {0.1f * 1.2011224f, 0.1f * 1.442695f, 0, 0}, 16},
        {"unknown mode", true, 7, 1, 2, 0.1f, 1, 2, 0.1f, {0.1f * 1.2011224f, 0.1f * 1.442695f, 0, 0}, -1},
    };
    for (const d::FogCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every fog keyword set beforehand is cleared first.
        d::g_Keywords.Enable(16);
        d::g_Keywords.Enable(17);
        d::g_Keywords.Enable(18);
        device->GetStateForWrite().builtinParamsDirty = false;
        settings->SetLinearFogStart(c.start);
        settings->SetLinearFogEnd(c.end);
        settings->SetFogDensity(c.density);
        settings->SetFogMode(c.mode);
        settings->SetUseFog(c.fog);
        EXPECT_TRUE(device->GetState().builtinParamsDirty);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(Vector(82)[i], c.expStart);
            EXPECT_FLOAT_EQ(Vector(83)[i], c.expEnd);
            EXPECT_FLOAT_EQ(Vector(84)[i], c.expDensity);
            EXPECT_NEAR(Vector(86)[i], c.params[i], 1e-6f) << "component " << i;
        }
        for (int k = 16; k <= 18; ++k)
            EXPECT_EQ(d::g_Keywords.IsEnabled(k), k == c.keyword) << "keyword " << k;
    }
}

TEST_F(RenderSettingsTest, FogColourIsLinearisedOnlyInLinearSpace)
{
    settings->SetFogColor(ColorRGBAf(0.5f, 0.25f, 1.0f, 0.5f));
    EXPECT_FLOAT_EQ(Vector(85)[0], 0.5f);
    lightingtestsupport::UseColorSpace(1);
    settings->ApplyFog();
    EXPECT_NEAR(Vector(85)[0], LightingGammaToLinear(0.5f), 1e-6f);
    EXPECT_NEAR(Vector(85)[1], LightingGammaToLinear(0.25f), 1e-6f);
    EXPECT_EQ(Vector(85)[2], 1.0f);
    EXPECT_EQ(Vector(85)[3], 0.5f);
}

TEST_F(RenderSettingsTest, SetupAmbientPublishesTheColours)
{
    lightingtestsupport::UseColorSpace(0);
    settings->SetAmbientSkyColor(ColorRGBAf(0.4f, 0.6f, 0.8f, 1.0f));
    settings->SetSubtractiveShadowColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f));
    settings->SetupAmbient();
    EXPECT_FLOAT_EQ(Vector(33)[0], 0.2f);
    EXPECT_FLOAT_EQ(Vector(33)[3], 0.5f);
    EXPECT_FLOAT_EQ(Vector(93)[1], 0.6f);
    EXPECT_FLOAT_EQ(Vector(94)[0], 0.114f);
    EXPECT_FLOAT_EQ(Vector(95)[2], 0.035f);
    EXPECT_FLOAT_EQ(Vector(96)[3], 1.0f);
    EXPECT_FLOAT_EQ(Vector(62)[2], 0.3f);
    lightingtestsupport::UseColorSpace(1);
    settings->SetupAmbient();
    EXPECT_NEAR(Vector(93)[1], LightingGammaToLinear(0.6f), 1e-6f);
}

TEST_F(RenderSettingsTest, ConsistencyClampsAndRoundsTheResolution)
{
    EXPECT_EQ(NearestPowerOfTwoTiesUp(3), 4u);
    EXPECT_EQ(NearestPowerOfTwoTiesUp(24), 32u);
    EXPECT_EQ(NearestPowerOfTwoTiesUp(23), 16u);
    const std::pair<int32_t, int32_t> resolutions[] = {{0, 16}, {1, 16}, {-5, 16}, {3, 16}, {24, 32},
                                                       {23, 16}, {100, 128}, {5000, 2048}, {2048, 2048}};
    for (const auto& r : resolutions)
    {
        settings->SetDefaultReflectionResolution(r.first);
        EXPECT_EQ(settings->GetDefaultReflectionResolution(), r.second) << r.first;
    }
    settings->SetReflectionBounces(9);
    EXPECT_EQ(settings->GetReflectionBounces(), 5);
    settings->SetReflectionBounces(0);
    EXPECT_EQ(settings->GetReflectionBounces(), 1);
    settings->SetLinearFogStart(50.0f);
    settings->SetLinearFogEnd(std::nanf(""));
    settings->SetFogDensity(3.0f);
    settings->SetHaloStrength(-1.0f);
    settings->CheckConsistency();
    EXPECT_FLOAT_EQ(settings->GetLinearFogEnd(), 50.01f);
    EXPECT_EQ(settings->GetFogDensity(), 1.0f);
    EXPECT_EQ(settings->GetHaloStrength(), 0.0f);
}

TEST_F(RenderSettingsTest, AmbientProbeByMode)
{
    SphericalHarmonicsL2 expected;
    // Mode 0 without a skybox: a flat probe of the sky colour.
    settings->SetAmbientSkyColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
    settings->SetAmbientMode(kAmbientSkybox);
    expected.Clear();
    expected.AddAmbient(ColorRGBAf(LightingGammaToLinear(0.5f), LightingGammaToLinear(0.5f), LightingGammaToLinear(0.5f), 1.0f));
    const SphericalHarmonicsL2& probe = settings->GetRenderingAmbientProbe();
    EXPECT_NEAR(probe.sh[0], LightingGammaToLinear(0.5f), 1e-6f);
    EXPECT_NEAR(probe.sh[1], 0.0f, 1e-6f);

    // Mode 2 (unknown) builds the three-colour probe like mode 1.
    settings->SetAmbientGroundColor(ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f));
    settings->SetAmbientMode(2);
    SphericalHarmonicsL2 two = settings->GetRenderingAmbientProbe();
    settings->SetAmbientMode(kAmbientTrilight);
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(two.sh[i], settings->GetRenderingAmbientProbe().sh[i]);
    EXPECT_GT(std::fabs(two.sh[1]), 0.0f); // sky above differs from ground below

    // Mode 4 copies the stored probe; an equal probe within 0.00001 changes nothing.
    SphericalHarmonicsL2 custom;
    custom.Clear();
    custom.sh[0] = 0.25f;
    settings->SetAmbientProbe(custom);
    settings->SetAmbientMode(kAmbientCustom);
    EXPECT_EQ(settings->GetRenderingAmbientProbe().sh[0], 0.25f);
    custom.sh[0] = 0.250005f;
    settings->SetAmbientProbe(custom);
    EXPECT_EQ(settings->GetAmbientProbe().sh[0], 0.25f);
}

TEST_F(RenderSettingsTest, ApplyPublishesReflectionAndKeepsTheFallbacks)
{
    settings->SetReflectionIntensity(0.75f);
    settings->SetGeneratedSkyboxReflection(41);
    settings->Apply();
    EXPECT_EQ(rendersettingstests::g_PublishedCubemap, 41);
    EXPECT_FLOAT_EQ(rendersettingstests::g_PublishedIntensity, 0.75f);
    EXPECT_EQ(settings->GetIndirectSpecularColor(), ColorRGBAf(0, 0, 0, 1));
    settings->SetDefaultReflectionMode(1);
    EXPECT_EQ(rendersettingstests::g_PublishedCubemap, 0);
    // An unchanged intensity publishes nothing.
    const int publishes = rendersettingstests::g_Publishes;
    settings->SetReflectionIntensity(0.75f);
    EXPECT_EQ(rendersettingstests::g_Publishes, publishes);
    // The sun falls back to the main directional light.
    EXPECT_EQ(settings->GetSun(), nullptr);
    Light* sun = lightingtestsupport::MakeLight(kLightDirectional);
    EXPECT_EQ(settings->GetSun(), sun);
    lightingtestsupport::DestroyLight(sun);
    EXPECT_EQ(settings->GetSun(), nullptr);
}

TEST_F(RenderSettingsTest, ResetDefaults)
{
    settings->SetFogMode(1);
    settings->SetUseFog(true);
    settings->Reset();
    EXPECT_FALSE(settings->GetUseFog());
    EXPECT_EQ(settings->GetFogMode(), 3);
    EXPECT_FLOAT_EQ(settings->GetFogDensity(), 0.01f);
    EXPECT_FLOAT_EQ(settings->GetLinearFogEnd(), 300.0f);
    EXPECT_EQ(settings->GetAmbientSkyColor(), ColorRGBAf(0.212f, 0.227f, 0.259f, 1.0f));
    EXPECT_FLOAT_EQ(settings->GetHaloStrength(), 0.5f);
    EXPECT_FLOAT_EQ(settings->GetFlareFadeSpeed(), 3.0f);
    EXPECT_EQ(settings->GetDefaultReflectionResolution(), 128);
    EXPECT_FLOAT_EQ(ExpSquaredFog(2.0f, 0.5f), 1.0f - std::exp(-1.0f));
}

TEST(RenderSettingsBuiltins, VectorIndicesMatchTheDevicesNameTable)
{
    const bool wasInitialized = AreBuiltinShaderParamNamesInitialized();
    if (!wasInitialized)
        InitBuiltinShaderParamNames();
    const std::pair<const char*, int> names[] = {
        {"glstate_lightmodel_ambient", 33}, {"quarn_ShadowColor", 62},   {"quarn_FogStart", 82},
        {"quarn_FogEnd", 83},               {"quarn_FogDensity", 84},    {"quarn_FogColor", 85},
        {"quarn_FogParams", 86},            {"quarn_AmbientSky", 93},    {"quarn_AmbientEquator", 94},
        {"quarn_AmbientGround", 95},        {"quarn_IndirectSpecColor", 96}};
    for (const auto& n : names)
    {
        int index = -1;
        EXPECT_TRUE(FindBuiltinVector(n.first, &index)) << n.first;
        EXPECT_EQ(index, n.second) << n.first;
    }
    if (!wasInitialized)
        CleanupBuiltinShaderParamNames();
}

TEST_F(RenderSettingsTest, SkyboxProbeIndirectSpecularAndRemoval)
{
    Object* skybox = Object::Produce(&TypeStorage::Material, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(skybox, nullptr);
    Object* generated = Object::Produce(&TypeStorage::Cubemap, 0, kMemBaseObject, kCreateObjectDefault);
    SphericalHarmonicsL2 stored;
    stored.Clear();
    stored.sh[0] = 0.5f;
    stored.sh[9] = 0.25f;
    stored.sh[18] = 0.125f;
    settings->SetAmbientProbe(stored);
    settings->SetAmbientIntensity(0.5f);
    settings->SetReflectionIntensity(2.0f);
    settings->SetAmbientMode(kAmbientSkybox);
    settings->SetSkyboxMaterial(skybox);
    settings->UpdateAmbientProbe();
    // Mode 0 with a skybox scales the stored probe by the linearised intensity.
    EXPECT_NEAR(settings->GetRenderingAmbientProbe().sh[0], 0.5f * LightingGammaToLinear(0.5f), 1e-6f);
    // The indirect specular colour: the constant terms times the reflection intensity, gamma in
    // the gamma colour space.
    lightingtestsupport::UseColorSpace(1);
    settings->UpdateIndirectSpecularColor();
    EXPECT_EQ(settings->GetIndirectSpecularColor(), ColorRGBAf(1.0f, 0.5f, 0.25f, 2.0f));
    lightingtestsupport::UseColorSpace(0);
    settings->UpdateIndirectSpecularColor();
    EXPECT_NEAR(settings->GetIndirectSpecularColor().g, LightingLinearToGamma(0.5f), 1e-6f);

    // Removing the skybox in mode 0: the generated reflection is cleared and published without a
    // cubemap, the specular colour goes to black, the rendering probe stays.
    settings->SetGeneratedSkyboxReflection(generated->GetInstanceID());
    const float probeBefore = settings->GetRenderingAmbientProbe().sh[0];
    rendersettingstests::g_PublishedCubemap = -99;
    settings->SetSkyboxMaterial(nullptr);
    EXPECT_EQ(settings->GetGeneratedSkyboxReflectionID(), 0);
    EXPECT_EQ(rendersettingstests::g_PublishedCubemap, 0);
    EXPECT_EQ(settings->GetIndirectSpecularColor(), ColorRGBAf(0, 0, 0, 1));
    EXPECT_EQ(settings->GetRenderingAmbientProbe().sh[0], probeBefore);
    DestroyObjectImmediate(skybox, true);
    DestroyObjectImmediate(generated, true);
}

// The module's own entries reach the shaders' global state once graphics start-up made it, and
// answer absent before.
TEST(LightingModuleServices, GlobalSheetAndKeywordsAreTheShadersGlobalState)
{
    const LightingServices saved = GetLightingServices();
    GetLightingServices() = LightingServices();
    GlobalShaderState::Destroy();
    RegisterLightingClasses();
    LightingServices& services = GetLightingServices();
    ASSERT_NE(services.getGlobalPropertySheet, nullptr);
    ASSERT_NE(services.getGlobalKeywords, nullptr);
    EXPECT_EQ(services.getGlobalPropertySheet(), nullptr);
    EXPECT_EQ(services.getGlobalKeywords(), nullptr);
    GlobalShaderState::Create();
    GlobalShaderState* state = GlobalShaderState::Get();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(services.getGlobalPropertySheet(), state->m_Properties);
    EXPECT_EQ(services.getGlobalKeywords(), &state->m_Keywords);
    GlobalShaderState::Destroy();
    GetLightingServices() = saved;
}
