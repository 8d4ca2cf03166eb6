#pragma once
// FreeType faces of dynamic fonts: the process's FreeType library (made with the Font memory
// label), each font's face cache, the search order for a character over the font's names, its
// fallback fonts and the operating system's fonts, the process-wide registry of installed font
// files (FontFileRegistry.h), and metrics derived from a face.
#include <cstdint>
#include <map>
#include <vector>
#include "engine/core/containers/String.h"
#include "engine/object/Object.h"
#include "engine/text/fonts/FontFileRegistry.h"

struct FT_FaceRec_;
struct FT_LibraryRec_;

namespace TextRendering
{
class Font;
class FontImpl;

// The Font class's start-up and clean-up.
void InitializeFontModule();
void CleanupFontModule();
// Creates a FreeType library whose memory comes from the Font label: 0 or FreeType's error.
int InitFreeTypeWithFontMemory(FT_LibraryRec_** library);
// Null when FreeType could not start.
FT_LibraryRec_* GetFreeTypeLibrary();
// Advanced each time the library is destroyed.
uint32_t GetFreeTypeLibraryGeneration();

int32_t FontStyleFromFaceFlags(long styleFlags);

FT_FaceRec_* FindFace(FontFaceCache& cache, const FontFaceKey& key, const std::vector<PPtr<Font>>& fallbacks);
FT_FaceRec_* FindFaceWithCharacter(FontFaceCache& cache, const FontFaceKey& key,
                                   const std::vector<PPtr<Font>>& fallbacks, uint32_t code);
FT_FaceRec_* FindFaceForCharacter(FontFaceCache& cache, const std::vector<core::string>& names,
                                  const std::vector<PPtr<Font>>& fallbacks, int32_t style, uint32_t code);
FT_FaceRec_* GetOSFontFace(FontFaceCache& cache, const FontFaceKey& key);

// The search FindFaceForCharacter makes for one font and style, kept for a run of glyphs: the
// keys it tries are laid out once and each key's face is looked up once (when a glyph first
// needs it), so the glyphs after the first only ask each face whether it has their character.
// Valid while the caches it reads are left alone (one request for glyphs).
class FontFaceSearch
{
public:
    FontFaceSearch(FontFaceCache& cache, const std::vector<core::string>& names,
                   const std::vector<PPtr<Font>>& fallbacks, int32_t style);
    // The face FindFaceForCharacter would give for the code, or null.
    FT_FaceRec_* FindForCharacter(uint32_t code);
    const FontFaceCache* GetCache() const { return m_Cache; }
    int32_t GetStyle() const { return m_Style; }
    // Keys whose face was looked up (tests).
    size_t ResolvedCount() const { return m_Resolved; }

private:
    struct Step
    {
        FontFaceKey key;
        bool resolved = false;
        FT_FaceRec_* face = nullptr;
    };
    void AddKey(const core::string& name, int32_t style);
    FontFaceCache* m_Cache;
    const std::vector<PPtr<Font>>* m_Fallbacks;
    int32_t m_Style;
    std::vector<Step> m_Steps;
    size_t m_Resolved = 0;
};

// The face searches of one request for glyphs, one per font and style met.
class FontFaceRun
{
public:
    FontFaceSearch& For(FontImpl& font, int32_t style);
    const std::vector<FontFaceSearch>& Searches() const { return m_Searches; }
    // GetBuiltinFont, asked once per request.
    Font* BuiltinFont();

private:
    std::vector<FontFaceSearch> m_Searches;
    Font* m_Builtin = nullptr;
    bool m_BuiltinKnown = false;
};
const std::vector<core::string>& GetOSFallbackFontNames();
bool ComputeFontMetrics(FontFaceCache& cache, const std::vector<core::string>& names, int32_t pixelSize,
                        const std::vector<PPtr<Font>>& fallbacks, float& ascent, float& lineSpacing);

// The built-in resource font "Arial.ttf", loaded on first use; null when the resources lack it.
Font* GetBuiltinFont();
// Frees the glyph conversion bitmap (module clean-up).
void ReleaseGlyphConversionBitmap();

// The registry's entry for a key (tests and diagnostics); false when it has none.
bool FindOSFontEntry(const FontFaceKey& key, FontFileLocation& out);
size_t GetOSFontRegistrySize();
// How many face lookups (FindFace) were made since the process started (tests and diagnostics).
uint64_t GetFaceLookupCount();
} // namespace TextRendering
