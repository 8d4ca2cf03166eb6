#include "engine/graphics/shaders/ShaderTimeValues.h"

#include <cmath>
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/player/input/TimeManager.h"

namespace
{
const int kTimeVectorIndex = 73; // "_Time", then _SinTime, _CosTime, _PiTime, quarn_DeltaTime

float ClampDelta(float value)
{
    // NaN falls to the bottom as well: 1 / dt never divides by zero.
    if (!(value >= 0.005f))
        return 0.005f;
    return value < 0.2f ? value : 0.2f;
}
} // namespace

void SetShaderTimeValuesOn(GfxDevice& device, float t, float deltaTime, float smoothDeltaTime)
{
    const float pi = 3.1415927f;
    const float dt = ClampDelta(deltaTime);
    const float sdt = ClampDelta(smoothDeltaTime);
    float (*v)[4] = device.GetStateForWrite().builtinVectors + kTimeVectorIndex;
    const float timeValues[4] = {t * 0.05f, t, 2.0f * t, 3.0f * t};
    const float args[4] = {t / 8.0f, t / 4.0f, t / 2.0f, t};
    for (int i = 0; i < 4; ++i)
    {
        v[0][i] = timeValues[i];
        v[1][i] = sinf(args[i]);
        v[2][i] = cosf(args[i]);
        v[3][i] = fmodf(float(i + 1) * t, pi);
    }
    v[4][0] = dt;
    v[4][1] = 1.0f / dt;
    v[4][2] = sdt;
    v[4][3] = 1.0f / sdt;
    device.GetStateForWrite().builtinParamsDirty = true;
}

void SetShaderTimeValues(float time)
{
    GfxDevice* device = CurrentShaderDevice();
    if (device == nullptr)
        return;
    TimeManager* manager = GetTimeManagerPtr();
    float t = time;
    if (time < 0.0f)
        t = manager != nullptr ? float(manager->GetTimeSinceSceneLoad()) : 0.0f;
    const float dt = manager != nullptr ? manager->GetDeltaTime() : 0.0f;
    const float sdt = manager != nullptr ? manager->GetSmoothDeltaTime() : 0.0f;
    SetShaderTimeValuesOn(*device, t, dt, sdt);
}
