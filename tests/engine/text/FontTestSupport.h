#pragma once
// The object model started once for the text tests (native classes numbered, textures and
// fonts registered, FreeType started by the font class's start-up), and fonts to test with.
#include <string>
#include <vector>

namespace TextRendering
{
class Font;
}
class Texture2D;

namespace fonttestsupport
{
// The packaged DejaVu faces the tests read.
extern const char kDejaVuSans[];
extern const char kDejaVuSansBold[];
std::vector<char> ReadFile(const char* path);

// A reset font (static unless `dynamic`), with a fresh 8-bit texture when `withTexture`.
TextRendering::Font* MakeFont(bool dynamic, int fontSize, bool withTexture = true);
// A dynamic font over the bytes of a font file, post-loaded (faces set up, texture reset).
TextRendering::Font* MakeDynamicFont(const char* path, int fontSize, const char* name = "Test Font");
void DestroyFont(TextRendering::Font* font);
} // namespace fonttestsupport
