#include "framework/ui/effects/UIGradient.h"

#include <cmath>
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/text/UIText.h"

namespace VelmoraRuntime
{
QuarnEngine::Color32 UIGradient::Apply(QuarnEngine::Color32 vertex, const QuarnEngine::Color& gradient) const
{
    QuarnEngine::Color32 packed = BlendEffectColour(vertex, gradient, m_BlendMode);
    if (m_UseGraphicAlpha)
        packed.a = uint8_t(int32_t(vertex.a) * int32_t(packed.a) / 255);
    return packed;
}

managed::Ref<UIVertexList> UIGradient::Transform(UIVertexList* list)
{
    if (m_GradientType == 0 || m_GradientType == 2)
    {
        const EffectBounds b =
            m_GradientType == 0 ? EffectBounds::FromRect(FindRectTransform().Get()) : EffectBounds::FromVertices(list);
        for (int32_t i = 0; i < list->Count(); ++i)
        {
            QuarnEngine::UIVertex v = list->Get(i);
            float t = m_Direction != 0 ? (v.position.x - b.xMin) / (b.xMax - b.xMin)
                                       : (b.yMax - v.position.y) / (b.yMax - b.yMin);
            // A span of zero gives no position along it: the first colour.
            if (!std::isfinite(t))
                t = 0;
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            v.color = Apply(v.color, QuarnEngine::Color::Lerp(m_Color1, m_Color2, t));
            list->Set(i, v);
        }
        return managed::Ref<UIVertexList>(list);
    }
    const bool text = bool(FindText());
    // Replacing (neither adding nor multiplying) gives each corner's colour whatever the vertex's:
    // packed once instead of per vertex.
    const bool replace = m_BlendMode != 1 && m_BlendMode != 2;
    const QuarnEngine::Color32 packed1 = QuarnEngine::Color32::FromColor(m_Color1);
    const QuarnEngine::Color32 packed2 = QuarnEngine::Color32::FromColor(m_Color2);
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        const int32_t p = i % 6;
        bool first;
        if (text)
            first = m_Direction == 1 ? QuadCorners::TextLeft(p) : QuadCorners::TextTop(p);
        else
            first = m_Direction == 1 ? QuadCorners::ImageLeft(p) : QuadCorners::ImageTop(p);
        QuarnEngine::UIVertex v = list->Get(i);
        if (replace)
        {
            QuarnEngine::Color32 c = first ? packed1 : packed2;
            if (m_UseGraphicAlpha)
                c.a = uint8_t(int32_t(v.color.a) * int32_t(c.a) / 255);
            v.color = c;
        }
        else
            v.color = Apply(v.color, first ? m_Color1 : m_Color2);
        list->Set(i, v);
    }
    return managed::Ref<UIVertexList>(list);
}
} // namespace VelmoraRuntime
