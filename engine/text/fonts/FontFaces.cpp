#include "engine/text/fonts/FontFaces.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_BITMAP_H
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/player/settings/BuiltinResourceManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontServices.h"
#include "platform/pal/SystemFonts.h"

namespace fontfaces_detail
{
struct ModuleState
{
    FT_Library library = nullptr;
    FT_Memory memory = nullptr;
    bool initialized = false;
    uint32_t generation = 1; // advanced when the library is destroyed
    std::vector<core::string>* fallbackNames = nullptr;
    uint64_t faceLookups = 0;
};

ModuleState& State()
{
    static ModuleState state;
    return state;
}

void* FontAlloc(FT_Memory, long size)
{
    return QUARN_MALLOC_ALIGNED(kMemFont, size_t(size), 16);
}
void FontFree(FT_Memory, void* block)
{
    QUARN_FREE(kMemFont, block);
}
void* FontRealloc(FT_Memory, long, long newSize, void* block)
{
    return QUARN_REALLOC_ALIGNED(kMemFont, block, size_t(newSize), 16);
}

// The face lookup makes the registry on first use.
TextRendering::FontFileRegistry& EnsureRegistry()
{
    if (TextRendering::GetFontFileRegistry() == nullptr)
        TextRendering::CreateFontFileRegistry();
    return *TextRendering::GetFontFileRegistry();
}

bool HasCharacter(FT_Face face, uint32_t code)
{
    return face != nullptr && FT_Get_Char_Index(face, FT_ULong(code)) != 0;
}

// Removes the first occurrence of `part`; false when there is none.
bool RemoveFirst(core::string& text, const char* part, size_t partLength)
{
    size_t at = text.find(part, 0, partLength);
    if (at == core::string::npos)
        return false;
    text.erase(at, partLength);
    return true;
}

// A family name ending in " Bold" or " Italic" also names the plain family in that style:
// `shortened` and `newStyle` take that form; false when the name has neither part.
bool StyleFromName(const core::string& name, int32_t style, core::string& shortened, int32_t& newStyle)
{
    shortened = name;
    newStyle = style;
    bool removed = false;
    if (RemoveFirst(shortened, " Bold", 5))
    {
        newStyle |= TextRendering::kStyleBold;
        removed = true;
    }
    if (RemoveFirst(shortened, " Italic", 7))
    {
        newStyle |= TextRendering::kStyleItalic;
        removed = true;
    }
    return removed;
}

TextRendering::PlatformFontMatch DefaultPlatformMatch(const core::string& family, bool bold, bool italic)
{
    TextRendering::PlatformFontMatch result;
    pal::SystemFontMatch match;
    if (!pal::FindSystemFont(std::string(family.c_str(), family.size()), bold, italic, &match))
        return result;
    result.name = core::string(match.name.c_str());
    result.family = core::string(match.family.c_str());
    result.style = core::string(match.style.c_str());
    result.path = core::string(match.path.c_str());
    result.bold = match.bold;
    result.italic = match.italic;
    return result;
}
} // namespace fontfaces_detail

namespace TextRendering
{
int InitFreeTypeWithFontMemory(FT_Library* library)
{
    namespace d = fontfaces_detail;
    FT_Memory memory = static_cast<FT_Memory>(QUARN_MALLOC_NULL(kMemFont, sizeof(*memory), 16));
    if (memory == nullptr)
    {
        ErrorString("FT_Init_FreeType: cannot allocate memory manager");
        return FT_Err_Unimplemented_Feature;
    }
    memory->user = nullptr;
    memory->alloc = &d::FontAlloc;
    memory->free = &d::FontFree;
    memory->realloc = &d::FontRealloc;
    FT_Error error = FT_New_Library(memory, library);
    if (error != 0)
    {
        QUARN_FREE(kMemFont, memory);
        return error;
    }
    FT_Add_Default_Modules(*library);
    d::State().memory = memory;
    return 0;
}

FT_Library GetFreeTypeLibrary()
{
    return fontfaces_detail::State().library;
}

uint32_t GetFreeTypeLibraryGeneration()
{
    return fontfaces_detail::State().generation;
}

void InitializeFontModule()
{
    namespace d = fontfaces_detail;
    d::ModuleState& s = d::State();
    GetOSFallbackFontNames();
    if (s.library == nullptr)
    {
        if (InitFreeTypeWithFontMemory(&s.library) != 0)
        {
            s.library = nullptr;
            ErrorString("Could not initialize FreeType");
        }
    }
    s.initialized = true;
    if (!GetFieldRenames().Contains("CharacterInfo", "advance", "width"))
        RegisterFieldRename("CharacterInfo", "width", "advance");
}

void CleanupFontModule()
{
    namespace d = fontfaces_detail;
    d::ModuleState& s = d::State();
    ReleaseGlyphConversionBitmap();
    if (s.initialized && s.library != nullptr)
    {
        FT_Done_Library(s.library);
        s.library = nullptr;
        ++s.generation;
        QUARN_FREE(kMemFont, s.memory);
        s.memory = nullptr;
    }
    s.initialized = false;
    // The registry holds only paths and indices: it goes after the library.
    DestroyFontFileRegistry();
    delete s.fallbackNames;
    s.fallbackNames = nullptr;
}

int32_t FontStyleFromFaceFlags(long styleFlags)
{
    int32_t style = 0;
    if ((styleFlags & FT_STYLE_FLAG_BOLD) != 0)
        style |= kStyleBold;
    if ((styleFlags & FT_STYLE_FLAG_ITALIC) != 0)
        style |= kStyleItalic;
    return style;
}

PlatformFontMatch FindPlatformFontFile(const core::string& family, bool bold, bool italic)
{
    FontServices& services = GetFontServices();
    if (services.findPlatformFontFile != nullptr)
        return services.findPlatformFontFile(family, bold, italic);
    return fontfaces_detail::DefaultPlatformMatch(family, bold, italic);
}

const std::vector<core::string>& GetOSFallbackFontNames()
{
    namespace d = fontfaces_detail;
    d::ModuleState& s = d::State();
    if (s.fallbackNames == nullptr)
    {
        static const char* const kFixed[] = {"Arial",          "Arial Unicode MS", "Helvetica Neue",
                                             "Microsoft Sans Serif", "Microsoft YaHei", "Gulim",
                                             "Malgun Gothic",  "MS Gothic",        "Nirmala UI"};
        s.fallbackNames = new std::vector<core::string>();
        for (const char* name : kFixed)
            s.fallbackNames->push_back(core::string(name));
        if (GetFontServices().getPlatformFallbackFontNames != nullptr)
        {
            const char* const* names = GetFontServices().getPlatformFallbackFontNames();
            for (; names != nullptr && *names != nullptr; ++names)
                s.fallbackNames->push_back(core::string(*names));
        }
        s.fallbackNames->push_back(core::string("LastResort"));
    }
    return *s.fallbackNames;
}

FT_Face GetOSFontFace(FontFaceCache& cache, const FontFaceKey& key)
{
    namespace d = fontfaces_detail;
    FontFileRegistry& registry = d::EnsureRegistry();
    // An entry naming no face (index -1) counts as none.
    auto usable = [&registry](const FontFaceKey& k) {
        FontFileRegistry::iterator it = registry.find(k);
        return it != registry.end() && it->second.faceIndex != -1 ? it : registry.end();
    };
    FontFileLocation entry;
    FontFileRegistry::iterator found = usable(key);
    if (found != registry.end())
        entry = found->second;
    else
    {
        PlatformFontMatch match =
            FindPlatformFontFile(key.name, (key.style & kStyleBold) != 0, (key.style & kStyleItalic) != 0);
        if (match.path.empty())
            registry[key] = FontFileLocation();
        else
        {
            ScannedFontFiles& scanned = *GetScannedFontFiles();
            if (scanned.count(match.path) == 0)
            {
                RegisterFontFile(match.path);
                scanned.insert(match.path);
            }
            if (match.family == key.name)
            {
                FontFileRegistry::iterator again = usable(key);
                if (again != registry.end())
                    entry = again->second;
                else
                    registry[key] = FontFileLocation();
            }
            else
            {
                FontFaceKey matched{match.family, (match.bold ? kStyleBold : 0) | (match.italic ? kStyleItalic : 0)};
                FontFileRegistry::iterator other = usable(matched);
                if (other != registry.end())
                {
                    entry = other->second;
                    registry[key] = entry;
                }
                else
                {
                    registry[matched] = FontFileLocation();
                    registry[key] = FontFileLocation();
                }
            }
        }
    }
    if (entry.path.empty())
        return nullptr;
    cache.libraryGeneration = d::State().generation;
    FT_Face& slot = cache.faces[key];
    if (slot == nullptr && GetFreeTypeLibrary() != nullptr)
    {
        FT_Face face = nullptr;
        if (FT_New_Face(GetFreeTypeLibrary(), entry.path.c_str(), entry.faceIndex, &face) == 0)
            slot = face;
    }
    return slot;
}

FT_Face FindFace(FontFaceCache& cache, const FontFaceKey& key, const std::vector<PPtr<Font>>& fallbacks)
{
    ++fontfaces_detail::State().faceLookups;
    auto own = cache.faces.find(key);
    if (own != cache.faces.end())
        return own->second;
    for (const PPtr<Font>& reference : fallbacks)
    {
        Font* fallback = reference.Dereference();
        if (fallback == nullptr)
            continue;
        FontFaceCache& other = fallback->Impl().GetFaceCache();
        auto it = other.faces.find(key);
        if (it != other.faces.end())
            return it->second;
    }
    return GetOSFontFace(cache, key);
}

FT_Face FindFaceWithCharacter(FontFaceCache& cache, const FontFaceKey& key, const std::vector<PPtr<Font>>& fallbacks,
                              uint32_t code)
{
    namespace d = fontfaces_detail;
    FT_Face face = FindFace(cache, key, fallbacks);
    if (d::HasCharacter(face, code))
        return face;
    if (key.style != 0)
    {
        FontFaceKey plain{key.name, 0};
        face = FindFace(cache, plain, fallbacks);
        if (d::HasCharacter(face, code))
            return face;
    }
    return nullptr;
}

FT_Face FindFaceForCharacter(FontFaceCache& cache, const std::vector<core::string>& names,
                             const std::vector<PPtr<Font>>& fallbacks, int32_t style, uint32_t code)
{
    namespace d = fontfaces_detail;
    for (const core::string& name : names)
    {
        if (FT_Face face = FindFaceWithCharacter(cache, FontFaceKey{name, style}, fallbacks, code))
            return face;
        core::string shortened;
        int32_t newStyle;
        if (d::StyleFromName(name, style, shortened, newStyle))
        {
            if (FT_Face face = FindFaceWithCharacter(cache, FontFaceKey{shortened, newStyle}, fallbacks, code))
                return face;
        }
    }
    for (const core::string& name : GetOSFallbackFontNames())
    {
        if (FT_Face face = FindFaceWithCharacter(cache, FontFaceKey{name, style}, fallbacks, code))
            return face;
    }
    return nullptr;
}

FontFaceSearch::FontFaceSearch(FontFaceCache& cache, const std::vector<core::string>& names,
                               const std::vector<PPtr<Font>>& fallbacks, int32_t style)
    : m_Cache(&cache), m_Fallbacks(&fallbacks), m_Style(style)
{
    namespace d = fontfaces_detail;
    // The same keys in the same order as FindFaceForCharacter tries them.
    for (const core::string& name : names)
    {
        AddKey(name, style);
        core::string shortened;
        int32_t newStyle;
        if (d::StyleFromName(name, style, shortened, newStyle))
            AddKey(shortened, newStyle);
    }
    for (const core::string& name : GetOSFallbackFontNames())
        AddKey(name, style);
}

void FontFaceSearch::AddKey(const core::string& name, int32_t style)
{
    // As FindFaceWithCharacter: the styled key, then the plain one.
    Step styled;
    styled.key = FontFaceKey{name, style};
    m_Steps.push_back(styled);
    if (style != 0)
    {
        Step plain;
        plain.key = FontFaceKey{name, 0};
        m_Steps.push_back(plain);
    }
}

FT_Face FontFaceSearch::FindForCharacter(uint32_t code)
{
    for (Step& step : m_Steps)
    {
        if (!step.resolved)
        {
            step.face = FindFace(*m_Cache, step.key, *m_Fallbacks);
            step.resolved = true;
            ++m_Resolved;
        }
        if (fontfaces_detail::HasCharacter(step.face, code))
            return step.face;
    }
    return nullptr;
}

FontFaceSearch& FontFaceRun::For(FontImpl& font, int32_t style)
{
    for (FontFaceSearch& search : m_Searches)
        if (search.GetCache() == &font.GetFaceCache() && search.GetStyle() == style)
            return search;
    m_Searches.emplace_back(font.GetFaceCache(), font.m_FontNames, font.m_FallbackFonts, style);
    return m_Searches.back();
}

Font* FontFaceRun::BuiltinFont()
{
    if (!m_BuiltinKnown)
    {
        m_Builtin = GetBuiltinFont();
        m_BuiltinKnown = true;
    }
    return m_Builtin;
}

bool ComputeFontMetrics(FontFaceCache& cache, const std::vector<core::string>& names, int32_t pixelSize,
                        const std::vector<PPtr<Font>>& fallbacks, float& ascent, float& lineSpacing)
{
    for (const core::string& name : names)
    {
        FT_Face face = FindFace(cache, FontFaceKey{name, 0}, fallbacks);
        if (face == nullptr)
            continue;
        FT_Set_Pixel_Sizes(face, FT_UInt(pixelSize < 0 ? 0 : pixelSize), 0);
        // The glyph renderer's note of the size it last set no longer holds.
        if (face->size != nullptr)
            face->size->generic.data = nullptr;
        // A face without design units (a bitmap-only face) gives no metrics instead of a
        // division by zero.
        float unitsPerEm = float(face->units_per_EM);
        float ppem = face->size != nullptr ? float(face->size->metrics.y_ppem) : 0.0f;
        ascent = unitsPerEm != 0.0f ? float(face->ascender) * ppem / unitsPerEm : 0.0f;
        lineSpacing = unitsPerEm != 0.0f ? float(face->height) * ppem / unitsPerEm : 0.0f;
        return true;
    }
    return false;
}

bool FindOSFontEntry(const FontFaceKey& key, FontFileLocation& out)
{
    FontFileRegistry* registry = GetFontFileRegistry();
    if (registry == nullptr)
        return false;
    auto it = registry->find(key);
    if (it == registry->end())
        return false;
    out = it->second;
    return true;
}

uint64_t GetFaceLookupCount()
{
    return fontfaces_detail::State().faceLookups;
}

size_t GetOSFontRegistrySize()
{
    FontFileRegistry* registry = GetFontFileRegistry();
    return registry != nullptr ? registry->size() : 0;
}

// ---- FontImpl --------------------------------------------------------------------------------
void FontImpl::SetupFontFaces()
{
    FT_Library library = GetFreeTypeLibrary();
    // An empty data array is how a font that only names installed families is kept; it is an
    // unreadable font file (a 0-byte one) only when none of its names finds a face either.
    if (m_FontData.empty() && m_Faces->faces.empty() && library != nullptr)
    {
        bool named = false;
        for (const core::string& name : m_FontNames)
            if (FindFace(*m_Faces, FontFaceKey{name, 0}, m_FallbackFonts) != nullptr)
            {
                named = true;
                break;
            }
        if (!named)
            ErrorString("Failed to load font from memory");
    }
    if (!m_FontData.empty() && m_Faces->faces.empty() && library != nullptr)
    {
        FT_Face face = nullptr;
        m_Faces->libraryGeneration = fontfaces_detail::State().generation;
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(m_FontData.data()), FT_Long(m_FontData.size()),
                               0, &face) != 0)
            ErrorString("Failed to load font from memory");
        else
        {
            core::string family(face->family_name != nullptr ? face->family_name : "Unreadeable font name.");
            if (m_FontNames.empty() || m_FontNames[0] != family)
                m_FontNames.insert(m_FontNames.begin(), family);
            int32_t style = FontStyleFromFaceFlags(face->style_flags);
            m_Faces->faces[FontFaceKey{family, style}] = face;
            if (style != 0)
            {
                FT_Face plain = nullptr;
                if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(m_FontData.data()),
                                       FT_Long(m_FontData.size()), 0, &plain) == 0)
                    m_Faces->faces[FontFaceKey{family, 0}] = plain;
            }
        }
    }
    if (m_Ascent == 0.0f)
    {
        float ascent = 0.0f, lineSpacing = 0.0f;
        int32_t size = m_Owner->m_FontSize;
        if (ComputeFontMetrics(*m_Faces, m_FontNames, size, m_FallbackFonts, ascent, lineSpacing) ||
            ComputeFontMetrics(*m_Faces, GetOSFallbackFontNames(), size, m_FallbackFonts, ascent, lineSpacing))
        {
            m_Ascent = ascent;
            m_Owner->m_LineSpacing = lineSpacing;
        }
        else if (Font* builtin = GetBuiltinFont(); builtin != nullptr && builtin != m_Owner)
        {
            m_Ascent = builtin->Impl().m_Ascent;
            m_Owner->m_LineSpacing = builtin->m_LineSpacing;
        }
    }
}

Font* GetBuiltinFont()
{
    int32_t id = GetBuiltinResourceManager().GetResourceInstanceID(&TypeStorage::Font, core::string("Arial.ttf"));
    return id != 0 ? PPtr<Font>(id).Dereference() : nullptr;
}
} // namespace TextRendering
