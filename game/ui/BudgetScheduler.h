#pragma once
// BudgetScheduler: costly activities run under a shared integer budget by priority. An activity
// that fits starts at once; when the budget is short, running activities of lower priority are
// suspended to make room, or the new one waits. Changing the budget suspends (lowest priority
// first, oldest first) or resumes (highest first, oldest first, stopping at the first that does
// not fit). Start and suspend callbacks run inside the call that causes them; their errors are
// logged and the bookkeeping goes on. A plain object for scripts; main thread only.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include "platform/managed/Object.h"

namespace managed
{
class Delegate;
class Image;
} // namespace managed

namespace VelmoraGame
{
class BudgetHandle;

struct BudgetEntry
{
    int32_t cost = 0;
    managed::Ref<managed::Delegate> start;
    managed::Ref<managed::Delegate> suspend;
    managed::Ref<BudgetHandle> handle;
};

struct BudgetBucket
{
    std::list<BudgetEntry> entries;
    int32_t total = 0;
};

class BudgetHandle : public managed::Object
{
    MANAGED_OBJECT(BudgetHandle)
public:
    int32_t priority = 0;
    bool running = false;
    // False once the entry was cancelled: a second cancel changes nothing.
    bool live = true;
    std::list<BudgetEntry>::iterator node;
};

class BudgetScheduler : public managed::Object
{
    MANAGED_OBJECT(BudgetScheduler)
public:
    explicit BudgetScheduler(int32_t capacity = 0) : capacity(capacity) {}

    managed::Ref<BudgetHandle> Add(int32_t priority, int32_t cost, managed::Delegate* start, managed::Delegate* suspend);
    bool Cancel(BudgetHandle* handle);
    void SetCapacity(int32_t value);
    int32_t GetCapacity() const { return capacity; }
    int32_t GetUsed() const { return used; }

    int32_t capacity = 0;
    int32_t used = 0;
    std::map<int32_t, BudgetBucket> running;                             // ascending
    std::map<int32_t, BudgetBucket, std::greater<int32_t>> waiting;      // descending

private:
    managed::Ref<BudgetHandle> RunNow(int32_t priority, BudgetEntry entry);
    managed::Ref<BudgetHandle> Queue(int32_t priority, BudgetEntry entry);
    void Shrink(int32_t limit);
    void Grow(int32_t limit);
};

void RegisterBudgetSchedulerClasses(managed::Image& image);
} // namespace VelmoraGame
