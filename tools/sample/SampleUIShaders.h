#pragma once
// The UI shaders of the sample, written into Data/sampleshaders.assets next to the others and
// listed in the script mapper: "UI/Default" (the default canvas material's shader) and
// "UI/DefaultETC1" (the same with the alpha taken from a second texture). One pass each: the
// vertex colour times the main texture plus "_TextureSampleAdd", times "_Color"; with
// "_UseClipRect" set, fragments outside "_ClipRect" (canvas space) are transparent; blended over
// what is behind, no depth writes, no culling, the depth test from the global
// "quarn_GUIZTestMode", the stencil state and colour mask from the material's "_Stencil",
// "_StencilComp", "_StencilOp", "_StencilReadMask", "_StencilWriteMask" and "_ColorMask".
// "Velmora/UI/Effect" is the framework's effect material shader: the default pass plus blur,
// overlay (uv1), inner bevel (tangent directions) and grey, each read from its properties, whose
// defaults switch it off (one variant: the material's keywords select nothing here).
#include <cstdint>
#include <string>
#include <vector>
#include "tools/sample/SampleShaders.h"

struct SerializedShader;

namespace samplecontent
{
const long long kSampleUIDefaultLocalID = 1261;
const long long kSampleUIDefaultETC1LocalID = 1262;
const long long kSampleUIEffectLocalID = 1263;
// "Sprites/Mask": the UI program with fragments under "_Cutoff" alpha discarded and no colour
// written (a sprite mask writes only the stencil; the mask's nodes set the stencil state).
const long long kSampleSpriteMaskShaderLocalID = 14400;

const std::vector<SampleShader>& SampleUIShaders();
bool IsSampleUIShader(long long localID);
// The GLSL text for a compiler platform (5, 9 or 15); empty for others.
std::string SampleUIShaderSource(long long localID, uint32_t compilerPlatform);
// The program data (entry table and the two stages' entries) for a platform.
std::vector<uint8_t> MakeSampleUIProgramData(long long localID, uint32_t compilerPlatform);
// Properties, the pass state and the per-platform sub-programs.
void FillSampleUIShaderForm(SerializedShader& form, long long localID, const char* name);
} // namespace samplecontent
