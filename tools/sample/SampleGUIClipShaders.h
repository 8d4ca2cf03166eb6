#pragma once
// The GUI's three clipped shaders (GLSL ES for compiler platforms 5, 9 and 15), written into the
// built-in resources: "Hidden/Internal-GUITextureClip" and "Hidden/Internal-GUITextureBlit"
// ("_MainTex" times the vertex colour), "Hidden/Internal-GUITextureClipText" (the vertex colour
// times "_Color", its alpha times the glyph coverage of "_MainTex"); each multiplies its alpha by
// "_GUIClipTexture" sampled at quarn_GUIClipTextureMatrix x the eye-space position, alpha
// blended, no depth test or writes, no culling.
#include <cstdint>
#include <string>
#include <vector>
#include "tools/sample/SampleShaders.h"

struct SerializedShader;

namespace samplecontent
{
const long long kSampleGUIClipLocalID = 10110;
const long long kSampleGUIClipTextLocalID = 10111;
const long long kSampleGUIBlitLocalID = 10112;
const std::vector<SampleShader>& SampleGUIClipShaders();
bool IsSampleGUIClipShader(long long localID);
void FillSampleGUIClipShaderForm(SerializedShader& form, long long localID, const char* name);
std::vector<uint8_t> MakeSampleGUIClipProgramData(long long localID, uint32_t compilerPlatform);
// The three alone in <folder>/guiclipshaders.assets (for drawing tests without the other
// built-in objects).
constexpr const char* kSampleGUIClipShadersFile = "guiclipshaders.assets";
bool WriteSampleGUIClipShaders(const std::string& folder);
} // namespace samplecontent
