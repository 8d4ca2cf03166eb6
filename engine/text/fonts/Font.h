#pragma once
// The font asset: a static font's fixed character table into a prepared texture, or a dynamic
// font's own font file whose glyphs are rasterised on demand into a texture the font owns.
// Every text client looks glyphs up through the font's private data (FontImpl).
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/log/RepeatCounter.h"
#include "engine/core/math/Rectf.h"
#include "engine/object/NamedObject.h"
#include "engine/object/Object.h"

class FastPathSwitch;
class Material;
class Texture;

namespace TextRendering
{
// FontStyle bits.
enum FontStyleBits
{
    kStyleNormal = 0,
    kStyleBold = 1,
    kStyleItalic = 2,
};

// The size any request is capped at.
const int kMaxFontRequestSize = 500;

// One glyph. Only index, uv, vert, advance and flipped are stored.
struct CharacterInfo
{
    int32_t index = 0;
    Rectf uv;
    Rectf vert;
    float advance = 0.0f;
    int32_t size = 0;
    int32_t style = 0;
    float scale = 1.0f;
    int32_t lastUsedInFrame = 0;
    bool flipped = false;

    // Bytes of one stored element.
    static const uint64_t kMinimumStreamSize = 44;
    static const char* GetTypeString() { return "CharacterInfo"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Lookup order: index (unsigned) ascending, size ascending, style (unsigned) descending, scale
// ascending.
bool CharacterInfoKeyLess(const CharacterInfo& a, const CharacterInfo& b);
bool CharacterInfoSameKey(const CharacterInfo& a, const CharacterInfo& b);

struct KerningPair
{
    uint16_t left = 0;
    uint16_t right = 0;
    float amount = 0.0f;

    static const uint64_t kMinimumStreamSize = 8;
    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// The kerning table, stored as a "map" of ((left, right), amount) pairs.
struct KerningTable : dynamic_array<KerningPair>
{
    KerningTable();
};

class Font;
class FontImpl;
struct FontFaceCache;
class FontFaceRun;
struct TextFormatChange;

// Packer rectangles and positions, block-relative.
struct FontTextureRect
{
    int32_t x, y, width, height;
};
struct FontTexturePosition
{
    int32_t x, y;
};
// Along the anti-diagonal (x + y), then by x.
struct FontTexturePositionLess
{
    bool operator()(const FontTexturePosition& a, const FontTexturePosition& b) const
    {
        int64_t sa = int64_t(a.x) + a.y, sb = int64_t(b.x) + b.y;
        return sa != sb ? sa < sb : a.x < b.x;
    }
};
typedef std::set<FontTexturePosition, FontTexturePositionLess> FontFreePositions;

class Font : public NamedObject
{
public:
    explicit Font(MemLabelId label);
    ~Font() override;

    void PostLoad(int mode) override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    // The glyph texture's instance id: m_Texture when it resolves, else the default material's
    // "_MainTex", else 0.
    int32_t GetTexture() const;
    Texture* GetTexturePtr() const;
    PPtr<Material> GetMaterial() const { return m_DefaultMaterial; }
    void SetMaterial(PPtr<Material> material) { m_DefaultMaterial = material; }
    void SetTexture(PPtr<Texture> texture) { m_Texture = texture; }
    PPtr<Texture> GetTextureReference() const { return m_Texture; }

    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float value) { m_LineSpacing = value; }
    int32_t GetFontSize() const { return m_FontSize; }
    void SetFontSize(int32_t size) { m_FontSize = size; }

    FontImpl& Impl() { return *m_Impl; }
    const FontImpl& Impl() const { return *m_Impl; }

    static void InitializeClass();
    static void CleanupClass();

    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

private:
    friend class FontImpl;
    // Grid fonts of stored versions 3 and older become a table of one record per cell.
    void ReadGridFont(TypeTreeReadTransfer& transfer);
    float m_LineSpacing;
    int32_t m_FontSize;
    PPtr<Material> m_DefaultMaterial;
    PPtr<Texture> m_Texture;
    FontImpl* m_Impl;
};

class FontImpl
{
public:
    FontImpl(MemLabelId label, Font* owner);
    ~FontImpl();
    FontImpl(const FontImpl&) = delete;
    FontImpl& operator=(const FontImpl&) = delete;

    bool IsDynamic() const { return m_ConvertCase == -2; }

    // Lookups (main thread). `errors` may be null; bit 1 a size the static font lacks, bit 2 a
    // style it lacks.
    int32_t CharacterIndexFor(uint32_t code) const;
    void GetCharacterInfo(uint32_t code, int32_t size, uint32_t style, float scale, Rectf& vert, Rectf& uv,
                          bool& flipped, uint32_t* errors = nullptr) const;
    bool HasCharacterInfo(uint32_t code, int32_t size, uint32_t style, float scale, uint32_t* errors = nullptr);
    float GetCharacterAdvance(uint32_t code, int32_t size, uint32_t style, float scale,
                              uint32_t* errors = nullptr) const;
    bool HasCharacter(uint32_t code);
    void RebuildCharacterLookup();
    void PostLoad(int mode);

    // Faces (FontFaces.cpp).
    void SetupFontFaces();
    FontFaceCache& GetFaceCache() { return *m_Faces; }

    // The dynamic texture (FontTexture.cpp).
    // `formatChanges` may be null (no markup).
    bool RequestCharactersInTexture(const uint16_t* chars, int32_t count, int32_t size, uint32_t style,
                                    const std::vector<TextFormatChange>* formatChanges, float scale);
    int32_t GetCharacterIndexAtPosition(const uint16_t* chars, int32_t count, int32_t size, uint32_t style, float x);
    // `run`, when given, keeps the face searches of a whole request (see FontFaceRun).
    bool AddCharacterToTexture(uint32_t code, int32_t size, uint32_t style, float scale, FontFaceRun* run = nullptr);
    struct GlyphImage
    {
        const uint8_t* pixels = nullptr;
        int32_t width = 0;
        int32_t rows = 0;
        int32_t pitch = 0;
        Rectf quad;
        float advance = 0.0f;
    };
    bool RenderGlyph(uint32_t code, int32_t size, uint32_t style, float scale, GlyphImage& out,
                     FontFaceRun* run = nullptr);
    bool ResetCachedTexture();
    void GrowTexture(int32_t pixelSize);
    void ResetPacker();
    bool RectFits(int32_t x, int32_t y, int32_t w, int32_t h) const;
    void AddCharacterInfo(const Rectf& uv, const Rectf& vert, uint32_t code, bool flipped, int32_t size,
                          uint32_t style, float advance, float scale);
    void InvokeTextureRebuilt();

    Font& GetOwner() const { return *m_Owner; }
    MemLabelId GetLabel() const { return m_Label; }

    // Serialized fields (kept public for the transfers, the text layout and tests).
    KerningTable m_KerningValues;
    float m_Tracking = 1.0f;
    int32_t m_CharacterSpacing = 0;
    int32_t m_CharacterPadding = 1;
    int32_t m_AsciiStartOffset = 0;
    bool m_UseLegacyBoundsCalculation = false;
    int32_t m_ConvertCase = 0;
    float m_PixelScale = 0.1f;
    dynamic_array<CharacterInfo> m_CharacterRects;
    dynamic_array<char> m_FontData;
    std::vector<core::string> m_FontNames;
    std::vector<PPtr<Font>> m_FallbackFonts;
    uint32_t m_DefaultStyle = 0;
    float m_Ascent = 0.0f;
    float m_Descent = 0.0f;
    int32_t m_FontRenderingMode = 0;

    // Packer state.
    std::vector<FontTextureRect> m_UsedRects;
    FontFreePositions m_FreePositions;
    FontFreePositions::iterator m_Cursor;
    uint32_t m_TexWidth = 256;
    uint32_t m_TexHeight = 256;
    uint32_t m_BlockSize = 1;
    uint32_t m_BlockIndex = 0;
    // Requests refused because the texture is at its limit, for the repeated error.
    core::LogRepeatCounter m_TextureFullRepeats;
    // Which pixels of the current block the used rectangles cover, a bit each (m_OccupancyStride
    // words a row): the search and the compaction read it instead of every rectangle. It stands
    // for the first m_OccupancyRects used rectangles of a block of side m_OccupancySide; a
    // rectangle of no width or height covers no pixel, yet the overlap test counts it: those are
    // listed apart and tested one by one.
    std::vector<uint64_t> m_Occupancy;
    std::vector<FontTextureRect> m_FlatRects;
    uint32_t m_OccupancySide = 0;
    uint32_t m_OccupancyStride = 0;
    size_t m_OccupancyRects = 0;
    // Placed rectangles the packer compared one by one, in its fit tests and compaction (tests).
    mutable uint64_t m_PackerRectVisits = 0;

    const std::vector<CharacterInfo>& GetCharacterLookup() const { return m_Lookup; }
    // Requests answered from the glyphs known this frame (tests), and the switch the tests turn
    // off to compare such requests with collected ones.
    uint64_t m_RequestsKnown = 0;
    static FastPathSwitch& KnownGlyphsSwitch();

private:
    int32_t ApplyStaticFontOverrides(int32_t size, uint32_t& style, uint32_t* errors) const;
    const CharacterInfo* Find(uint32_t code, int32_t size, uint32_t style, float scale, uint32_t* errors) const;
    bool FindPlace(int32_t w, int32_t h, FontFreePositions::iterator& found);
    // Brings the occupancy up to the used rectangles; false when the block is too large for one.
    bool SyncOccupancy();
    bool OccupancyCurrent() const;
    bool OccupancyFree(int32_t x, int32_t y, int32_t w, int32_t h) const;
    void Compact(int32_t w, int32_t h, int32_t& x, int32_t& y) const;

    MemLabelId m_Label;
    Font* m_Owner;
    // A face with neither outlines nor strikes was reported (once per font).
    bool m_ReportedNoStrike = false;
    std::vector<CharacterInfo> m_Lookup;
    // The lookup's keys alone, in the same order: searches touch 16 bytes per glyph.
    struct LookupKey
    {
        uint32_t index;
        int32_t size;
        uint32_t style;
        float scale;
    };
    std::vector<LookupKey> m_LookupKeys;
    // Bumped whenever records leave the lookup (a texture reset, a lookup rebuilt).
    uint64_t m_LookupGeneration = 0;
    // The glyphs this frame's requests at one size, style and scale found or added: each is in the
    // lookup and marked used this frame, so a later request of only those (a piece of a text laid
    // out after the whole text was asked for) would change nothing, and is answered without being
    // collected. A record leaving the lookup, another frame or another key ends it.
    struct KnownGlyphs
    {
        std::vector<uint64_t> bits;  // one per 16-bit code
        std::vector<uint16_t> words; // the words of `bits` set, to clear
        int32_t frame = 0, size = 0, style = 0, offset = 0;
        float scale = 0.0f;
        uint64_t generation = 0;
        bool valid = false;
    };
    KnownGlyphs m_Known;
    bool RequestIsKnown(const uint16_t* chars, int32_t count, int32_t size, uint32_t style,
                        const std::vector<TextFormatChange>* changes, float scale);
    void StartKnown(int32_t size, int32_t style, float scale);
    void AddKnown(uint16_t code);
    size_t FindLookupPosition(const LookupKey& key) const;
    void InsertLookup(const CharacterInfo& info);
    FontFaceCache* m_Faces;
};

// The lookups every text client calls per character, kept inline.
inline int32_t FontImpl::CharacterIndexFor(uint32_t code) const
{
    int32_t c = int32_t(code);
    if (m_ConvertCase == 2 || m_ConvertCase == 1)
    {
        int8_t low = int8_t(code & 0xFF);
        if (m_ConvertCase == 2 && low >= 'A' && low <= 'Z')
            low = int8_t(low + 32);
        else if (m_ConvertCase == 1 && low >= 'a' && low <= 'z')
            low = int8_t(low - 32);
        c = low;
    }
    // Wrapping: an offset read from a file may be anything.
    return int32_t(uint32_t(c) - uint32_t(m_AsciiStartOffset));
}

inline int32_t FontImpl::ApplyStaticFontOverrides(int32_t size, uint32_t& style, uint32_t* errors) const
{
    if (IsDynamic())
        return size;
    if (size != m_Owner->m_FontSize)
    {
        size = 0;
        if (errors != nullptr)
            *errors |= 1;
    }
    if (style != 0)
    {
        style = 0;
        if (errors != nullptr)
            *errors |= 2;
    }
    return size;
}


inline const CharacterInfo* FontImpl::Find(uint32_t code, int32_t size, uint32_t style, float scale, uint32_t* errors) const
{
    if (size == 0)
        size = m_Owner->m_FontSize;
    if (size > kMaxFontRequestSize)
        size = kMaxFontRequestSize;
    size = ApplyStaticFontOverrides(size, style, errors);
    const LookupKey key{uint32_t(CharacterIndexFor(code)), size, style, scale};
    const size_t at = FindLookupPosition(key);
    if (at == m_LookupKeys.size())
        return nullptr;
    const LookupKey& found = m_LookupKeys[at];
    if (found.index != key.index || found.size != key.size || found.style != key.style || found.scale != key.scale)
        return nullptr;
    return &m_Lookup[at];
}

inline size_t FontImpl::FindLookupPosition(const LookupKey& k) const
{
    auto less = [](const LookupKey& a, const LookupKey& b) {
        if (a.index != b.index)
            return a.index < b.index;
        if (a.size != b.size)
            return a.size < b.size;
        if (a.style != b.style)
            return a.style > b.style;
        return a.scale < b.scale;
    };
    return size_t(std::lower_bound(m_LookupKeys.begin(), m_LookupKeys.end(), k, less) - m_LookupKeys.begin());
}

inline float FontImpl::GetCharacterAdvance(uint32_t code, int32_t size, uint32_t style, float scale, uint32_t* errors) const
{
    const CharacterInfo* info = Find(code, size, style, scale, errors);
    return info != nullptr ? info->advance * m_Tracking : 0.0f;
}

} // namespace TextRendering
