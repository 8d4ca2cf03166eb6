// The light data rules as the render loops call them: the edge cases of validation and the bake
// state and type.
#include <gtest/gtest.h>
#include "engine/lighting/LightDataRules.h"
#include "engine/lighting/SharedLightData.h"

namespace lightdatarules_tests
{
struct ValidationCase
{
    const char* name;
    int32_t type;
    float spotAngle;
    float range;
    float nearPlane;
    float expectedAngle;
    float expectedNear;
};

TEST(LightDataRules, ValidationClampsAnglesAndTheNearPlane)
{
    const ValidationCase cases[] = {
        {"spot angle 0", kLightSpot, 0.0f, 10.0f, 0.2f, 1.0f, 0.2f},
        {"spot angle 180", kLightSpot, 180.0f, 10.0f, 0.2f, 179.0f, 0.2f},
        {"near 0 at range 5", kLightPoint, 30.0f, 5.0f, 0.0f, 30.0f, 0.05f},
        {"near 0 at range 50", kLightPoint, 30.0f, 50.0f, 0.0f, 30.0f, 0.1f},
        {"near 20 capped at 10", kLightPoint, 30.0f, 50.0f, 20.0f, 30.0f, 10.0f},
    };
    for (const ValidationCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SharedLightData* data = SharedLightData::Create(kMemDefault);
        ResetLightData(*data);
        data->m_Type = c.type;
        data->m_SpotAngle = c.spotAngle;
        data->m_Range = c.range;
        data->m_Shadows.m_NearPlane = c.nearPlane;
        ValidateLightData(*data);
        EXPECT_FLOAT_EQ(data->m_SpotAngle, c.expectedAngle);
        EXPECT_FLOAT_EQ(data->m_Shadows.m_NearPlane, c.expectedNear);
        data->Release();
    }
}

TEST(LightDataRules, BakeStateAndType)
{
    SharedLightData* data = SharedLightData::Create(kMemDefault);
    ResetLightData(*data);
    EXPECT_EQ(GetLightBakeState(*data), 0x10001);
    EXPECT_EQ(GetLightBakeType(*data), 0);
    data->m_BakingOutput.lightmappingMask = 4;
    EXPECT_EQ(GetLightBakeType(*data), 1);
    data->m_BakingOutput.lightmappingMask = 3; // baked wins over real-time
    EXPECT_EQ(GetLightBakeType(*data), 2);
    data->m_Type = kLightArea;
    data->m_Lightmapping = 4;
    ValidateLightData(*data);
    EXPECT_EQ(GetLightBakeState(*data), 0x20002);
    EXPECT_EQ(GetLightBakeType(*data), 2);
    EXPECT_EQ(data->m_Lightmapping, 2);
    // Derived spot values for 30 degrees.
    ResetLightData(*data);
    UpdateLightDerivedValues(*data);
    EXPECT_NEAR(data->cotHalfSpotAngle, 3.7320509f, 1e-5f);
    EXPECT_NEAR(data->invCosHalfSpotAngle, 1.0352762f, 1e-6f);
    data->Release();
}
} // namespace lightdatarules_tests
