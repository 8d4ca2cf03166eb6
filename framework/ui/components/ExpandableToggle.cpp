#include "framework/ui/components/ExpandableToggle.h"

#include <algorithm>
#include <cmath>
#include <string>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/controls/ControlEvents.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "engine/ui/layout/LayoutGroups.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "framework/ui/UIBindCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace expandabletoggle_detail
{
float EngineDelta()
{
    return VelmoraRuntime::UIBindCalls::DeltaTime();
}
int32_t EngineFrame()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Time::get_frameCount");
    return call();
}
bool EnginePlaying()
{
    return VelmoraRuntime::UIBindCalls::IsPlaying();
}
float LayoutHeight(QuarnEngine::RectTransform* rect)
{
    return std::max(UICore::LayoutQuery::MinHeight(rect), UICore::LayoutQuery::PreferredHeight(rect));
}
QuarnEngine::GameObject* OwnerOf(QuarnEngine::Component* c)
{
    return QuarnEngine::ComponentAccess::GetGameObject(c).Get();
}
} // namespace expandabletoggle_detail

namespace VelmoraRuntime
{
namespace etd = expandabletoggle_detail;

ExpandClock& ExpandClock::Get()
{
    static ExpandClock clock{&etd::EngineDelta, &etd::EngineFrame, &etd::EnginePlaying};
    return clock;
}

void ExpandableToggle::Awake()
{
    UIControls::Toggle::Awake();
    if (content)
        m_ContentLayout = QuarnEngine::ComponentLookups::GetComponent<UICore::LinearLayoutGroup>(content.Get());
    if (!content || !m_ContentLayout)
    {
        // Without its content block the toggle cannot expand anything: it stays inert.
        const std::string name = UIBindCalls::NameOf(this);
        const std::string message = "ExpandableToggle on \"" + name + "\" has no content with a layout group";
        UICore::UILog::Error(message.c_str(), this);
        m_Inert = true;
        return;
    }
    m_Spacing = m_ContentLayout->GetSpacing();
    m_Transition = UIControls::kTransitionNone;
    m_Effect = UIControls::kToggleSnap;
    m_Settings = QuarnEngine::ComponentLookups::GetComponentInParent<ExpandSettings>(this);
    m_Scroll = QuarnEngine::ComponentLookups::GetComponentInParent<UIControls::ScrollRect>(this);
    static managed::Method* changed = managed::FindMethod(ExpandableToggle::StaticClass(), "OnExpandChanged", 1);
    GetOnValueChanged()->AddMethodListener(this, changed);
    Apply(GetIsOn());
}

float ExpandableToggle::MeasureContent()
{
    const float remembered = content->GetPreferredHeight();
    content->SetPreferredHeight(-1);
    managed::Ref<QuarnEngine::RectTransform> rect = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(content.Get());
    const float height = rect ? etd::LayoutHeight(rect.Get()) : 0.0f;
    content->SetPreferredHeight(remembered);
    return height;
}

void ExpandableToggle::Apply(bool on)
{
    if (m_Inert || !content)
        return;
    QuarnEngine::GameObject* block = etd::OwnerOf(content.Get());
    const int32_t mode = m_Settings ? m_Settings->mode : 0;
    // An animation of no length would divide by zero: such a change applies at once.
    if (m_Settings && mode == 1 && m_Settings->duration > 0)
    {
        m_TimeLeft = m_Settings->duration;
        m_Duration = m_Settings->duration;
        m_ChangeFrame = ExpandClock::Get().frameCount();
        m_Started = false;
        m_SwitchOn = on;
        if (on)
            UIBindCalls::SetActive(block, true);
        return;
    }
    if (m_Settings && mode != 0 && mode != 1)
        return;
    UIBindCalls::SetActive(block, on);
    content->SetPreferredHeight(on ? -1.0f : 0.0f);
}

void ExpandableToggle::Update()
{
    ExpandClock& clock = ExpandClock::Get();
    if (m_Inert || !clock.isPlaying())
        return;
    const float dt = clock.deltaTime();
    if (m_ScrollTarget >= 0 && m_Scroll)
    {
        const float step = dt * 2.5f;
        const float position = m_Scroll->GetNormalizedY();
        const float distance = m_ScrollTarget - position;
        if (step >= std::fabs(distance))
        {
            m_Scroll->SetNormalizedY(m_ScrollTarget);
            m_ScrollTarget = -1;
        }
        else
            m_Scroll->SetNormalizedY(position + (distance > 0 ? step : -step));
    }
    if (m_TimeLeft < 0)
        return;
    if (!m_Started)
    {
        if (clock.frameCount() <= m_ChangeFrame)
            return;
        const float measured = MeasureContent();
        m_Started = true;
        m_Expanding = m_SwitchOn;
        m_StartHeight = m_SwitchOn ? 0 : measured;
        m_EndHeight = m_SwitchOn ? measured : 0;
        m_StartSpacing = m_SwitchOn ? 0 : m_Spacing;
        m_EndSpacing = m_SwitchOn ? m_Spacing : 0;
    }
    const float t = m_TimeLeft / m_Duration;
    content->SetPreferredHeight(m_EndHeight + (m_StartHeight - m_EndHeight) * t);
    m_ContentLayout->SetSpacing(m_EndSpacing + (m_StartSpacing - m_EndSpacing) * t);
    m_TimeLeft -= dt;
    if (m_TimeLeft <= 0)
    {
        content->SetPreferredHeight(m_EndHeight);
        UIBindCalls::SetActive(etd::OwnerOf(content.Get()), m_Expanding);
        m_TimeLeft = -1;
    }
    if (m_Expanding && m_Scroll)
        BringIntoView();
}

void ExpandableToggle::BringIntoView()
{
    managed::Ref<QuarnEngine::RectTransform> list = m_Scroll->GetContent();
    managed::Ref<QuarnEngine::RectTransform> viewport = m_Scroll->GetViewport();
    if (!list)
        return;
    managed::Ref<UICore::LinearLayoutGroup> listLayout = QuarnEngine::ComponentLookups::GetComponent<UICore::LinearLayoutGroup>(list.Get());
    const float spacing = listLayout ? listLayout->GetSpacing() : 0.0f;
    QuarnEngine::GameObject* own = etd::OwnerOf(this);
    QuarnEngine::GameObject* block = etd::OwnerOf(content.Get());
    std::vector<managed::Ref<QuarnEngine::RectTransform>> active;
    for (int32_t i = 0; i < list->get_childCount(); ++i)
    {
        managed::Ref<QuarnEngine::Transform> t = list->GetChild(i);
        auto* child = dynamic_cast<QuarnEngine::RectTransform*>(t.Get());
        if (child != nullptr && UIBindCalls::ActiveInHierarchy(etd::OwnerOf(child)))
            active.push_back(managed::Ref<QuarnEngine::RectTransform>(child));
    }
    float total = 0, itemTop = 0, blockBottom = 0;
    for (size_t i = 0; i < active.size(); ++i)
    {
        QuarnEngine::GameObject* go = etd::OwnerOf(active[i].Get());
        if (go == own)
            itemTop = total;
        total += etd::LayoutHeight(active[i].Get());
        if (i + 1 < active.size())
            total += spacing;
        if (go == block)
            blockBottom = total;
    }
    managed::Ref<QuarnEngine::RectTransform> view = viewport ? viewport : m_Scroll->GetViewRect();
    const float viewHeight = view ? view->get_rect().m_Height : 0.0f;
    const float scrollable = total - viewHeight;
    if (scrollable <= 0)
        return;
    const float viewTop = scrollable * (1 - m_Scroll->GetNormalizedY());
    const float viewBottom = viewTop + viewHeight;
    if (itemTop < viewTop || blockBottom > viewBottom)
    {
        const float newTop = blockBottom - itemTop < viewHeight ? blockBottom - viewHeight : itemTop;
        m_ScrollTarget = std::clamp(1 - newTop / scrollable, 0.0f, 1.0f);
    }
}
} // namespace VelmoraRuntime
