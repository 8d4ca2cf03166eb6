#include "framework/ui/components/UIGraphics.h"

#include <cmath>
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/core/VertexHelper.h"
#include "platform/managed/Runtime.h"

namespace uigraphics_detail
{
const double kPi = 3.14159265358979323846;
double Radians(double degrees)
{
    return degrees * kPi / 180.0;
}
} // namespace uigraphics_detail

namespace VelmoraRuntime
{
namespace ugd = uigraphics_detail;

ChartSpace ChartSpace::Of(UICore::Graphic* graphic)
{
    ChartSpace s;
    managed::Ref<QuarnEngine::RectTransform> rect = graphic->GetRectTransform();
    if (rect)
    {
        const QuarnEngine::Rect r = rect->get_rect();
        const QuarnEngine::Vector2 pivot = rect->get_pivot();
        s.width = r.m_Width;
        s.height = r.m_Height;
        s.pivotX = pivot.x;
        s.pivotY = pivot.y;
    }
    s.colour = QuarnEngine::Color32::FromColor(graphic->GetColor());
    return s;
}

void ChartSpace::Add(UICore::VertexHelper* vh, float u, float v) const
{
    QuarnEngine::UIVertex vertex = QuarnEngine::UIVertex::Default();
    vertex.position = QuarnEngine::Vector3((u - pivotX) * width, (v - pivotY) * height, 0);
    vertex.color = colour;
    vh->AddVertex(vertex);
}

void ChartSpace::Polar(float radius, float degrees, float& u, float& v)
{
    const double a = ugd::Radians(degrees);
    u = float(radius * std::cos(a) + 0.5);
    v = float(radius * std::sin(a) + 0.5);
}

int32_t RadarChartLine::GridRingCount() const
{
    // A step of 0 or below has no rings (the quotient would be infinite); a tiny one is capped.
    if (!grid || !(gridStep > 0) || !(gridStep < size))
        return 0;
    const float count = size / gridStep;
    if (!(count >= 1))
        return 0;
    return count > float(kMaxGridRings) ? kMaxGridRings : int32_t(count);
}

void RadarChartLine::Ring(UICore::VertexHelper* vh, const ChartSpace& space, float r)
{
    const int32_t n = sides;
    if (n < 1)
        return;
    const int32_t base = vh->GetVertexCount();
    const double theta = 360.0 / n;
    const float k = float(lineWidth / std::cos(ugd::Radians(theta / 2)) * 0.5);
    const float inner = r * 0.5f - k, outer = r * 0.5f + k;
    for (int32_t i = 0; i < n; ++i)
    {
        const float alpha = float(90.0 - i * theta);
        float u, v;
        ChartSpace::Polar(inner, alpha, u, v);
        space.Add(vh, u, v);
        ChartSpace::Polar(outer, alpha, u, v);
        space.Add(vh, u, v);
        vh->AddTriangle(base + 2 * i, base + 2 * i + 1, base + (2 * i + 2) % (2 * n));
        vh->AddTriangle(base + (2 * i + 2) % (2 * n), base + 2 * i + 1, base + (2 * i + 3) % (2 * n));
    }
}

void RadarChartLine::Spokes(UICore::VertexHelper* vh, const ChartSpace& space, float r)
{
    if (sides < 1)
        return;
    int32_t base = vh->GetVertexCount();
    const double theta = 360.0 / sides;
    const double delta = lineWidth * 90.0 / (r * ugd::kPi / 2);
    for (int32_t i = 0; i < sides; ++i)
    {
        float px, py, qx, qy;
        ChartSpace::Polar(r * 0.5f, float(90.0 - delta - theta * i), px, py);
        ChartSpace::Polar(r * 0.5f, float(90.0 + delta - theta * i), qx, qy);
        space.Add(vh, (px - qx) * 0.5f + 0.5f, (py - qy) * 0.5f + 0.5f);
        space.Add(vh, (qx - px) * 0.5f + 0.5f, (qy - py) * 0.5f + 0.5f);
        space.Add(vh, px, py);
        space.Add(vh, qx, qy);
        vh->AddTriangle(base, base + 3, base + 2);
        vh->AddTriangle(base, base + 1, base + 3);
        base += 4;
    }
}

void RadarChartLine::OnPopulateMesh(UICore::VertexHelper* vh)
{
    vh->Clear();
    if (size == 0)
        return;
    const ChartSpace space = ChartSpace::Of(this);
    Ring(vh, space, size);
    Spokes(vh, space, size);
    const int32_t rings = GridRingCount();
    for (int32_t k = 1; k <= rings; ++k)
        Ring(vh, space, k == 1 ? gridStep : float(k) * gridStep);
}

void RadarChartPolygon::SetValue(int32_t index, float value)
{
    if (index < 0)
        return;
    const uint64_t length = values ? values->GetLength() : 0;
    if (uint64_t(index) >= length)
    {
        managed::Ref<managed::Array> grown = managed::Array::New(managed::Corlib().single, uint64_t(index) + 1);
        for (uint64_t i = 0; i < length; ++i)
            grown->Data<float>()[i] = values->Data<float>()[i];
        values = grown;
    }
    values->Data<float>()[index] = value;
    MarkVerticesDirty();
}

float RadarChartPolygon::GetValue(int32_t index) const
{
    if (!values || index < 0 || uint64_t(index) >= values->GetLength())
        return 0;
    const float v = values->Data<float>()[index];
    return v < maximum ? v : maximum;
}

void RadarChartPolygon::OnPopulateMesh(UICore::VertexHelper* vh)
{
    vh->Clear();
    if (!values || maximum == 0 || sides < 1)
        return;
    const ChartSpace space = ChartSpace::Of(this);
    space.Add(vh, 0.5f, 0.5f);
    const double theta = 360.0 / sides;
    for (int32_t i = 0; i < sides; ++i)
    {
        float u, v;
        ChartSpace::Polar(GetValue(i) * 0.5f, float(90.0 - i * theta), u, v);
        space.Add(vh, u, v);
        if (i + 1 < sides)
            vh->AddTriangle(0, i + 1, i + 2);
        else
            vh->AddTriangle(0, sides, 1);
    }
}

void CircleFan::Build(UICore::Graphic* graphic, UICore::VertexHelper* vh, int32_t segments, int32_t fillPercent,
                      const QuarnEngine::Vector4& outer, bool spriteSpace)
{
    vh->Clear();
    managed::Ref<QuarnEngine::RectTransform> rect = graphic->GetRectTransform();
    if (!rect)
        return;
    const QuarnEngine::Rect r = rect->get_rect();
    const float radius = rect->get_pivot().x * r.m_Width;
    const float w = r.m_Width, h = r.m_Height;
    if (segments + 1 <= 0)
        return;
    const double step = (double(fillPercent) / 100.0) * 2 * ugd::kPi / double(segments);
    const QuarnEngine::Color32 colour = QuarnEngine::Color32::FromColor(graphic->GetColor());
    auto uvOf = [&](float x, float y) {
        if (spriteSpace)
            return QuarnEngine::Vector2((outer.x + outer.z) / 2 + x * (outer.z - outer.x) / w,
                                        (outer.y + outer.w) / 2 + y * (outer.w - outer.y) / h);
        return QuarnEngine::Vector2(x / w + 0.5f, y / h + 0.5f);
    };
    float prevX = 0, prevY = 0;
    for (int32_t i = 0; i <= segments; ++i)
    {
        // Zero segments: an infinite step; the one quad stays at the centre.
        const double a = double(i) * step;
        float x = float(-radius * std::cos(a)), y = float(-radius * std::sin(a));
        if (!std::isfinite(x) || !std::isfinite(y))
            x = y = 0;
        QuarnEngine::UIVertex corners[4];
        const float px[4] = {prevX, x, 0, 0}, py[4] = {prevY, y, 0, 0};
        for (int c = 0; c < 4; ++c)
        {
            corners[c] = QuarnEngine::UIVertex::Default();
            corners[c].position = QuarnEngine::Vector3(px[c], py[c], 0);
            corners[c].color = colour;
            corners[c].uv0 = uvOf(px[c], py[c]);
        }
        vh->AddQuad(corners, 4);
        prevX = x;
        prevY = y;
    }
}

void CircleImage::SetSegments(int32_t v)
{
    if (v == segments)
        return;
    segments = v;
    MarkVerticesDirty();
}

void CircleImage::OnPopulateMesh(UICore::VertexHelper* vh)
{
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    const QuarnEngine::Vector4 outer =
        sprite ? UICore::UISpriteAccess::GetOuterUV(sprite.Get()) : QuarnEngine::Vector4(0, 0, 0, 0);
    CircleFan::Build(this, vh, segments, fillPercent, outer, true);
}

void CircleRawImage::SetSegments(int32_t v)
{
    if (v == segments)
        return;
    segments = v;
    MarkVerticesDirty();
}

void CircleRawImage::OnPopulateMesh(UICore::VertexHelper* vh)
{
    CircleFan::Build(this, vh, segments, fillPercent, QuarnEngine::Vector4(0, 0, 0, 0), false);
}
} // namespace VelmoraRuntime
