#include "engine/lighting/LightDataRules.h"

#include "engine/lighting/SharedLightData.h"

void ResetLightData(SharedLightData& data)
{
    data.ResetToDefaults();
}

void ValidateLightData(SharedLightData& data)
{
    data.Validate();
}

void UpdateLightDerivedValues(SharedLightData& data)
{
    data.ComputeDerivedValues();
}

int32_t GetLightBakeState(const SharedLightData& data)
{
    return data.GetBakeMask();
}

int32_t GetLightBakeType(const SharedLightData& data)
{
    const int32_t state = GetLightBakeState(data);
    if (data.m_Type == kLightArea || (state & 2) != 0)
        return 2;
    if ((state & 1) != 0)
        return 0;
    if ((state & 4) != 0)
        return 1;
    return 0;
}
