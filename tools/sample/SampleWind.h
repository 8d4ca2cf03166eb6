#pragma once
// The sample's wind: "samplewind.assets" holds the shader "Sample/Tree Wind" (the mesh's vertices
// pushed along "_ST_WindVector".xyz by its strength, growing with the square of the height above
// the mesh's base and pulsing with the phase in "_ST_WindGlobal".x, leaves (colour alpha under 1)
// fluttering on top; vertex colour times "_Color", lit along the normal), its material "Sample
// Tree Wind" ("_WindQuality" 1), the wind asset "SampleWindAsset" (a generated block with non-zero
// oscillation rows) and the mesh "SampleWindTree" (trunk, branches, leaf clusters with leaves). The
// first scene's "SampleSpeedTree" (that mesh with a tree component naming the asset) sways under
// "Sample Wind" (a directional zone blowing along +x) and "Sample Breeze" (a spherical zone of
// radius 8 beside it); the sample's particles feel both through their external forces.
#include <string>

class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSampleWindFile = "samplewind.assets";
constexpr long long kSampleWindShaderLocalID = 1;
constexpr long long kSampleWindMaterialLocalID = 2;
constexpr long long kSampleWindAssetLocalID = 3;
// level0 local ids: the two zones (object, transform, zone each), then the tree (object,
// transform, filter, renderer, tree).
constexpr long long kSampleWindZoneLocalID = 17234;
constexpr long long kSampleBreezeLocalID = 17237;
constexpr long long kSampleSpeedTreeLocalID = 17240;
// The tree's layer: the showcase's "Wind" screen draws it alone over the sky.
constexpr int kSampleWindLayer = 26;
constexpr const char* kSampleWindZoneName = "Sample Wind";
constexpr const char* kSampleBreezeName = "Sample Breeze";
constexpr const char* kSampleSpeedTreeName = "SampleSpeedTree";
// The tree's mesh (in the wind file): one unit high from its base at y = -0.5, scaled evenly.
constexpr long long kSampleWindTreeMeshLocalID = 4;
constexpr const char* kSampleWindTreeMeshName = "SampleWindTree";
constexpr float kSampleSpeedTreePosition[3] = {1.2f, 0.15f, -6.5f};
constexpr float kSampleSpeedTreeScale = 1.5f;

// Writes <dataFolder>/samplewind.assets; needs the engine's classes numbered, the persistent
// manager and the property names running. False when it cannot be written.
bool WriteSampleWindAssets(const std::string& dataFolder);
// The zones and the tree in the first scene; nothing when this program lacks the wind classes.
bool AddSampleWind(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
