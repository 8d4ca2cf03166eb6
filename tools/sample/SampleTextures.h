#pragma once
// The sample's textures: "sampletextures.assets" in the data folder (an RGBA32 texture with
// its mips, an RGB24 texture, an ETC2 RGBA8 texture) and one RGBA32 texture whose pixels lie in
// "sampletextures.assets.resS" beside it. Every texture is 16 x 16 and readable.
#include <cstdint>
#include <string>

namespace samplecontent
{
constexpr const char* kSampleTexturesFile = "sampletextures.assets";
constexpr const char* kSampleTexturesStreamFile = "sampletextures.assets.resS";
// Local identifiers in the file.
constexpr long long kSampleTextureRGBA32 = 1;
constexpr long long kSampleTextureRGB24 = 2;
constexpr long long kSampleTextureETC2 = 3;
constexpr long long kSampleTextureStreamed = 4;
constexpr int32_t kSampleTextureSize = 16;
// Where the streamed pixels start in the stream file (bytes before them belong to nothing).
constexpr uint32_t kSampleStreamOffset = 64;

// The texel (r, g, b, a) of the sample pattern at level `mip` of an uncompressed texture.
void SampleTexel(long long localID, int32_t mip, int32_t x, int32_t y, uint8_t out[4]);

// Writes both files into the data folder; false when one cannot be written. Needs the texture
// classes registered and a persistent manager.
bool WriteSampleTextures(const std::string& dataFolder);
} // namespace samplecontent
