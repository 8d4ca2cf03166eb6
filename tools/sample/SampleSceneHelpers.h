#pragma once
// The framework scene helpers' assets, written into Data/samplescenehelpers.assets:
// - "Sample/Blob Shadow" (local id 1): "_MainTex" times "_Color", alpha blended over the ground
//   without depth writes, in the transparent queue (the shadow batch's quads);
// - "Sample/Footprint Fade" (2): the same, its alpha also faded by the second texture channel
//   as the footprint mesh writes it (x: expiry in seconds of level time, y: fade-out length):
//   full until the expiry, then down to nothing over the fade-out, against "_Time".y;
// - the textures "SampleBlobShadowTexture" (10, a soft dark disc) and "SampleFootprintTexture"
//   (11, a sole and a heel) and the materials "SampleBlobShadow" (20) and "SampleFootprint" (21).
// Position and first texture coordinate (and the second for the footprints); GLSL ES for
// compiler platforms 5, 9 and 15.
// The first scene's "Sample Scene Helper Materials" (local ids 15650 to 15653: game object,
// transform, mesh filter, a switched-off mesh renderer) holds both materials, shadow first, so
// the walker's script finds them (`sharedMaterials`).
#include <cstdint>
#include <string>
#include <vector>
#include "tools/sample/SampleShaders.h"

class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSampleSceneHelpersFile = "samplescenehelpers.assets";
const long long kSampleBlobShadowShaderLocalID = 1;
const long long kSampleFootprintShaderLocalID = 2;
const long long kSampleBlobShadowTextureLocalID = 10;
const long long kSampleFootprintTextureLocalID = 11;
const long long kSampleBlobShadowMaterialLocalID = 20;
const long long kSampleFootprintMaterialLocalID = 21;
constexpr const char* kSampleBlobShadowMaterialName = "SampleBlobShadow";
constexpr const char* kSampleFootprintMaterialName = "SampleFootprint";
// The materials' colours (the textures are white where they cover and carry their shape in
// alpha): a dark shadow and dark brown prints.
constexpr float kSampleBlobShadowColor[4] = {0.0f, 0.0f, 0.0f, 0.6f};
constexpr float kSampleFootprintColor[4] = {0.25f, 0.16f, 0.08f, 0.85f};

const std::vector<SampleShader>& SampleSceneHelperShaders();
// The GLSL text of one of them for a compiler platform (5, 9 or 15); empty for others.
std::string SampleSceneHelperShaderSource(long long localID, uint32_t compilerPlatform);
std::vector<uint8_t> MakeSampleSceneHelperProgramData(long long localID, uint32_t compilerPlatform);
void FillSampleSceneHelperShaderForm(SerializedShader& form, long long localID, const char* name);
// The textures' texels (RGBA, size x size), as written.
std::vector<uint8_t> SampleSceneHelperTexels(long long textureLocalID, int32_t& size);

// Writes <dataFolder>/samplescenehelpers.assets; needs the engine's classes numbered, the
// persistent manager and the property names running.
bool WriteSampleSceneHelperAssets(const std::string& dataFolder);

constexpr long long kSampleSceneHelperHolderLocalID = 15650; // object, transform, filter, renderer
constexpr long long kSampleSceneHelpersLastLocalID = 15749;
constexpr const char* kSampleSceneHelperHolderName = "Sample Scene Helper Materials";
bool AddSampleSceneHelperHolder(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
