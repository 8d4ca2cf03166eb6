#pragma once
// Rich-text markup: inline tags that switch bold, italic, colour, size and material slot for a
// run of text or insert an image quad. The tags stay in the text; parsing yields an ordered list
// of format changes (empty when the markup does not balance), which the layout and the font's
// glyph requests apply through a format stack.
#include <cstdint>
#include <vector>
#include "engine/core/math/ColorRGBA.h"

namespace TextRendering
{
enum TextFormatFlags : uint32_t
{
    kFormatBold = 0x1,
    kFormatItalic = 0x2,
    kFormatColor = 0x4,
    kFormatSize = 0x8,
    kFormatMaterial = 0x10,
    kFormatImage = 0x20,
    kFormatPop = 0x8000,
};

struct TextFormatChange
{
    int32_t start = 0;  // index of the tag's "<"
    int32_t length = 0; // code units the tag takes, "<" to ">" inclusive (0 for an image's pop)
    int32_t style = 0;
    ColorRGBA32 color{255, 255, 255, 255};
    int32_t size = 0;
    int32_t material = 0;
    float imageX = 0.0f;
    float imageY = 0.0f;
    float imageWidth = 1.0f;
    float imageHeight = 1.0f;
    uint32_t flags = 0;
};

struct TextFormat
{
    int32_t style = 0; // FontStyle bits
    ColorRGBA32 color{255, 255, 255, 255};
    int32_t size = 0;
    int32_t material = 0;
    float imageX = 0.0f;
    float imageY = 0.0f;
    float imageWidth = 1.0f;
    float imageHeight = 1.0f;
};

// Fills `changes` (cleared first) from UTF-16 text; leaves it empty when the markup is not
// balanced. Reads nothing beyond `length` code units.
void ParseRichText(const uint16_t* text, int32_t length, std::vector<TextFormatChange>& changes);

// Pushes a copy of the top entry changed by `change`, or pops for a closing change. A pop never
// removes the base entry: an unbalanced list cannot empty the stack.
void ApplyFormatChange(std::vector<TextFormat>& stack, const TextFormatChange& change);

// The width of an image quad of height `height` whose rectangle is `imageWidth` x `imageHeight`;
// a rectangle of height 0 (or a non-finite ratio) gives width 0, so the quad is skipped.
float ImageQuadWidth(float height, float imageWidth, float imageHeight);
} // namespace TextRendering
