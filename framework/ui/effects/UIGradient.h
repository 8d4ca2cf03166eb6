#pragma once
// UIGradient: a two-colour gradient over the whole graphic (its rectangle or its vertices' bounds)
// or repeated on every quad, blended with each vertex's colour; colours only.
#include "framework/ui/effects/MeshEffectFrame.h"

namespace VelmoraRuntime
{
class UIGradient : public ListMeshEffect
{
    MANAGED_OBJECT(UIGradient)
public:
    int32_t GetGradientType() const { return m_GradientType; }
    void SetGradientType(int32_t v) { Change(m_GradientType, v); }
    int32_t GetDirection() const { return m_Direction; }
    void SetDirection(int32_t v) { Change(m_Direction, v); }
    int32_t GetBlendMode() const { return m_BlendMode; }
    void SetBlendMode(int32_t v) { Change(m_BlendMode, v); }
    QuarnEngine::Color GetColor1() const { return m_Color1; }
    void SetColor1(const QuarnEngine::Color& v) { Change(m_Color1, v); }
    QuarnEngine::Color GetColor2() const { return m_Color2; }
    void SetColor2(const QuarnEngine::Color& v) { Change(m_Color2, v); }
    bool GetUseGraphicAlpha() const { return m_UseGraphicAlpha; }
    void SetUseGraphicAlpha(bool v) { Change(m_UseGraphicAlpha, v); }

    int32_t m_GradientType = 1;
    int32_t m_Direction = 0;
    int32_t m_BlendMode = 0;
    QuarnEngine::Color m_Color1 = QuarnEngine::Color(1, 1, 1, 1);
    QuarnEngine::Color m_Color2 = QuarnEngine::Color(0, 0, 0, 1);
    bool m_UseGraphicAlpha = true;

protected:
    managed::Ref<UIVertexList> Transform(UIVertexList* list) override;

private:
    QuarnEngine::Color32 Apply(QuarnEngine::Color32 vertex, const QuarnEngine::Color& gradient) const;
};
} // namespace VelmoraRuntime
