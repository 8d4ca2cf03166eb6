#pragma once
// Effects that draw coloured copies beneath a graphic: DepthEffect extrudes it in four steps
// along an offset (optionally fanned out), OuterBevel rims it with three shadow and two highlight
// copies. The graphic's own vertices end the list, so the copies are drawn first. On an object
// with the overlay effect the copies' uv1 is zeroed, so the overlay stays on the graphic.
#include "framework/ui/effects/MeshEffectFrame.h"

namespace VelmoraRuntime
{
class DepthEffect : public ListMeshEffect
{
    MANAGED_OBJECT(DepthEffect)
public:
    QuarnEngine::Color GetEffectColor() const { return m_EffectColor; }
    void SetEffectColor(const QuarnEngine::Color& v) { Change(m_EffectColor, v); }
    QuarnEngine::Vector2 GetEffectDistance() const { return m_EffectDistance; }
    void SetEffectDistance(QuarnEngine::Vector2 v) { Change(m_EffectDistance, v); }
    QuarnEngine::Vector2 GetPerspective() const { return m_Perspective; }
    void SetPerspective(QuarnEngine::Vector2 v) { Change(m_Perspective, v); }
    bool GetTextOnly() const { return m_TextOnly; }
    void SetTextOnly(bool v) { Change(m_TextOnly, v); }
    bool GetUseGraphicAlpha() const { return m_UseGraphicAlpha; }
    void SetUseGraphicAlpha(bool v) { Change(m_UseGraphicAlpha, v); }

    QuarnEngine::Color m_EffectColor = QuarnEngine::Color(0, 0, 0, 1);
    QuarnEngine::Vector2 m_EffectDistance = QuarnEngine::Vector2(-1, 1);
    QuarnEngine::Vector2 m_Perspective = QuarnEngine::Vector2(0, 0);
    bool m_TextOnly = true;
    bool m_UseGraphicAlpha = true;
    EffectBounds m_Bounds;

protected:
    managed::Ref<UIVertexList> Transform(UIVertexList* list) override;

private:
    void DepthPass(UIVertexList* list, int32_t start, int32_t end, float factor);
};

class OuterBevel : public ListMeshEffect
{
    MANAGED_OBJECT(OuterBevel)
public:
    QuarnEngine::Color GetHighlightColor() const { return m_HighlightColor; }
    void SetHighlightColor(const QuarnEngine::Color& v) { Change(m_HighlightColor, v); }
    QuarnEngine::Color GetShadowColor() const { return m_ShadowColor; }
    void SetShadowColor(const QuarnEngine::Color& v) { Change(m_ShadowColor, v); }
    QuarnEngine::Vector2 GetBevelDistance() const { return m_BevelDistance; }
    void SetBevelDistance(QuarnEngine::Vector2 v) { Change(m_BevelDistance, v); }
    bool GetUseGraphicAlpha() const { return m_UseGraphicAlpha; }
    void SetUseGraphicAlpha(bool v) { Change(m_UseGraphicAlpha, v); }

    QuarnEngine::Color m_HighlightColor = QuarnEngine::Color(1, 1, 1, 1);
    QuarnEngine::Color m_ShadowColor = QuarnEngine::Color(0, 0, 0, 1);
    QuarnEngine::Vector2 m_BevelDistance = QuarnEngine::Vector2(1, 1);
    bool m_UseGraphicAlpha = true;

protected:
    managed::Ref<UIVertexList> Transform(UIVertexList* list) override;
};

// Whether the object carries the overlay effect, whose uv1 the copies must not take.
bool HasOverlayCompanion(UICore::BaseMeshEffect* effect);
// uv1 = (0, 0) on [0, end).
void ZeroSecondUV(UIVertexList* list, int32_t end);
} // namespace VelmoraRuntime
