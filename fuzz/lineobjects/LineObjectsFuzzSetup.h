#pragma once
// The object model with the renderer base and the line and trail renderers registered, shared by
// the fuzz target and its seed maker. Input: one selector byte, then the object's stored bytes.
// Selector bit 0 picks the class (line, trail); bits 2-3 the form (binary, byte-swapped binary,
// type tree of the current version).
#include <cstdint>

class Type;

namespace lineobjectsfuzz
{
void InitializeOnce();
const Type* ClassOfSelector(uint8_t selector);
} // namespace lineobjectsfuzz
