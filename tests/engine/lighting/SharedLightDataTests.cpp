#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <thread>
#include "engine/core/math/ColorUtility.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightManager.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/player/settings/PlayerSettings.h"
#include "tests/engine/lighting/LightingTestSupport.h"

namespace sharedlightdatatests
{
namespace support = lightingtestsupport;

class SharedLightDataTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        support::ClearProjectSettings();
        GetLightingServices() = LightingServices();
    }
};

// One record computed from its settings.
struct DerivedCase
{
    const char* name;
    bool linearIntensity;
    bool useTemperature;
    float temperature;
    ColorRGBAf color;
    float intensity;
    ColorRGBAf expected;
};
} // namespace sharedlightdatatests

using sharedlightdatatests::SharedLightDataTest;

TEST_F(SharedLightDataTest, FinalColourByIntensityModeAndTemperature)
{
    namespace d = sharedlightdatatests;
    // Kelvin colours are clamped to 1000..40000 K before use.
    const ColorRGBAf k1000 = KelvinToColor(1000.0f);
    const ColorRGBAf k40000 = KelvinToColor(40000.0f);
    const float lin05 = 0.21404114f; // gamma 0.5 as linear
    const d::DerivedCase cases[] = {
        {"gamma intensity", false, false, 6570.0f, ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f), 2.0f, ColorRGBAf(1, 1, 1, 2)},
        {"linear intensity", true, false, 6570.0f, ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f), 2.0f,
         ColorRGBAf(2 * lin05, 2 * lin05, 2 * lin05, 2)},
        {"temperature ignored without linear intensity", false, true, 500.0f, ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f), 2.0f,
         ColorRGBAf(1, 1, 1, 2)},
        {"500 K is 1000 K", true, true, 500.0f, ColorRGBAf(1, 1, 1, 1), 1.0f, ColorRGBAf(k1000.r, k1000.g, k1000.b, k1000.a)},
        {"50000 K is 40000 K", true, true, 50000.0f, ColorRGBAf(1, 1, 1, 1), 1.0f,
         ColorRGBAf(k40000.r, k40000.g, k40000.b, k40000.a)},
    };
    for (const d::DerivedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        lightingtestsupport::UseGraphicsSettings(c.linearIntensity);
        SharedLightData* data = SharedLightData::Create(kMemRenderer);
        data->ResetToDefaults();
        data->m_Color = c.color;
        data->m_Intensity = c.intensity;
        data->m_UseColorTemperature = c.useTemperature ? 1 : 0;
        data->m_ColorTemperature = c.temperature;
        data->ComputeDerivedValues();
        EXPECT_NEAR(data->finalColor.r, c.expected.r, 1e-4f);
        EXPECT_NEAR(data->finalColor.g, c.expected.g, 1e-4f);
        EXPECT_NEAR(data->finalColor.b, c.expected.b, 1e-4f);
        EXPECT_NEAR(data->finalColor.a, c.expected.a, 1e-4f);
        data->Release();
    }
    // The exact figure for 0.5 at intensity 2 with linear intensity.
    EXPECT_NEAR(2 * lin05, 0.4280f, 1e-4f);
    EXPECT_NE(k1000.b, KelvinToColor(1500.0f).b);
}

TEST_F(SharedLightDataTest, SpotTermsRenderParametersAndAreaRange)
{
    SharedLightData* data = SharedLightData::Create(kMemRenderer);
    data->ResetToDefaults();
    data->m_Type = kLightSpot;
    data->m_SpotAngle = 30.0f;
    data->ComputeDerivedValues();
    EXPECT_NEAR(data->cotHalfSpotAngle, 3.7320507f, 1e-5f);
    EXPECT_NEAR(data->invCosHalfSpotAngle, 1.0352762f, 1e-6f);
    EXPECT_EQ(data->renderParams.type, kLightSpot);
    EXPECT_EQ(data->renderParams.spotAngle, 30.0f);
    EXPECT_FLOAT_EQ(data->renderParams.attenuation, 0.25f);

    data->m_SpotAngle = 179.0f;
    data->ComputeDerivedValues();
    const float h = 89.5f * 3.14159265f / 180.0f;
    EXPECT_NEAR(data->cotHalfSpotAngle, std::cos(h) / std::sin(h), 1e-5f);

    data->m_Type = kLightPoint;
    data->m_Range = 10.0f;
    data->ComputeDerivedValues();
    EXPECT_FLOAT_EQ(data->renderParams.attenuation, 0.25f);
    EXPECT_EQ(data->renderParams.spotAngle, -1.0f);
    EXPECT_EQ(data->renderParams.positionOrDirection.w, 1.0f);

    data->m_Type = kLightDirectional;
    data->ComputeDerivedValues();
    EXPECT_EQ(data->renderParams.attenuation, 0.0f);
    EXPECT_EQ(data->renderParams.spotAngle, -1.0f);
    EXPECT_EQ(data->renderParams.positionOrDirection.w, 0.0f);
    EXPECT_EQ(data->renderParams.positionOrDirection.z, 1.0f); // identity: forward is +z

    // An area light keeps the previous position fields and reports its area range.
    data->renderParams.positionOrDirection = Vector4f(7, 8, 9, 1);
    data->m_Type = kLightArea;
    data->m_Intensity = 1.0f;
    data->m_AreaSize = Vector2f(1.0f, 1.0f);
    data->ComputeDerivedValues();
    EXPECT_NEAR(data->areaRange, 7.0533681f, 1e-5f);
    EXPECT_NEAR(data->renderParams.range, 7.0533681f, 1e-5f);
    EXPECT_EQ(data->renderParams.positionOrDirection.x, 7.0f);
    EXPECT_EQ(data->renderParams.type, kLightArea);

    // Below an intensity of 0.005 the reach is 0, never NaN.
    data->m_Intensity = 0.001f;
    data->ComputeDerivedValues();
    EXPECT_EQ(data->areaRange, 0.0f);
    data->Release();
}

TEST_F(SharedLightDataTest, UnsupportedTypeLogsAndKeepsPositions)
{
    SharedLightData* data = SharedLightData::Create(kMemRenderer);
    data->ResetToDefaults();
    data->ownerInstanceID = 77;
    data->renderParams.positionOrDirection = Vector4f(1, 2, 3, 1);
    data->m_Type = 9;
    data->m_Range = 4.0f;
    const std::vector<std::string> log = lightingtestsupport::CaptureLogOf([&] { data->ComputeDerivedValues(); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Unsupported light type");
    EXPECT_EQ(data->renderParams.positionOrDirection.x, 1.0f);
    EXPECT_EQ(data->renderParams.range, 4.0f);
    EXPECT_EQ(data->renderParams.type, 9);
    // Validation brings the type back into 0..3.
    data->Validate();
    EXPECT_EQ(data->m_Type, kLightArea);
    data->m_Type = -4;
    data->Validate();
    EXPECT_EQ(data->m_Type, kLightSpot);
    data->Release();
}

TEST_F(SharedLightDataTest, AttenuationAndFalloffTable)
{
    EXPECT_FLOAT_EQ(LightAttenuation(0.64f), 1.0f / 17.0f);
    EXPECT_EQ(LightAttenuation(1.0f), 0.0f);
    EXPECT_NEAR(LightAttenuation(0.81f), 1.0f / 21.25f * (1.0f - 0.17f / 0.36f), 1e-6f);
    EXPECT_EQ(LightAttenuation(1.5f), 0.0f);
    EXPECT_EQ(LightAttenuation(std::nanf("")), 0.0f);

    SharedLightDataDetail::QuarnInputLightFalloffTable* table = SharedLightDataDetail::CreateFalloffTable(kMemRenderer, 0.5f);
    EXPECT_EQ(table->table[0], 0.0f);
    EXPECT_EQ(table->table[1], 0.0f);
    EXPECT_FLOAT_EQ(table->table[8], LightAttenuation(0.25f * 0.25f));
    EXPECT_EQ(table->table[15], 0.5f);

    // Records hold one reference each; the manager's own keeps the payload alive.
    static SharedLightDataDetail::QuarnInputLightFalloffTable* s_Table = nullptr;
    s_Table = table;
    GetLightingServices().getFalloffTable = [] { return s_Table; };
    SharedLightData* data = SharedLightData::Create(kMemRenderer);
    data->ResetToDefaults();
    EXPECT_EQ(data->falloffTable, table);
    EXPECT_EQ(table->refCount.load(), 2);
    SharedLightData* copy = SharedLightData::CreateCopy(*data);
    EXPECT_EQ(table->refCount.load(), 3);
    copy->Release();
    data->Release();
    EXPECT_EQ(table->refCount.load(), 1);
    table->Release();
    EXPECT_EQ(table->table, nullptr);
    QUARN_DELETE(table, kMemRenderer);
}

TEST_F(SharedLightDataTest, BakeMaskAndBakingState)
{
    SharedLightData* data = SharedLightData::Create(kMemRenderer);
    data->ResetToDefaults();
    EXPECT_EQ(data->GetBakeMask(), 0x10001);
    EXPECT_EQ(data->GetBakingState(), 0);
    data->m_BakingOutput.lightmappingMask = 0x20002;
    EXPECT_EQ(data->GetBakingState(), 2);
    data->m_BakingOutput.lightmappingMask = 0x4 | 0x2 | 0x8;
    EXPECT_EQ(data->GetBakingState(), 2);
    data->m_BakingOutput.lightmappingMask = 0x4;
    EXPECT_EQ(data->GetBakingState(), 1);
    // The real-time bit beside a baked or mixed one: real-time light over baked light, mixed.
    const struct
    {
        int32_t mask, state;
    } both[] = {{0x3, 1}, {0x30003, 1}, {0x5, 1}, {0x7 | 0x8, 1}, {0x1, 0}, {0x10001 | 0x8, 0}};
    for (const auto& c : both)
    {
        data->m_BakingOutput.lightmappingMask = c.mask;
        EXPECT_EQ(data->GetBakingState(), c.state) << std::hex << c.mask;
    }
    data->m_Type = kLightArea;
    data->m_BakingOutput.lightmappingMask = 0;
    EXPECT_EQ(data->GetBakeMask(), 0x20002);
    EXPECT_EQ(data->GetBakingState(), 2);
    data->Release();
}

TEST_F(SharedLightDataTest, ValidationClampsEveryRange)
{
    SharedLightData* data = SharedLightData::Create(kMemRenderer);
    data->ResetToDefaults();
    data->m_Range = std::nanf("");
    data->m_Intensity = -1.0f;
    data->m_SpotAngle = 400.0f;
    data->m_CookieSize = -3.0f;
    data->m_AreaSize = Vector2f(-1.0f, 2.0f);
    data->m_BounceIntensity = -1.0f;
    data->m_Lightmapping = 3;
    data->m_Shadows.m_Strength = 2.0f;
    data->m_Shadows.m_Bias = 20.0f;
    data->m_Shadows.m_NormalBias = -1.0f;
    data->m_Shadows.m_NearPlane = 50.0f;
    data->Validate();
    EXPECT_EQ(data->m_Range, 0.0f);
    EXPECT_EQ(data->m_Intensity, 0.0f);
    EXPECT_EQ(data->m_SpotAngle, 179.0f);
    EXPECT_EQ(data->m_CookieSize, 0.0f);
    EXPECT_EQ(data->m_AreaSize.x, 0.0f);
    EXPECT_EQ(data->m_AreaSize.y, 2.0f);
    EXPECT_EQ(data->m_BounceIntensity, 0.0f);
    EXPECT_EQ(data->m_Lightmapping, 4);
    EXPECT_EQ(data->m_Shadows.m_Strength, 1.0f);
    EXPECT_EQ(data->m_Shadows.m_Bias, 10.0f);
    EXPECT_EQ(data->m_Shadows.m_NormalBias, 0.0f);
    EXPECT_EQ(data->m_Shadows.m_NearPlane, 10.0f);
    // The near plane is raised to the smaller of 1% of the range and 0.1.
    data->m_Range = 5.0f;
    data->m_Shadows.m_NearPlane = 0.0f;
    data->Validate();
    EXPECT_FLOAT_EQ(data->m_Shadows.m_NearPlane, 0.05f);
    data->m_Range = 100.0f;
    data->m_Shadows.m_NearPlane = std::nanf("");
    data->Validate();
    EXPECT_FLOAT_EQ(data->m_Shadows.m_NearPlane, 0.1f);
    data->Release();
}

TEST_F(SharedLightDataTest, CopyOnWriteKeepsAJobsRecordUnchangedWhileTheLightIsEdited)
{
    Light* light = lightingtestsupport::MakeLight(kLightPoint);
    light->SetIntensity(1.0f);
    const SharedLightData* held = light->AcquireLightData();
    ASSERT_EQ(held, &light->GetLightData());
    EXPECT_EQ(held->GetRefCount(), 2);

    // A reader job on another thread checks the record it holds while the light is edited.
    std::atomic<bool> stop{false};
    std::atomic<int> changedSeen{0};
    std::thread reader([&] {
        while (!stop.load())
        {
            if (held->m_Intensity != 1.0f || held->m_Range != 10.0f || held->finalColor.a != 1.0f)
                changedSeen.fetch_add(1);
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        light->SetIntensity(2.0f + float(i));
        light->SetRange(3.0f + float(i));
        light->SetColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.5f));
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(changedSeen.load(), 0);
    EXPECT_NE(held, &light->GetLightData());
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(light->GetLightData().GetRefCount(), 1);
    EXPECT_EQ(light->GetIntensity(), 201.0f);
    held->Release();

    // With nobody else holding the record a write copies nothing.
    const SharedLightData* before = &light->GetLightData();
    light->SetIntensity(5.0f);
    EXPECT_EQ(before, &light->GetLightData());
    lightingtestsupport::DestroyLight(light);
}
