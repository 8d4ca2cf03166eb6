#include "engine/text/fonts/FontFileRegistry.h"

#include <new>
#include <ft2build.h>
#include FT_FREETYPE_H
#include "engine/core/memory/MemoryMacros.h"
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/fonts/Font.h"

namespace fontfileregistry_detail
{
TextRendering::FontFileRegistry* g_Registry = nullptr;
TextRendering::ScannedFontFiles* g_Scanned = nullptr;

template <class T>
void DestroyBlock(T*& object)
{
    if (object == nullptr)
        return;
    object->~T();
    FreeMemory(object, kMemFont);
    object = nullptr;
}
} // namespace fontfileregistry_detail

namespace TextRendering
{
void FontFaceCache::CloseFaces()
{
    // Faces of a library that was destroyed since they were opened went with it.
    const bool live = libraryGeneration == GetFreeTypeLibraryGeneration() && GetFreeTypeLibrary() != nullptr;
    for (auto& entry : faces)
    {
        if (entry.second != nullptr && live)
            FT_Done_Face(entry.second);
    }
    faces.clear();
}

void CreateFontFileRegistry()
{
    namespace d = fontfileregistry_detail;
    d::g_Registry = new (kMemFont, 16, __FILE__, __LINE__) FontFileRegistry();
    d::g_Scanned = new (kMemFont, 16, __FILE__, __LINE__) ScannedFontFiles();
}

void DestroyFontFileRegistry()
{
    namespace d = fontfileregistry_detail;
    d::DestroyBlock(d::g_Registry);
    d::DestroyBlock(d::g_Scanned);
}

FontFileRegistry* GetFontFileRegistry()
{
    return fontfileregistry_detail::g_Registry;
}

ScannedFontFiles* GetScannedFontFiles()
{
    return fontfileregistry_detail::g_Scanned;
}

bool ReadFontFaceInfo(const core::string& path, int32_t faceIndex, core::string& familyName, uint32_t& styleFlags,
                      uint32_t& faceFlags, int32_t& faceCount)
{
    FT_Library library = GetFreeTypeLibrary();
    if (library == nullptr)
        return false;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), FT_Long(faceIndex), &face) != 0 || face == nullptr)
        return false;
    faceCount = int32_t(face->num_faces);
    bool found = false;
    if (face->family_name != nullptr)
    {
        familyName = core::string(face->family_name);
        styleFlags = uint32_t(face->style_flags);
        faceFlags = uint32_t(face->face_flags);
        found = true;
    }
    FT_Done_Face(face);
    return found;
}

void RegisterFontFile(const core::string& path)
{
    int32_t faceCount = 1;
    for (int32_t faceIndex = 0; faceIndex < faceCount; ++faceIndex)
    {
        core::string family;
        uint32_t styleFlags = 0, faceFlags = 0;
        // A face that fails to open is skipped; the count is the latest successful open's.
        if (!ReadFontFaceInfo(path, faceIndex, family, styleFlags, faceFlags, faceCount))
            continue;
        if ((faceFlags & FT_FACE_FLAG_SCALABLE) == 0)
            continue;
        FontFaceKey key;
        key.name = family;
        key.style = ((styleFlags & FT_STYLE_FLAG_BOLD) != 0 ? kStyleBold : 0) |
                    ((styleFlags & FT_STYLE_FLAG_ITALIC) != 0 ? kStyleItalic : 0);
        FontFileLocation location;
        location.path = path;
        location.faceIndex = faceIndex;
        AddFontFileEntry(key, location);
    }
}

void AddFontFileEntry(const FontFaceKey& key, const FontFileLocation& location)
{
    FontFileRegistry* registry = GetFontFileRegistry();
    if (registry == nullptr)
        return;
    FontFileRegistry::iterator found = registry->find(key);
    if (found == registry->end())
    {
        registry->emplace(key, location);
        return;
    }
    // The first registration of a key wins; an entry naming no face yields to a real one.
    if (found->second.faceIndex != -1 || found->second == location)
        return;
    found->second = location;
}
} // namespace TextRendering
