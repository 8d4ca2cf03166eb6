#include "framework/ui/components/PooledListAdapter.h"

#include <memory>
#include <string>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/ui/controls/ScrollRect.h"
#include "framework/pools/PoolManager.h"
#include "framework/ui/components/ScrollList.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace pooledlist_detail
{
// Runs a script callback; a failure becomes one engine error line.
template <typename F>
void Guarded(const char* which, F call)
{
    try
    {
        call();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        std::string what = thrown.exception && thrown.exception->GetClass() ? thrown.exception->GetClass()->name : "exception";
        managed::Ref<managed::String> line = managed::String::NewUTF8(("PooledListAdapter: the " + std::string(which) +
                                                                       " callback failed: " + what).c_str());
        QuarnEngine::Debug::LogError(line.Get());
    }
}
} // namespace pooledlist_detail

void PooledListAdapter::Awake()
{
    m_List = QuarnEngine::ComponentLookups::GetComponent<ScrollList>(this);
    if (!m_List)
        return;
    // The list's callbacks reach the adapter through a weak handle: the adapter holds the list,
    // and callbacks holding the adapter would keep both alive for ever.
    std::shared_ptr<const uint32_t> handle(new uint32_t(managed::GCHandleNew(this, managed::kGCHandleKindWeak)),
                                           [](const uint32_t* h) {
                                               managed::GCHandleFree(*h);
                                               delete h;
                                           });
    auto adapter = [handle] {
        managed::Ref<managed::Object> target = managed::GCHandleGetTarget(*handle);
        return managed::Ref<PooledListAdapter>(dynamic_cast<PooledListAdapter*>(target.Get()));
    };
    m_List->RefreshListener = [adapter] {
        managed::Ref<PooledListAdapter> self = adapter();
        if (self && self->RefreshCallback)
            self->RefreshCallback();
    };
    m_List->CreateCell = [adapter](int32_t index) {
        managed::Ref<PooledListAdapter> self = adapter();
        if (!self)
            return managed::Ref<QuarnEngine::GameObject>(); // no adapter: no item (the list raises)
        managed::Ref<QuarnEngine::Object> made = PoolManager::Instance()->Spawn(self->itemPrefab.Get(), nullptr);
        managed::Ref<QuarnEngine::GameObject> item(dynamic_cast<QuarnEngine::GameObject*>(made.Get()));
        if (self->FillCallback)
            pooledlist_detail::Guarded("fill", [&] { self->FillCallback(index, item.Get()); });
        return item;
    };
    m_List->ReleaseCell = [adapter](int32_t index, QuarnEngine::GameObject* item) {
        managed::Ref<PooledListAdapter> self = adapter();
        if (self && self->RecycleCallback)
            pooledlist_detail::Guarded("recycle", [&] { self->RecycleCallback(index, item); });
        PoolManager::Instance()->Release(item, false);
    };
}

void PooledListAdapter::Update()
{
    if (!paging || !m_List || m_List->IsScrolling())
        return;
    UIControls::ScrollRect* scroll = m_List->GetScrollRect();
    if (scroll == nullptr)
        return;
    const float vx = scroll->GetVelocity().x;
    if (!(vx > 5.0f) && !(vx < -5.0f))
        return;
    auto* pages = dynamic_cast<PageView*>(m_List.Get());
    const int32_t current = pages != nullptr ? pages->CurrentPage() : m_List->FirstVisible;
    m_List->ScrollTo(vx > 5.0f ? current - 1 : current + 1, 0.0f, 1.0f);
}

void PooledListAdapter::SetRefreshDelegate(managed::Delegate* d)
{
    m_RefreshDelegate = d;
    if (d == nullptr)
    {
        RefreshCallback = nullptr;
        return;
    }
    managed::Ref<managed::Delegate> held(d);
    RefreshCallback = [held] { held->Call(nullptr); };
}

void PooledListAdapter::SetFillDelegate(managed::Delegate* d)
{
    m_FillDelegate = d;
    if (d == nullptr)
    {
        FillCallback = nullptr;
        return;
    }
    managed::Ref<managed::Delegate> held(d);
    FillCallback = [held](int32_t index, QuarnEngine::GameObject* item) {
        void* args[] = {&index, item};
        held->Call(args);
    };
}

void PooledListAdapter::SetRecycleDelegate(managed::Delegate* d)
{
    m_RecycleDelegate = d;
    if (d == nullptr)
    {
        RecycleCallback = nullptr;
        return;
    }
    managed::Ref<managed::Delegate> held(d);
    RecycleCallback = [held](int32_t index, QuarnEngine::GameObject* item) {
        void* args[] = {&index, item};
        held->Call(args);
    };
}

void RegisterPooledListAdapterClass()
{
    static bool done = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<PooledListAdapter>(*image, "VelmoraRuntime", "PooledListAdapter")
            .Parent(UICore::UIComponentBase::StaticClass())
            .Field("itemPrefab", &PooledListAdapter::itemPrefab, managed::kFieldPublic)
            .Field("paging", &PooledListAdapter::paging, managed::kFieldPublic)
            .Method("Update", &PooledListAdapter::Update);
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime
