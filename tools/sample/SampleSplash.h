#pragma once
// The sample's start-up splash: the player settings show the splash with one logo (the sprite
// sheet's "SampleGem", two seconds) and the engine logo in a line under it; the built-in
// resources carry the engine logo, "QuarnSplash-cube.png" (a 32 x 32 texture, local id 10403,
// and its whole-texture sprite, 10404).
#include <utility>
#include <vector>

class Object;
class PlayerSettings;

namespace samplecontent
{
constexpr long long kSampleSplashLogoTextureLocalID = 10403;
constexpr long long kSampleSplashLogoSpriteLocalID = 10404;
constexpr int kSampleSplashLogoSize = 32;
constexpr float kSampleSplashLogoSeconds = 2.0f;
// The development watermark, "QuarnWaterMark-dev.png" (local id 10405): a 48 x 12 texture.
constexpr long long kSampleWatermarkLocalID = 10405;
constexpr int kSampleWatermarkWidth = 48;
constexpr int kSampleWatermarkHeight = 12;

// The engine logo's texel (RGBA) at (x, y): a light cube outline on a clear ground.
void SampleSplashLogoTexel(int x, int y, unsigned char out[4]);
// Adds the engine logo's texture and sprite to the built-in resources being written.
bool AddSampleSplashLogo(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned);
// The watermark's texel (RGBA) at (x, y): light bars on a half-clear ground.
void SampleWatermarkTexel(int x, int y, unsigned char out[4]);
// Adds the development watermark's texture to the built-in resources being written.
bool AddSampleWatermark(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned);
// Switches the splash on with the sample's logo.
void FillSampleSplashSettings(PlayerSettings& settings);
} // namespace samplecontent
