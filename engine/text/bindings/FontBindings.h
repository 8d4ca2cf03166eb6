#pragma once
// The internal calls of QuarnEngine.Font: the default material, character tests and requests,
// glyph records, family names, whether the font is dynamic and its size. A null or destroyed
// font raises NullReferenceException with an empty message before any work.
#include <cstdint>
// QuarnEngine::CharacterInfo, the scripting form of one glyph.
#include "engine/scripting/api/TextGenerator.h"


// Registers the seven calls (again: the same entries replaced).
void RegisterFontScriptingCalls();
