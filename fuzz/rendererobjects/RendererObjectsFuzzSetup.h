#pragma once
// The object model with the renderer classes registered (a mesh-type stand-in kind carries the
// stored renderer block) and the lightmap settings, shared by the fuzz target and its seed
// maker. Input: one selector byte, then the object's stored bytes. Selector bit 1 picks a
// LODGroup, else bit 0 the class (renderer kind, LightmapSettings); bits 2-3 the form (binary, byte-swapped binary,
// type tree of the current version).
#include <cstdint>

class Type;

namespace rendererobjectsfuzz
{
void InitializeOnce();
const Type* ClassOfSelector(uint8_t selector);
} // namespace rendererobjectsfuzz
