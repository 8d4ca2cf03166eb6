#pragma once
// The internal calls of QuarnEngine.Font: the default material, character tests and requests,
// glyph records, family names, whether the font is dynamic and its size. A null or destroyed
// font raises NullReferenceException with an empty message before any work.
#include <cstdint>
#include "engine/scripting/api/Rect.h"

namespace QuarnEngine
{
// The scripting form of one glyph.
struct CharacterInfo
{
    int32_t index;
    Rect uv;
    Rect vert;
    float advance;
    int32_t size;
    int32_t style; // FontStyle
    bool flipped;
};
} // namespace QuarnEngine

// Registers the seven calls (again: the same entries replaced).
void RegisterFontScriptingCalls();
