#pragma once
// The showcase's real-time GI corner: a red floor and a white panel above it (first scene, layer
// 24, local ids 17600 to 17607) drawn with "Sample/GI Lit", which adds the real-time lightmap to
// a little flat light. They are the two renderers of the first scene's GI system (the floor its
// lower quad, the panel the one facing it), so the GI meta pass takes their albedo from their
// materials and the sun on the red floor bounces onto the panel. The shader (17610), the quad mesh
// (17611, second UV set as the first) and the two materials (17612, 17613) are in
// Data/samplegishowcase.assets.
#include <string>
#include <vector>
#include "tools/sample/SampleShaders.h"

class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSampleGIShowcaseFile = "samplegishowcase.assets";
constexpr long long kSampleGILitShaderLocalID = 17610;
constexpr long long kSampleGIQuadMeshLocalID = 17611;
constexpr long long kSampleGIRedMaterialLocalID = 17612;
constexpr long long kSampleGIWhiteMaterialLocalID = 17613;
constexpr long long kSampleGIFloorLocalID = 17600;
constexpr long long kSampleGIPanelLocalID = 17604;
constexpr int kSampleGILayer = 24;
constexpr const char* kSampleGIFloorName = "GI Floor";
constexpr const char* kSampleGIPanelName = "GI Panel";
constexpr float kSampleGIRed[4] = {0.9f, 0.12f, 0.08f, 1.0f};
constexpr float kSampleGIWhite[4] = {0.9f, 0.9f, 0.9f, 1.0f};

const std::vector<SampleShader>& SampleGIShowcaseShaders();
std::string SampleGILitSource(uint32_t compilerPlatform);
// Writes <dataFolder>/samplegishowcase.assets.
bool WriteSampleGIShowcaseAssets(const std::string& dataFolder);
// The floor and the panel in the first scene, listed as the renderers of the scene's GI system in
// its lightmap settings (`lightmapSettingsID`, already made).
bool AddSampleGIShowcase(MadeObjects& level, SerializedFileWriter& writer, int32_t lightmapSettingsID);
} // namespace samplecontent
