#pragma once
// The immediate-mode GUI's default skin in the built-in resources: "GameSkin/GameSkin.guiskin"
// (local id 11000, a GUISkin script object of the built-in script "GUISkin", 12001) with its 20
// styles, the built-in font, generated nine-slice backgrounds (12 x 12 textures with a 3-texel
// frame, the styles' borders 4) per state under the resource names 11001 to 11026, and custom
// styles for the toolbar's segments ("buttonleft", "buttonmid", "buttonright").
#include <utility>
#include <vector>

class Object;

namespace samplecontent
{
constexpr long long kSampleGUISkinLocalID = 11000;
constexpr long long kSampleGUISkinScriptLocalID = 12001;
constexpr int kSampleGUISkinTextureSize = 12;

// The background's texel (RGBA) at (x, y) for a frame and a fill colour: the frame is the outer
// three texels.
void SampleGUISkinTexel(int x, int y, const unsigned char frame[4], const unsigned char fill[4], unsigned char out[4]);
// Adds the skin, its script and its textures to the built-in resources being written (needs the
// scripting runtime with the GUI classes).
bool AddSampleGUISkin(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned);
} // namespace samplecontent
