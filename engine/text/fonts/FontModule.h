#pragma once
// Module-level font calls: the class's registration, the reset of every dynamic font texture
// after the device re-creates its resources (the text rendering module registers it with the
// device's resource callbacks), and FreeType load flags by rendering mode.
#include <cstdint>

namespace TextRendering
{
// Sets the Font class's factory and class functions (before classes are numbered).
void RegisterFontClass();
void ResetAllDynamicFontTextures();
// FreeType load flags for a font rendering mode; the render mode is bits 16 to 19. An unknown
// mode logs "Unknown font rendering mode." and loads unhinted.
int32_t GetLoadFlagsForRenderingMode(int32_t mode);
} // namespace TextRendering
