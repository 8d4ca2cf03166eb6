#pragma once
// The sample's lighting: the first scene's render settings (three-colour ambient, linear fog
// from 10 to 30, halo strength 0.75) and two lights, a directional sun and a point light that
// draws a halo.
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

// Local identifiers in the first scene.
constexpr long long kRenderSettingsLocalID = 80;
constexpr long long kSunObjectLocalID = 81;
constexpr long long kSunTransformLocalID = 82;
constexpr long long kSunLightLocalID = 83;
constexpr long long kLampObjectLocalID = 84;
constexpr long long kLampTransformLocalID = 85;
constexpr long long kLampLightLocalID = 86;
constexpr float kSampleLampPosition[3] = {1.5f, 1.8f, -7.0f};
constexpr float kSampleLampIntensity = 3.0f;
// The render settings' sample values.
constexpr float kSampleFogStart = 10.0f;
constexpr float kSampleFogEnd = 30.0f;
constexpr float kSampleHaloStrength = 0.75f;
constexpr float kSampleLampRange = 6.0f;

// Makes the render settings and the two lights in the scene's objects and adds them to the
// scene's writer. False when this program has no lighting classes.
bool AddSceneLighting(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
