#include "engine/text/fonts/Font.h"

#include <algorithm>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/input/TimeManager.h"
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/fonts/FontServices.h"

namespace font_detail
{
Object* ProduceFont(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) TextRendering::Font(label);
}

int32_t CurrentFrame()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}
} // namespace font_detail

namespace TextRendering
{
bool CharacterInfoKeyLess(const CharacterInfo& a, const CharacterInfo& b)
{
    if (a.index != b.index)
        return uint32_t(a.index) < uint32_t(b.index);
    if (a.size != b.size)
        return a.size < b.size;
    if (a.style != b.style)
        return uint32_t(a.style) > uint32_t(b.style);
    return a.scale < b.scale;
}

bool CharacterInfoSameKey(const CharacterInfo& a, const CharacterInfo& b)
{
    return a.index == b.index && a.size == b.size && a.style == b.style && a.scale == b.scale;
}

KerningTable::KerningTable() : dynamic_array<KerningPair>(kMemFont) {}

// ---- Font ----------------------------------------------------------------------------------
Font::Font(MemLabelId label)
    : NamedObject(label), m_LineSpacing(0.0f), m_FontSize(0), m_DefaultMaterial(), m_Texture(),
      m_Impl(QUARN_NEW(FontImpl, label)(label, this))
{
}

Font::~Font()
{
    QUARN_DELETE(m_Impl, GetMemoryLabel());
    m_Impl = nullptr;
}

const Type* Font::GetTypeRecord() const
{
    return &TypeStorage::Font;
}

const Type* Font::GetTypeStatic()
{
    return &TypeStorage::Font;
}

void Font::Reset()
{
    NamedObject::Reset();
    m_Impl->m_Tracking = 1.0f;
    m_Impl->m_AsciiStartOffset = 0;
    m_Impl->m_ConvertCase = 0;
    m_LineSpacing = 0.1f;
}

void Font::PostLoad(int mode)
{
    NamedObject::PostLoad(mode);
    m_Impl->PostLoad(mode);
}

Texture* Font::GetTexturePtr() const
{
    if (Texture* texture = m_Texture.Dereference())
        return texture;
    if (Material* material = m_DefaultMaterial.Dereference())
    {
        static FastPropertyName mainTex;
        if (mainTex.index == -1)
            mainTex.Init("_MainTex");
        return material->GetTexture(mainTex.index);
    }
    return nullptr;
}

int32_t Font::GetTexture() const
{
    Texture* texture = GetTexturePtr();
    return texture != nullptr ? texture->GetInstanceID() : 0;
}

void Font::InitializeClass()
{
    InitializeFontModule();
}

void Font::CleanupClass()
{
    CleanupFontModule();
}

void RegisterFontClass()
{
    ClassImplementation implementation;
    implementation.factory = font_detail::ProduceFont;
    implementation.size = int32_t(sizeof(Font));
    implementation.initializeClass = &Font::InitializeClass;
    implementation.cleanupClass = &Font::CleanupClass;
    SetClassImplementation(TypeStorage::Font, implementation);
}

// ---- FontImpl: lookups ---------------------------------------------------------------------
FontImpl::FontImpl(MemLabelId label, Font* owner)
    : m_CharacterRects(label), m_FontData(label), m_Label(label), m_Owner(owner),
      m_Faces(QUARN_NEW_ALIGNED(FontFaceCache, kMemFont, 16)())
{
    m_FreePositions.insert(FontTexturePosition{0, 0});
    m_Cursor = m_FreePositions.begin();
}

FontImpl::~FontImpl()
{
    // The cache closes its faces.
    QUARN_DELETE(m_Faces, kMemFont);
}

void FontImpl::InsertLookup(const CharacterInfo& info)
{
    const size_t at = FindLookupPosition(LookupKey{uint32_t(info.index), info.size, uint32_t(info.style), info.scale});
    if (at != m_Lookup.size() && CharacterInfoSameKey(m_Lookup[at], info))
        return;
    m_Lookup.insert(m_Lookup.begin() + ptrdiff_t(at), info);
    m_LookupKeys.insert(m_LookupKeys.begin() + ptrdiff_t(at),
                        LookupKey{uint32_t(info.index), info.size, uint32_t(info.style), info.scale});
}

void FontImpl::GetCharacterInfo(uint32_t code, int32_t size, uint32_t style, float scale, Rectf& vert, Rectf& uv,
                                bool& flipped, uint32_t* errors) const
{
    const CharacterInfo* info = Find(code, size, style, scale, errors);
    if (info == nullptr)
    {
        vert = Rectf();
        uv = Rectf();
        flipped = false;
        return;
    }
    vert = info->vert;
    uv = info->uv;
    flipped = info->flipped;
}

bool FontImpl::HasCharacterInfo(uint32_t code, int32_t size, uint32_t style, float scale, uint32_t* errors)
{
    const CharacterInfo* info = Find(code, size, style, scale, errors);
    if (info == nullptr)
        return false;
    const_cast<CharacterInfo*>(info)->lastUsedInFrame = font_detail::CurrentFrame();
    return true;
}

bool FontImpl::HasCharacter(uint32_t code)
{
    if (IsDynamic())
        return code >= 32;
    return HasCharacterInfo(code, 0, 0, 1.0f);
}

void FontImpl::RebuildCharacterLookup()
{
    ++m_LookupGeneration;
    m_Lookup.clear();
    m_Lookup.reserve(m_CharacterRects.size());
    for (size_t i = 0; i < m_CharacterRects.size(); ++i)
    {
        CharacterInfo& record = m_CharacterRects[i];
        if (record.index == -1)
            record.index = int32_t(i);
        if (record.size == 0)
            record.size = m_Owner->m_FontSize;
        m_Lookup.push_back(record);
    }
    // Stable: of two records with one key, the first stays.
    std::stable_sort(m_Lookup.begin(), m_Lookup.end(), CharacterInfoKeyLess);
    m_Lookup.erase(std::unique(m_Lookup.begin(), m_Lookup.end(), CharacterInfoSameKey), m_Lookup.end());
    m_LookupKeys.clear();
    m_LookupKeys.reserve(m_Lookup.size());
    for (const CharacterInfo& c : m_Lookup)
        m_LookupKeys.push_back(LookupKey{uint32_t(c.index), c.size, uint32_t(c.style), c.scale});
}

void FontImpl::PostLoad(int mode)
{
    if (m_PixelScale < 0.0f)
    {
        Texture* texture = m_Owner->GetTexturePtr();
        float s = 1.0f;
        if (texture != nullptr && texture->GetDataHeight() != 0)
            s = -m_PixelScale / float(texture->GetDataHeight());
        m_PixelScale = s;
        for (CharacterInfo& record : m_CharacterRects)
        {
            record.vert = Rectf(0.0f, 0.0f, 1.0f / s, -1.0f / s);
            record.advance /= s;
        }
        m_Owner->m_LineSpacing /= s;
    }
    RebuildCharacterLookup();
    if (IsDynamic())
    {
        if (m_FontNames.empty())
        {
            ErrorString("Font does not contain font names!");
            m_FontNames.push_back(core::string("Arial"));
        }
        SetupFontFaces();
        ResetCachedTexture();
        if (mode == 0 || (mode & 1) != 0)
            InvokeTextureRebuilt();
    }
    if ((mode & 1) == 0)
        RefreshAllTextMeshes();
}

// ---- services ------------------------------------------------------------------------------
FontServices& GetFontServices()
{
    static FontServices services;
    return services;
}

void RefreshAllTextMeshes()
{
    if (GetFontServices().refreshAllTextMeshes != nullptr)
        GetFontServices().refreshAllTextMeshes();
}
} // namespace TextRendering
