#include "game/ui/ToggleSlidePanel.h"

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/TweenShortcuts.h"
#include "game/GameNames.h"

namespace slidepanel_detail
{
typedef managed::Object MObj;
using UICore::UIObjectCalls;

bool Alive(const managed::Object* o)
{
    return o != nullptr && UIObjectCalls::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

bool ActiveInHierarchy(QuarnEngine::GameObject* go)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.GameObject::get_activeInHierarchy");
    return Alive(go) && call(go);
}

void SetBlocksRaycasts(MObj* group, bool blocks)
{
    static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.CanvasGroup::set_blocksRaycasts");
    call(group, blocks);
}

QuarnEngine::Vector2 SizeDelta(MObj* rect)
{
    static managed::InternalCall<void (*)(MObj*, QuarnEngine::Vector2*)> call(
        "QuarnEngine.RectTransform::INTERNAL_get_sizeDelta");
    QuarnEngine::Vector2 v(0, 0);
    call(rect, &v);
    return v;
}

managed::Ref<managed::Object> ComponentOf(QuarnEngine::GameObject* go, managed::Class* klass)
{
    managed::Ref<managed::Object> c = UIObjectCalls::GetComponent(go, klass);
    return Alive(c.Get()) ? c : managed::Ref<managed::Object>();
}
} // namespace slidepanel_detail

namespace VelmoraGame
{
namespace spd = slidepanel_detail;
using DG::Tweening::Ease;
using DG::Tweening::ShortcutExtensions;
using DG::Tweening::Tween;

void ToggleSlidePanel::Start()
{
    m_Toggle = QuarnEngine::ComponentLookups::GetComponent<UIControls::Toggle>(this);
    if (!spd::Alive(m_Toggle.Get()))
        return;
    Animate(m_Toggle->GetIsOn());
    managed::Method* m = managed::FindMethod(GetClass(), "OnToggleChanged", 1);
    if (m != nullptr && m_Toggle->GetOnValueChanged())
    {
        m_Listener = managed::Delegate::Create(managed::Ref<managed::Object>(this), m);
        m_Toggle->GetOnValueChanged()->AddListener(m_Listener);
    }
}

void ToggleSlidePanel::OnDestroy()
{
    // Tweens left running would keep writing into the panels after the component is gone, and
    // a toggle that outlives it must not start new ones.
    KillTweens();
    if (m_Listener && spd::Alive(m_Toggle.Get()) && m_Toggle->GetOnValueChanged())
        m_Toggle->GetOnValueChanged()->RemoveListener(m_Listener.Get());
    m_Listener = nullptr;
}

void ToggleSlidePanel::OnToggleChanged(bool isOn)
{
    KillTweens();
    Animate(isOn);
    if (isOn)
        RefreshIndicator();
}

void ToggleSlidePanel::KillTweens()
{
    for (managed::Ref<Tween>& t : runningTweens)
        if (t && t->IsActive())
            t->Kill(false);
    runningTweens.clear();
}

bool ToggleSlidePanel::IsAnyOpen()
{
    if (!entries)
        return false;
    for (uint64_t i = 0; i < entries->GetLength(); ++i)
    {
        auto* e = dynamic_cast<SlidePanelEntry*>(entries->GetRef(int64_t(i)));
        if (e == nullptr || !spd::Alive(e->marker.Get()) || !spd::Alive(e->panel.Get()))
            continue;
        if (spd::UIObjectCalls::GetActiveSelf(e->marker.Get()) && spd::ActiveInHierarchy(e->panel.Get()))
            return true;
    }
    return false;
}

void ToggleSlidePanel::RefreshIndicator()
{
    if (spd::Alive(indicator.Get()))
        spd::UIObjectCalls::SetActive(indicator.Get(), IsAnyOpen());
}

void ToggleSlidePanel::Animate(bool isOn)
{
    if (!entries)
        return;
    managed::Class* rectClass = QuarnEngine::RegisterRectTransformClass();
    auto keep = [this](managed::Ref<Tween> t) {
        t->SetEase(Ease::InOutQuad)->SetUpdate(true);
        runningTweens.push_back(t);
        return t;
    };
    for (uint64_t i = 0; i < entries->GetLength(); ++i)
    {
        auto* e = dynamic_cast<SlidePanelEntry*>(entries->GetRef(int64_t(i)));
        if (e == nullptr || !spd::Alive(e->panel.Get()) || !spd::Alive(e->content.Get()))
            continue;
        managed::Ref<managed::Object> contentRect = spd::ComponentOf(e->content.Get(), rectClass);
        if (!contentRect)
            continue;
        managed::Ref<managed::Object> panelRect = spd::ComponentOf(e->panel.Get(), rectClass);
        managed::Ref<managed::Object> group = spd::ComponentOf(e->panel.Get(), QuarnEngine::CanvasGroup::StaticClass());
        if (group)
            keep(ShortcutExtensions::DOFade(group.Get(), isOn ? 1.0f : 0.0f, duration));
        if (panelRect)
        {
            const float w = isOn ? float(expandedWidth) : -float(collapsedWidth);
            keep(ShortcutExtensions::DOSizeDelta(panelRect.Get(), w, spd::SizeDelta(panelRect.Get()).y, duration));
        }
        // Integer halving, truncated towards zero (301 slides to -150).
        const float x = isOn ? -float(expandedWidth / 2) : 0.0f;
        managed::Ref<Tween> slide = keep(ShortcutExtensions::DOAnchorPosX(contentRect.Get(), x, duration));
        if (isOn)
        {
            spd::UIObjectCalls::SetActive(e->content.Get(), true);
            if (group)
                spd::SetBlocksRaycasts(group.Get(), true);
        }
        else
        {
            managed::Ref<QuarnEngine::GameObject> content = e->content;
            slide->OnComplete([content, group] {
                if (spd::Alive(content.Get()))
                    spd::UIObjectCalls::SetActive(content.Get(), false);
                if (spd::Alive(group.Get()))
                    spd::SetBlocksRaycasts(group.Get(), false);
            });
        }
    }
}

void RegisterSlidePanelClasses(managed::Image& image)
{
    if (ToggleSlidePanel::StaticClass() != nullptr)
        return;
    managed::Class* go = QuarnEngine::RegisterGameObjectClass();
    managed::ClassBuilder<SlidePanelEntry>(image, gamenames::kGameNamespace, "SlidePanelEntry")
        .Flags(managed::kClassSerializable)
        .Field("panel", &SlidePanelEntry::panel, go, managed::kFieldPublic)
        .Field("content", &SlidePanelEntry::content, go, managed::kFieldPublic)
        .Field("marker", &SlidePanelEntry::marker, go, managed::kFieldPublic);
    managed::ClassBuilder<ToggleSlidePanel>(image, gamenames::kGameNamespace, "ToggleSlidePanel")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("expandedWidth", &ToggleSlidePanel::expandedWidth)
        .Field("collapsedWidth", &ToggleSlidePanel::collapsedWidth)
        .Field("duration", &ToggleSlidePanel::duration)
        .Field("indicator", &ToggleSlidePanel::indicator, go, managed::kFieldPublic)
        .Field("entries", &ToggleSlidePanel::entries, SlidePanelEntry::StaticClass()->GetArrayClass(),
               managed::kFieldPublic)
        .Method("Start", &ToggleSlidePanel::Start)
        .Method("OnDestroy", &ToggleSlidePanel::OnDestroy)
        .Method("OnToggleChanged", &ToggleSlidePanel::OnToggleChanged);
    typedef managed::Object MObj;
    managed::RegisterTypedInternalCall("Velmora.Game.ToggleSlidePanel::KillTweens", +[](MObj* s) {
        auto* p = dynamic_cast<ToggleSlidePanel*>(s);
        if (p == nullptr)
            managed::ThrowNullReference();
        p->KillTweens();
    });
    managed::RegisterTypedInternalCall("Velmora.Game.ToggleSlidePanel::RefreshIndicator", +[](MObj* s) {
        auto* p = dynamic_cast<ToggleSlidePanel*>(s);
        if (p == nullptr)
            managed::ThrowNullReference();
        p->RefreshIndicator();
    });
    managed::RegisterTypedInternalCall("Velmora.Game.ToggleSlidePanel::IsAnyOpen", +[](MObj* s) -> bool {
        auto* p = dynamic_cast<ToggleSlidePanel*>(s);
        if (p == nullptr)
            managed::ThrowNullReference();
        return p->IsAnyOpen();
    });
    managed::RegisterTypedInternalCall("Velmora.Game.ToggleSlidePanel::get_duration", +[](MObj* s) -> float {
        auto* p = dynamic_cast<ToggleSlidePanel*>(s);
        if (p == nullptr)
            managed::ThrowNullReference();
        return p->GetDuration();
    });
}
} // namespace VelmoraGame
