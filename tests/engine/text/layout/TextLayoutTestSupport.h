#pragma once
// A static font with round metrics for layout tests: size 10, ascent 8, descent -2, line
// spacing 12; letters, digits and space advance 10 with quads from 8 above the baseline to 2
// below; 'W' advances 11. And a runner that lays a string out into a fresh vertex list.
#include <string>
#include <vector>
#include "engine/scripting/api/UIVertex.h"
#include "engine/text/layout/TextMeshGenerator.h"

namespace TextRendering
{
class Font;
}

namespace textlayouttestsupport
{
TextRendering::Font* MakeGridFont();

std::u16string U(const char* text);

struct LayoutRun
{
    std::vector<QuarnEngine::UIVertex> vertices;
    TextRendering::TextMeshGenerator* generator = nullptr;
    bool fits = false;
    uint32_t errors = 0;
    std::u16string text;
    LayoutRun() = default;
    LayoutRun(const LayoutRun&) = delete;
    LayoutRun& operator=(const LayoutRun&) = delete;
    ~LayoutRun();
    // Quad i's vertex k.
    const QuarnEngine::UIVertex& V(int quad, int k) const { return vertices[size_t(quad) * 4 + size_t(k)]; }
};

// Lays `text` out with `settings` (text, font and vertices filled in here); the vertex list
// holds 4 per character plus one quad unless `vertexCount` is given.
void LayOut(LayoutRun& run, const std::u16string& text, TextRendering::TextMeshGeneratorSettings settings,
         int vertexCount = -1);
} // namespace textlayouttestsupport
