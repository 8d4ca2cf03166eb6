#pragma once
// The light data rules under the names the render loops use: defaults, validation, derived
// values and the bake state, forwarding to the one SharedLightData record's own operations.
#include <cstdint>

struct SharedLightData;

void ResetLightData(SharedLightData& data);
void ValidateLightData(SharedLightData& data);
void UpdateLightDerivedValues(SharedLightData& data);
// Area lights 0x20002; others the stored mask, or 0x10001 when it is 0.
int32_t GetLightBakeState(const SharedLightData& data);
// 2 baked (area lights or bit 1), 0 real-time (bit 0), 1 mixed (bit 2), else 0; tested in
// that order.
int32_t GetLightBakeType(const SharedLightData& data);
