#pragma once
// The native side of the scripting TextGenerator: the results of its last layout (vertices,
// characters, lines, the box) and the populate call that runs the layout engine on the UI's
// settings, with best-fit font sizing, overflow modes and anchoring inside a box.
#include <cstdint>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector2f.h"
#include "engine/scripting/api/TextGenerator.h"

namespace TextRendering
{
class Font;

struct TextGenerationParameters
{
    const uint16_t* text = nullptr;
    int32_t length = 0;
    Font* font = nullptr;
    ColorRGBA32 color{255, 255, 255, 255};
    int32_t fontSize = 0;
    float scaleFactor = 1.0f;
    float lineSpacing = 1.0f;
    uint32_t fontStyle = 0;
    bool richText = false;
    bool bestFit = false;
    int32_t bestFitMinSize = 0;
    int32_t bestFitMaxSize = 0;
    int32_t verticalOverflow = 0;   // 0 truncate, 1 overflow
    int32_t horizontalOverflow = 0; // 0 wrap, 1 overflow
    bool fitBoundsToText = false;
    int32_t anchor = 0;
    Vector2f extents;
    Vector2f pivot;
    bool keepOutOfBoundsLines = false;
    bool alignToGlyphBounds = false;
};

class TextGenerationOutput
{
public:
    // Lays the text out; false (error bit 4) without a font. `error` receives bits 1, 2 and 4.
    bool Populate(const TextGenerationParameters& parameters, uint32_t& error);

    std::vector<QuarnEngine::UIVertex> vertices;
    std::vector<QuarnEngine::UICharInfo> characters;
    std::vector<QuarnEngine::UILineInfo> lines;
    bool valid = false;
    Vector2f rectExtents;
    // The size of the last layout run (the best-fit result); for tests and diagnostics.
    int32_t lastLayoutSize = 0;
    int32_t layoutRuns = 0;
};

// RGBA32 of a scripting colour: clamped, x 255, rounded.
ColorRGBA32 ColorToRGBA32(float r, float g, float b, float a);
} // namespace TextRendering
