#pragma once
// PooledListAdapter feeds the scroll list (or page view) on its object with instances of one item
// prefab from the instance pools and lets scripts fill and recycle them: a cell the list needs is
// spawned and handed to the fill callback with its index, a cell it gives back goes to the
// recycle callback and back to the pools. A failing callback is logged; the list still gets (or
// gives back) the item. With paging, a horizontal scroll velocity beyond 5 (either way) asks the
// page before or after the current one once no page request is running. Main thread only.
#include <cstdint>
#include <functional>
#include "engine/ui/core/UIComponentBase.h"

namespace QuarnEngine
{
class GameObject;
}
namespace managed
{
class Delegate;
}

namespace VelmoraRuntime
{
class ScrollList;

class PooledListAdapter : public UICore::UIComponentBase
{
    MANAGED_OBJECT(PooledListAdapter)
public:
    typedef std::function<void(int32_t, QuarnEngine::GameObject*)> ItemFunction;

    void Awake() override;
    void Update();

    // Scripts' callbacks (managed delegates); null clears.
    void SetRefreshDelegate(managed::Delegate* d);
    void SetFillDelegate(managed::Delegate* d);
    void SetRecycleDelegate(managed::Delegate* d);
    managed::Ref<managed::Delegate> GetRefreshDelegate() const { return m_RefreshDelegate; }
    managed::Ref<managed::Delegate> GetFillDelegate() const { return m_FillDelegate; }
    managed::Ref<managed::Delegate> GetRecycleDelegate() const { return m_RecycleDelegate; }

    managed::Ref<QuarnEngine::GameObject> itemPrefab;
    bool paging = false;
    std::function<void()> RefreshCallback;
    ItemFunction FillCallback;
    ItemFunction RecycleCallback;
    managed::Ref<ScrollList> m_List;

private:
    managed::Ref<managed::Delegate> m_RefreshDelegate, m_FillDelegate, m_RecycleDelegate;
};

void RegisterPooledListAdapterClass();
} // namespace VelmoraRuntime
