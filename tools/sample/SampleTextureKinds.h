#pragma once
// The sample's layered textures: "samplesky.assets" in the data folder holds the sky cube map
// (16 x 16 faces, RGBA32, readable; the sky material's texture) and a texture array of four
// 16 x 16 RGBA32 slices, not readable, whose pixels lie in "samplesky.assets.resS" beside it and
// are uploaded by the asynchronous upload manager.
#include <cstdint>
#include <string>

namespace samplecontent
{
constexpr const char* kSampleSkyFile = "samplesky.assets";
constexpr const char* kSampleSkyStreamFile = "samplesky.assets.resS";
// Local identifiers in the file.
constexpr long long kSampleSkyCubemap = 1;
constexpr long long kSampleStreamedArray = 2;
constexpr int32_t kSampleSkySize = 16;
constexpr int32_t kSampleArraySlices = 4;

// The texel (r, g, b, a) at (x, y) of cube face `face` (0..5: +X, -X, +Y, -Y, +Z, -Z): a sky
// gradient, bright towards +Y.
void SampleSkyTexel(int32_t face, int32_t x, int32_t y, uint8_t out[4]);
// The texel at (x, y) of slice `slice` of the streamed array.
void SampleArrayTexel(int32_t slice, int32_t x, int32_t y, uint8_t out[4]);

// Writes both files into the data folder; false when one cannot be written. Needs the texture
// classes registered and a persistent manager.
bool WriteSampleTextureKinds(const std::string& dataFolder);
} // namespace samplecontent
