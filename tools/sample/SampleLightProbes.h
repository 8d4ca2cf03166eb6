#pragma once
// The sample's baked light probes in the first scene: a light probe asset of four probes, one
// tetrahedron around the place of the sample's sphere (with the four open cells beyond its
// faces), each probe with its own SH lighting, and the scene's lightmap settings naming the
// asset as the current light probes.
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

// Local identifiers in the first scene (after the lights').
constexpr long long kLightProbesLocalID = 87;
constexpr long long kLightmapSettingsLocalID = 88;
// The centre of the probes' tetrahedron (where the sample's sphere stands) and its size.
constexpr float kSampleProbeCentre[3] = {-2.0f, 1.0f, 0.0f};
constexpr float kSampleProbeSpacing = 2.0f;

// Adds the probe asset and the lightmap settings to the scene's writer. False when this program
// has no such classes.
bool AddSceneLightProbes(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
