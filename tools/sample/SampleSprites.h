#pragma once
// The sample's sprites: "samplesprites.assets" holds a readable 64 x 32 sprite sheet (a green gem
// on the left half, a gold coin on the right, transparent around them) and two sprites cut from
// it: "SampleGem", a polygon sprite whose mesh is the gem's diamond, and "SampleCoin", a quad
// sprite carrying an octagonal physics shape for 2D colliders. Beside them, "SamplePanel": a
// 16 x 16 sprite of its own texture with 4-pixel borders (a dark frame around a light centre),
// which the UI draws nine-sliced, and "SampleBar", the texture's plain centre.
#include <cstdint>
#include <string>

namespace samplecontent
{
constexpr const char* kSampleSpritesFile = "samplesprites.assets";
constexpr long long kSampleSpriteSheetLocalID = 1;
constexpr long long kSampleGemSpriteLocalID = 2;
constexpr long long kSampleCoinSpriteLocalID = 3;
// The material sprite renderers of the sample draw with: "UI/Default" (vertex colour times the
// sprite's texture, blended over the scene), white.
constexpr long long kSampleSpriteMaterialLocalID = 4;
constexpr long long kSamplePanelTextureLocalID = 5;
constexpr long long kSamplePanelSpriteLocalID = 6;
// "SampleBar": the panel texture's plain centre (no border), for tinted bars and fills.
constexpr long long kSampleBarSpriteLocalID = 7;
constexpr int32_t kSamplePanelSize = 16;
constexpr int32_t kSamplePanelBorder = 4;
// One texel per canvas pixel on a canvas of the default reference density.
constexpr float kSamplePanelPixelsPerUnit = 100.0f;
// The panel's frame and centre colours (RGB, opaque).
constexpr uint8_t kSamplePanelFrameColor[3] = {50, 60, 90};
constexpr uint8_t kSamplePanelCentreColor[3] = {210, 215, 225};
constexpr int32_t kSampleSpriteSheetWidth = 64;
constexpr int32_t kSampleSpriteSheetHeight = 32;
constexpr float kSampleSpritePixelsPerUnit = 32.0f;
// Corners of the coin's physics outline (a regular octagon around the pivot, in units).
constexpr int kSampleCoinShapePoints = 8;

// The sheet's texel at (x, y), row 0 at the bottom: RGBA.
void SampleSpriteSheetTexel(int32_t x, int32_t y, uint8_t out[4]);

// Writes <dataFolder>/samplesprites.assets; needs the texture, sprite and material classes, the
// property names and the persistent manager running. False when it cannot be written.
bool WriteSampleSpriteAssets(const std::string& dataFolder);
} // namespace samplecontent
