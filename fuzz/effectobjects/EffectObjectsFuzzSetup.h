#pragma once
// The object model with the flare and GUI texture classes registered, shared by the fuzz target
// and its seed maker. Input: one selector byte, then the object's stored bytes. Selector bits 0-1
// pick the class (Flare, LensFlare, GUITexture; 3 reads as GUITexture); bits 2-3 the form
// (binary, byte-swapped binary, type tree of the current version).
#include <cstdint>

class Type;

namespace effectobjectsfuzz
{
void InitializeOnce();
const Type* ClassOfSelector(uint8_t selector);
} // namespace effectobjectsfuzz
