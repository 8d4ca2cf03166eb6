#pragma once
// The camera extras' built-in shaders, written into Data/sampleeffects.assets and listed in the
// script mapper by name:
// - "Hidden/CubeBlend": two cubemaps ("_TexA", "_TexB") mixed by "_value" at mip "_Level";
// - "Hidden/CubeCopy": "_MainTex" at mip "_Level" copied along the face direction;
// - "Hidden/CubeBlur": a 3 x 3 tap box blur of "_MainTex" at mip "_Level", taps "_Texel" x
//   "_Scale" apart (two texels of the sampled face per step, widened by "_Radius" / 3);
//   these three draw immediate-mode quads whose first texture coordinate is the cube direction;
// - "Sample/Light Halo" (the graphics settings' light-halo shader): the vertex colour fading from
//   the quad's centre to its ring, added onto what is behind;
// - "Sample/Lens Flare" (the graphics settings' lens-flare shader): "_FlareTexture" times the
//   vertex colour, added;
// - "Hidden/Internal-GUITexture" and "Hidden/Internal-GUIRoundedRect": "_MainTex" times twice the
//   vertex colour (a colour of 0.5 grey shows the texture as it is), alpha blended; the rounded
//   form draws the same (its corner values are accepted and not used by the sample).
// Position, 8-bit colour and first texture coordinate for the last four; no depth test or writes,
// no culling. GLSL ES for compiler platforms 5, 9 and 15; version 1.00 samples the top mip.
// Also the sample's lens flare asset "Sample Flare" with its 32 x 32 flare texture (a soft white
// disc) in the same file.
#include <string>
#include <vector>
#include "tools/sample/SampleShaders.h"

class SerializedFileWriter;

namespace samplecontent
{
constexpr const char* kSampleEffectsFile = "sampleeffects.assets";
const long long kSampleCubeBlendLocalID = 1300;
const long long kSampleCubeCopyLocalID = 1301;
const long long kSampleCubeBlurLocalID = 1302;
const long long kSampleLightHaloLocalID = 1303;
const long long kSampleLensFlareLocalID = 1304;
const long long kSampleGUITextureLocalID = 1305;
const long long kSampleGUIRoundedRectLocalID = 1306;
const long long kSampleFlareTextureLocalID = 1310;
const long long kSampleFlareLocalID = 1311;

const std::vector<SampleShader>& SampleEffectShaders();
// The GLSL text of one of them for a compiler platform (5, 9 or 15); empty for others.
std::string SampleEffectShaderSource(long long localID, uint32_t compilerPlatform);
std::vector<uint8_t> MakeSampleEffectProgramData(long long localID, uint32_t compilerPlatform);
void FillSampleEffectShaderForm(SerializedShader& form, long long localID, const char* name);

// Writes <dataFolder>/sampleeffects.assets (the shaders, the flare texture and the flare); needs
// the engine's classes numbered, the persistent manager and the property names running.
bool WriteSampleEffectAssets(const std::string& dataFolder);

// The first scene's "Sample Flare Source" (local ids 880 to 882: game object, transform, lens
// flare showing "Sample Flare") up and to the left in the main camera's view, and the main
// camera's flare layer (883) that draws it.
constexpr long long kFlareSourceObjectLocalID = 880;
constexpr long long kFlareSourceTransformLocalID = 881;
constexpr long long kFlareSourceLensFlareLocalID = 882;
constexpr long long kMainCameraFlareLayerLocalID = 883;
constexpr const char* kFlareSourceObjectName = "Sample Flare Source";
constexpr float kSampleFlareSourcePosition[3] = {-2.5f, 2.5f, 0.0f};
class MadeObjects;
bool AddSampleLensFlare(MadeObjects& level, SerializedFileWriter& writer);

// The first scene's "Sample Halo" (local ids 884 to 886: game object, transform, halo), a warm
// glow up and to the right in the main camera's view (the lamp is closer to the camera than its
// own halo's size, which is not drawn then).
constexpr long long kSampleHaloObjectLocalID = 884;
constexpr long long kSampleHaloTransformLocalID = 885;
constexpr long long kSampleHaloLocalID = 886;
constexpr const char* kSampleHaloObjectName = "Sample Halo";
constexpr float kSampleHaloPosition[3] = {2.6f, 2.6f, -2.0f};
constexpr float kSampleHaloSize = 0.8f;
bool AddSampleHalo(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
