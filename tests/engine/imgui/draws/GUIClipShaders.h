#pragma once
// The GUI's three clipped shaders as a shader file for the drawing tests (GLSL ES for compiler
// platforms 5, 9 and 15): "Hidden/Internal-GUITextureClip" and "Hidden/Internal-GUITextureBlit"
// ("_MainTex" times the vertex colour), "Hidden/Internal-GUITextureClipText" (the vertex colour
// times "_Color", its alpha times the glyph coverage of "_MainTex"); each multiplies its alpha by
// "_GUIClipTexture" sampled at quarn_GUIClipTextureMatrix x the eye-space position, alpha
// blended, no depth test or writes, no culling.
#include <string>
#include <vector>
#include "tools/sample/SampleShaders.h"

namespace guiclipshaders
{
constexpr const char* kGUIClipShadersFile = "guiclipshaders.assets";
const long long kClipLocalID = 1;
const long long kClipTextLocalID = 2;
const long long kBlitLocalID = 3;
const std::vector<samplecontent::SampleShader>& GUIClipShaders();
// Writes <folder>/guiclipshaders.assets.
bool WriteGUIClipShaders(const std::string& folder);
} // namespace guiclipshaders
