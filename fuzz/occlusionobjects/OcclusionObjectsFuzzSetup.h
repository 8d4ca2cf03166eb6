#pragma once
// The object model with the occlusion classes, the projector and a mesh-type renderer kind
// registered, shared by the fuzz target and its seed maker. Input: one selector byte, then the
// object's stored bytes. Selector bits 0-2 pick the class (0 OcclusionCullingData, 1
// OcclusionCullingSettings, 2 OcclusionArea, 3 OcclusionPortal, 4 Projector; 5-7 wrap), bits 3-4
// the form (binary, byte-swapped binary, type tree of the current version).
#include <cstdint>

class Type;

namespace occlusionobjectsfuzz
{
void InitializeOnce();
const Type* ClassOfSelector(uint8_t selector);
} // namespace occlusionobjectsfuzz
