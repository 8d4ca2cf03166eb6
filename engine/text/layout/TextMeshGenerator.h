#pragma once
// Lays one UTF-16 string out with one font: one quad of four vertices per code unit, written in
// place into the caller's vertex list, the quads' triangles per material slot, per-character
// cursor positions, advances and sizes, one record per finished line and the rectangle the text
// covers. Engine coordinates: x to the right, y downwards from the first line's top (a line's
// cursor y is its baseline). A short-lived working object: construct, Prepare, Layout, read.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/text/richtext/RichText.h"

class FastPathSwitch;

namespace TextRendering
{
class FontImpl;

// The largest finite float: an unbounded extent.
const float kUnboundedExtent = 3.4028235e38f;
// Characters one run lays out at most: (limit + 1) x 4 vertices stay below 65536.
const int32_t kMaxLayoutCharacters = 16382;
const int32_t kMaxTextMaterials = 8;

// Vertices of one run: four per character plus the end-of-text quad, never more than the
// layout's own cap lets it write (beyond that the layout cuts the text with its message).
// A layout scale as given, or 1 where it holds no size (zero, negative, NaN, infinite).
inline float TextScaleOrDefault(float scale)
{
    return scale > 0.0f && scale <= 3.4028235e38f ? scale : 1.0f;
}

inline size_t TextVertexBufferLength(int64_t length)
{
    const int64_t wanted = (length > 0 ? length : 0) * 4 + 4;
    const int64_t cap = int64_t(kMaxLayoutCharacters + 1) * 4 + 4;
    return size_t(wanted < cap ? wanted : cap);
}

struct TextMeshGeneratorSettings
{
    const uint16_t* text = nullptr;
    int32_t length = 0;
    FontImpl* font = nullptr; // never null
    ColorRGBA32 color{255, 255, 255, 255};
    int32_t fontSize = 0; // 0: the font's own size
    Vector2f extents{kUnboundedExtent, kUnboundedExtent};
    bool richText = false;
    uint32_t fontStyle = 0;
    float scaleFactor = 1.0f;
    float lineSpacing = 1.0f;
    float sizeRatio = 1.0f;
    float pixelScale = 1.0f;
    int32_t alignment = 0; // 0 left, 1 centre, 2 right; others leave lines in place
    int32_t tabSize = 4;
    bool pixelCorrect = true;
    bool keepOutOfBoundsLines = false;
    bool alignByGeometry = false;
    // Off: no triangle lists are built (a caller that reads only the vertices).
    bool triangles = true;
    // The caller's vertices; their number caps the characters laid out ((count - 4) / 4).
    QuarnEngine::UIVertex* vertices = nullptr;
    int32_t vertexCount = 0;
};

class TextMeshGenerator
{
public:
    explicit TextMeshGenerator(const TextMeshGeneratorSettings& settings);
    TextMeshGenerator(const TextMeshGenerator&) = delete;
    TextMeshGenerator& operator=(const TextMeshGenerator&) = delete;

    // Parses markup, fixes material slots, requests the glyphs, sets the tab width and the
    // character limit.
    void Prepare();
    // True when the whole text fitted. `errors` (may be null) receives the font's override bits.
    bool Layout(uint32_t* errors);
    // (x, y, width, height) of the laid-out text, y downwards.
    Rectf GetTextRect() const;

    int32_t GetGeneratorFontSize() const { return m_GeneratorFontSize; }
    int32_t GetCharacterLimit() const { return m_Limit; }
    int32_t GetMaterialCount() const { return m_MaterialCount; }
    // Quads written (the vertex write position / 4).
    int32_t GetWrittenQuadCount() const { return m_QuadCount; }
    const std::vector<Vector2f>& GetCharacterPositions() const { return m_Positions; }
    const std::vector<float>& GetCharacterAdvances() const { return m_Advances; }
    const std::vector<float>& GetCharacterSizes() const { return m_Sizes; }
    const std::vector<QuarnEngine::UILineInfo>& GetLines() const { return m_Lines; }
    const std::vector<uint16_t>& GetTriangles(int32_t material) const { return m_Triangles[material]; }
    std::vector<uint16_t>& GetTrianglesForWriting(int32_t material) { return m_Triangles[material]; }
    const std::vector<TextFormatChange>& GetFormatChanges() const { return m_Changes; }
    float GetTabWidth() const { return float(m_TabWidth); }
    // Off, every character's glyph is resolved from the font anew (tests compare the two).
    static FastPathSwitch& RunGlyphsSwitch();

private:
    // A glyph as the layout writes it: its snapped quad edges (with the half-texel border),
    // snapped advance, texture corners and the font's override bits for its size and style.
    struct RunGlyph
    {
        uint32_t code;
        int32_t size;
        uint32_t style;
        uint32_t errors;
        float advance, left, right, top, bottom;
        QuarnEngine::Vector2 uv[4];
    };
    // Slots of the run's glyphs, by the code's low bits: a text of one script resolves each glyph
    // once a run instead of searching the font's lookup twice per character.
    static const uint32_t kRunGlyphSlots = 128;

    float Snap(float v) const;
    float Scaled(float metric, float size) const;
    // The font's state a whole run reads alike (nothing in a run changes it).
    void StartRun();
    const RunGlyph& Glyph(uint16_t c, int32_t size, uint32_t style, uint32_t* errors);
    void ResolveGlyph(RunGlyph& g, uint16_t c, int32_t size, uint32_t style);
    float AscentAt(int32_t size);
    QuarnEngine::UIVertex* Quad(int32_t index) { return m_Vertices + size_t(index) * 4; }
    void WriteQuad(int32_t index, float left, float top, float right, float bottom);
    void WritePointQuad(int32_t index, float x, float y);
    void AppendTriangles(int32_t index, int32_t material);
    void MoveCharacters(int32_t first, int32_t last, float dx, float dy);

    bool ApplyChanges();
    bool DrawImage(const TextFormatChange& change);
    bool DoGlyph(uint16_t c, uint32_t* errors);
    void DoSpace(uint32_t* errors);
    bool DoTab();
    bool DoNewline();
    // True when the word at the cursor may continue on this line (no wrap needed or a wrap
    // succeeded).
    bool CheckWrap(float advance);
    bool Wrap();
    bool FinishLine(int32_t first, int32_t end, float& advance);
    void AlignLine(int32_t first, int32_t last, int32_t measureLast);

    // Inputs.
    std::vector<uint16_t> m_Text;
    FontImpl* m_Font;
    ColorRGBA32 m_Color;
    int32_t m_FontSize;
    Vector2f m_Extents;
    bool m_RichText;
    uint32_t m_FontStyle;
    float m_ScaleFactor;
    float m_LineSpacing;
    float m_SizeRatio;
    float m_PixelScale;
    int32_t m_Alignment;
    int32_t m_TabSize;
    bool m_PixelCorrect;
    bool m_KeepOutOfBoundsLines;
    bool m_AlignByGeometry;
    bool m_BuildTriangles;
    QuarnEngine::UIVertex* m_Vertices;
    int32_t m_VertexCount;
    int32_t m_GeneratorFontSize;

    // Working state.
    std::vector<TextFormatChange> m_Changes;
    std::vector<uint16_t> m_Triangles[kMaxTextMaterials];
    int32_t m_MaterialCount = 1;
    int32_t m_Index = 0;
    size_t m_NextChange = 0;
    int32_t m_PreviousChar = -1;
    int32_t m_LineStart = 0;
    int32_t m_WordStart = 0;
    int32_t m_WordEnd = 0;
    int32_t m_Limit = -1;
    float m_MinTop = kUnboundedExtent;
    float m_MaxBottom = 0.0f;
    float m_PreviousDescent = 0.0f;
    float m_LineWidth = 0.0f;
    float m_WordWidth = 0.0f;
    float m_WordStartX = 0.0f;
    int32_t m_SpaceRun = 0;
    float m_WidestLine = 0.0f;
    float m_CursorX = 0.0f;
    float m_CursorY = 0.0f;
    int32_t m_TabWidth = 4;
    std::vector<TextFormat> m_Stack;
    bool m_Fits = true;
    bool m_Prepared = false;
    std::vector<Vector2f> m_Positions;
    std::vector<float> m_Advances;
    std::vector<float> m_Sizes;
    std::vector<QuarnEngine::UILineInfo> m_Lines;
    int32_t m_QuadCount = 0;

    // The run's font state and glyphs (StartRun).
    RunGlyph m_RunGlyphs[kRunGlyphSlots];
    bool m_HalfTexel = false;
    float m_TextureWidth = 0.0f, m_TextureHeight = 0.0f;
    int32_t m_AscentSize = -1;
    float m_Ascent = 0.0f;
};
} // namespace TextRendering
