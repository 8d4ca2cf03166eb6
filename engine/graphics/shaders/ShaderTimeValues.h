#pragma once
// The built-in time vectors shaders read ("_Time", "_SinTime", "_CosTime", "_PiTime",
// "quarn_DeltaTime"), written into the device's built-in values.
class GfxDevice;

// A time of 0 or more is used as is; a negative one means the time since the scene was loaded.
// Delta times come from the time manager (0 without one) and are clamped to 0.005..0.2.
void SetShaderTimeValues(float time);
// The same with every input given.
void SetShaderTimeValuesOn(GfxDevice& device, float time, float deltaTime, float smoothDeltaTime);
