#include "game/ui/BudgetScheduler.h"

#include "engine/scripting/api/Debug.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace budgetscheduler_detail
{
typedef managed::Object MObj;

// A callback's error is one error entry; the scheduler carries on.
void Guarded(managed::Delegate* callback)
{
    if (callback == nullptr)
        return;
    managed::Ref<managed::Exception> error;
    callback->Invoke(nullptr, error);
    if (error)
        QuarnEngine::Debug::LogError(managed::GetExceptionMessage(error.Get()).Get());
}

VelmoraGame::BudgetScheduler& Self(MObj* o)
{
    auto* s = dynamic_cast<VelmoraGame::BudgetScheduler*>(o);
    if (s == nullptr)
        managed::ThrowNullReference();
    return *s;
}
} // namespace budgetscheduler_detail

namespace VelmoraGame
{
namespace bsd = budgetscheduler_detail;

managed::Ref<BudgetHandle> BudgetScheduler::Add(int32_t priority, int32_t cost, managed::Delegate* start,
                                                managed::Delegate* suspend)
{
    BudgetEntry entry;
    entry.cost = cost;
    entry.start = start;
    entry.suspend = suspend;
    if (int64_t(used) + cost <= capacity)
        return RunNow(priority, entry);
    int64_t available = int64_t(capacity) - used;
    for (const auto& [p, bucket] : running)
    {
        if (p >= priority)
            break;
        available += bucket.total;
    }
    if (cost >= available)
        return Queue(priority, entry);
    Shrink(capacity - cost);
    return RunNow(priority, entry);
}

managed::Ref<BudgetHandle> BudgetScheduler::RunNow(int32_t priority, BudgetEntry entry)
{
    BudgetBucket& bucket = running[priority];
    bsd::Guarded(entry.start.Get());
    used += entry.cost;
    bucket.total += entry.cost;
    managed::Ref<BudgetHandle> handle = managed::New<BudgetHandle>();
    handle->priority = priority;
    handle->running = true;
    entry.handle = handle;
    bucket.entries.push_back(entry);
    handle->node = std::prev(bucket.entries.end());
    return handle;
}

managed::Ref<BudgetHandle> BudgetScheduler::Queue(int32_t priority, BudgetEntry entry)
{
    bsd::Guarded(entry.suspend.Get());
    BudgetBucket& bucket = waiting[priority];
    managed::Ref<BudgetHandle> handle = managed::New<BudgetHandle>();
    handle->priority = priority;
    handle->running = false;
    entry.handle = handle;
    bucket.entries.push_back(entry);
    handle->node = std::prev(bucket.entries.end());
    return handle;
}

void BudgetScheduler::Shrink(int32_t limit)
{
    while (limit < used && !running.empty())
    {
        auto it = running.begin();
        if (it->second.entries.empty())
        {
            running.erase(it);
            continue;
        }
        BudgetEntry e = it->second.entries.front();
        bsd::Guarded(e.suspend.Get());
        it->second.entries.pop_front();
        it->second.total -= e.cost;
        used -= e.cost;
        const int32_t priority = it->first;
        if (it->second.entries.empty())
            running.erase(it);
        BudgetBucket& target = waiting[priority];
        target.entries.push_back(e);
        e.handle->node = std::prev(target.entries.end());
        e.handle->running = false;
    }
}

void BudgetScheduler::Grow(int32_t limit)
{
    while (!waiting.empty())
    {
        auto it = waiting.begin();
        if (it->second.entries.empty())
        {
            waiting.erase(it);
            continue;
        }
        BudgetEntry e = it->second.entries.front();
        if (int64_t(limit) < int64_t(used) + e.cost)
            return; // nothing later or smaller is tried
        bsd::Guarded(e.start.Get());
        it->second.entries.pop_front();
        const int32_t priority = it->first;
        if (it->second.entries.empty())
            waiting.erase(it);
        BudgetBucket& target = running[priority];
        target.entries.push_back(e);
        target.total += e.cost;
        used += e.cost;
        e.handle->node = std::prev(target.entries.end());
        e.handle->running = true;
    }
}

void BudgetScheduler::SetCapacity(int32_t value)
{
    capacity = value;
    if (used < capacity)
        Grow(capacity);
    else if (capacity < used)
        Shrink(capacity);
}

bool BudgetScheduler::Cancel(BudgetHandle* handle)
{
    if (handle == nullptr)
        managed::ThrowNullReference();
    if (!handle->live)
        return false; // already cancelled: its cost is not subtracted twice
    if (handle->running)
    {
        auto it = running.find(handle->priority);
        if (it == running.end())
            return false;
        it->second.total -= handle->node->cost;
        used -= handle->node->cost;
        it->second.entries.erase(handle->node);
        if (it->second.entries.empty())
            running.erase(it);
    }
    else
    {
        auto it = waiting.find(handle->priority);
        if (it == waiting.end())
            return false;
        it->second.total -= handle->node->cost;
        it->second.entries.erase(handle->node);
        if (it->second.entries.empty())
            waiting.erase(it);
    }
    handle->live = false;
    return true;
}

void RegisterBudgetSchedulerClasses(managed::Image& image)
{
    managed::ClassBuilder<BudgetHandle>(image, gamenames::kGameNamespace, "BudgetHandle");
    managed::ClassBuilder<BudgetScheduler>(image, gamenames::kGameNamespace, "BudgetScheduler");
    using bsd::MObj;
    managed::RegisterTypedInternalCall("Velmora.Game.BudgetScheduler::.ctor", +[](int32_t capacity) {
        return managed::KeepLocal(static_cast<MObj*>(managed::New<BudgetScheduler>(capacity).Get()));
    });
    managed::RegisterTypedInternalCall(
        "Velmora.Game.BudgetScheduler::Add",
        +[](MObj* self, int32_t priority, int32_t cost, managed::Ref<managed::Delegate> start,
            managed::Ref<managed::Delegate> suspend) {
            return managed::KeepLocal(
                static_cast<MObj*>(bsd::Self(self).Add(priority, cost, start.Get(), suspend.Get()).Get()));
        });
    managed::RegisterTypedInternalCall("Velmora.Game.BudgetScheduler::Cancel", +[](MObj* self, MObj* handle) {
        return bsd::Self(self).Cancel(dynamic_cast<BudgetHandle*>(handle));
    });
    managed::RegisterTypedInternalCall("Velmora.Game.BudgetScheduler::SetCapacity",
                                       +[](MObj* self, int32_t v) { bsd::Self(self).SetCapacity(v); });
    managed::RegisterTypedInternalCall("Velmora.Game.BudgetScheduler::get_Capacity",
                                       +[](MObj* self) { return bsd::Self(self).GetCapacity(); });
    managed::RegisterTypedInternalCall("Velmora.Game.BudgetScheduler::get_Used",
                                       +[](MObj* self) { return bsd::Self(self).GetUsed(); });
    managed::RegisterTypedInternalCall("Velmora.Game.BudgetHandle::get_running", +[](MObj* self) {
        auto* h = dynamic_cast<BudgetHandle*>(self);
        if (h == nullptr)
            managed::ThrowNullReference();
        return h->running;
    });
    managed::RegisterTypedInternalCall("Velmora.Game.BudgetHandle::get_priority", +[](MObj* self) {
        auto* h = dynamic_cast<BudgetHandle*>(self);
        if (h == nullptr)
            managed::ThrowNullReference();
        return h->priority;
    });
}
} // namespace VelmoraGame
