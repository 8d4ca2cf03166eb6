// The budgeted scheduler: tables of adds (fit, evict lower priorities, wait), shrinking and
// growing the budget, cancels (also twice), and a failing callback that is logged while the
// bookkeeping goes on.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/ui/BudgetScheduler.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace budgetschedulertests
{
using VelmoraGame::BudgetHandle;
using VelmoraGame::BudgetScheduler;

std::vector<std::string>& Calls()
{
    static std::vector<std::string> list;
    return list;
}

struct Activity : public managed::Object
{
    MANAGED_OBJECT(Activity)
public:
    std::string name;
    bool failStart = false;
    void OnStart()
    {
        Calls().push_back("start:" + name);
        if (failStart)
            managed::RaiseException("System", "InvalidOperationException", "start failed");
    }
    void OnSuspend() { Calls().push_back("suspend:" + name); }
};

std::string Text()
{
    std::string s;
    for (const std::string& c : Calls())
        s += (s.empty() ? "" : " ") + c;
    Calls().clear();
    return s;
}

class BudgetSchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = [] {
            managed::ClassBuilder<Activity>(*managed::GetOrCreateImage("BudgetTests.dll"), "BudgetTests", "Activity")
                .Method("OnStart", &Activity::OnStart)
                .Method("OnSuspend", &Activity::OnSuspend);
            return true;
        }();
        (void)registered;
        Calls().clear();
    }
    managed::Ref<BudgetHandle> Add(BudgetScheduler& s, const char* name, int32_t priority, int32_t cost,
                                   bool failStart = false)
    {
        managed::Ref<Activity> a = managed::New<Activity>();
        a->name = name;
        a->failStart = failStart;
        keep.push_back(a);
        auto bind = [&](const char* m) {
            return managed::Delegate::Create(managed::Ref<managed::Object>(a.Get()), managed::FindMethod(a->GetClass(), m, 0));
        };
        return s.Add(priority, cost, bind("OnStart").Get(), bind("OnSuspend").Get());
    }
    uicoretest::UIWorld ui;
    std::vector<managed::Ref<Activity>> keep;
};
} // namespace budgetschedulertests

using namespace budgetschedulertests;

TEST_F(BudgetSchedulerTest, AddsFitEvictLowerPrioritiesOrWait)
{
    struct Case
    {
        const char* what;
        int32_t priority, cost;
        const char* calls;
        bool running;
        int32_t used;
    } cases[] = {
        {"a", 1, 4, "start:a", true, 4},
        {"b", 2, 6, "start:b", true, 10},          // exactly the remaining budget: runs
        {"c", 1, 1, "suspend:c", false, 10},        // the same priority is never evicted
        {"d", 3, 4, "suspend:a start:d", true, 10}, // a (lower) makes room, oldest first
        {"e", 5, 10, "suspend:e", false, 10},       // cost equal to what could be freed: waits
        {"f", 5, 0, "start:f", true, 10},           // nothing to pay: runs at once
    };
    BudgetScheduler s(10);
    for (const Case& c : cases)
    {
        managed::Ref<BudgetHandle> h = Add(s, c.what, c.priority, c.cost);
        EXPECT_EQ(c.calls, Text()) << c.what;
        EXPECT_EQ(c.running, h->running) << c.what;
        EXPECT_EQ(c.used, s.GetUsed()) << c.what;
    }
}

TEST_F(BudgetSchedulerTest, ShrinkingAndGrowingTheBudget)
{
    BudgetScheduler s(12);
    Add(s, "low1", 1, 3);
    Add(s, "low2", 1, 3);
    Add(s, "mid", 2, 4);
    Add(s, "high", 3, 2);
    Text();
    struct Case
    {
        int32_t capacity;
        const char* calls;
        int32_t used;
    } cases[] = {
        // Lowest priority first, oldest first, until used fits.
        {7, "suspend:low1 suspend:low2", 6},
        // Highest waiting first: low1 (3) fits in 9, low2 (3) does not fit after it.
        {9, "start:low1", 9},
        // 0: everything suspended in the shrink order.
        {0, "suspend:low1 suspend:mid suspend:high", 0},
        // Up again: high (2) then mid (4) in 6, then low2 (3, the oldest waiting low one) stops it.
        {6, "start:high start:mid", 6},
        {20, "start:low2 start:low1", 12},
    };
    for (const Case& c : cases)
    {
        s.SetCapacity(c.capacity);
        EXPECT_EQ(c.calls, Text()) << c.capacity;
        EXPECT_EQ(c.used, s.GetUsed()) << c.capacity;
    }
}

TEST_F(BudgetSchedulerTest, GrowStopsAtTheFirstThatDoesNotFit)
{
    BudgetScheduler s(0);
    Add(s, "big", 2, 5);
    Add(s, "small", 2, 1);
    Text();
    s.SetCapacity(3);
    EXPECT_EQ("", Text()) << "the smaller one behind is not tried";
    EXPECT_EQ(0, s.GetUsed());
}

TEST_F(BudgetSchedulerTest, CancelsAndFailingCallbacks)
{
    BudgetScheduler s(5);
    managed::Ref<BudgetHandle> a = Add(s, "a", 1, 3);
    managed::Ref<BudgetHandle> b = Add(s, "b", 1, 4); // waits
    Text();
    EXPECT_TRUE(s.Cancel(a.Get()));
    EXPECT_EQ(0, s.GetUsed());
    EXPECT_EQ("", Text()) << "no callback on cancel";
    // A second cancel changes nothing (the cost is not subtracted twice).
    EXPECT_FALSE(s.Cancel(a.Get()));
    EXPECT_EQ(0, s.GetUsed());
    EXPECT_TRUE(s.Cancel(b.Get()));
    EXPECT_TRUE(s.running.empty());
    EXPECT_TRUE(s.waiting.empty());
    // A start that raises is logged; the entry still counts as running.
    managed::Ref<BudgetHandle> c = Add(s, "c", 1, 2, true);
    EXPECT_EQ("start:c", Text());
    EXPECT_TRUE(c->running);
    EXPECT_EQ(2, s.GetUsed());
    EXPECT_TRUE(behaviourtest::LogContains("start failed"));
}
