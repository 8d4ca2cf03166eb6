// The font's stored form, version 5, with CharacterInfo version 2 and the upgrades of older
// data read by type tree.
#include <cstdint>
#include <type_traits>
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontFaces.h"

template <>
struct SerializeTraits<TextRendering::KerningTable> : SerializeContainerTraits<TextRendering::KerningTable>
{
    static const char* GetTypeString() { return "map"; }
};

namespace fonttransfer_detail
{
template <class TransferFunction>
constexpr bool kIsTypeTreeRead = std::is_same_v<TransferFunction, TypeTreeReadTransfer>;

const int kFontVersion = 5;
const uint32_t kMetaFlag = 1;

struct RectField
{
    Rectf* value;
    static const char* GetTypeString() { return "Rectf"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(value->x, "x");
        transfer.Transfer(value->y, "y");
        transfer.Transfer(value->width, "width");
        transfer.Transfer(value->height, "height");
    }
};

template <const char* TypeName>
struct ReferenceField
{
    int32_t* instanceID;
    static const char* GetTypeString() { return TypeName; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};
inline constexpr char kMaterialReference[] = "PPtr<Material>";
inline constexpr char kTextureReference[] = "PPtr<Texture>";

struct UInt16Pair
{
    uint16_t* first;
    uint16_t* second;
    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(*first, "first");
        transfer.Transfer(*second, "second");
    }
};

// An entry of the per-character kerning list of grid fonts (stored before version 4).
struct OldKerningPair
{
    int32_t first = 0;
    float second = 0.0f;
    static const char* GetTypeString() { return "pair"; }
    static const uint64_t kMinimumStreamSize = 8;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

int32_t* IdOf(PPtr<Material>& p)
{
    return reinterpret_cast<int32_t*>(&p);
}
int32_t* IdOf(PPtr<Texture>& p)
{
    return reinterpret_cast<int32_t*>(&p);
}
} // namespace fonttransfer_detail

namespace TextRendering
{
template <class TransferFunction>
void CharacterInfo::Transfer(TransferFunction& transfer)
{
    namespace d = fonttransfer_detail;
    transfer.SetVersion(2);
    uint32_t storedIndex = uint32_t(index);
    transfer.Transfer(storedIndex, "index");
    if (transfer.IsReading())
        index = int32_t(storedIndex);
    d::RectField uvField{&uv};
    transfer.Transfer(uvField, "uv");
    d::RectField vertField{&vert};
    transfer.Transfer(vertField, "vert");
    transfer.Transfer(advance, "advance");
    transfer.Transfer(flipped, "flipped");
    transfer.Align();
    if constexpr (d::kIsTypeTreeRead<TransferFunction>)
    {
        if (!transfer.IsCurrentVersion())
            advance = vert.width;
    }
}

template <class TransferFunction>
void KerningPair::Transfer(TransferFunction& transfer)
{
    namespace d = fonttransfer_detail;
    d::UInt16Pair key{&left, &right};
    transfer.Transfer(key, "first");
    transfer.Transfer(amount, "second");
}

template <class TransferFunction>
void Font::TransferFields(TransferFunction& transfer)
{
    namespace d = fonttransfer_detail;
    FontImpl& impl = *m_Impl;
    transfer.SetVersion(d::kFontVersion);
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    d::ReferenceField<d::kMaterialReference> material{d::IdOf(m_DefaultMaterial)};
    transfer.Transfer(material, "m_DefaultMaterial");
    if constexpr (d::kIsTypeTreeRead<TransferFunction>)
    {
        if (transfer.IsVersion(1))
            m_LineSpacing += 1.0f;
    }
    float fontSize = float(m_FontSize);
    transfer.Transfer(fontSize, "m_FontSize", d::kMetaFlag);
    if (transfer.IsReading())
    {
        // Truncated toward zero; a stored value no int can hold (or not a number) is clamped
        // instead of converted out of range.
        if (!(fontSize == fontSize))
            m_FontSize = 0;
        else if (fontSize >= 2147483520.0f)
            m_FontSize = INT32_MAX;
        else if (fontSize <= -2147483648.0f)
            m_FontSize = INT32_MIN;
        else
            m_FontSize = int32_t(fontSize);
    }
    d::ReferenceField<d::kTextureReference> texture{d::IdOf(m_Texture)};
    transfer.Transfer(texture, "m_Texture", d::kMetaFlag);
    transfer.Align();
    transfer.Transfer(impl.m_AsciiStartOffset, "m_AsciiStartOffset");
    transfer.Transfer(impl.m_Tracking, "m_Tracking");
    transfer.Transfer(impl.m_CharacterSpacing, "m_CharacterSpacing");
    transfer.Transfer(impl.m_CharacterPadding, "m_CharacterPadding");
    transfer.Transfer(impl.m_ConvertCase, "m_ConvertCase");
    if (transfer.IsReading())
    {
        // Read records carry no size, style, scale or frame.
        transfer.Transfer(impl.m_CharacterRects, "m_CharacterRects");
        for (CharacterInfo& record : impl.m_CharacterRects)
        {
            record.size = 0;
            record.style = 0;
            record.scale = 1.0f;
            record.lastUsedInFrame = 0;
        }
        // A dynamic font's glyphs live only in memory.
        if (impl.IsDynamic())
            impl.m_CharacterRects.clear_dealloc();
    }
    else if (impl.IsDynamic() && !transfer.IsTypeTreeTransfer())
    {
        dynamic_array<CharacterInfo> none(kMemTempAlloc);
        transfer.Transfer(none, "m_CharacterRects");
    }
    else
        transfer.Transfer(impl.m_CharacterRects, "m_CharacterRects");
    transfer.Align();
    transfer.Transfer(impl.m_KerningValues, "m_KerningValues", d::kMetaFlag);
    transfer.Transfer(impl.m_PixelScale, "m_PixelScale", d::kMetaFlag);
    transfer.Align();
    if (transfer.IsReading())
    {
        // Faces read the font data in place: close them before it is replaced.
        impl.GetFaceCache().CloseFaces();
    }
    transfer.Transfer(impl.m_FontData, "m_FontData", d::kMetaFlag);
    transfer.Align();
    transfer.Align();
    transfer.Transfer(impl.m_Ascent, "m_Ascent", d::kMetaFlag);
    bool readDescent = true;
    if constexpr (d::kIsTypeTreeRead<TransferFunction>)
        readDescent = !transfer.IsVersionAtMost(4);
    if (readDescent)
        transfer.Transfer(impl.m_Descent, "m_Descent", d::kMetaFlag);
    else
        impl.m_Descent = impl.m_Ascent - m_LineSpacing;
    transfer.Transfer(impl.m_DefaultStyle, "m_DefaultStyle", d::kMetaFlag);
    transfer.Transfer(impl.m_FontNames, "m_FontNames", d::kMetaFlag);
    transfer.Align();
    transfer.Transfer(impl.m_FallbackFonts, "m_FallbackFonts", d::kMetaFlag);
    transfer.Align();
    transfer.Align();
    transfer.Transfer(impl.m_FontRenderingMode, "m_FontRenderingMode");
    if constexpr (d::kIsTypeTreeRead<TransferFunction>)
    {
        if (transfer.IsVersionAtMost(3))
            ReadGridFont(transfer);
    }
    transfer.Transfer(impl.m_UseLegacyBoundsCalculation, "m_UseLegacyBoundsCalculation", d::kMetaFlag);
}

void Font::ReadGridFont(TypeTreeReadTransfer& transfer)
{
    namespace d = fonttransfer_detail;
    FontImpl& impl = *m_Impl;
    bool grid = false;
    transfer.Transfer(grid, "m_GridFont");
    if (!grid)
        return;
    int32_t countX = 0, countY = 0;
    transfer.Transfer(countX, "m_FontCountX");
    transfer.Transfer(countY, "m_FontCountY");
    m_Impl->m_PixelScale = -float(countX);
    std::vector<d::OldKerningPair> kerning;
    transfer.Transfer(kerning, "m_PerCharacterKerning");
    int64_t cells = int64_t(countX) * int64_t(countY);
    // A grid is one record per cell: a cell count no real font texture could hold (or a
    // negative side) is refused instead of allocated.
    if (countX <= 0 || countY <= 0 || cells < 1 || cells > 65536)
        return;
    float fx = 1.0f / float(countX);
    float fy = 1.0f / float(countY);
    for (int32_t i = 0; i < int32_t(cells); ++i)
    {
        int16_t column = int16_t(i % countX);
        int16_t row = int16_t(i / countX);
        CharacterInfo record;
        record.uv.x = fx * float(column);
        float top = 1.0f - float(row) * fy;
        record.uv.y = top - fy;
        record.uv.width = (fx + record.uv.x) - record.uv.x;
        record.uv.height = top - record.uv.y;
        record.vert = Rectf(0.0f, 0.0f, 1.0f, -1.0f);
        record.advance = 1.0f;
        for (const d::OldKerningPair& pair : kerning)
        {
            if (pair.first - impl.m_AsciiStartOffset == i)
                record.advance = pair.second;
        }
        record.index = i;
        impl.m_CharacterRects.push_back(record);
    }
}

void Font::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Font::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Font::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Font::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Font::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void Font::Transfer(PPtrRemapTransfer& transfer)
{
    namespace d = fonttransfer_detail;
    NamedObject::Transfer(transfer);
    d::ReferenceField<d::kMaterialReference> material{d::IdOf(m_DefaultMaterial)};
    transfer.Transfer(material, "m_DefaultMaterial");
    d::ReferenceField<d::kTextureReference> texture{d::IdOf(m_Texture)};
    transfer.Transfer(texture, "m_Texture", d::kMetaFlag);
    transfer.Transfer(m_Impl->m_FallbackFonts, "m_FallbackFonts", d::kMetaFlag);
}
} // namespace TextRendering
