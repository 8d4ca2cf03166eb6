#include "engine/text/layout/TextMeshGenerator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/core/log/Log.h"
#include "engine/core/utility/FastPathSwitch.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/Object.h"
#include "engine/text/fonts/Font.h"

namespace TextRendering
{
namespace textmeshgenerator_detail
{
int32_t RoundHalfUp(double v)
{
    return int32_t(std::floor(v + 0.5));
}

// A size from settings or markup as the font may take it: 0..500, NaN as 0.
int32_t ClampFontSize(double v, int32_t lowest)
{
    if (!(v >= double(lowest)))
        return lowest;
    if (v > double(kMaxFontRequestSize))
        return kMaxFontRequestSize;
    return int32_t(v);
}

QuarnEngine::Color32 ToVertexColor(const ColorRGBA32& c)
{
    return QuarnEngine::Color32(c.r, c.g, c.b, c.a);
}

// The exact pair (left, right) in a table sorted by left, then right; 0 with `found` false
// when absent (an unsorted table from a file only misses pairs).
float FindKerning(const KerningTable& table, uint16_t left, uint16_t right, bool& found)
{
    size_t lo = 0, hi = table.size();
    while (lo < hi)
    {
        const size_t mid = lo + (hi - lo) / 2;
        const KerningPair& p = table[mid];
        if (p.left < left || (p.left == left && p.right < right))
            lo = mid + 1;
        else
            hi = mid;
    }
    found = lo < table.size() && table[lo].left == left && table[lo].right == right;
    return found ? table[lo].amount : 0.0f;
}
// The layout's cursors stay within this of the origin: far beyond any screen, and far enough
// from float's limit that the positions built from them (glyph corners, alignment offsets,
// extents) stay finite however many lines or glyphs step by huge amounts.
constexpr float kCursorBound = 1.0e30f;

// `step` shortened so that `from + step` stays within the bound (a non-finite step is none).
inline float BoundedStep(float from, float step)
{
    if (!std::isfinite(step))
        return 0.0f;
    return std::clamp(from + step, -kCursorBound, kCursorBound) - from;
}
} // namespace textmeshgenerator_detail

TextMeshGenerator::TextMeshGenerator(const TextMeshGeneratorSettings& s)
    : m_Text(s.text != nullptr && s.length > 0 ? s.text : nullptr,
             s.text != nullptr && s.length > 0 ? s.text + s.length : nullptr),
      m_Font(s.font),
      m_Color(s.color),
      m_FontSize(s.fontSize),
      m_Extents(s.extents),
      m_RichText(s.richText),
      m_FontStyle(s.fontStyle),
      m_ScaleFactor(TextScaleOrDefault(s.scaleFactor)),
      m_LineSpacing(s.lineSpacing),
      m_SizeRatio(s.sizeRatio),
      // A grid of zero or a non-finite one would divide by zero in every snap.
      m_PixelScale(std::isfinite(s.pixelScale) && s.pixelScale > 0.0f ? s.pixelScale : 1.0f),
      m_Alignment(s.alignment),
      m_TabSize(s.tabSize),
      m_PixelCorrect(s.pixelCorrect),
      m_KeepOutOfBoundsLines(s.keepOutOfBoundsLines),
      m_AlignByGeometry(s.alignByGeometry),
      m_BuildTriangles(s.triangles),
      m_Vertices(s.vertices),
      m_VertexCount(s.vertices != nullptr ? std::max(s.vertexCount, 0) : 0)
{
    namespace d = textmeshgenerator_detail;
    const int32_t requested = m_FontSize != 0 ? m_FontSize : m_Font->GetOwner().GetFontSize();
    m_GeneratorFontSize = d::ClampFontSize(std::floor(double(requested) * double(m_SizeRatio) + 0.5), 0);
    TextFormat base;
    base.style = int32_t(m_FontStyle);
    base.color = m_Color;
    base.size = m_GeneratorFontSize;
    m_Stack.push_back(base);
}

float TextMeshGenerator::Snap(float v) const
{
    // In double: a scale near float's range would make v * scale infinite, and the snapped
    // position with it. A pixel finer than float resolves at v leaves v as it is.
    if (!m_PixelCorrect || !std::isfinite(v))
        return v;
    const double scaled = double(v) * double(m_PixelScale);
    const double snapped = std::floor(scaled + 0.5) / double(m_PixelScale);
    return std::fabs(snapped) <= double(std::numeric_limits<float>::max()) ? float(snapped) : v;
}

float TextMeshGenerator::Scaled(float metric, float size) const
{
    const int32_t fontSize = m_Font->GetOwner().GetFontSize();
    if (size != 0.0f && fontSize != 0)
        return metric * std::min(size, float(kMaxFontRequestSize)) / float(fontSize);
    return metric;
}

void TextMeshGenerator::Prepare()
{
    namespace d = textmeshgenerator_detail;
    if (m_RichText && !m_Text.empty())
        ParseRichText(m_Text.data(), int32_t(m_Text.size()), m_Changes);

    m_MaterialCount = 1;
    for (TextFormatChange& change : m_Changes)
    {
        if ((change.flags & kFormatSize) != 0 && (change.flags & kFormatPop) == 0)
        {
            // In double and clamped before the conversion: a huge or negative value must not
            // overflow the int or turn the font's metrics upside down.
            if (change.size != 0)
                change.size = d::ClampFontSize(double(change.size) * m_ScaleFactor * m_SizeRatio, 1);
            else
                change.size = d::ClampFontSize(double(m_GeneratorFontSize) * m_ScaleFactor, 0);
        }
        if ((change.flags & (kFormatMaterial | kFormatImage)) != 0 && (change.flags & kFormatPop) == 0)
        {
            if (uint32_t(change.material) > uint32_t(kMaxTextMaterials - 1))
            {
                WarningStringMsg("Only %d materials are allowed per TextMesh.", kMaxTextMaterials);
                change.material = 0;
            }
            m_MaterialCount = std::max(m_MaterialCount, change.material + 1);
        }
    }

    bool glyphsHeld = true;
    {
        // The font may rebuild its texture and call scripts: no component may go away meanwhile.
        ObjectFlagsScope scope(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | kDisableImmediateDestruction));
        const uint16_t space = 32;
        m_Font->RequestCharactersInTexture(&space, 1, m_GeneratorFontSize, m_FontStyle, nullptr, m_PixelScale);
        glyphsHeld = m_Font->RequestCharactersInTexture(m_Text.data(), int32_t(m_Text.size()), m_GeneratorFontSize,
                                                        m_FontStyle, &m_Changes, m_PixelScale);
    }

    const float spaceAdvance = m_Font->GetCharacterAdvance(32, m_GeneratorFontSize, m_FontStyle, m_PixelScale);
    if (spaceAdvance != 0.0f)
    {
        const double width = double(m_TabSize) * double(spaceAdvance);
        m_TabWidth = std::isfinite(width) && std::fabs(width) < 1e9 ? int32_t(width) : 0;
    }
    else
        m_TabWidth = 4;

    m_PreviousDescent = 0.0f;
    m_MaxBottom = 0.0f;
    m_MinTop = kUnboundedExtent;
    m_CursorX = m_CursorY = 0.0f;

    // Fewer than one quad's vertices: nothing can be written, not even the end of the text.
    if (m_VertexCount < 4)
        m_Limit = -1;
    else
    {
        m_Limit = std::min(int32_t(m_Text.size()), (m_VertexCount - 4) / 4);
        if (int64_t(m_Limit) * 4 + 4 >= 65536)
        {
            ErrorString("String too long for TextMeshGenerator. Cutting off characters.");
            m_Limit = kMaxLayoutCharacters;
        }
    }
    const size_t slots = size_t(m_Limit + 1);
    m_Positions.assign(slots, Vector2f());
    m_Advances.assign(slots, 0.0f);
    m_Sizes.assign(slots, 0.0f);
    m_QuadCount = 0;
    // Glyphs the texture could not take are laid out with no room: the text is not shown whole,
    // and best fit must not take this size for one that fits.
    m_Fits = glyphsHeld;
    m_Prepared = true;
    if (m_BuildTriangles && m_MaterialCount == 1 && m_Limit > 0)
        m_Triangles[0].reserve(size_t(m_Limit) * 6);
}

FastPathSwitch& TextMeshGenerator::RunGlyphsSwitch()
{
    static FastPathSwitch runGlyphs;
    return runGlyphs;
}

void TextMeshGenerator::StartRun()
{
    for (RunGlyph& g : m_RunGlyphs)
        g.code = ~0u;
    m_AscentSize = -1;
    const Font& owner = m_Font->GetOwner();
    m_HalfTexel = m_Font->m_CharacterPadding == 0 && owner.GetTexture() != 0;
    m_TextureWidth = m_TextureHeight = 0.0f;
    if (m_HalfTexel)
    {
        if (const Texture* texture = owner.GetTexturePtr())
        {
            m_TextureWidth = float(texture->GetDataWidth());
            m_TextureHeight = float(texture->GetDataHeight());
        }
    }
}

float TextMeshGenerator::AscentAt(int32_t size)
{
    if (size != m_AscentSize || !RunGlyphsSwitch().On())
    {
        m_AscentSize = size;
        m_Ascent = Snap(Scaled(m_Font->m_Ascent, float(size)));
    }
    return m_Ascent;
}

const TextMeshGenerator::RunGlyph& TextMeshGenerator::Glyph(uint16_t c, int32_t size, uint32_t style, uint32_t* errors)
{
    RunGlyph& g = m_RunGlyphs[c & (kRunGlyphSlots - 1)];
    // A hit's override bits are already in `errors`: the run's one list took them when resolved.
    if (g.code != c || g.size != size || g.style != style || !RunGlyphsSwitch().On())
    {
        ResolveGlyph(g, c, size, style);
        if (errors != nullptr)
            *errors |= g.errors;
    }
    return g;
}

void TextMeshGenerator::ResolveGlyph(RunGlyph& g, uint16_t c, int32_t size, uint32_t style)
{
    g.code = c;
    g.size = size;
    g.style = style;
    g.errors = 0;
    Rectf vert, uv;
    bool flipped = false;
    m_Font->GetCharacterInfo(c, size, style, m_PixelScale, vert, uv, flipped, &g.errors);
    const float advance = Snap(m_Font->GetCharacterAdvance(c, size, style, m_PixelScale, &g.errors));
    g.advance = advance;
    if (vert.width == 0.0f)
    {
        vert.width = advance;
        vert.height = 0.0f;
    }
    float left = Snap(vert.x);
    float right = Snap(vert.x + vert.width);
    float topEdge = Snap(-vert.y);
    float bottom = Snap(-(vert.y + vert.height));
    if (m_HalfTexel)
    {
        const float h = 0.5f / m_PixelScale;
        left -= h;
        right += h;
        topEdge -= h;
        bottom += h;
        const float tw = m_TextureWidth, th = m_TextureHeight;
        if (tw > 0.0f && th > 0.0f)
        {
            const float sx = uv.width < 0.0f ? -1.0f : 1.0f, sy = uv.height < 0.0f ? -1.0f : 1.0f;
            uv.x -= 0.5f * sx / tw;
            uv.width += sx / tw;
            uv.y -= 0.5f * sy / th;
            uv.height += sy / th;
        }
    }
    g.left = left;
    g.right = right;
    g.top = topEdge;
    g.bottom = bottom;
    const float u = uv.x, vv = uv.y, w = uv.width, hh = uv.height;
    if (!flipped)
    {
        g.uv[0] = QuarnEngine::Vector2(u, vv + hh);
        g.uv[1] = QuarnEngine::Vector2(u + w, vv + hh);
        g.uv[2] = QuarnEngine::Vector2(u + w, vv);
        g.uv[3] = QuarnEngine::Vector2(u, vv);
    }
    else
    {
        g.uv[2] = QuarnEngine::Vector2(u, vv + hh);
        g.uv[1] = QuarnEngine::Vector2(u + w, vv + hh);
        g.uv[0] = QuarnEngine::Vector2(u + w, vv);
        g.uv[3] = QuarnEngine::Vector2(u, vv);
    }
}

void TextMeshGenerator::WriteQuad(int32_t index, float left, float top, float right, float bottom)
{
    QuarnEngine::UIVertex* v = Quad(index);
    v[0].position = QuarnEngine::Vector3(left, top, 0.0f);
    v[1].position = QuarnEngine::Vector3(right, top, 0.0f);
    v[2].position = QuarnEngine::Vector3(right, bottom, 0.0f);
    v[3].position = QuarnEngine::Vector3(left, bottom, 0.0f);
    m_QuadCount = index + 1;
}

void TextMeshGenerator::WritePointQuad(int32_t index, float x, float y)
{
    WriteQuad(index, x, y, x, y);
}

void TextMeshGenerator::AppendTriangles(int32_t index, int32_t material)
{
    if (!m_BuildTriangles)
        return;
    const uint16_t base = uint16_t(index * 4);
    std::vector<uint16_t>& list = m_Triangles[uint32_t(material) < uint32_t(kMaxTextMaterials) ? material : 0];
    const uint16_t indices[6] = {uint16_t(base + 1), uint16_t(base + 2), base,
                                 uint16_t(base + 2), uint16_t(base + 3), base};
    list.insert(list.end(), indices, indices + 6);
}

void TextMeshGenerator::MoveCharacters(int32_t first, int32_t last, float dx, float dy)
{
    for (int32_t i = first; i <= last; ++i)
    {
        QuarnEngine::UIVertex* v = Quad(i);
        for (int k = 0; k < 4; ++k)
        {
            v[k].position.x += dx;
            v[k].position.y += dy;
        }
        m_Positions[size_t(i)].x += dx;
        m_Positions[size_t(i)].y += dy;
    }
}

bool TextMeshGenerator::Layout(uint32_t* errors)
{
    if (!m_Prepared)
        Prepare();
    if (m_Limit < 0)
        return false;
    StartRun();
    m_Index = 0;
    while (m_Index <= m_Limit)
    {
        if (!ApplyChanges())
            return false;
        if (m_Index > m_Limit)
            break;
        const int32_t index = m_Index;
        const uint16_t c = index == m_Limit ? uint16_t(10) : m_Text[size_t(index)];
        const TextFormat& top = m_Stack.back();
        m_Positions[size_t(index)] = Vector2f(m_CursorX, m_CursorY - AscentAt(top.size));
        if (c == 9)
        {
            if (!DoTab())
                return false;
        }
        else if (c == 32)
            DoSpace(errors);
        else if (c == 10)
        {
            if (!DoNewline())
            {
                m_Fits = m_Fits && index == m_Limit;
                if (!m_KeepOutOfBoundsLines)
                    return m_Fits;
            }
        }
        else if (!DoGlyph(c, errors))
            return false;
        ++m_Index;
    }
    return m_Fits;
}

bool TextMeshGenerator::ApplyChanges()
{
    while (m_NextChange < m_Changes.size() && m_Changes[m_NextChange].start <= m_Index)
    {
        const TextFormatChange& change = m_Changes[m_NextChange++];
        ApplyFormatChange(m_Stack, change);
        if ((change.flags & (kFormatImage | kFormatPop)) == kFormatImage && m_Index < m_Limit)
        {
            if (!DrawImage(change))
                return false;
            ++m_Index;
        }
        // The tag's own characters: invisible, zero-width, in place.
        const int64_t spanEnd = int64_t(change.start) + int64_t(change.length);
        while (int64_t(m_Index) < spanEnd && m_Index < m_Limit)
        {
            WritePointQuad(m_Index, m_CursorX, m_CursorY);
            m_Positions[size_t(m_Index)] = Vector2f(m_CursorX, m_CursorY);
            m_Advances[size_t(m_Index)] = 0.0f;
            m_Sizes[size_t(m_Index)] = 0.0f;
            ++m_Index;
        }
    }
    if (m_Index <= m_Limit)
        m_Sizes[size_t(m_Index)] = float(m_Stack.back().size);
    return true;
}

bool TextMeshGenerator::DrawImage(const TextFormatChange& change)
{
    const TextFormat& top = m_Stack.back();
    float h = Snap(float(top.size));
    if (h == 0.0f)
    {
        const int32_t fontSize = m_Font->GetOwner().GetFontSize();
        h = fontSize != 0 ? Snap(float(fontSize)) : Snap(m_Font->m_Ascent);
    }
    const float w = Snap(ImageQuadWidth(h, change.imageWidth, change.imageHeight));
    const int32_t index = m_Index;
    const float cx = m_CursorX, cy = m_CursorY;
    QuarnEngine::UIVertex* v = Quad(index);
    WriteQuad(index, cx, cy - h, cx + w, cy);
    const float x = change.imageX, y = change.imageY, uw = change.imageWidth, uh = change.imageHeight;
    v[0].uv0 = QuarnEngine::Vector2(x, y + uh);
    v[1].uv0 = QuarnEngine::Vector2(x + uw, y + uh);
    v[2].uv0 = QuarnEngine::Vector2(x + uw, y);
    v[3].uv0 = QuarnEngine::Vector2(x, y);
    const QuarnEngine::Color32 color = textmeshgenerator_detail::ToVertexColor(top.color);
    for (int k = 0; k < 4; ++k)
        v[k].color = color;
    AppendTriangles(index, top.material);
    m_Positions[size_t(index)] = Vector2f(cx, cy);
    m_Advances[size_t(index)] = w;
    m_Sizes[size_t(index)] = h;
    if (!CheckWrap(w))
        return false;
    // Sizes come from the markup: the cursor stays bounded whatever they are.
    const float step = textmeshgenerator_detail::BoundedStep(m_CursorX, w);
    m_WordWidth += step;
    m_CursorX += step;
    m_LineWidth += step;
    m_PreviousChar = 0;
    return true;
}

bool TextMeshGenerator::CheckWrap(float advance)
{
    if (m_SpaceRun >= 1)
    {
        m_SpaceRun = 0;
        m_WordStart = m_Index;
        m_WordStartX = m_CursorX;
    }
    if (m_Extents.x > 0.0f && m_CursorX + advance > m_Extents.x)
    {
        // Nothing precedes it on its line (the text's start, after a line break): a break would
        // only leave an empty line above it. It stays, wider than the box, which it overflows.
        if (m_WordStart == m_LineStart && m_CursorX <= 0.0f)
        {
            m_Fits = false;
            return true;
        }
        return Wrap();
    }
    return true;
}

bool TextMeshGenerator::DoGlyph(uint16_t c, uint32_t* errors)
{
    const int32_t index = m_Index;
    const TextFormat& top = m_Stack.back();
    const RunGlyph& g = Glyph(c, top.size, uint32_t(top.style), errors);
    const float advance = g.advance;
    m_Advances[size_t(index)] = advance;

    const KerningTable& kerning = m_Font->m_KerningValues;
    if (!kerning.empty() && m_PreviousChar != -1)
    {
        bool found = false;
        float k = textmeshgenerator_detail::FindKerning(kerning, uint16_t(m_PreviousChar), c, found);
        if (found)
        {
            const int32_t fontSize = m_Font->GetOwner().GetFontSize();
            if (m_GeneratorFontSize != 0 && top.size != 0 && fontSize != 0)
                k *= float(top.size) / float(fontSize);
            k = textmeshgenerator_detail::BoundedStep(m_CursorX, Snap(k));
            m_CursorX += k;
            m_LineWidth += k;
            m_WordWidth += k;
        }
    }

    const float cx = m_CursorX, cy = m_CursorY;
    QuarnEngine::UIVertex* v = Quad(index);
    WriteQuad(index, cx + g.left, cy + g.top, cx + g.right, cy + g.bottom);
    const QuarnEngine::Color32 color = textmeshgenerator_detail::ToVertexColor(top.color);
    for (int k = 0; k < 4; ++k)
    {
        v[k].uv0 = g.uv[k];
        v[k].color = color;
    }
    AppendTriangles(index, top.material);

    if (!CheckWrap(advance))
        return false;
    // Advances come from the font's data: the cursor stays bounded whatever they are.
    const float step = textmeshgenerator_detail::BoundedStep(m_CursorX, advance);
    m_WordWidth += step;
    m_CursorX += step;
    m_LineWidth += step;
    m_PreviousChar = c;
    return true;
}

void TextMeshGenerator::DoSpace(uint32_t* errors)
{
    const int32_t index = m_Index;
    const TextFormat& top = m_Stack.back();
    const float a =
        textmeshgenerator_detail::BoundedStep(m_CursorX, Glyph(32, top.size, uint32_t(top.style), errors).advance);
    WriteQuad(index, m_CursorX, m_CursorY, m_CursorX + a, m_CursorY);
    m_Advances[size_t(index)] = a;
    if (m_SpaceRun == 0)
        m_WordEnd = index - 1;
    ++m_SpaceRun;
    m_LineWidth += a;
    m_WordWidth = 0.0f;
    m_CursorX += a;
}

bool TextMeshGenerator::DoTab()
{
    const int32_t index = m_Index;
    if (m_SpaceRun == 0)
        m_WordEnd = index;
    ++m_SpaceRun;
    // A tab width of 0 (tab size 0, or a font without a space) has no stops: the cursor stays.
    float stop = m_CursorX;
    if (m_TabWidth > 0)
    {
        const float n = std::floor(m_CursorX / float(m_TabWidth)) + 1.0f;
        stop = n * float(m_TabWidth);
    }
    const float newX = Snap(stop);
    m_Advances[size_t(index)] = newX - m_CursorX;
    m_CursorX = m_LineWidth = newX;
    WritePointQuad(index, newX, m_CursorY);
    m_WordWidth = 0.0f;
    if (m_Extents.x > 0.0f && stop > m_Extents.x)
        return Wrap();
    return true;
}

bool TextMeshGenerator::DoNewline()
{
    const int32_t index = m_Index;
    WritePointQuad(index, m_CursorX, m_CursorY);
    m_Advances[size_t(index)] = 0.0f;
    AlignLine(m_LineStart, index, index - 1);
    m_WidestLine = std::max(m_WidestLine, m_LineWidth);
    float advance = 0.0f;
    if (!FinishLine(m_LineStart, index + 1, advance))
        return false;
    m_CursorX = m_LineWidth = 0.0f;
    m_SpaceRun = 0;
    m_WordEnd = m_WordStart = m_LineStart = index + 1;
    return true;
}

bool TextMeshGenerator::Wrap()
{
    const int32_t index = m_Index;
    if (m_WordStart == m_LineStart)
    {
        // The word began the line: no earlier break, so it breaks inside.
        m_WordStart = index;
        m_WordWidth = 0.0f;
        m_WordStartX = m_CursorX;
        m_WordEnd = index - 1;
        m_Fits = false;
    }
    AlignLine(m_LineStart, m_WordStart - 1, m_WordEnd);
    m_WidestLine = std::max(m_WidestLine, m_WordStartX);
    float advance = 0.0f;
    if (!FinishLine(m_LineStart, m_WordStart, advance))
        return false;
    MoveCharacters(m_WordStart, index, -m_WordStartX, advance);
    m_CursorX -= m_WordStartX;
    m_LineWidth = m_WordWidth;
    m_LineStart = m_WordEnd = m_WordStart;
    m_WordStartX = 0.0f;
    return true;
}

bool TextMeshGenerator::FinishLine(int32_t first, int32_t end, float& advance)
{
    int32_t m = 0;
    for (int32_t i = first; i < end; ++i)
        m = std::max(m, int32_t(m_Sizes[size_t(i)]));
    const float a = Snap(Scaled(m_Font->m_Ascent, float(m)));
    const float d = Snap(Scaled(m_Font->m_Descent, float(m)));
    const float unsnappedSpacing = Scaled(m_Font->GetOwner().GetLineSpacing(), float(m));
    const float f = Snap(unsnappedSpacing);
    const float g = f - (a - d);
    // A line steps by the spacing times its height, unclamped: stored layouts use zero to stack
    // lines and negative spacing to lay them upwards. A non-finite step (a NaN or infinite
    // multiplier) is dropped, since it would carry every later position with it.
    // The cursor, not only the step, is bounded: finite steps of a huge multiplier would still
    // add up to infinity a few lines on, and a finite multiplier whose step overflows a float
    // steps to the bound.
    double wanted = m_Lines.empty() ? double(a) : double(m_LineSpacing) * double(g + a - m_PreviousDescent);
    if (!std::isfinite(wanted))
        wanted = 0.0;
    const double reach = 2.0 * double(textmeshgenerator_detail::kCursorBound);
    advance = textmeshgenerator_detail::BoundedStep(m_CursorY, Snap(float(std::clamp(wanted, -reach, reach))));
    MoveCharacters(first, end - 1, 0.0f, advance);
    m_CursorY += advance;

    if (m_CursorY - d > m_Extents.y)
    {
        m_Fits = false;
        if (!m_KeepOutOfBoundsLines)
        {
            m_QuadCount -= m_Index - first;
            m_Positions.resize(size_t(first));
            m_Advances.resize(size_t(first));
            m_Sizes.resize(size_t(first));
            return false;
        }
    }

    if (m_AlignByGeometry)
    {
        for (int32_t i = first; i < end; ++i)
        {
            const QuarnEngine::UIVertex* v = Quad(i);
            for (int k = 0; k < 4; ++k)
            {
                m_MinTop = std::min(m_MinTop, v[k].position.y);
                m_MaxBottom = std::max(m_MaxBottom, v[k].position.y);
            }
        }
    }
    else
    {
        m_MinTop = std::min(m_MinTop, m_CursorY - a - (m_Font->m_UseLegacyBoundsCalculation ? g : 0.0f));
        m_MaxBottom = std::max(m_MaxBottom, m_CursorY - d);
    }
    m_PreviousDescent = d;
    QuarnEngine::UILineInfo line;
    line.startCharIndex = m_LineStart;
    line.height = std::isfinite(unsnappedSpacing) && std::fabs(unsnappedSpacing) < 2e9f ? int32_t(unsnappedSpacing) : 0;
    line.topY = m_CursorY - a;
    line.leading = g;
    m_Lines.push_back(line);
    return true;
}

void TextMeshGenerator::AlignLine(int32_t first, int32_t last, int32_t measureLast)
{
    if (first > last)
        return;
    float left, right;
    if (m_AlignByGeometry)
    {
        left = Quad(first)[0].position.x;
        right = measureLast >= first ? Quad(measureLast)[1].position.x : left;
    }
    else
    {
        left = m_Positions[size_t(first)].x;
        // An empty measure (a line holding only its break) has no right edge of its own.
        right = measureLast >= first ? m_Positions[size_t(measureLast)].x + m_Advances[size_t(measureLast)] : left;
    }
    float shift;
    switch (m_Alignment)
    {
    case 0: shift = -Snap(left); break;
    case 1: shift = -Snap((left + right) * 0.5f); break;
    case 2: shift = -Snap(right); break;
    default: return;
    }
    MoveCharacters(first, last, shift, 0.0f);
}

Rectf TextMeshGenerator::GetTextRect() const
{
    const float top = Snap(m_MinTop);
    const float bottom = Snap(m_MaxBottom);
    const float height = bottom - top;
    const float r = m_WidestLine;
    switch (m_Alignment)
    {
    case 0: return Rectf(0.0f, top, Snap(r), height);
    case 1: return Rectf(-Snap(r * 0.5f), top, Snap(r), height);
    case 2: return Rectf(-Snap(r), top, std::fabs(Snap(r)), height);
    default: return Rectf(0.0f, top, 0.0f, height);
    }
}
} // namespace TextRendering
