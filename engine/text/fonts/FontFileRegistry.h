#pragma once
// The process-wide registry of font files: which file, and which face inside it, serves a font
// family in a style; the set of files already entered; and a dynamic font's cache of open faces.
// FreeType opens each face of a registered file just long enough to read its names and flags.
// Main thread only (no locks): the font code is the only user.
#include <cstdint>
#include <map>
#include <set>
#include "engine/core/containers/String.h"
#include "engine/core/memory/STLAllocator.h"

struct FT_FaceRec_;

namespace TextRendering
{
// A family name (exact bytes) and a style (1 bold, 2 italic), ordered by the name's unsigned
// bytes (a proper prefix first), then by the style as an unsigned number.
struct FontFaceKey
{
    core::string name;
    int32_t style = 0;
    bool operator<(const FontFaceKey& o) const
    {
        const int c = name.compare(o.name);
        return c != 0 ? c < 0 : uint32_t(style) < uint32_t(o.style);
    }
    bool operator==(const FontFaceKey& o) const { return style == o.style && name == o.name; }
};

// Where a face lives. An empty path records that no file serves the key; face index -1 names
// no face at all (readers treat it as absent, registration replaces it).
struct FontFileLocation
{
    core::string path;
    int32_t faceIndex = 0;
    bool operator==(const FontFileLocation& o) const { return faceIndex == o.faceIndex && path == o.path; }
};

typedef std::map<FontFaceKey, FontFileLocation, std::less<FontFaceKey>,
                 stl_allocator<std::pair<const FontFaceKey, FontFileLocation>, kMemFont, 16>>
    FontFileRegistry;
typedef std::set<core::string, std::less<core::string>, stl_allocator<core::string, kMemFont, 16>> ScannedFontFiles;

// A dynamic font's open faces; a face that failed to open stays cached as null. The destructor
// closes every face (faces of a FreeType library that was destroyed meanwhile are forgotten:
// the library closed them with itself).
struct FontFaceCache
{
    FontFaceCache() = default;
    FontFaceCache(const FontFaceCache&) = delete;
    FontFaceCache& operator=(const FontFaceCache&) = delete;
    ~FontFaceCache() { CloseFaces(); }
    // Closes every face and empties the cache (also before the font's data is replaced).
    void CloseFaces();

    std::map<FontFaceKey, FT_FaceRec_*> faces;
    // The FreeType library generation the faces belong to.
    uint32_t libraryGeneration = 0;
};

// Makes the empty registry and scanned-file set; called only while they are absent.
void CreateFontFileRegistry();
// Destroys both (no FreeType object is needed); nothing when absent.
void DestroyFontFileRegistry();
// Null while absent.
FontFileRegistry* GetFontFileRegistry();
ScannedFontFiles* GetScannedFontFiles();

// Opens face `faceIndex` of the file and reports it; false when it cannot be opened or has no
// family name. The face count is written after every successful open.
bool ReadFontFaceInfo(const core::string& path, int32_t faceIndex, core::string& familyName, uint32_t& styleFlags,
                      uint32_t& faceFlags, int32_t& faceCount);
// Enters every scalable face of the file under its (family, style) key; a key that already has
// an entry keeps it.
void RegisterFontFile(const core::string& path);
// Inserts the entry, keeps an existing one, or replaces one whose face index is -1.
void AddFontFileEntry(const FontFaceKey& key, const FontFileLocation& location);

} // namespace TextRendering
