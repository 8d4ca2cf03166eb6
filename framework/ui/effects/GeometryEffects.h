#pragma once
// Effects that move a graphic's vertices without changing their number: CurvedText bends along
// a curve, CylinderText wraps around a vertical cylinder, Skew displaces the corners of the
// area, Flippable mirrors about the rectangle's centre. Spans of zero width or height and a
// radius of zero leave the vertices as the graphic made them (the divisions would give
// non-finite positions).
#include "framework/ui/effects/MeshEffectFrame.h"

namespace QuarnEngine
{
class AnimationCurve;
}

namespace VelmoraRuntime
{
class CurvedText : public ListMeshEffect
{
    MANAGED_OBJECT(CurvedText)
public:
    CurvedText();
    int32_t GetMode() const { return m_Mode; }
    void SetMode(int32_t v) { Change(m_Mode, v); }
    float GetCurveScale() const { return m_CurveScale; }
    void SetCurveScale(float v) { Change(m_CurveScale, v); }
    float GetTimeScale() const { return m_TimeScale; }
    void SetTimeScale(float v) { Change(m_TimeScale, v); }
    float GetTimeOffset() const { return m_TimeOffset; }
    void SetTimeOffset(float v) { Change(m_TimeOffset, v); }

    int32_t m_Mode = 0;
    managed::Ref<QuarnEngine::AnimationCurve> m_Curve;
    float m_CurveScale = 1.0f;
    float m_TimeScale = 1.0f;
    float m_TimeOffset = 0.0f;

protected:
    managed::Ref<UIVertexList> Transform(UIVertexList* list) override;
};

class CylinderText : public UICore::BaseMeshEffect
{
    MANAGED_OBJECT(CylinderText)
public:
    using UICore::BaseMeshEffect::ModifyMesh;
    void ModifyMesh(UICore::VertexHelper* helper) override;
    float m_Radius = 220.0f;
};

class Skew : public ListMeshEffect
{
    MANAGED_OBJECT(Skew)
public:
    int32_t GetMode() const { return m_Mode; }
    void SetMode(int32_t v) { Change(m_Mode, v); }
    QuarnEngine::Vector2 GetBottomLeft() const { return m_BottomLeft; }
    void SetBottomLeft(QuarnEngine::Vector2 v) { Change(m_BottomLeft, v); }
    QuarnEngine::Vector2 GetBottomRight() const { return m_BottomRight; }
    void SetBottomRight(QuarnEngine::Vector2 v) { Change(m_BottomRight, v); }
    QuarnEngine::Vector2 GetTopLeft() const { return m_TopLeft; }
    void SetTopLeft(QuarnEngine::Vector2 v) { Change(m_TopLeft, v); }
    QuarnEngine::Vector2 GetTopRight() const { return m_TopRight; }
    void SetTopRight(QuarnEngine::Vector2 v) { Change(m_TopRight, v); }

    int32_t m_Mode = 0;
    QuarnEngine::Vector2 m_BottomLeft = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Vector2 m_BottomRight = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Vector2 m_TopLeft = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Vector2 m_TopRight = QuarnEngine::Vector2(0, 0);

protected:
    managed::Ref<UIVertexList> Transform(UIVertexList* list) override;
};

// Runs at every rebuild of the graphic, also while disabled: it makes no activity test.
class Flippable : public UICore::BaseMeshEffect
{
    MANAGED_OBJECT(Flippable)
public:
    bool GetHorizontal() const { return m_Horizontal; }
    void SetHorizontal(bool v) { m_Horizontal = v; }
    bool GetVertical() const { return m_Vertical; }
    void SetVertical(bool v) { m_Vertical = v; }
    using UICore::BaseMeshEffect::ModifyMesh;
    void ModifyMesh(UICore::VertexHelper* helper) override;
    bool m_Horizontal = false;
    bool m_Vertical = false;
};

// The curve's value at a time through the engine's curve call; a missing curve reads 0.
float EvaluateEffectCurve(QuarnEngine::AnimationCurve* curve, float time);
managed::Ref<QuarnEngine::AnimationCurve> MakeDefaultArchCurve();

} // namespace VelmoraRuntime
