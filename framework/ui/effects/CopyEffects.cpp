#include "framework/ui/effects/CopyEffects.h"

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/TextGenerator.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/effects/UIEffectMaterial.h"

namespace VelmoraRuntime
{
bool HasOverlayCompanion(UICore::BaseMeshEffect* effect)
{
    return bool(QuarnEngine::ComponentLookups::GetComponent<OverlayTexture>(effect));
}

void ZeroSecondUV(UIVertexList* list, int32_t end)
{
    for (int32_t i = 0; i < end && i < list->Count(); ++i)
    {
        QuarnEngine::UIVertex v = list->Get(i);
        v.uv1 = QuarnEngine::Vector2(0, 0);
        list->Set(i, v);
    }
}

void DepthEffect::DepthPass(UIVertexList* list, int32_t start, int32_t end, float f)
{
    const QuarnEngine::Color32 colour = QuarnEngine::Color32::FromColor(m_EffectColor);
    const float width = m_Bounds.Width(), height = m_Bounds.Height();
    if (list->Capacity() < list->Count() + (end - start))
        list->EnsureCapacity(list->Count() + (end - start));
    for (int32_t i = start; i < end; ++i)
    {
        QuarnEngine::UIVertex v = list->Get(i);
        list->Add(v);
        float x = v.position.x + m_EffectDistance.x * f;
        float y = v.position.y + m_EffectDistance.y * f;
        // A flat extent has no fan-out (the division would give non-finite positions).
        if (m_Perspective.x != 0 && width != 0)
            x -= m_Perspective.x * f * ((x - m_Bounds.xMin) / width - 0.5f);
        if (m_Perspective.y != 0 && height != 0)
            y += m_Perspective.y * f * ((m_Bounds.yMax - y) / height - 0.5f);
        v.position.x = x;
        v.position.y = y;
        const int32_t own = v.color.a;
        v.color = colour;
        if (m_UseGraphicAlpha)
            v.color.a = uint8_t(int32_t(colour.a) * own / 255);
        list->Set(i, v);
    }
}

managed::Ref<UIVertexList> DepthEffect::Transform(UIVertexList* list)
{
    const int32_t n = list->Count();
    managed::Ref<UIVertexList> work(list);
    int32_t textEntries = 0;
    if (m_TextOnly)
    {
        managed::Ref<UICore::Text> text = FindText();
        const int32_t visible = text ? text->GetRenderGenerator()->get_characterCountVisible() : 0;
        textEntries = visible > 0 ? (6 * visible > n ? n : 6 * visible) : 0;
        work = managed::New<UIVertexList>();
        work->EnsureCapacity(5 * textEntries + n);
        for (int32_t i = n - textEntries; i < n; ++i)
            work->Add(list->Get(i));
    }
    const int32_t m = work->Count();
    if (m == 0)
        return nullptr;
    if (m_Perspective.x != 0 || m_Perspective.y != 0)
        m_Bounds = EffectBounds::FromVertices(work.Get());
    const float factors[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int k = 0; k < 4; ++k)
        DepthPass(work.Get(), k * m, (k + 1) * m, factors[k]);
    if (m_TextOnly)
    {
        work->RemoveRange(work->Count() - m, m);
        for (int32_t i = 0; i < n; ++i)
            work->Add(list->Get(i));
    }
    if (HasOverlayCompanion(this))
        ZeroSecondUV(work.Get(), work->Count() - n);
    return work;
}

managed::Ref<UIVertexList> OuterBevel::Transform(UIVertexList* list)
{
    const int32_t n = list->Count();
    const float dx = m_BevelDistance.x, dy = m_BevelDistance.y;
    const QuarnEngine::Color32 shadow = QuarnEngine::Color32::FromColor(m_ShadowColor);
    const QuarnEngine::Color32 highlight = QuarnEngine::Color32::FromColor(m_HighlightColor);
    list->EnsureCapacity(6 * n);
    UICore::AppendTintedCopies(list, 0, n, 0.75f * dx, -0.75f * dy, shadow, m_UseGraphicAlpha);
    UICore::AppendTintedCopies(list, n, 2 * n, dx, 0.5f * dy, shadow, m_UseGraphicAlpha);
    UICore::AppendTintedCopies(list, 2 * n, 3 * n, -0.5f * dx, -dy, shadow, m_UseGraphicAlpha);
    UICore::AppendTintedCopies(list, 3 * n, 4 * n, -dx, 0.5f * dy, highlight, m_UseGraphicAlpha);
    UICore::AppendTintedCopies(list, 4 * n, 5 * n, -0.5f * dx, dy, highlight, m_UseGraphicAlpha);
    if (HasOverlayCompanion(this))
        ZeroSecondUV(list, 5 * n);
    return managed::Ref<UIVertexList>(list);
}
} // namespace VelmoraRuntime
