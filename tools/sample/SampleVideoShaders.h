#pragma once
// The video decode shader "Hidden/VideoDecode" (GLSL ES for compiler platforms 5, 9 and 15),
// written into Data/samplevideo.assets, listed in the script mapper and always included. Its
// eight passes draw over a full-screen quad (no depth test or writes, no culling):
// "YCbCr_TO_RGB1" (luma "_MainTex", chroma "_SecondTex" and "_ThirdTex", all Alpha8, limited-range
// BT.601 in the CPU converter's steps, alpha 1), "YCbCrA_TO_RGBAFull" and "YCbCrA_TO_RGBA" (the
// same with the alpha picture beside the colour in the left and right halves of the luma and
// chroma planes: alpha as stored, or expanded from limited range), "Flip_RGBA_To_RGBA" and
// "Flip_RGBASplit_To_RGBA" (an RGBA picture upside down, the second with its alpha picture in the
// right half), "Flip_SemiPlanarYCbCr_To_RGB1" and "Flip_SemiPlanarYCbCrA_To_RGBA" (luma and
// interleaved chroma upside down) and "Composite_RGBA_TO_RGBA" ("_MainTex" blended over the
// target by "_AlphaParam" times its alpha). "_AlphaParam" scales the decode passes' alpha too.
#include <string>
#include <vector>
#include "tools/sample/SampleShaders.h"

namespace samplecontent
{
constexpr const char* kSampleVideoFile = "samplevideo.assets";
const long long kSampleVideoDecodeShaderLocalID = 1;
const std::vector<SampleShader>& SampleVideoShaders();
// The GLSL text of one pass for a platform (5, 9 or 15); empty for others.
std::string SampleVideoDecodeSource(int pass, uint32_t compilerPlatform);
// Writes <dataFolder>/samplevideo.assets (the property name table must exist).
bool WriteSampleVideoShaders(const std::string& dataFolder);
} // namespace samplecontent
