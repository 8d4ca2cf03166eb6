#include "engine/text/layout/TextGenerationOutput.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include "engine/text/fonts/Font.h"
#include "engine/text/layout/TextMeshGenerator.h"

namespace TextRendering
{
namespace textgenerationoutput_detail
{
// floor(v), capped at 500 and kept at 0 or above (NaN gives 0): a size from a script must not
// overflow the int conversion.
int32_t FloorSize(double v)
{
    if (!(v >= 0.0))
        return 0;
    v = std::floor(v);
    return v > double(kMaxFontRequestSize) ? kMaxFontRequestSize : int32_t(v);
}

uint8_t ColorByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return uint8_t(std::floor(v * 255.0f + 0.5f));
}

float RoundUnit(float v)
{
    return std::floor(v + 0.5f);
}

// A box side, pivot or offset that is not finite anchors as 0: the text keeps its own positions.
float FiniteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace textgenerationoutput_detail

ColorRGBA32 ColorToRGBA32(float r, float g, float b, float a)
{
    namespace d = textgenerationoutput_detail;
    return ColorRGBA32(d::ColorByte(r), d::ColorByte(g), d::ColorByte(b), d::ColorByte(a));
}

bool TextGenerationOutput::Populate(const TextGenerationParameters& p, uint32_t& error)
{
    namespace d = textgenerationoutput_detail;
    error = 0;
    valid = false;
    if (p.font == nullptr)
    {
        error = QuarnEngine::kGenerationErrorNoFont;
        return false;
    }
    int32_t alignment = 0;
    switch (p.anchor)
    {
    case 1: case 4: case 7: alignment = 1; break;
    case 2: case 5: case 8: alignment = 2; break;
    default: alignment = 0; break;
    }

    // A script's rectangle may be NaN or infinite (a layout dividing by zero): the layout takes
    // it as unbounded, but the anchoring below would carry it into every vertex. A scale with no
    // size in it (zero, negative, NaN, infinite: a canvas never gives one) is the default scale,
    // so the text is still laid out.
    const float scaleFactor = TextScaleOrDefault(p.scaleFactor);
    const float boxWidth = p.extents.x * scaleFactor + 0.0001f;
    const float boxHeight = p.extents.y * scaleFactor + 0.0001f;
    const float layoutWidth = p.horizontalOverflow == 1 ? kUnboundedExtent : boxWidth;
    const float layoutHeight = p.verticalOverflow == 1 ? kUnboundedExtent : boxHeight;
    const bool bestFit = p.bestFit && !(p.verticalOverflow == 1 && p.horizontalOverflow == 1);

    int32_t size = p.fontSize;
    if (size == 0)
        size = p.font->Impl().IsDynamic() ? p.font->GetFontSize() : 0;
    const double scale = double(scaleFactor);
    int32_t s = d::FloorSize(double(size) * scale);
    int32_t lo = d::FloorSize(double(p.bestFitMinSize) * scale);
    int32_t hi = d::FloorSize(double(std::max(p.bestFitMinSize, p.bestFitMaxSize)) * scale);
    if (bestFit)
        s = s < lo ? lo : std::min(s, hi);

    int32_t t = s;
    layoutRuns = 0;
    std::optional<TextMeshGenerator> generator;
    int32_t lastRun = 0;
    for (;;)
    {
        // The search can end on the size it has just laid out: that run's results stand.
        if (!generator.has_value() || lastRun != t)
        {
            // Grown vertices are default ones; the others keep what the last run left.
            vertices.resize(TextVertexBufferLength(p.length), QuarnEngine::UIVertex::Default());
            TextMeshGeneratorSettings settings;
            settings.text = p.text;
            settings.length = p.length;
            settings.font = &p.font->Impl();
            settings.color = p.color;
            settings.fontSize = s;
            settings.extents = Vector2f(layoutWidth, layoutHeight);
            settings.richText = p.richText;
            settings.fontStyle = p.fontStyle;
            settings.scaleFactor = scaleFactor;
            settings.lineSpacing = p.lineSpacing;
            settings.sizeRatio = s != 0 ? float(t) / float(s) : 1.0f;
            settings.pixelScale = 1.0f;
            settings.alignment = alignment;
            settings.tabSize = 4;
            settings.pixelCorrect = true;
            settings.keepOutOfBoundsLines = p.keepOutOfBoundsLines;
            settings.alignByGeometry = p.alignToGlyphBounds;
            settings.triangles = false; // the output holds vertices, characters and lines
            settings.vertices = vertices.data();
            settings.vertexCount = int32_t(vertices.size());
            generator.reset();
            generator.emplace(settings);
            generator->Prepare();
            uint32_t runErrors = 0;
            const bool fits = generator->Layout(&runErrors);
            error |= runErrors;
            ++layoutRuns;
            lastRun = t;
            lastLayoutSize = t;

            if (bestFit && lo < hi)
            {
                if (fits)
                    lo = t;
                else
                    hi = t - 1;
                t = (lo + hi + 1) / 2;
                continue;
            }
        }

        const Rectf rect = generator->GetTextRect();
        const float ew = d::FiniteOrZero(p.horizontalOverflow == 1 && p.fitBoundsToText ? rect.width : boxWidth);
        const float eh = d::FiniteOrZero(p.verticalOverflow == 1 && p.fitBoundsToText ? rect.height : boxHeight);
        const Vector2f pivot(d::FiniteOrZero(p.pivot.x), d::FiniteOrZero(p.pivot.y));
        float x = 0.0f, y = 0.0f;
        if (p.anchor >= 0 && p.anchor <= 8)
        {
            const int32_t column = p.anchor % 3, row = p.anchor / 3;
            x = column == 0 ? 0.0f : column == 1 ? ew * 0.5f : ew;
            y = row == 0 ? -rect.y : row == 1 ? (eh - rect.height) * 0.5f - rect.y : eh - (rect.y + rect.height);
        }
        const float ox = d::FiniteOrZero(d::RoundUnit(x - pivot.x * ew));
        const float oy = d::FiniteOrZero(d::RoundUnit(y - (1.0f - pivot.y) * eh));

        vertices.resize(size_t(std::max(generator->GetWrittenQuadCount(), 0)) * 4);
        for (QuarnEngine::UIVertex& v : vertices)
        {
            v.position.x += ox;
            v.position.y = -(v.position.y + oy);
        }
        const std::vector<Vector2f>& positions = generator->GetCharacterPositions();
        const std::vector<float>& advances = generator->GetCharacterAdvances();
        characters.resize(positions.size());
        for (size_t i = 0; i < positions.size(); ++i)
        {
            characters[i].position = QuarnEngine::Vector2(positions[i].x + ox, -(positions[i].y + oy));
            characters[i].advance = advances[i];
        }
        lines = generator->GetLines();
        for (QuarnEngine::UILineInfo& line : lines)
            line.topY = -(line.topY + oy);
        rectExtents = Vector2f(ew, eh);
        valid = true;
        return true;
    }
}
} // namespace TextRendering
