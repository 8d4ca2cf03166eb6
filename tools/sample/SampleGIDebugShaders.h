#pragma once
// The GI debug view's shaders (GLSL ES for compiler platforms 5, 9 and 15), written into
// Data/samplegidebug.assets, listed in the script mapper and always included: "Unlit/Color" (the
// material's "_Color"), "Hidden/GIDebug/TextureUV" ("_MainTex" at the first UV set, or the second
// with "_StaticUV1", decoded by "_Decode_HDR": RGBM when its x is above 0) and
// "Hidden/GIDebug/UV1sAsPositions" (the second UV set placed by quarn_LightmapST with "_StaticUV1",
// else by quarn_DynamicLightmapST, drawn as positions in "_Color"). One pass each, no depth test
// or writes, no culling.
#include <string>
#include <vector>
#include "tools/sample/SampleShaders.h"

namespace samplecontent
{
constexpr const char* kSampleGIDebugFile = "samplegidebug.assets";
const long long kSampleUnlitColorLocalID = 17600;
const long long kSampleGIDebugTextureUVLocalID = 17601;
const long long kSampleGIDebugUVPositionsLocalID = 17602;
const std::vector<SampleShader>& SampleGIDebugShaders();
// The GLSL text of a shader for a platform (5, 9 or 15); empty for others.
std::string SampleGIDebugSource(long long localID, uint32_t compilerPlatform);
// Writes <dataFolder>/samplegidebug.assets (the property name table must exist).
bool WriteSampleGIDebugShaders(const std::string& dataFolder);
} // namespace samplecontent
