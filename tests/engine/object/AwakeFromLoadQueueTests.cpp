#include "engine/object/AwakeFromLoadQueue.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/Object.h"
#include "engine/object/TypeRegistry.h"
#include "tests/engine/object/ObjectTestSupport.h"

namespace
{
std::vector<int32_t> gWoken;
std::vector<Object*> gWokenObjects;
// Ids that an object's PostLoad destroys, by the waking object's id.
std::vector<std::pair<int32_t, int32_t>> gDestroyOnWake;

void RecordWake(Object& o)
{
    gWoken.push_back(o.GetInstanceID());
    gWokenObjects.push_back(&o);
    for (auto& d : gDestroyOnWake)
        if (d.first == o.GetInstanceID())
            DestroyObjectFromInstanceID(d.second);
}

class WakingGameObject : public TestGameObject
{
public:
    explicit WakingGameObject(MemLabelId label) : TestGameObject(label) {}
    void PostLoad(int) override { RecordWake(*this); }
};

class WakingTransform : public TestTransform
{
public:
    explicit WakingTransform(MemLabelId label) : TestTransform(label) {}
    void PostLoad(int) override { RecordWake(*this); }
};

// Objects as the loader leaves them: an id of their file, not yet registered.
template <typename T>
T* MakeLoaded(int32_t id)
{
    T* o = QUARN_NEW(T, kMemBaseObject)(kMemBaseObject);
    Object::SetInstanceIDNoRegister(o, id);
    return o;
}

typedef AwakeFromLoadQueue::Item Item;

dynamic_array<Item> ItemsWithIDs(const std::vector<int32_t>& ids)
{
    dynamic_array<Item> items(kMemTempAlloc);
    for (size_t i = 0; i < ids.size(); ++i)
        items.push_back(Item{reinterpret_cast<Object*>(uintptr_t(i + 1) * 16), ids[i], nullptr});
    return items;
}

std::vector<std::pair<int32_t, Object*>> Pairs(const dynamic_array<Item>& items)
{
    std::vector<std::pair<int32_t, Object*>> p;
    for (const Item& i : items)
        p.push_back({i.instanceID, i.object});
    return p;
}

struct IDCase
{
    const char* name;
    std::vector<int32_t> ids;
};

std::vector<int32_t> Scrambled(int32_t first, int count, int32_t step)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(first + step * int32_t((i * 37) % count));
    return ids;
}

const std::vector<IDCase>& SortCases()
{
    static const std::vector<IDCase> cases = {
        {"already ascending", {2, 4, 6, 8, 10}},
        {"one file's ids, scrambled", Scrambled(1000, 500, 2)},
        {"equal ids", {8, 4, 8, 2, 4, 8}},
        {"run-time and file ids together", {-12, 40, -14, 2, 6, -20, 4}},
        {"far apart", {2000000000, 2, -2000000000, 500000, 4}},
        {"odd ids", {7, 3, 5, 1, 4, 2}},
    };
    return cases;
}
} // namespace

TEST(AwakeFromLoadQueueOrder, SortByInstanceIDGivesAscendingPermutation)
{
    for (const IDCase& c : SortCases())
    {
        SCOPED_TRACE(c.name);
        dynamic_array<Item> items = ItemsWithIDs(c.ids);
        std::vector<std::pair<int32_t, Object*>> before = Pairs(items);
        AwakeFromLoadQueue::SortByInstanceID(items);
        std::vector<std::pair<int32_t, Object*>> after = Pairs(items);
        EXPECT_TRUE(std::is_sorted(after.begin(), after.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; }));
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after);
    }
}

// Items given bare (the queue reads the objects), made by ItemFor beforehand (the queue takes
// them as they are), or a mix of both.
TEST(AwakeFromLoadQueueOrder, AddInInstanceIDOrderFillsEveryBucketSorted)
{
    for (int caseIndex = 0; caseIndex < 3 * int(SortCases().size()); ++caseIndex)
    {
        const int made = caseIndex % 3;
        const IDCase& c = SortCases()[size_t(caseIndex / 3)];
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(made == 0 ? "bare" : made == 1 ? "made by ItemFor" : "mixed");
        // Alternate classes so that two buckets fill.
        std::vector<Object*> objects;
        dynamic_array<Item> items(kMemTempAlloc);
        for (size_t i = 0; i < c.ids.size(); ++i)
        {
            Object* o = i % 2 == 0 ? static_cast<Object*>(MakeLoaded<WakingGameObject>(c.ids[i]))
                                   : static_cast<Object*>(MakeLoaded<WakingTransform>(c.ids[i]));
            objects.push_back(o);
            const bool typed = made == 1 || (made == 2 && i % 3 == 1);
            items.push_back(typed ? AwakeFromLoadQueue::ItemFor(*o) : Item{o, c.ids[i], nullptr});
        }
        AwakeFromLoadQueue queue;
        queue.AddInInstanceIDOrder(items);
        EXPECT_EQ(queue.Size(), c.ids.size());
        std::vector<Object*> queued;
        for (int b : {int(AwakeFromLoadQueue::kGameObjectBucket), int(AwakeFromLoadQueue::kTransformBucket)})
        {
            const dynamic_array<Item>& bucket = queue.GetBucket(b);
            for (size_t i = 0; i < bucket.size(); ++i)
            {
                EXPECT_EQ(AwakeFromLoadQueue::BucketOf(bucket[i].type), b);
                EXPECT_EQ(bucket[i].type, bucket[i].object->GetTypeRecord());
                EXPECT_EQ(bucket[i].typeIndexSet, AwakeFromLoadQueue::ItemFor(*bucket[i].object).typeIndexSet);
                EXPECT_EQ(bucket[i].instanceID, bucket[i].object->GetInstanceID());
                if (i > 0)
                {
                    EXPECT_LE(bucket[i - 1].instanceID, bucket[i].instanceID);
                }
                queued.push_back(bucket[i].object);
            }
        }
        std::sort(queued.begin(), queued.end());
        std::vector<Object*> all(objects);
        std::sort(all.begin(), all.end());
        EXPECT_EQ(queued, all);
        for (Object* o : objects)
            DestroyUnregisteredObject(o);
    }
}

TEST(AwakeFromLoadQueueOrder, WakesRegisteredObjectsByBucketAndIDSkippingTheDestroyed)
{
    // Game objects 102..110 and transforms 202..206, queued in no order.
    std::vector<Object*> objects;
    for (int32_t id : {108, 102, 110, 104, 106})
        objects.push_back(MakeLoaded<WakingGameObject>(id));
    for (int32_t id : {206, 202, 204})
        objects.push_back(MakeLoaded<WakingTransform>(id));
    AwakeFromLoadQueue queue;
    for (Object* o : objects)
        queue.Add(*o);
    queue.RegisterObjectsInInstanceIDMap();
    for (Object* o : objects)
    {
        EXPECT_EQ(FindObjectInInstanceIDMap(o->GetInstanceID()), o);
        EXPECT_EQ(o->GetType(), o->GetTypeRecord());
    }

    // Waking 104 destroys 108 (later in its bucket) and 204 (in a later bucket).
    gWoken.clear();
    gDestroyOnWake = {{104, 108}, {104, 204}};
    queue.AwakeFromLoadAll(kDidLoadFromDisk);
    gDestroyOnWake.clear();
    EXPECT_EQ(gWoken, (std::vector<int32_t>{102, 104, 106, 110, 202, 206}));
    for (int32_t id : {102, 104, 106, 110, 202, 206})
        DestroyObjectFromInstanceID(id);
}

TEST(AwakeFromLoadQueueOrder, AnIDAlreadyTakenWakesTheRegisteredObject)
{
    WakingGameObject* registered = MakeLoaded<WakingGameObject>(302);
    Object::RegisterInstanceID(registered);
    WakingGameObject* late = MakeLoaded<WakingGameObject>(302);
    WakingGameObject* other = MakeLoaded<WakingGameObject>(300);
    AwakeFromLoadQueue queue;
    queue.Add(*late);
    queue.Add(*other);
    queue.RegisterObjectsInInstanceIDMap();
    EXPECT_EQ(FindObjectInInstanceIDMap(302), registered);
    gWokenObjects.clear();
    queue.AwakeFromLoadAll(kDidLoadFromDisk);
    ASSERT_EQ(gWokenObjects.size(), 2u);
    EXPECT_EQ(gWokenObjects[0], other);
    EXPECT_EQ(gWokenObjects[1], registered);
    DestroyUnregisteredObject(late);
    DestroyObjectFromInstanceID(302);
    DestroyObjectFromInstanceID(300);
}

// A registration watch answers whether one object came into memory while it was open, by either
// way of registering (one object, or the loading batch), and nothing that was there before.
TEST(AwakeFromLoadQueueOrder, ARegistrationWatchSeesOnlyWhatCameInWhileItWasOpen)
{
    WakingGameObject* before = MakeLoaded<WakingGameObject>(402);
    Object::RegisterInstanceID(before);
    const uint64_t outer = OpenRegistrationWatch();
    WakingGameObject* single = MakeLoaded<WakingGameObject>(404);
    Object::RegisterInstanceID(single);
    const uint64_t inner = OpenRegistrationWatch();
    // A batch: one new object and one whose id is already taken by the object from before.
    WakingGameObject* batched = MakeLoaded<WakingGameObject>(406);
    WakingGameObject* clash = MakeLoaded<WakingGameObject>(402);
    AwakeFromLoadQueue queue;
    queue.Add(*batched);
    queue.Add(*clash);
    queue.RegisterObjectsInInstanceIDMap();
    struct Row
    {
        const char* what;
        bool innerWatch;
        int32_t id;
        bool registered;
    };
    const Row rows[] = {
        {"in memory before any watch", true, 402, false},
        {"registered alone before the inner watch", true, 404, false},
        {"registered by the batch", true, 406, true},
        {"no object", true, 0, false},
        {"in memory before any watch", false, 402, false},
        {"registered alone", false, 404, true},
        {"registered by the batch", false, 406, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.innerWatch ? "inner: " : "outer: ") + row.what);
        // Each row closes a watch it reopens at the same place, as a second caller would.
        const uint64_t mark = row.innerWatch ? inner : outer;
        EXPECT_EQ(CloseRegistrationWatch(mark, row.id), row.registered);
        (void)OpenRegistrationWatch();
    }
    CloseRegistrationWatch(outer, 0);
    CloseRegistrationWatch(inner, 0);
    // With every watch closed, later registrations are not kept, and a new watch starts after them.
    WakingGameObject* after = MakeLoaded<WakingGameObject>(408);
    Object::RegisterInstanceID(after);
    const uint64_t fresh = OpenRegistrationWatch();
    EXPECT_FALSE(CloseRegistrationWatch(fresh, 408));
    EXPECT_FALSE(CloseRegistrationWatch(fresh, 406)) << "a closed watch answers nothing";
    DestroyUnregisteredObject(clash);
    for (int32_t id : {402, 404, 406, 408})
        DestroyObjectFromInstanceID(id);
}

// Watches that overlap without ever all being closed at once (loads that span frames, one
// starting before the last ends) keep only what their oldest open one may still ask about: the
// journal does not grow with the length of the session. Each watch still answers for its own
// registrations, also those made just before an older watch closed.
TEST(AwakeFromLoadQueueOrder, OverlappingWatchesKeepOnlyWhatAnOpenWatchMayAsk)
{
    const int32_t kPerRound = 3000;
    const int kRounds = 12;
    int32_t next = 20000;
    uint64_t open = OpenRegistrationWatch();
    size_t longest = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        const uint64_t mine = OpenRegistrationWatch();
        const int32_t first = next;
        for (int32_t k = 0; k < kPerRound; ++k)
        {
            WakingGameObject* o = MakeLoaded<WakingGameObject>(next++);
            Object::RegisterInstanceID(o);
        }
        const int32_t last = next - 1;
        // The older watch closes while this one is open, then this one answers.
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_TRUE(CloseRegistrationWatch(open, last)) << "the older watch saw the ids registered after it opened";
        longest = std::max(longest, RegistrationJournalLength());
        open = mine;
        const uint64_t probe = OpenRegistrationWatch();
        EXPECT_FALSE(CloseRegistrationWatch(probe, first)) << "a new watch saw nothing of before";
    }
    EXPECT_TRUE(CloseRegistrationWatch(open, next - 1));
    EXPECT_LE(longest, size_t(3 * kPerRound)) << "the journal grew with every round";
    EXPECT_EQ(RegistrationJournalLength(), 0u);
    for (int32_t id = 20000; id < next; ++id)
        DestroyObjectFromInstanceID(id);
}

namespace
{
// The execution orders the scripting bridge would give, by instance id, and how often the queue
// asked for one.
int gAwakeOrderLookUps = 0;
int AwakeOrderByID(int32_t instanceID)
{
    ++gAwakeOrderLookUps;
    return int(instanceID / 2 % 3) - 1;
}
int AwakeEveryClassAScript(const Type*)
{
    return AwakeFromLoadQueue::kScriptBucket;
}
struct AwakeOrderHooksInstalled
{
    AwakeOrderHooksInstalled()
    {
        AwakeFromLoadQueueOrderHooks hooks;
        hooks.getQueueCategory = AwakeEveryClassAScript;
        hooks.getInstanceExecutionOrder = AwakeOrderByID;
        SetAwakeFromLoadQueueOrderHooks(hooks);
    }
    ~AwakeOrderHooksInstalled() { SetAwakeFromLoadQueueOrderHooks(AwakeFromLoadQueueOrderHooks()); }
};
} // namespace

// Scripts wake in ascending execution order, the larger id first among equal orders, and each
// script's order is asked once however many scripts the queue holds (asking in each comparison
// of the sort made a hierarchy's activation cost grow faster than its scripts).
TEST(AwakeFromLoadQueueOrder, ScriptsWakeInExecutionOrderAskingEachScriptsOrderOnce)
{
    AwakeOrderHooksInstalled installed;
    for (int count : {1, 2, 7, 16, 17, 1000})
    {
        SCOPED_TRACE(count);
        std::vector<Object*> objects;
        for (int32_t id : Scrambled(5000, count, 2))
            objects.push_back(MakeLoaded<WakingGameObject>(id));
        AwakeFromLoadQueue queue;
        for (Object* o : objects)
            queue.Add(*o);
        ASSERT_EQ(queue.GetBucket(AwakeFromLoadQueue::kScriptBucket).size(), size_t(count));
        queue.RegisterObjectsInInstanceIDMap();
        std::vector<int32_t> expected;
        for (Object* o : objects)
            expected.push_back(o->GetInstanceID());
        std::sort(expected.begin(), expected.end(), [](int32_t a, int32_t b) {
            const int oa = int(a / 2 % 3) - 1, ob = int(b / 2 % 3) - 1;
            return oa != ob ? oa < ob : a > b;
        });
        gWoken.clear();
        gAwakeOrderLookUps = 0;
        queue.PersistentManagerAwakeFromLoad(kDidLoadFromDisk, false);
        EXPECT_EQ(gWoken, expected);
        EXPECT_LE(gAwakeOrderLookUps, count);
        for (int32_t id : expected)
            DestroyObjectFromInstanceID(id);
    }
}
