#include "game/ui/PageViews.h"

#include <cmath>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Toggle.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/events/EventPayloads.h"
#include "engine/ui/layout/LayoutComponents.h"
#include "game/ui/CellScroller.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace pageviews_detail
{
float EngineRealtime()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_realtimeSinceStartup");
    return call();
}

managed::Object* NoListView(QuarnEngine::ManagedBehaviour*)
{
    return nullptr;
}

void NoScroll(managed::Object*, int32_t, float, float) {}

bool Alive(const managed::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

managed::Ref<managed::Delegate> Bound(managed::Object* target, const char* method, int32_t arguments)
{
    managed::Method* m = managed::FindMethod(target->GetClass(), method, arguments);
    if (m == nullptr)
        return nullptr;
    return managed::Delegate::Create(managed::Ref<managed::Object>(target), m);
}

managed::Ref<VelmoraGame::PageToggleListener> ListenerFor(VelmoraGame::PageViewBase* view, int32_t page)
{
    managed::Ref<VelmoraGame::PageToggleListener> l = managed::New<VelmoraGame::PageToggleListener>();
    l->view = view;
    l->page = page;
    return l;
}

managed::Ref<managed::Object> Tip(const char* text)
{
    managed::Ref<UICore::FieldTooltip> tip = managed::New<UICore::FieldTooltip>();
    tip->m_Text = managed::String::NewUTF8(text);
    return managed::Ref<managed::Object>(tip.Get());
}
} // namespace pageviews_detail

namespace VelmoraGame
{
namespace pvd = pageviews_detail;

managed::Object* (*ListViewPaging::find)(QuarnEngine::ManagedBehaviour*) = &pvd::NoListView;
void (*ListViewPaging::scrollToCell)(managed::Object*, int32_t, float, float) = &pvd::NoScroll;
float (*PageViewClock::realtimeSinceStartup)() = &pvd::EngineRealtime;

// ---------------- shared ----------------
UIControls::Toggle* PageViewBase::ToggleAt(int32_t page)
{
    if (!pageToggles || page < 0 || uint64_t(page) >= pageToggles->GetLength())
        return nullptr;
    return dynamic_cast<UIControls::Toggle*>(pageToggles->GetRef(page));
}

void PageViewBase::WakeToggles()
{
    scrollRect = QuarnEngine::ComponentLookups::GetComponent<UIControls::ScrollRect>(this);
    pageCount = pageToggles ? int32_t(pageToggles->GetLength()) : 0;
    toggleListeners.clear();
    for (int32_t i = 0; i < pageCount; ++i)
    {
        UIControls::Toggle* toggle = ToggleAt(i);
        if (toggle == nullptr || !pvd::Alive(toggle))
            managed::ThrowNullReference(); // a missing toggle fails the wake-up
        managed::Ref<PageToggleListener> listener = pvd::ListenerFor(this, i);
        managed::Ref<managed::Delegate> call = pvd::Bound(listener.Get(), "OnValueChanged", 1);
        toggleListeners.push_back(call);
        if (toggle->GetOnValueChanged())
            toggle->GetOnValueChanged()->AddListener(call);
    }
}

void PageViewBase::OnToggle(int32_t page, bool on)
{
    if (on)
        JumpToPage(page);
}

void PageViewBase::SelectToggleSilently(int32_t page)
{
    UIControls::Toggle* toggle = ToggleAt(page);
    if (toggle == nullptr || size_t(page) >= toggleListeners.size())
        return;
    managed::Ref<UIControls::ToggleChangedEvent> event = toggle->GetOnValueChanged();
    managed::Ref<managed::Delegate> mine = toggleListeners[size_t(page)];
    if (event && mine)
        event->RemoveListener(mine.Get());
    toggle->SetIsOn(true);
    if (event && mine)
        event->AddListener(mine);
}

int32_t PageViewBase::PageAtScroll()
{
    if (!pvd::Alive(scrollRect.Get()) || pageCount <= 0)
        return 0;
    const float x = IsHorizontal() ? scrollRect->GetNormalizedX() : 1.0f - scrollRect->GetNormalizedY();
    if (x <= 0.0f)
        return 0;
    if (x >= 1.0f)
        return pageCount - 1;
    return int32_t(std::floor(x / (1.0f / float(pageCount))));
}

void PageViewBase::OnBeginDrag(UIEvents::PointerEventInfo* eventData)
{
    if (eventData == nullptr)
        managed::ThrowNullReference();
    dragStartPosition = IsHorizontal() ? eventData->position.x : eventData->position.y;
    dragStartTime = PageViewClock::realtimeSinceStartup();
    dragStartPage = PageAtScroll();
}

void PageViewBase::OnEndDrag(UIEvents::PointerEventInfo* eventData)
{
    if (eventData == nullptr)
        managed::ThrowNullReference();
    const float delta = (IsHorizontal() ? eventData->position.x : eventData->position.y) - dragStartPosition;
    const float elapsed = PageViewClock::realtimeSinceStartup() - dragStartTime;
    // No time elapsed: any movement counts as fast, none as slow.
    const float speed = elapsed != 0.0f ? std::fabs(delta / elapsed) : (delta != 0.0f ? INFINITY : 0.0f);
    if ((std::fabs(delta) <= switchDistance && speed <= switchSpeed) || delta == 0.0f)
    {
        JumpToPage(dragStartPage);
        return;
    }
    int32_t page = delta > 0.0f ? dragStartPage - 1 : dragStartPage + 1;
    if (page > pageCount - 1)
        page = pageCount - 1;
    if (page < 0)
        page = 0;
    JumpToPage(page);
}

void PageViewBase::AddPageChanged(managed::Delegate* listener)
{
    onPageChanged = managed::Delegate::Combine(onPageChanged, managed::Ref<managed::Delegate>(listener));
}

void PageViewBase::RemovePageChanged(managed::Delegate* listener)
{
    onPageChanged = managed::Delegate::Remove(onPageChanged, managed::Ref<managed::Delegate>(listener));
}

void PageViewBase::RaisePageChanged()
{
    managed::Ref<managed::Delegate> chain = onPageChanged;
    if (chain)
        chain->Call(nullptr);
}

void PageToggleListener::OnValueChanged(bool on)
{
    if (view)
        view->OnToggle(page, on);
}

void PageToggleListener::SelectSilently()
{
    if (view)
        view->SelectToggleSilently(page);
}

// ---------------- ScrollerPageView ----------------
void ScrollerPageView::Awake()
{
    scroller = QuarnEngine::ComponentLookups::GetComponent<CellScroller>(this);
    WakeToggles();
}

bool ScrollerPageView::IsHorizontal()
{
    return pvd::Alive(scroller.Get()) && scroller->IsHorizontal();
}

void ScrollerPageView::JumpToPage(int32_t page)
{
    if (!pvd::Alive(scroller.Get()) || !ValidPage(page))
        return;
    currentPage = page;
    managed::Ref<PageToggleListener> done = pvd::ListenerFor(this, page);
    managed::Ref<managed::Delegate> completion = pvd::Bound(done.Get(), "SelectSilently", 0);
    scroller->ForceJumpToData(page * cellsPerPage, false, TweenType::Linear, completion.Get(), 0.0f, 0.0f, 0.2f);
    RaisePageChanged();
}

void ScrollerPageView::SetPageImmediately(int32_t page)
{
    if (!pvd::Alive(scroller.Get()) || !ValidPage(page))
        return;
    managed::Ref<PageToggleListener> done = pvd::ListenerFor(this, page);
    managed::Ref<managed::Delegate> completion = pvd::Bound(done.Get(), "SelectSilently", 0);
    scroller->JumpToData(page * cellsPerPage, false, TweenType::Immediate, completion.Get(), 0.0f, 0.0f, 0.0f);
}

// ---------------- ListPageView ----------------
void ListPageView::Awake()
{
    managed::Object* found = ListViewPaging::find(this);
    scroller = found;
    WakeToggles();
}

bool ListPageView::IsHorizontal()
{
    return pvd::Alive(scrollRect.Get()) && scrollRect->GetScrollHorizontally();
}

void ListPageView::JumpToPage(int32_t page)
{
    if (!scroller || !ValidPage(page))
        return;
    currentPage = page;
    ListViewPaging::scrollToCell(scroller.Get(), page * cellsPerPage, 0.0f, 1.0f);
    if (!skipToggleOnJump)
        SelectToggleSilently(page);
    RaisePageChanged();
}

void ListPageView::JumpToPageImmediately(int32_t page)
{
    if (!scroller || !ValidPage(page))
        return;
    currentPage = page;
    ListViewPaging::scrollToCell(scroller.Get(), page * cellsPerPage, 0.0f, -1.0f);
    SelectToggleSilently(page);
    RaisePageChanged();
}

void ListPageView::SetPage(int32_t page)
{
    if (!scroller || !ValidPage(page))
        return;
    currentPage = page;
    ListViewPaging::scrollToCell(scroller.Get(), page * cellsPerPage, 0.0f, -1.0f);
    RaisePageChanged();
}

void RegisterPageViewClasses(managed::Image& image)
{
    // The toggles' class lives in the UI assembly, registered when it opens.
    managed::OpenAssembly(UICore::kUIAssemblyName);
    managed::Class* toggle = UIControls::Toggle::StaticClass();
    managed::Class* toggles = (toggle != nullptr ? toggle : managed::Corlib().object)->GetArrayClass(1);
    managed::ClassBuilder<PageToggleListener>(image, gamenames::kGameNamespace, "PageToggleListener")
        .Method("OnValueChanged", &PageToggleListener::OnValueChanged)
        .Method("SelectSilently", &PageToggleListener::SelectSilently);
    auto base = managed::ClassBuilder<PageViewBase>(image, gamenames::kGameNamespace, "PageViewBase");
    base.Parent(QuarnEngine::RegisterManagedBehaviourClass());
    base.Field("pageToggles", &PageViewBase::pageToggles, toggles, managed::kFieldPublic);
    base.FieldAttributeInstance(pvd::Tip("The page toggles."));
    base.Field("cellsPerPage", &PageViewBase::cellsPerPage);
    base.FieldAttributeInstance(pvd::Tip("The number of cell per page."));
    base.Field("switchDistance", &PageViewBase::switchDistance);
    base.FieldAttributeInstance(pvd::Tip("The touch delta to switch page."));
    base.Field("switchSpeed", &PageViewBase::switchSpeed);
    base.FieldAttributeInstance(pvd::Tip("The touch speed to switch page."));
    managed::ClassBuilder<ScrollerPageView>(image, gamenames::kGameNamespace, "ScrollerPageView")
        .Parent(PageViewBase::StaticClass())
        .Method("Awake", &ScrollerPageView::Awake);
    managed::ClassBuilder<ListPageView>(image, gamenames::kGameNamespace, "ListPageView")
        .Parent(PageViewBase::StaticClass())
        .Field("skipToggleOnJump", &ListPageView::skipToggleOnJump)
        .Method("Awake", &ListPageView::Awake);
}
} // namespace VelmoraGame
