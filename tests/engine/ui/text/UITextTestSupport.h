#pragma once
// Fonts for the UI text tests: the packaged DejaVu Sans as a dynamic font (or a font with fixed
// glyph bitmaps of a given size), reachable from the managed side, with the text module's
// script calls registered once. Call RegisterUITextNativeClasses before the world starts.
namespace TextRendering
{
class Font;
}
namespace QuarnEngine
{
class Font;
}

namespace uitexttest
{
// Native classes the text needs (fonts, textures); chained to the caller's own, if any.
void RegisterUITextNativeClasses();
// The script calls and class mapping of fonts and the text generator (once per process).
void EnsureTextScripting();
TextRendering::Font* MakeFont(bool dynamic, int fontSize);
QuarnEngine::Font* Managed(TextRendering::Font* font);
void DestroyFont(TextRendering::Font* font);
} // namespace uitexttest
