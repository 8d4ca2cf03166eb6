#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <pthread.h>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/player/services/BatchDelete.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/SmallStack.h"
#include "tests/engine/player/PlayerTestSupport.h"
#include "tests/engine/player/services/ServicesTestSupport.h"

namespace
{
std::atomic<int> g_Destructed{0};
std::atomic<int> g_DestructedOffMain{0};
std::atomic<int> g_Cleaned{0};
pthread_t g_MainThread;

class CountedObject : public UserListTestObject
{
public:
    explicit CountedObject(MemLabelId label) : UserListTestObject(label) {}
    ~CountedObject() override
    {
        ++g_Destructed;
        if (!pthread_equal(pthread_self(), g_MainThread))
            ++g_DestructedOffMain;
    }
    void CleanupBeforeDestroy() override
    {
        // The main-thread half runs first, under the object lock, before the memory goes.
        ++g_Cleaned;
    }
};

CountedObject* MakeObject()
{
    CountedObject* object = QUARN_NEW(CountedObject, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(object);
    return object;
}

class BatchDeleteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_MainThread = pthread_self();
        g_Destructed = 0;
        g_DestructedOffMain = 0;
        g_Cleaned = 0;
        ResetBatchDeleteStatistics();
    }
    void TearDown() override { StopBatchDeleteThread(); }
};
} // namespace

TEST_F(BatchDeleteTest, LargeBatchSplitsIntoRecordsOf256AndTheThreadFreesEverything)
{
    StartBatchDeleteThread();
    ASSERT_TRUE(IsBatchDeleteThreadRunning());
    std::vector<int32_t> ids;
    DeleteBatch batch;
    BeginDeleteBatch(batch, 300);
    EXPECT_EQ(batch.capacity, 256u);
    for (int i = 0; i < 300; ++i)
    {
        CountedObject* object = MakeObject();
        ids.push_back(object->GetInstanceID());
        AddToDeleteBatch(object, batch);
    }
    CommitDeleteBatch(batch);

    const BatchDeleteStatistics& stats = GetBatchDeleteStatistics();
    EXPECT_EQ(stats.records, 2u);
    EXPECT_EQ(stats.commits, 2u);
    EXPECT_EQ(stats.filledSlots, 300u);
    EXPECT_EQ(stats.emptySlots, 212u);
    // Unreachable by id as soon as the commit returns.
    for (int32_t id : ids)
        EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    EXPECT_EQ(g_Cleaned.load(), 300);

    // Stopping lets the thread finish the pending records first.
    StopBatchDeleteThread();
    EXPECT_FALSE(IsBatchDeleteThreadRunning());
    EXPECT_EQ(g_Destructed.load(), 300);
    EXPECT_EQ(g_DestructedOffMain.load(), 300);
}

TEST_F(BatchDeleteTest, DeleteByInstanceIDLeavesEmptySlotsForMissingIDs)
{
    StartBatchDeleteThread();
    std::vector<int32_t> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(MakeObject()->GetInstanceID());
    // Two ids that no longer exist (one deleted before, one never used) and the null id.
    DeleteObject(FindObjectInInstanceIDMap(ids[3]));
    ids.push_back(-2000000000);
    ids.push_back(0);
    g_Destructed = 0;
    DeleteObjectsByInstanceID(ids.data(), ids.size());
    StopBatchDeleteThread();
    EXPECT_EQ(g_Destructed.load(), 9);
    EXPECT_EQ(GetBatchDeleteStatistics().filledSlots, 9u);
    EXPECT_EQ(GetBatchDeleteStatistics().records, 1u);
    for (int32_t id : ids)
        EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
}

TEST_F(BatchDeleteTest, WithoutTheThreadACommitFreesOnTheMainThread)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < 600; ++i)
        ids.push_back(MakeObject()->GetInstanceID());
    DeleteObjectsByInstanceID(ids.data(), ids.size());
    EXPECT_EQ(GetBatchDeleteStatistics().records, 3u); // 256, 256, 88
    EXPECT_EQ(g_Destructed.load(), 600);
    EXPECT_EQ(g_DestructedOffMain.load(), 0);
}

namespace
{
struct EntryRecord
{
    std::string message;
    int32_t mode;
    int32_t instanceID;
};
std::vector<EntryRecord>* g_Entries = nullptr;
void OnEntry(const LogEntry& entry, LogType, bool)
{
    if (g_Entries != nullptr)
        g_Entries->push_back({entry.message.c_str(), entry.mode, entry.instanceID});
}
} // namespace

TEST_F(BatchDeleteTest, DestructionIsRefusedForObjectsFlaggedNotDestroyable)
{
    EXPECT_TRUE(CheckDestroyAllowed(nullptr));
    CountedObject* object = MakeObject();
    EXPECT_TRUE(CheckDestroyAllowed(object));

    object->SetHideFlags(64);
    std::vector<EntryRecord> entries;
    g_Entries = &entries;
    EngineCallbacks::Get().logEntry().Register(&OnEntry);
    {
        LogCapture quiet;
        EXPECT_FALSE(CheckDestroyAllowed(object));
    }
    EngineCallbacks::Get().logEntry().Unregister(&OnEntry);
    g_Entries = nullptr;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Destroying object \"\" is not allowed at this time.");
    EXPECT_EQ(entries[0].mode, kLogModeError);
    EXPECT_EQ(entries[0].instanceID, object->GetInstanceID());
    DeleteObject(object);
}

#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"

namespace
{
GameObject* MakeNode(const char* name, Transform* parent)
{
    GameObject* go = QUARN_NEW(GameObject, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(go);
    go->SetName(name);
    Transform* transform = QUARN_NEW(Transform, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(transform);
    go->InsertComponentAtFront(transform);
    if (parent != nullptr)
        transform->SetParent(parent);
    go->SetSelfActive(true);
    go->Activate();
    return go;
}
} // namespace

TEST_F(BatchDeleteTest, HierarchyOf300ObjectsGoesInTwoRecordsChildrenFirst)
{
    const bool madeLists = GameObject::GetActiveGameObjectLists() == nullptr;
    if (madeLists)
        GameObject::InitializeClass();
    StartBatchDeleteThread();

    GameObject* root = MakeNode("root", nullptr);
    GameObject* outside = MakeNode("outside", nullptr);
    root->GetTransform().SetParent(outside->QueryTransform());
    std::vector<int32_t> ids{root->GetInstanceID(), root->QueryTransform()->GetInstanceID()};
    for (int i = 0; i < 149; ++i)
    {
        GameObject* child = MakeNode("child", root->QueryTransform());
        ids.push_back(child->GetInstanceID());
        ids.push_back(child->QueryTransform()->GetInstanceID());
    }
    ResetBatchDeleteStatistics();
    DestroyGameObjectHierarchy(*root);

    const BatchDeleteStatistics& stats = GetBatchDeleteStatistics();
    EXPECT_EQ(stats.records, 2u);
    EXPECT_EQ(stats.commits, 2u);
    EXPECT_EQ(stats.filledSlots, 300u);
    EXPECT_EQ(stats.emptySlots, 212u);
    for (int32_t id : ids)
        EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    // The parent outside the hierarchy lost its child.
    EXPECT_TRUE(outside->QueryTransform()->GetChildren().empty());
    StopBatchDeleteThread();

    DestroyObjectImmediate(outside, true);
    if (madeLists)
        GameObject::CleanupClass();
}

namespace
{
// A component whose cleanup reads another object of its hierarchy, as a canvas renderer reads
// its canvas; freed records whether its memory went.
bool g_FirstProbeFreed = false;
bool g_FreedBeforeLastCleanup = false;
class CleanupProbe : public Component
{
public:
    explicit CleanupProbe(MemLabelId label) : Component(label) {}
    ~CleanupProbe() override
    {
        if (first)
            g_FirstProbeFreed = true;
    }
    const Type* GetTypeRecord() const override { return &TypeStorage::MeshFilter; }
    void CleanupBeforeDestroy() override
    {
        if (!first)
            g_FreedBeforeLastCleanup = g_FirstProbeFreed;
        Component::CleanupBeforeDestroy();
    }
    bool first = false;
};
CleanupProbe* AddProbe(GameObject* go, bool first)
{
    CleanupProbe* probe = QUARN_NEW(CleanupProbe, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(probe);
    probe->first = first;
    go->AddComponentInternal(probe);
    return probe;
}
} // namespace

// Without the thread a commit frees at once: a hierarchy of two records must still prepare
// every object before the first record's memory goes.
TEST_F(BatchDeleteTest, HierarchyOfTwoRecordsPreparesEveryObjectBeforeFreeingAny)
{
    const bool madeLists = GameObject::GetActiveGameObjectLists() == nullptr;
    if (madeLists)
        GameObject::InitializeClass();
    g_FirstProbeFreed = false;
    g_FreedBeforeLastCleanup = false;
    GameObject* root = MakeNode("root", nullptr);
    for (int i = 0; i < 149; ++i)
    {
        GameObject* child = MakeNode("child", root->QueryTransform());
        if (i == 0)
            AddProbe(child, true); // collected first
    }
    AddProbe(root, false); // collected among the last
    ResetBatchDeleteStatistics();
    DestroyGameObjectHierarchy(*root);
    EXPECT_EQ(GetBatchDeleteStatistics().records, 2u);
    EXPECT_TRUE(g_FirstProbeFreed);
    EXPECT_FALSE(g_FreedBeforeLastCleanup);
    if (madeLists)
        GameObject::CleanupClass();
}

// A game object being activated is in use by the activation walk above it: destroying its
// hierarchy must keep it and its subtree (as a root of its own), not free them under the walk.
TEST_F(BatchDeleteTest, HierarchyKeepsASubtreeBeingActivated)
{
    const bool madeLists = GameObject::GetActiveGameObjectLists() == nullptr;
    if (madeLists)
        GameObject::InitializeClass();
    GameObject* root = MakeNode("root", nullptr);
    GameObject* gone = MakeNode("gone", root->QueryTransform());
    GameObject* busy = MakeNode("busy", root->QueryTransform());
    GameObject* below = MakeNode("below", busy->QueryTransform());
    const int32_t goneIDs[] = {root->GetInstanceID(), root->QueryTransform()->GetInstanceID(), gone->GetInstanceID(),
                               gone->QueryTransform()->GetInstanceID()};
    const int32_t keptIDs[] = {busy->GetInstanceID(), busy->QueryTransform()->GetInstanceID(),
                               below->GetInstanceID(), below->QueryTransform()->GetInstanceID()};
    const uint32_t state = busy->GetActivationState();
    busy->SetActivationStateInternal(state | kActivatingComponents);
    {
        LogCapture log;
        DestroyGameObjectHierarchy(*root);
        bool reported = false;
        for (const CapturedLogEntry& entry : log.entries)
            reported |= entry.message == "Cannot destroy GameObject while it is being activated or deactivated.";
        EXPECT_TRUE(reported);
    }
    for (int32_t id : goneIDs)
        EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    for (int32_t id : keptIDs)
        EXPECT_NE(FindObjectInInstanceIDMap(id), nullptr);
    if (FindObjectInInstanceIDMap(keptIDs[0]) != nullptr)
    {
        EXPECT_EQ(busy->QueryTransform()->GetParent(), nullptr);
        EXPECT_EQ(below->QueryTransform()->GetParent(), busy->QueryTransform());
        busy->SetActivationStateInternal(state);
        DestroyObjectImmediate(busy, true);
    }
    if (madeLists)
        GameObject::CleanupClass();
}

namespace
{

// Records, in its cleanup (run on the main thread in the order the hierarchy was collected),
// which node of a chain it sits on.
std::vector<int> g_CleanupOrder;
class OrderProbe : public Component
{
public:
    explicit OrderProbe(MemLabelId label) : Component(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::MeshFilter; }
    void CleanupBeforeDestroy() override
    {
        g_CleanupOrder.push_back(node);
        Component::CleanupBeforeDestroy();
    }
    int node = 0;
};
void AddOrderProbe(GameObject* go, int node)
{
    OrderProbe* probe = QUARN_NEW(OrderProbe, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(probe);
    probe->node = node;
    go->AddComponentInternal(probe);
}
} // namespace

// A hierarchy far deeper than a small stack's frames goes through the batch path without a
// stack frame a level: every object is freed, children before parents, and a subtree being
// activated deep down is kept as a root of its own. (Left inactive: the activation walks are
// not what this covers.)
TEST_F(BatchDeleteTest, HierarchyFarDeeperThanTheStackIsDestroyedChildrenFirst)
{
    const bool madeLists = GameObject::GetActiveGameObjectLists() == nullptr;
    if (madeLists)
        GameObject::InitializeClass();
    StartBatchDeleteThread();
    static constexpr int kDepth = 20000;
    static constexpr int kBusyAt = kDepth - 3;
    std::vector<GameObject*> chain;
    std::vector<int32_t> goneIDs;
    Transform* parent = nullptr;
    for (int i = 0; i < kDepth; ++i)
    {
        GameObject* go = QUARN_NEW(GameObject, kMemBaseObject)(kMemBaseObject);
        Object::AllocateInstanceID(go);
        Transform* transform = QUARN_NEW(Transform, kMemBaseObject)(kMemBaseObject);
        Object::AllocateInstanceID(transform);
        go->InsertComponentAtFront(transform);
        if (parent != nullptr)
        {
            transform->m_Father = parent;
            parent->m_Children.push_back(transform);
        }
        if (i < kBusyAt)
        {
            goneIDs.push_back(go->GetInstanceID());
            goneIDs.push_back(transform->GetInstanceID());
        }
        chain.push_back(go);
        parent = transform;
    }
    // The node after the root has a second child, a leaf, visited after the whole chain below.
    GameObject* leaf = QUARN_NEW(GameObject, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(leaf);
    Transform* leafTransform = QUARN_NEW(Transform, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(leafTransform);
    leaf->InsertComponentAtFront(leafTransform);
    leafTransform->m_Father = chain[1]->QueryTransform();
    chain[1]->QueryTransform()->m_Children.push_back(leafTransform);
    goneIDs.push_back(leaf->GetInstanceID());
    goneIDs.push_back(leafTransform->GetInstanceID());

    GameObject* busy = chain[kBusyAt];
    const int32_t keptIDs[] = {busy->GetInstanceID(), chain[kDepth - 1]->GetInstanceID()};
    const uint32_t state = busy->GetActivationState();
    busy->SetActivationStateInternal(state | kActivatingComponents);

    // Children before parents, a node's children in their order: the leaf (-1) after the chain
    // below the node it hangs from.
    const int probed[] = {0, 1, 2, kDepth / 2, kBusyAt - 1};
    for (int node : probed)
    {
        AddOrderProbe(chain[node], node);
        goneIDs.push_back(chain[node]->GetComponentPtrAtIndex(1)->GetInstanceID());
    }
    AddOrderProbe(leaf, -1);
    goneIDs.push_back(leaf->GetComponentPtrAtIndex(1)->GetInstanceID());
    g_CleanupOrder.clear();
    ResetBatchDeleteStatistics();
    {
        LogCapture log;
        auto body = [&] { DestroyGameObjectHierarchy(*chain[0]); };
        testsupport::RunOnASmallStack(body);
        int reports = 0;
        for (const CapturedLogEntry& entry : log.entries)
            reports += entry.message == "Cannot destroy GameObject while it is being activated or deactivated.";
        EXPECT_EQ(reports, 1);
    }
    StopBatchDeleteThread();
    EXPECT_EQ(g_CleanupOrder, (std::vector<int>{kBusyAt - 1, kDepth / 2, 2, -1, 1, 0}));
    EXPECT_EQ(GetBatchDeleteStatistics().filledSlots, goneIDs.size());
    for (int32_t id : goneIDs)
        if (FindObjectInInstanceIDMap(id) != nullptr)
        {
            ADD_FAILURE() << "object " << id << " of the hierarchy left";
            break;
        }
    for (int32_t id : keptIDs)
        EXPECT_NE(FindObjectInInstanceIDMap(id), nullptr);
    if (FindObjectInInstanceIDMap(keptIDs[0]) != nullptr)
    {
        EXPECT_EQ(busy->QueryTransform()->GetParent(), nullptr);
        busy->SetActivationStateInternal(state);
        auto rest = [&] { DestroyGameObjectHierarchy(*busy); };
        testsupport::RunOnASmallStack(rest);
        EXPECT_EQ(FindObjectInInstanceIDMap(keptIDs[1]), nullptr);
    }
    if (madeLists)
        GameObject::CleanupClass();
}

namespace
{
// An object holding a block of a texture's size, its pages touched (resident).
class HeavyObject : public CountedObject
{
public:
    HeavyObject(MemLabelId label, size_t bytes) : CountedObject(label), m_Pixels(bytes, uint8_t(1)) {}

private:
    std::vector<uint8_t> m_Pixels;
};

struct HeavyRow
{
    const char* id;
    size_t blockBytes;
    int count;
    bool thread;
};

void PrintTo(const HeavyRow& row, std::ostream* os)
{
    *os << row.id;
}

class BatchDeleteResidentTest : public BatchDeleteTest, public ::testing::WithParamInterface<HeavyRow>
{
};
} // namespace

// Objects holding texture-sized blocks, freed by the delete thread (or on the main thread
// without it), after the C library's mapping threshold has risen as it does once a game freed
// its first large picture: once the release asks for it, the freed memory leaves the resident set.
TEST_P(BatchDeleteResidentTest, FreedBlocksLeaveTheResidentSetOnceTheReleaseAsksForIt)
{
    const HeavyRow& row = GetParam();
    {
        // The first large block freed raises the threshold: the rows' blocks come from the heap.
        std::vector<uint8_t> first(size_t(20) << 20, uint8_t(1));
    }
    ReturnFreedMemoryAfterDeletes();
    const size_t before = testsupport::ResidentBytes();
    if (row.thread)
        StartBatchDeleteThread();
    std::vector<int32_t> ids;
    for (int i = 0; i < row.count; ++i)
    {
        HeavyObject* object = QUARN_NEW(HeavyObject, kMemBaseObject)(kMemBaseObject, row.blockBytes);
        Object::AllocateInstanceID(object);
        ids.push_back(object->GetInstanceID());
    }
    const size_t held = size_t(row.count) * row.blockBytes;
    if (testsupport::kResidentIsTheProgramsOwn)
    {
        EXPECT_GT(testsupport::ResidentBytes(), before + held * 3 / 4);
    }
    DeleteObjectsByInstanceID(ids.data(), ids.size());
    ReturnFreedMemoryAfterDeletes();
    // Stopping waits for the records before the stop record: the deletes and the return.
    StopBatchDeleteThread();
    EXPECT_EQ(g_Destructed.load(), row.count);
    if (testsupport::kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(testsupport::ResidentBytes(), before + held / 4) << "held " << (held >> 20) << " MB";
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BatchDeleteResidentTest,
                         ::testing::Values(HeavyRow{"OnePictureOnTheThread", size_t(16) << 20, 1, true},
                                           HeavyRow{"EightIconsAtlasesOnTheThread", size_t(4) << 20, 8, true},
                                           HeavyRow{"ManyMidSizedOnTheThread", size_t(512) << 10, 64, true},
                                           HeavyRow{"OnePictureWithoutTheThread", size_t(16) << 20, 1, false},
                                           HeavyRow{"ManyMidSizedWithoutTheThread", size_t(512) << 10, 64, false}),
                         [](const ::testing::TestParamInfo<HeavyRow>& info) { return std::string(info.param.id); });

namespace
{
// An object whose destructor holds the delete thread until the test lets it go: every record
// asked for meanwhile is queued behind it when the thread goes on.
std::mutex g_GateMutex;
std::condition_variable g_GateChanged;
bool g_GateOpen = false;
bool g_GateReached = false;

class GateObject : public CountedObject
{
public:
    explicit GateObject(MemLabelId label) : CountedObject(label) {}
    ~GateObject() override
    {
        std::unique_lock<std::mutex> lock(g_GateMutex);
        g_GateReached = true;
        g_GateChanged.notify_all();
        g_GateChanged.wait(lock, [] { return g_GateOpen; });
    }
};

struct ReleaseBurstRow
{
    const char* id;
    int releases;          // memory releases asked for in one frame (passes, bundle unloads, warnings)
    size_t bytesPerDelete; // each release deletes an object of this size first (0: none)
};

void PrintTo(const ReleaseBurstRow& row, std::ostream* os)
{
    *os << row.id;
}

class BatchDeleteReleaseBurstTest : public BatchDeleteTest, public ::testing::WithParamInterface<ReleaseBurstRow>
{
};
} // namespace

// Each return of the heap's free pages walks the whole heap under its lock, however little the
// deletes before it freed: releases asked for in one frame while the thread is busy make one
// return, after the last release's deletes, and what they freed still leaves the resident set.
TEST_P(BatchDeleteReleaseBurstTest, ReleasesQueuedBehindOneAnotherReturnTheHeapOnce)
{
    const ReleaseBurstRow& row = GetParam();
    {
        std::vector<uint8_t> first(size_t(20) << 20, uint8_t(1));
    }
    ReturnFreedMemoryAfterDeletes();
    const size_t before = testsupport::ResidentBytes();
    g_GateOpen = false;
    g_GateReached = false;
    StartBatchDeleteThread();
    GateObject* gate = QUARN_NEW(GateObject, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(gate);
    const int32_t gateId = gate->GetInstanceID();
    DeleteObjectsByInstanceID(&gateId, 1);
    {
        std::unique_lock<std::mutex> lock(g_GateMutex);
        g_GateChanged.wait(lock, [] { return g_GateReached; });
    }
    const uint32_t returnsBefore = GetFreedMemoryReturnCount();
    for (int i = 0; i < row.releases; ++i)
    {
        if (row.bytesPerDelete != 0)
        {
            HeavyObject* object = QUARN_NEW(HeavyObject, kMemBaseObject)(kMemBaseObject, row.bytesPerDelete);
            Object::AllocateInstanceID(object);
            const int32_t id = object->GetInstanceID();
            DeleteObjectsByInstanceID(&id, 1);
        }
        ReturnFreedMemoryAfterDeletes();
    }
    {
        std::lock_guard<std::mutex> lock(g_GateMutex);
        g_GateOpen = true;
    }
    g_GateChanged.notify_all();
    StopBatchDeleteThread();
    EXPECT_EQ(GetFreedMemoryReturnCount() - returnsBefore, 1u) << row.releases << " releases";
    EXPECT_EQ(g_Destructed.load(), 1 + (row.bytesPerDelete != 0 ? row.releases : 0));
    const size_t freed = size_t(row.releases) * row.bytesPerDelete;
    if (freed != 0 && testsupport::kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(testsupport::ResidentBytes(), before + freed / 4) << "freed " << (freed >> 20) << " MB";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, BatchDeleteReleaseBurstTest,
    ::testing::Values(ReleaseBurstRow{"OnePassAfterItsDeletes", 1, size_t(16) << 20},
                      ReleaseBurstRow{"TwentyBundlesUnloadedWithTheirObjects", 20, size_t(2) << 20},
                      ReleaseBurstRow{"ManyPassesWithNothingToDelete", 50, 0},
                      ReleaseBurstRow{"ThreeWarningsEachLettingGoOfAPicture", 3, size_t(8) << 20}),
    [](const ::testing::TestParamInfo<ReleaseBurstRow>& info) { return std::string(info.param.id); });
