// The dynamic font texture: rasterising glyphs with FreeType, packing them into square blocks of
// the font's 8-bit texture, resetting and growing the texture, and the rebuild notifications.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/FastPathSwitch.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/input/TimeManager.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontFaces.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/fonts/FontServices.h"
#include "engine/text/richtext/RichText.h"

namespace fonttexture_detail
{
struct GlyphConversion
{
    FT_Bitmap bitmap;
    bool initialized = false;
};
GlyphConversion& Conversion()
{
    static GlyphConversion conversion;
    return conversion;
}

// A glyph of a bitmap-only face's strike scaled to the size asked for (one buffer, reused as the
// conversion bitmap is).
std::vector<uint8_t>& ScaledStrike()
{
    static std::vector<uint8_t> pixels;
    return pixels;
}

// The strike of a face without outlines (an X11 bitmap font, a colour-emoji strike font) nearest
// to `pixels`, or -1 when it has none.
int NearestStrike(FT_Face face, double pixels)
{
    int best = -1;
    double bestDistance = 0.0;
    for (int i = 0; i < face->num_fixed_sizes; ++i)
    {
        const double strike = face->available_sizes[i].y_ppem != 0 ? double(face->available_sizes[i].y_ppem) / 64.0
                                                                    : double(face->available_sizes[i].height);
        const double distance = std::fabs(strike - pixels);
        if (best < 0 || distance < bestDistance)
            best = i, bestDistance = distance;
    }
    return best;
}

// Walks a glyph request as the texture reads it: each code unit with the size and style its
// markup gives it (`size` and `style` outside any), the tags' own characters skipped. Stops at the
// first unit `visit` answers false for, and answers whether it ran to the end.
template <class Visit>
bool WalkRequest(const uint16_t* chars, int32_t count, int32_t size, uint32_t style,
                 const std::vector<TextRendering::TextFormatChange>* changes, Visit&& visit)
{
    if (changes == nullptr || changes->empty())
    {
        for (int32_t i = 0; i < count; ++i)
            if (!visit(chars[i], size, int32_t(style)))
                return false;
        return true;
    }
    std::vector<TextRendering::TextFormat> stack;
    TextRendering::TextFormat base;
    base.size = size;
    base.style = int32_t(style);
    stack.push_back(base);
    size_t next = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        while (next < changes->size() && (*changes)[next].start <= i)
        {
            const TextRendering::TextFormatChange& change = (*changes)[next++];
            TextRendering::ApplyFormatChange(stack, change);
            // The tag's own characters are not requested.
            if (change.length > 0)
                i = std::max(i, change.start + change.length);
        }
        if (i >= count)
            break;
        if (!visit(chars[i], stack.back().size, stack.back().style))
            return false;
    }
    return true;
}

int& RebuildNesting()
{
    static int nesting = 0;
    return nesting;
}

const int32_t kTextureLimit = 4096;

int32_t FrameCount()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

uint32_t NextPowerOfTwo(uint64_t n)
{
    uint64_t p = 1;
    while (p < n && p < (uint64_t(1) << 31))
        p <<= 1;
    return uint32_t(p);
}

Texture2D* AsTexture2D(Texture* texture)
{
    if (texture == nullptr || !texture->IsDerivedFrom(&TypeStorage::Texture2D))
        return nullptr;
    return static_cast<Texture2D*>(texture);
}

// floor(size x scale + 0.5), kept within an int (sizes add up over a long request; the scale
// comes from callers).
int32_t GrowthSize(int64_t size, float scale)
{
    const double v = std::floor(double(size) * double(scale) + 0.5);
    if (!(v > 0.0))
        return 0;
    return v >= 2147483647.0 ? INT32_MAX : int32_t(v);
}

int32_t TextureLimit()
{
    int32_t caps = GetGraphicsCaps().maxTextureSize;
    // No device answer yet: the font's own limit alone.
    if (caps <= 0)
        return kTextureLimit;
    return std::min(caps, kTextureLimit);
}
// Whether any of the bits x .. x + w - 1 (w > 0) of a row is set.
bool RowHasAny(const uint64_t* words, int32_t x, int32_t w)
{
    const int32_t first = x >> 6, last = (x + w - 1) >> 6;
    const uint64_t firstMask = ~uint64_t(0) << (x & 63);
    const uint64_t lastMask = ~uint64_t(0) >> (63 - ((x + w - 1) & 63));
    if (first == last)
        return (words[first] & firstMask & lastMask) != 0;
    if ((words[first] & firstMask) != 0)
        return true;
    for (int32_t k = first + 1; k < last; ++k)
        if (words[k] != 0)
            return true;
    return (words[last] & lastMask) != 0;
}

bool Overlaps(const TextRendering::FontTextureRect& u, int32_t x, int32_t y, int32_t w, int32_t h)
{
    return u.x < x + w && u.x + u.width > x && u.y < y + h && u.y + u.height > y;
}

// The faux bold and slant a style asks for of a face that has none of its own.
void SetStyleTransform(FT_Face face, uint32_t style)
{
    FT_Matrix matrix;
    matrix.xx = ((style & TextRendering::kStyleBold) != 0 && (face->style_flags & FT_STYLE_FLAG_BOLD) == 0) ? 0x14000 : 0x10000;
    matrix.xy = ((style & TextRendering::kStyleItalic) != 0 && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0) ? 0x4000 : 0;
    matrix.yx = 0;
    matrix.yy = 0x10000;
    FT_Set_Transform(face, &matrix, nullptr);
}

// The size in 26.6 points: sizes reach here capped at 500; the scale comes from callers, so the
// product is bounded before it becomes an integer.
double BoundedCharSize(int32_t size, float scale)
{
    double charSize = double(size) * double(scale) * 64.0;
    if (!(charSize > 0.0))
        charSize = 0.0;
    if (charSize > double(TextRendering::kMaxFontRequestSize) * 64.0 * 16.0)
        charSize = double(TextRendering::kMaxFontRequestSize) * 64.0 * 16.0;
    return charSize;
}

// The size last set on this face is kept in the size object's client slot (zeroed by FreeType
// when it makes the object, cleared by anything else that sets a size): setting the same size
// again recomputes the scaled metrics for nothing. False when FreeType refuses the size.
bool SetFaceSize(FT_Face face, bool strikes, int strike, double charSize)
{
    const intptr_t stamp = strikes ? -intptr_t(strike) - 2 : intptr_t(charSize) + 1;
    if (face->size != nullptr && face->size->generic.data == reinterpret_cast<void*>(stamp))
        return true;
    if (strikes ? FT_Select_Size(face, strike) != 0 : FT_Set_Char_Size(face, 0, FT_F26Dot6(charSize), 72, 72) != 0)
        return false;
    if (face->size != nullptr)
        face->size->generic.data = reinterpret_cast<void*>(stamp);
    return true;
}

// The factor from the selected strike's pixels to the size asked for.
double StrikeScale(FT_Face face, int strike, double charSize)
{
    const double pixels = face->size != nullptr && face->size->metrics.y_ppem != 0
                              ? double(face->size->metrics.y_ppem)
                              : double(face->available_sizes[strike].height);
    return pixels > 0.0 ? charSize / 64.0 / pixels : 1.0;
}

// A bitmap of another pixel mode (or rows upwards) as 8-bit grey rows downwards, in the reused
// conversion bitmap; null when it cannot be converted.
const FT_Bitmap* GreyBitmap(const FT_Bitmap* bitmap)
{
    GlyphConversion& conversion = Conversion();
    if (!conversion.initialized)
    {
        FT_Bitmap_Init(&conversion.bitmap);
        conversion.initialized = true;
    }
    if (FT_Bitmap_Convert(TextRendering::GetFreeTypeLibrary(), bitmap, &conversion.bitmap, 4) != 0)
        return nullptr;
    if (conversion.bitmap.num_grays != 256 && conversion.bitmap.num_grays > 1)
    {
        float factor = 255.0f / float(conversion.bitmap.num_grays - 1);
        size_t bytes = size_t(conversion.bitmap.rows) * size_t(std::abs(conversion.bitmap.pitch));
        // The row padding of a reused buffer keeps bytes of an earlier glyph, above the
        // level count: those saturate instead of wrapping.
        for (size_t i = 0; i < bytes; ++i)
            conversion.bitmap.buffer[i] = uint8_t(std::min(255.0f, float(conversion.bitmap.buffer[i]) * factor));
    }
    return conversion.bitmap.pitch < 0 ? nullptr : &conversion.bitmap;
}

// The strike's glyph to the size asked for, into ScaledStrike() (w x h, pitch w): each target
// pixel the mean of the source area it covers (so a downscale keeps its weight and an upscale its
// sharp edges). False when the result would exceed the largest texture.
bool ScaleStrikeGlyph(const FT_Bitmap& bitmap, double k, int32_t& w, int32_t& h)
{
    w = std::max(1, int32_t(std::lround(double(bitmap.width) * k)));
    h = std::max(1, int32_t(std::lround(double(bitmap.rows) * k)));
    if (w > kTextureLimit || h > kTextureLimit)
        return false;
    std::vector<uint8_t>& scaled = ScaledStrike();
    scaled.assign(size_t(w) * size_t(h), 0);
    const int32_t sw = int32_t(bitmap.width), sh = int32_t(bitmap.rows);
    for (int32_t y = 0; y < h; ++y)
    {
        const int32_t y0 = std::min(sh - 1, int32_t(double(y) / k));
        const int32_t y1 = std::max(y0 + 1, std::min(sh, int32_t(std::ceil(double(y + 1) / k))));
        for (int32_t x = 0; x < w; ++x)
        {
            const int32_t x0 = std::min(sw - 1, int32_t(double(x) / k));
            const int32_t x1 = std::max(x0 + 1, std::min(sw, int32_t(std::ceil(double(x + 1) / k))));
            uint32_t sum = 0;
            for (int32_t sy = y0; sy < y1; ++sy)
                for (int32_t sx = x0; sx < x1; ++sx)
                    sum += bitmap.buffer[size_t(sy) * size_t(bitmap.pitch) + size_t(sx)];
            scaled[size_t(y) * size_t(w) + size_t(x)] = uint8_t(sum / uint32_t((y1 - y0) * (x1 - x0)));
        }
    }
    return true;
}
} // namespace fonttexture_detail

namespace TextRendering
{
void ReleaseGlyphConversionBitmap()
{
    namespace d = fonttexture_detail;
    if (d::Conversion().initialized && GetFreeTypeLibrary() != nullptr)
        FT_Bitmap_Done(GetFreeTypeLibrary(), &d::Conversion().bitmap);
    d::Conversion().initialized = false;
}

// Load flags by rendering mode; the render mode is bits 16 to 19.
int32_t GetLoadFlagsForRenderingMode(int32_t mode)
{
    switch (mode)
    {
    case 0: return FT_LOAD_NO_HINTING;
    case 1: return FT_LOAD_DEFAULT;
    case 2: return FT_LOAD_TARGET_MONO;
    case 3: return FT_LOAD_NO_HINTING;
    default:
        ErrorString("Unknown font rendering mode.");
        return FT_LOAD_NO_HINTING;
    }
}

bool FontImpl::RenderGlyph(uint32_t code, int32_t size, uint32_t style, float scale, GlyphImage& out,
                           FontFaceRun* run)
{
    namespace d = fonttexture_detail;
    out = GlyphImage();
    if (size == 0)
        size = m_Owner->m_FontSize;
    FT_Face face = run != nullptr ? run->For(*this, int32_t(style)).FindForCharacter(code)
                                  : FindFaceForCharacter(*m_Faces, m_FontNames, m_FallbackFonts, int32_t(style), code);
    if (face == nullptr)
    {
        Font* builtin = run != nullptr ? run->BuiltinFont() : GetBuiltinFont();
        if (builtin != nullptr && builtin != m_Owner)
        {
            FontImpl& other = builtin->Impl();
            face = run != nullptr ? run->For(other, int32_t(style)).FindForCharacter(code)
                                  : FindFaceForCharacter(*other.m_Faces, other.m_FontNames, other.m_FallbackFonts,
                                                         int32_t(style), code);
        }
        if (face == nullptr)
            return false;
    }
    d::SetStyleTransform(face, style);
    const double charSize = d::BoundedCharSize(size, scale);
    // A face without outlines has only its strikes: the nearest is drawn and scaled to the size
    // (a strike's own size draws as it is), so text in it never vanishes at other sizes.
    const bool strikes = !FT_IS_SCALABLE(face);
    const int strike = strikes ? d::NearestStrike(face, charSize / 64.0) : -1;
    if (strikes && strike < 0)
    {
        if (!m_ReportedNoStrike)
            WarningStringMsg("Font '%s' has neither outlines nor bitmap sizes: its text is not drawn",
                             m_Owner != nullptr ? m_Owner->GetName() : "");
        m_ReportedNoStrike = true;
        return false;
    }
    if (!d::SetFaceSize(face, strikes, strike, charSize))
        return false;
    const double strikeScale = strikes ? d::StrikeScale(face, strike, charSize) : 1.0;
    FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(code));
    if (glyph == 0)
        return false;
    int32_t flags = GetLoadFlagsForRenderingMode(m_FontRenderingMode);
    if (FT_Load_Glyph(face, glyph, flags) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    // A glyph larger than the largest font texture could never be placed: it has no image. Told
    // from its metrics before rendering where they show it (the emboldening and slant only widen
    // the bitmap), since a broken outline at a modest size can ask for hundreds of millions of
    // pixels; from the bitmap otherwise.
    const FT_Pos largest = FT_Pos(d::kTextureLimit) * 64;
    if (slot->metrics.width > largest || slot->metrics.height > largest)
        return false;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP)
    {
        if (FT_Render_Glyph(slot, FT_Render_Mode((flags >> 16) & 0xF)) != 0)
            return false;
    }
    const FT_Bitmap* bitmap = &slot->bitmap;
    if (bitmap->width > unsigned(d::kTextureLimit) || bitmap->rows > unsigned(d::kTextureLimit))
        return false;
    if (bitmap->pixel_mode != FT_PIXEL_MODE_GRAY || bitmap->pitch < 0)
    {
        bitmap = d::GreyBitmap(bitmap);
        if (bitmap == nullptr)
            return false;
    }
    if (strikes && std::fabs(strikeScale - 1.0) > 1e-6 && bitmap->width != 0 && bitmap->rows != 0)
    {
        const double k = strikeScale;
        int32_t w = 0, h = 0;
        if (!d::ScaleStrikeGlyph(*bitmap, k, w, h))
            return false;
        out.width = w;
        out.rows = h;
        out.pitch = w;
        out.quad = Rectf(float(double(slot->bitmap_left) * k) / scale, float(double(slot->bitmap_top) * k) / scale,
                         float(w) / scale, -float(h) / scale);
        out.advance = std::floor(float(double(slot->advance.x) / 64.0 * k) / scale + 0.5f);
        out.pixels = d::ScaledStrike().data();
        return true;
    }
    out.width = int32_t(bitmap->width);
    out.rows = int32_t(bitmap->rows);
    out.pitch = bitmap->pitch;
    out.quad = Rectf(float(slot->bitmap_left) / scale, float(slot->bitmap_top) / scale, float(out.width) / scale,
                     -float(out.rows) / scale);
    out.advance = std::floor(float(slot->advance.x) / 64.0f / scale + 0.5f);
    out.pixels = (out.width != 0 && out.rows != 0) ? bitmap->buffer : nullptr;
    return true;
}

void FontImpl::ResetPacker()
{
    m_UsedRects.clear();
    m_FreePositions.clear();
    m_FreePositions.insert(FontTexturePosition{0, 0});
    m_Cursor = m_FreePositions.begin();
}

bool FontImpl::OccupancyCurrent() const
{
    return m_OccupancySide != 0 && m_OccupancySide == m_BlockSize && m_OccupancyRects == m_UsedRects.size();
}

bool FontImpl::SyncOccupancy()
{
    namespace d = fonttexture_detail;
    if (m_BlockSize == 0 || m_BlockSize > uint32_t(d::kTextureLimit))
    {
        m_OccupancySide = 0;
        m_OccupancyRects = 0;
        m_Occupancy.clear();
        m_FlatRects.clear();
        return false;
    }
    // A new block size, or rectangles taken away (a new block): start over.
    if (m_OccupancySide != m_BlockSize || m_OccupancyRects > m_UsedRects.size())
    {
        m_OccupancySide = m_BlockSize;
        m_OccupancyStride = (m_BlockSize + 63) / 64;
        m_Occupancy.assign(size_t(m_OccupancyStride) * size_t(m_BlockSize), 0);
        m_FlatRects.clear();
        m_OccupancyRects = 0;
    }
    const int64_t side = int64_t(m_OccupancySide);
    for (; m_OccupancyRects < m_UsedRects.size(); ++m_OccupancyRects)
    {
        const FontTextureRect& r = m_UsedRects[m_OccupancyRects];
        // Only rectangles wholly inside the block with some area become bits.
        if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0 || int64_t(r.x) + r.width > side ||
            int64_t(r.y) + r.height > side)
        {
            m_FlatRects.push_back(r);
            continue;
        }
        const int32_t first = r.x >> 6, last = (r.x + r.width - 1) >> 6;
        const uint64_t firstMask = ~uint64_t(0) << (r.x & 63);
        const uint64_t lastMask = ~uint64_t(0) >> (63 - ((r.x + r.width - 1) & 63));
        for (int32_t row = r.y; row < r.y + r.height; ++row)
        {
            uint64_t* words = m_Occupancy.data() + size_t(row) * m_OccupancyStride;
            if (first == last)
                words[first] |= firstMask & lastMask;
            else
            {
                words[first] |= firstMask;
                for (int32_t k = first + 1; k < last; ++k)
                    words[k] = ~uint64_t(0);
                words[last] |= lastMask;
            }
        }
    }
    return true;
}


bool FontImpl::OccupancyFree(int32_t x, int32_t y, int32_t w, int32_t h) const
{
    // The top row first: a corner that a later rectangle covered fails on its first word.
    for (int32_t row = y; row < y + h; ++row)
        if (fonttexture_detail::RowHasAny(m_Occupancy.data() + size_t(row) * m_OccupancyStride, x, w))
            return false;
    m_PackerRectVisits += m_FlatRects.size();
    for (const FontTextureRect& u : m_FlatRects)
        if (fonttexture_detail::Overlaps(u, x, y, w, h))
            return false;
    return true;
}

bool FontImpl::RectFits(int32_t x, int32_t y, int32_t w, int32_t h) const
{
    int64_t block = int64_t(m_BlockSize);
    if (x < 0 || y < 0 || int64_t(x) + w > block || int64_t(y) + h > block)
        return false;
    if (w > 0 && h > 0 && OccupancyCurrent())
        return OccupancyFree(x, y, w, h);
    // Newest first: the rectangles placed last lie nearest the free corners searched next.
    for (auto it = m_UsedRects.rbegin(); it != m_UsedRects.rend(); ++it)
    {
        ++m_PackerRectVisits;
        if (fonttexture_detail::Overlaps(*it, x, y, w, h))
            return false;
    }
    return true;
}

void FontImpl::Compact(int32_t w, int32_t h, int32_t& x, int32_t& y) const
{
    // Slide left while the rectangle one pixel further still fits, then up. The rectangle fits
    // where it is, so each slide stops at the nearest edge in its way (or the block's side): the
    // right edge of a rectangle beside it, or the bottom of one above it.
    if (w > 0 && h > 0 && OccupancyCurrent())
    {
        m_PackerRectVisits += 2 * m_FlatRects.size();
        int32_t stop = 0;
        for (const FontTextureRect& u : m_FlatRects)
            if (u.y < y + h && u.y + u.height > y && u.x + u.width <= x)
                stop = std::max(stop, u.x + u.width);
        // The nearest covered pixel left of x in each row (covered pixels left of x all belong
        // to rectangles wholly left of it: it fits).
        for (int32_t row = y; row < y + h && stop < x; ++row)
        {
            const uint64_t* words = m_Occupancy.data() + size_t(row) * m_OccupancyStride;
            const int32_t top = (x - 1) >> 6, low = stop >> 6;
            for (int32_t k = top; k >= low; --k)
            {
                uint64_t bits = words[k];
                if (k == top)
                    bits &= ~uint64_t(0) >> (63 - ((x - 1) & 63));
                if (bits != 0)
                {
                    stop = std::max(stop, k * 64 + 64 - __builtin_clzll(bits));
                    break;
                }
            }
        }
        x = std::min(x, std::max(stop, 0));
        stop = 0;
        for (const FontTextureRect& u : m_FlatRects)
            if (u.x < x + w && u.x + u.width > x && u.y + u.height <= y)
                stop = std::max(stop, u.y + u.height);
        for (int32_t row = y - 1; row >= stop; --row)
            if (fonttexture_detail::RowHasAny(m_Occupancy.data() + size_t(row) * m_OccupancyStride, x, w))
            {
                stop = row + 1;
                break;
            }
        y = std::min(y, std::max(stop, 0));
        return;
    }
    m_PackerRectVisits += 2 * m_UsedRects.size();
    int32_t stop = 0;
    for (const FontTextureRect& u : m_UsedRects)
        if (u.y < y + h && u.y + u.height > y && u.x + u.width <= x)
            stop = std::max(stop, u.x + u.width);
    x = std::min(x, std::max(stop, 0));
    stop = 0;
    for (const FontTextureRect& u : m_UsedRects)
        if (u.x < x + w && u.x + u.width > x && u.y + u.height <= y)
            stop = std::max(stop, u.y + u.height);
    y = std::min(y, std::max(stop, 0));
}

bool FontImpl::FindPlace(int32_t w, int32_t h, FontFreePositions::iterator& found)
{
    // A rectangle larger than a block fits none of them: fail at once rather than emptying every
    // block in turn (tens of thousands of them for a small block on a large texture).
    if (int64_t(w) > int64_t(m_BlockSize) || int64_t(h) > int64_t(m_BlockSize))
        return false;
    for (;;)
    {
        SyncOccupancy();
        for (auto it = m_Cursor; it != m_FreePositions.end(); ++it)
        {
            if (RectFits(it->x, it->y, w, h))
            {
                found = it;
                return true;
            }
        }
        if (m_Cursor != m_FreePositions.begin())
        {
            m_Cursor = m_FreePositions.begin();
            continue;
        }
        uint64_t blocks = uint64_t(m_TexHeight / m_BlockSize) * uint64_t(m_TexWidth / m_BlockSize);
        if (uint64_t(m_BlockIndex) + 1 >= blocks)
            return false;
        ++m_BlockIndex;
        ResetPacker();
    }
}

bool FontImpl::AddCharacterToTexture(uint32_t code, int32_t size, uint32_t style, float scale, FontFaceRun* run)
{
    namespace d = fonttexture_detail;
    GlyphImage glyph;
    if (!RenderGlyph(code, size, style | m_DefaultStyle, scale, glyph, run))
        glyph = GlyphImage();

    // Wide glyphs are stored turned, so that blocks fill with tall rectangles.
    dynamic_array<uint8_t> copy(kMemTempAlloc);
    bool flipped = false;
    const uint8_t* pixels = glyph.pixels;
    int32_t width = glyph.width, rows = glyph.rows;
    if (glyph.width > glyph.rows)
    {
        flipped = true;
        width = glyph.rows;
        rows = glyph.width;
        copy.resize_uninitialized(size_t(width) * size_t(rows));
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < width; ++c)
                copy[size_t(r) * size_t(width) + size_t(c)] =
                    glyph.pixels[size_t(glyph.rows - 1 - c) * size_t(glyph.pitch) + size_t(glyph.width - 1 - r)];
        pixels = copy.data();
    }
    else if (glyph.pixels != nullptr && glyph.pitch > glyph.width)
    {
        copy.resize_uninitialized(size_t(width) * size_t(rows));
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(copy.data() + size_t(r) * size_t(width), glyph.pixels + size_t(r) * size_t(glyph.pitch),
                        size_t(width));
        pixels = copy.data();
    }
    if (glyph.pixels == nullptr)
        pixels = nullptr;

    // Padding and spacing come from the stored font: kept to what a texture can hold, so the
    // rectangle's size never overflows.
    const int32_t p = std::clamp(m_CharacterPadding, 0, d::kTextureLimit);
    const int32_t spacing = std::clamp(m_CharacterSpacing, 0, d::kTextureLimit);
    Rectf quad = glyph.quad;
    quad.x -= float(p) / scale;
    quad.y += float(p) / scale;
    quad.width += 2.0f * float(p) / scale;
    quad.height -= 2.0f * float(p) / scale;

    const int32_t w = width + spacing + 2 * p;
    const int32_t h = rows + spacing + 2 * p;
    FontFreePositions::iterator position;
    if (!FindPlace(w, h, position))
        return false;
    int32_t x = position->x, y = position->y;
    Compact(w, h, x, y);
    m_UsedRects.push_back(FontTextureRect{x, y, w, h});
    m_Cursor = m_FreePositions.erase(position);
    if (int64_t(x) + w < int64_t(m_BlockSize))
        m_FreePositions.insert(FontTexturePosition{x + w, y});
    if (int64_t(y) + h < int64_t(m_BlockSize))
        m_FreePositions.insert(FontTexturePosition{x, y + h});

    const uint64_t start = uint64_t(m_BlockSize) * m_BlockIndex;
    const int32_t ox = x + int32_t(start % m_TexWidth);
    const int32_t oy = y + int32_t(m_BlockSize * (start / m_TexWidth));

    Texture2D* texture = d::AsTexture2D(m_Owner->GetTexturePtr());
    if (pixels != nullptr && texture != nullptr)
    {
        if (!GetFontServices().textureUpdatesThroughCPUImage)
        {
            GfxDevice* device = GetGfxDevice();
            if (device != nullptr && texture->GetTextureID() != 0)
                device->UploadTextureSubData2D(texture->GetTextureID(), pixels, width * rows, 0, ox + p, oy + p, width,
                                               rows, kTexFormatAlpha8);
        }
        else if (TextureImageData* image = texture->GetImageData();
                 image != nullptr && image->HasPixels() && image->format == kTexFormatAlpha8)
        {
            uint8_t* level = image->GetLevelData(0, 0);
            if (ox + p + width <= image->width && oy + p + rows <= image->height)
                for (int32_t r = 0; r < rows; ++r)
                    std::memcpy(level + size_t(oy + p + r) * size_t(image->width) + size_t(ox + p),
                                pixels + size_t(r) * size_t(width), size_t(width));
        }
    }

    Rectf uv(float(ox) / float(m_TexWidth), float(oy + rows + 2 * p) / float(m_TexHeight),
             float(width + 2 * p) / float(m_TexWidth), -float(rows + 2 * p) / float(m_TexHeight));
    AddCharacterInfo(uv, quad, code, flipped, size, style, glyph.advance, scale);
    return true;
}

void FontImpl::AddCharacterInfo(const Rectf& uv, const Rectf& vert, uint32_t code, bool flipped, int32_t size,
                                uint32_t style, float advance, float scale)
{
    CharacterInfo info;
    info.index = int32_t(code - uint32_t(m_AsciiStartOffset));
    info.uv = uv;
    info.vert = vert;
    info.advance = advance;
    info.size = size == 0 ? m_Owner->m_FontSize : size;
    info.style = int32_t(style);
    info.scale = scale;
    info.lastUsedInFrame = fonttexture_detail::FrameCount();
    info.flipped = flipped;
    if (m_CharacterRects.size() == m_CharacterRects.capacity())
        m_CharacterRects.reserve(std::max<size_t>(1, m_CharacterRects.capacity() * 2));
    m_CharacterRects.push_back(info);
    InsertLookup(info);
}

void FontImpl::GrowTexture(int32_t pixelSize)
{
    if (m_TexWidth < m_TexHeight)
        m_TexWidth *= 2;
    else
        m_TexHeight *= 2;
    if (pixelSize > 0)
    {
        uint32_t wanted = std::max(m_BlockSize, fonttexture_detail::NextPowerOfTwo(uint64_t(pixelSize) * 4));
        m_BlockSize = std::min(m_TexWidth, wanted);
    }
}

bool FontImpl::ResetCachedTexture()
{
    namespace d = fonttexture_detail;
    if (!IsDynamic())
        return true;
    const int32_t limit = d::TextureLimit();
    if (m_TexWidth > uint32_t(limit) || m_TexHeight > uint32_t(limit))
    {
        // Every request that does not fit comes here: said once, then at 10, 100... with the count.
        if (m_TextureFullRepeats.Next())
            ErrorStringMsg("Failed to update dynamic font (%s) texture; all the needed characters do not fit onto a "
                           "single texture (max size %i). Try using less text or a smaller font size.%s",
                           m_Owner->GetName(), limit,
                           m_TextureFullRepeats.count == 1
                               ? ""
                               : (" (" + std::to_string(m_TextureFullRepeats.count) + " times so far)").c_str());
        m_TexWidth = uint32_t(limit);
        m_TexHeight = uint32_t(limit);
        return false;
    }
    m_CharacterRects.clear_dealloc();
    ++m_LookupGeneration;
    m_Lookup.clear();
    m_LookupKeys.clear();
    Texture2D* texture = d::AsTexture2D(m_Owner->GetTexturePtr());
    if (texture == nullptr)
        return false;
    const bool throughCPU = GetFontServices().textureUpdatesThroughCPUImage;
    if (throughCPU)
        texture->SetIsReadable(true);
    const int32_t width = int32_t(m_TexWidth), height = int32_t(m_TexHeight);
    GfxDevice* device = GetGfxDevice();
    const int32_t renderer = device != nullptr ? device->GetRenderer() : 0;
    const bool recreate = renderer == 16 || renderer == 8 || renderer == 11 || renderer == 17 ||
                          texture->GetDataWidth() != width || texture->GetDataHeight() != height ||
                          !texture->IsUploaded();
    if (recreate)
    {
        if (!texture->InitTexture(width, height, kTexFormatAlpha8, 0, 1, -1, 0))
            return false;
        texture->Apply(false, false);
    }
    const size_t bytes = size_t(width) * size_t(height);
    if (!throughCPU)
    {
        if (device != nullptr && texture->GetTextureID() != 0)
        {
            dynamic_array<uint8_t> zeros(kMemTempAlloc);
            uint8_t small[2000];
            const uint8_t* data = small;
            if (bytes < sizeof(small))
                std::memset(small, 0, bytes);
            else
            {
                zeros.resize_initialized(bytes, 0);
                data = zeros.data();
            }
            device->UploadTextureSubData2D(texture->GetTextureID(), data, int(bytes), 0, 0, 0, width, height,
                                           kTexFormatAlpha8);
        }
    }
    else
    {
        TextureImageData* image = texture->GetImageData();
        if (image != nullptr && image->HasPixels() && uint64_t(image->imageSize) >= bytes)
            std::memset(image->GetLevelData(0, 0), 0, bytes);
        texture->Apply(false, false);
    }
    ResetPacker();
    m_BlockIndex = 0;
    uint32_t wanted = std::max(m_BlockSize, d::NextPowerOfTwo(uint64_t(std::max(m_Owner->m_FontSize, 0)) * 8));
    m_BlockSize = std::min(m_TexWidth, wanted);
    return true;
}

FastPathSwitch& FontImpl::KnownGlyphsSwitch()
{
    static FastPathSwitch known;
    return known;
}

void FontImpl::StartKnown(int32_t size, int32_t style, float scale)
{
    namespace d = fonttexture_detail;
    const int32_t frame = d::FrameCount();
    if (m_Known.valid && m_Known.frame == frame && m_Known.generation == m_LookupGeneration &&
        m_Known.size == size && m_Known.style == style && m_Known.scale == scale &&
        m_Known.offset == m_AsciiStartOffset)
        return;
    if (m_Known.bits.empty())
        m_Known.bits.assign(65536 / 64, 0);
    for (const uint16_t word : m_Known.words)
        m_Known.bits[word] = 0;
    m_Known.words.clear();
    m_Known.frame = frame;
    m_Known.generation = m_LookupGeneration;
    m_Known.size = size;
    m_Known.style = style;
    m_Known.scale = scale;
    m_Known.offset = m_AsciiStartOffset;
    m_Known.valid = true;
}

void FontImpl::AddKnown(uint16_t code)
{
    uint64_t& word = m_Known.bits[code >> 6];
    if (word == 0)
        m_Known.words.push_back(uint16_t(code >> 6));
    word |= uint64_t(1) << (code & 63);
}

// Whether every glyph the request would ask for is known this frame.
bool FontImpl::RequestIsKnown(const uint16_t* chars, int32_t count, int32_t size, uint32_t style,
                              const std::vector<TextFormatChange>* changes, float scale)
{
    namespace d = fonttexture_detail;
    if (!m_Known.valid || !KnownGlyphsSwitch().On() || m_Known.generation != m_LookupGeneration ||
        m_Known.offset != m_AsciiStartOffset || m_Known.scale != scale || m_Known.frame != d::FrameCount())
        return false;
    auto known = [&](uint16_t unit, int32_t entrySize, int32_t entryStyle) {
        const uint32_t code = uint32_t(uint16_t(uint32_t(CharacterIndexFor(unit)) + uint32_t(m_AsciiStartOffset)));
        if (code < 32)
            return true;
        if (std::min(entrySize != 0 ? entrySize : m_Owner->m_FontSize, kMaxFontRequestSize) != m_Known.size ||
            entryStyle != m_Known.style)
            return false;
        return ((m_Known.bits[code >> 6] >> (code & 63)) & 1) != 0;
    };
    return d::WalkRequest(chars, count, size, style, changes, known);
}

bool FontImpl::RequestCharactersInTexture(const uint16_t* chars, int32_t count, int32_t size, uint32_t style,
                                          const std::vector<TextFormatChange>* changes, float scale)
{
    namespace d = fonttexture_detail;
    if (!IsDynamic())
        return true;
    if (m_Owner->GetTexturePtr() == nullptr && !ResetCachedTexture())
        return false;
    if (chars == nullptr || count < 0)
        count = 0;
    // Every glyph already in the texture and marked this frame: collecting the request would only
    // mark them again.
    if (RequestIsKnown(chars, count, size, style, changes, scale))
    {
        ++m_RequestsKnown;
        return true;
    }

    std::set<CharacterInfo, bool (*)(const CharacterInfo&, const CharacterInfo&)> request(&CharacterInfoKeyLess);
    int64_t maximumSize = 0;
    double sumOfSquares = 0.0;
    auto addEntry = [&](const CharacterInfo& entry) {
        if (request.insert(entry).second)
        {
            maximumSize += entry.size;
            sumOfSquares += double(entry.size) * double(entry.size);
        }
    };
    // Whether every entry shares one size and style (so the request's glyphs can be remembered).
    bool oneKey = true;
    int32_t keySize = 0, keyStyle = 0;
    d::WalkRequest(chars, count, size, style, changes, [&](uint16_t unit, int32_t unitSize, int32_t unitStyle) {
        CharacterInfo entry;
        entry.index = CharacterIndexFor(unit);
        entry.size = std::min(unitSize != 0 ? unitSize : m_Owner->m_FontSize, kMaxFontRequestSize);
        entry.style = unitStyle;
        entry.scale = scale;
        if (request.empty())
            keySize = entry.size, keyStyle = entry.style;
        else if (entry.size != keySize || entry.style != keyStyle)
            oneKey = false;
        addEntry(entry);
        return true;
    });

    bool added = false;
    bool rebuilt = false;
    bool grownOnce = false;
    // Faces are looked up once for the whole request, not once per glyph.
    FontFaceRun faces;
    for (auto it = request.begin(); it != request.end();)
    {
        const uint32_t code = uint32_t(uint16_t(uint32_t(it->index) + uint32_t(m_AsciiStartOffset)));
        if (code < 32 || HasCharacterInfo(code, it->size, uint32_t(it->style), it->scale))
        {
            ++it;
            continue;
        }
        if (AddCharacterToTexture(code, it->size, uint32_t(it->style), it->scale, &faces))
        {
            added = true;
            ++it;
            continue;
        }
        const int32_t growSize = d::GrowthSize(maximumSize, scale);
        // The texture's size and block as they are: kept when growing passes the largest texture.
        const uint32_t keptWidth = m_TexWidth, keptHeight = m_TexHeight, keptBlock = m_BlockSize;
        if (!grownOnce)
        {
            grownOnce = true;
            double density = 2.0;
            if (!m_Lookup.empty())
            {
                double sum = 0.0;
                const int32_t frame = d::FrameCount();
                for (const CharacterInfo& record : m_Lookup)
                {
                    sum += double(record.size) * double(record.size);
                    if (record.lastUsedInFrame == frame)
                        addEntry(record);
                }
                density = sum > 0.0 ? sum / (double(m_TexWidth) * double(m_TexHeight)) : 2.0;
            }
            const double needed = std::floor(sumOfSquares / density * 1.1 + 0.5);
            const int32_t grow = d::GrowthSize(maximumSize, scale);
            while (needed > double(m_TexWidth) * double(m_TexHeight) &&
                   (m_TexWidth <= uint32_t(d::kTextureLimit) || m_TexHeight <= uint32_t(d::kTextureLimit)))
                GrowTexture(grow);
        }
        else
            GrowTexture(growSize);
        const uint32_t limit = uint32_t(d::TextureLimit());
        const bool beyondLimit = m_TexWidth > limit || m_TexHeight > limit;
        if (!ResetCachedTexture())
        {
            // Past the largest texture nothing was reset: the texture keeps its glyphs, so it keeps
            // its size and block too, and later glyphs are placed (and their rectangles measured)
            // in the texture that holds them, not in one of the largest size that does not exist.
            if (beyondLimit)
            {
                m_TexWidth = keptWidth;
                m_TexHeight = keptHeight;
                m_BlockSize = keptBlock;
            }
            return false;
        }
        rebuilt = true;
        it = request.begin();
    }

    if (added && GetFontServices().textureUpdatesThroughCPUImage)
    {
        if (Texture2D* texture = d::AsTexture2D(m_Owner->m_Texture.Dereference()))
            texture->Apply(false, false);
    }
    // Every entry is now in the lookup and marked this frame. After a rebuild the callbacks
    // below may change anything: nothing is remembered then.
    if (!rebuilt && oneKey && !request.empty())
    {
        StartKnown(keySize, keyStyle, scale);
        for (const CharacterInfo& entry : request)
        {
            const uint32_t code = uint32_t(uint16_t(uint32_t(entry.index) + uint32_t(m_AsciiStartOffset)));
            if (code >= 32)
                AddKnown(uint16_t(code));
        }
    }
    if (rebuilt)
    {
        ++d::RebuildNesting();
        RefreshAllTextMeshes();
        --d::RebuildNesting();
        if (d::RebuildNesting() == 0)
            InvokeTextureRebuilt();
    }
    return true;
}

int32_t FontImpl::GetCharacterIndexAtPosition(const uint16_t* chars, int32_t count, int32_t size, uint32_t style,
                                              float x)
{
    RequestCharactersInTexture(chars, count, 0, 0, nullptr, 1.0f);
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        float advance = GetCharacterAdvance(chars[i], size, style, 1.0f);
        if (advance == 0.0f)
            return -1;
        sum += advance;
        if (sum > x)
            return i;
    }
    return count;
}

void FontImpl::InvokeTextureRebuilt()
{
    ScriptingObjectPtr object = m_Owner->GetCachedScriptingObject();
    if (object == nullptr)
        return;
    ScriptingInvocation invocation("QuarnEngine.dll", "QuarnEngine", "Font", "InvokeTextureRebuilt_Internal");
    if (invocation.method == nullptr)
        return;
    invocation.AddObject(object);
    invocation.objectInstanceIDContextForException = m_Owner->GetInstanceID();
    invocation.logException = true;
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, false);
}

void ResetAllDynamicFontTextures()
{
    ObjectArray fonts(kMemTempAlloc);
    FindObjectsOfType(&TypeStorage::Font, fonts, false);
    for (Object* object : fonts)
        static_cast<Font*>(object)->Impl().ResetCachedTexture();
    RefreshAllTextMeshes();
}
} // namespace TextRendering
