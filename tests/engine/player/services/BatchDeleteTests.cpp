#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/player/services/BatchDelete.h"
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
