#include "framework/ui/effects/GeometryEffects.h"

#include <cmath>
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/text/UIText.h"
#include "platform/managed/Runtime.h"

namespace geometryeffects_detail
{
bool UsableSpan(float extent)
{
    return extent != 0.0f && std::isfinite(extent);
}
} // namespace geometryeffects_detail

namespace VelmoraRuntime
{
namespace ged = geometryeffects_detail;

float EvaluateEffectCurve(QuarnEngine::AnimationCurve* curve, float time)
{
    if (curve == nullptr || curve->m_Ptr == nullptr)
        return 0.0f;
    // The curve call takes the managed object as the engine's untyped scripting pointer.
    static managed::InternalCall<float (*)(void*, float)> call("QuarnEngine.AnimationCurve::Evaluate");
    return call(static_cast<managed::Object*>(curve), time);
}

managed::Ref<QuarnEngine::AnimationCurve> MakeDefaultArchCurve()
{
    managed::Ref<managed::Array> keys = managed::Array::New(managed::ClassOf<QuarnEngine::Keyframe>(), 2);
    QuarnEngine::Keyframe* k = keys->Data<QuarnEngine::Keyframe>();
    k[0] = QuarnEngine::Keyframe{0.0f, 0.0f, 0.0f, 2.0f};
    k[1] = QuarnEngine::Keyframe{1.0f, 0.0f, -2.0f, 0.0f};
    return managed::New<QuarnEngine::AnimationCurve>(keys.Get());
}

CurvedText::CurvedText() : m_Curve(MakeDefaultArchCurve()) {}

managed::Ref<UIVertexList> CurvedText::Transform(UIVertexList* list)
{
    const EffectBounds b = m_Mode == 1 ? EffectBounds::FromRect(FindRectTransform().Get()) : EffectBounds::FromVertices(list);
    const float width = b.Width();
    if (!ged::UsableSpan(width))
        return nullptr;
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        QuarnEngine::UIVertex v = list->Get(i);
        const float u = (v.position.x - b.xMin) / width;
        const float t = m_TimeScale * (m_TimeOffset + u);
        v.position.y += EvaluateEffectCurve(m_Curve.Get(), t) * m_CurveScale;
        list->Set(i, v);
    }
    return managed::Ref<UIVertexList>(list);
}

void CylinderText::ModifyMesh(UICore::VertexHelper* helper)
{
    if (!IsActive())
        return;
    if (!IsActive() || helper->GetVertexCount() == 0)
        return;
    const float r = m_Radius;
    if (!ged::UsableSpan(r))
        return;
    QuarnEngine::UIVertex v = QuarnEngine::UIVertex::Default();
    for (int32_t i = 0; i < helper->GetVertexCount(); ++i)
    {
        helper->ReadVertex(v, i);
        const float x = v.position.x;
        v.position.z = -(r * std::cos(x / r));
        v.position.x = r * std::sin(x / r);
        helper->WriteVertex(v, i);
    }
}

managed::Ref<UIVertexList> Skew::Transform(UIVertexList* list)
{
    const EffectBounds b = m_Mode == 0 ? EffectBounds::FromRect(FindRectTransform().Get()) : EffectBounds::FromVertices(list);
    const float w = b.Width(), h = b.Height();
    if (!ged::UsableSpan(w) || !ged::UsableSpan(h))
        return nullptr;
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        QuarnEngine::UIVertex vert = list->Get(i);
        const float v = (vert.position.y - b.yMin) / h;
        const float u = (b.xMax - vert.position.x) / w;
        const float dx = v * (u * m_TopLeft.x + (1 - u) * m_TopRight.x) +
                         (1 - v) * (u * m_BottomLeft.x + (1 - u) * m_BottomRight.x);
        const float dy = u * (v * m_TopLeft.y + (1 - v) * m_BottomLeft.y) +
                         (1 - u) * (v * m_TopRight.y + (1 - v) * m_BottomRight.y);
        vert.position.x += dx;
        vert.position.y += dy;
        list->Set(i, vert);
    }
    return managed::Ref<UIVertexList>(list);
}

void Flippable::ModifyMesh(UICore::VertexHelper* helper)
{
    managed::Ref<QuarnEngine::RectTransform> rect = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(this);
    if (!rect)
        return;
    QuarnEngine::UIVertex v = QuarnEngine::UIVertex::Default();
    for (int32_t i = 0; i < helper->GetVertexCount(); ++i)
    {
        const QuarnEngine::Rect r = rect->get_rect();
        const float cx = r.m_XMin + r.m_Width * 0.5f, cy = r.m_YMin + r.m_Height * 0.5f;
        helper->ReadVertex(v, i);
        if (m_Horizontal)
            v.position.x = v.position.x + (cx - v.position.x) * 2;
        if (m_Vertical)
            v.position.y = v.position.y + (cy - v.position.y) * 2;
        helper->WriteVertex(v, i);
    }
}
} // namespace VelmoraRuntime
