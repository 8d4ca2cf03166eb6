#include "engine/ui/layout/LayoutFitters.h"

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/core/UICollections.h"

namespace layoutfitters_detail
{
bool IsAlive(const QuarnEngine::Object* object)
{
    return object != nullptr && QuarnEngine::ObjectIdentity::IsAlive(object);
}

managed::Ref<QuarnEngine::RectTransform> OwnRect(QuarnEngine::Component* self,
                                                 managed::Ref<QuarnEngine::RectTransform>& cache)
{
    if (!IsAlive(cache.Get()))
        cache = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(self);
    return cache;
}

bool SameFloat(float a, float b)
{
    return a == b || (a != a && b != b);
}
} // namespace layoutfitters_detail

namespace UICore
{
// ---------------- LayoutElement ----------------
void LayoutElement::SetExcludeFromLayout(bool value)
{
    if (PropertySetter::SetValueIfChanged(m_ExcludeFromLayout, value))
        MarkDirty();
}

void LayoutElement::SetPriority(int32_t value)
{
    if (PropertySetter::SetValueIfChanged(m_Priority, value))
        MarkDirty();
}

void LayoutElement::SetFloat(float& field, float value)
{
    if (layoutfitters_detail::SameFloat(field, value))
        return;
    field = value;
    MarkDirty();
}

void LayoutElement::MarkDirty()
{
    if (!IsActive())
        return;
    managed::Ref<QuarnEngine::Transform> t = QuarnEngine::ComponentAccess::GetTransform(this);
    LayoutRebuildTask::MarkForRebuild(dynamic_cast<QuarnEngine::RectTransform*>(t.Get()));
}

// ---------------- ContentSizeFitter ----------------
managed::Ref<QuarnEngine::RectTransform> ContentSizeFitter::GetRect()
{
    return layoutfitters_detail::OwnRect(this, m_Rect);
}

void ContentSizeFitter::SetWidthRule(int32_t rule)
{
    if (PropertySetter::SetValueIfChanged(m_WidthRule, rule))
        MarkDirty();
}

void ContentSizeFitter::SetHeightRule(int32_t rule)
{
    if (PropertySetter::SetValueIfChanged(m_HeightRule, rule))
        MarkDirty();
}

void ContentSizeFitter::MarkDirty()
{
    if (!IsActive())
        return;
    LayoutRebuildTask::MarkForRebuild(GetRect().Get());
}

void ContentSizeFitter::OnDisable()
{
    LayoutRebuildTask::MarkForRebuild(GetRect().Get());
}

void ContentSizeFitter::FitAxis(int32_t axis)
{
    const int32_t rule = axis == 0 ? m_WidthRule : m_HeightRule;
    if (rule == kFitNone)
        return;
    managed::Ref<QuarnEngine::RectTransform> rect = GetRect();
    if (!layoutfitters_detail::IsAlive(rect.Get()))
        return;
    const float size = rule == kFitMinimum ? LayoutQuery::MinAlong(rect.Get(), axis)
                                           : LayoutQuery::PreferredAlong(rect.Get(), axis);
    rect->SetSizeKeepingAnchors(axis, size);
}

// ---------------- AspectRatioFitter ----------------
managed::Ref<QuarnEngine::RectTransform> AspectRatioFitter::GetRect()
{
    return layoutfitters_detail::OwnRect(this, m_Rect);
}

void AspectRatioFitter::SetMode(int32_t mode)
{
    if (PropertySetter::SetValueIfChanged(m_Mode, mode))
        Apply();
}

void AspectRatioFitter::SetRatio(float ratio)
{
    if (layoutfitters_detail::SameFloat(m_Ratio, ratio))
        return;
    m_Ratio = ratio;
    Apply();
}

void AspectRatioFitter::OnDisable()
{
    LayoutRebuildTask::MarkForRebuild(GetRect().Get());
}

QuarnEngine::Vector2 AspectRatioFitter::ParentSize()
{
    managed::Ref<QuarnEngine::RectTransform> rect = GetRect();
    if (!layoutfitters_detail::IsAlive(rect.Get()))
        return QuarnEngine::Vector2(0, 0);
    managed::Ref<QuarnEngine::Transform> parent = rect->get_parentInternal();
    QuarnEngine::RectTransform* parentRect = dynamic_cast<QuarnEngine::RectTransform*>(parent.Get());
    if (!layoutfitters_detail::IsAlive(parentRect))
        return QuarnEngine::Vector2(0, 0);
    const QuarnEngine::Rect r = parentRect->get_rect();
    return QuarnEngine::Vector2(r.m_Width, r.m_Height);
}

float AspectRatioFitter::SizeDeltaFor(float size, int32_t axis)
{
    managed::Ref<QuarnEngine::RectTransform> rect = GetRect();
    const QuarnEngine::Vector2 parent = ParentSize();
    const QuarnEngine::Vector2 anchorMin = rect->get_anchorMin();
    const QuarnEngine::Vector2 anchorMax = rect->get_anchorMax();
    return axis == 0 ? size - parent.x * (anchorMax.x - anchorMin.x) : size - parent.y * (anchorMax.y - anchorMin.y);
}

void AspectRatioFitter::Apply()
{
    if (!IsActive())
        return;
    managed::Ref<QuarnEngine::RectTransform> rect = GetRect();
    if (!layoutfitters_detail::IsAlive(rect.Get()))
        return;
    // The rules that divide by the ratio leave the rect alone for a ratio of zero or less (or
    // not a number).
    const bool ratioUsable = m_Ratio > 0;
    switch (m_Mode)
    {
    case kAspectHeightFromWidth:
        if (ratioUsable)
            rect->SetSizeKeepingAnchors(1, rect->get_rect().m_Width / m_Ratio);
        break;
    case kAspectWidthFromHeight:
        rect->SetSizeKeepingAnchors(0, rect->get_rect().m_Height * m_Ratio);
        break;
    case kAspectFitInsideParent:
    case kAspectCoverParent:
    {
        if (!ratioUsable)
            break;
        rect->set_anchorMin(QuarnEngine::Vector2(0, 0));
        rect->set_anchorMax(QuarnEngine::Vector2(1, 1));
        rect->set_anchoredPosition(QuarnEngine::Vector2(0, 0));
        const QuarnEngine::Vector2 parent = ParentSize();
        QuarnEngine::Vector2 sizeDelta(0, 0);
        const bool wider = parent.y * m_Ratio < parent.x;
        if (wider == (m_Mode == kAspectFitInsideParent))
            sizeDelta.x = SizeDeltaFor(parent.y * m_Ratio, 0);
        else
            sizeDelta.y = SizeDeltaFor(parent.x / m_Ratio, 1);
        rect->set_sizeDelta(sizeDelta);
        break;
    }
    default:
        break;
    }
}
} // namespace UICore
