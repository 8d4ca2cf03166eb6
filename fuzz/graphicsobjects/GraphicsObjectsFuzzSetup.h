#pragma once
// The object model with the camera, the graphics and quality settings and the tag manager
// registered, shared by the fuzz target and its seed maker. Input: one selector byte, then the
// object's stored bytes. Selector bits 0-1 pick the class (Camera, QualitySettings,
// GraphicsSettings, TagManager), bits 2-3 the form (binary, byte-swapped binary, type tree of
// the current version).
#include <cstdint>

class Object;
class Type;

namespace graphicsobjectsfuzz
{
void InitializeOnce();
const Type* ClassOfSelector(uint8_t selector);
} // namespace graphicsobjectsfuzz
