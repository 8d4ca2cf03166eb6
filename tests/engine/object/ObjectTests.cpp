#include "platform/managed/Object.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>
#include "engine/object/InstanceIDListing.h"
#include "engine/object/InstanceIDToObjectMap.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/PersistentManagerHooks.h"
#include "engine/object/TypeRegistry.h"
#include "tests/engine/object/ObjectTestSupport.h"

namespace
{
template <typename T>
T* ProduceRuntime()
{
    return static_cast<T*>(Object::Produce(TypeOf<T>(), 0, kMemBaseObject, kCreateObjectDefault));
}

// A persistent manager double: records the calls the object model makes.
struct FakePersistentManager
{
    static std::vector<std::pair<int32_t, int>> unpersistCalls;
    static int readCalls;
    static Object* readResult;
    static void MakeUnpersistent(int32_t id, int record) { unpersistCalls.push_back({id, record}); }
    static Object* Read(int32_t) { ++readCalls; return readResult; }
    static ObjectIdentifier Identify(int32_t id)
    {
        for (auto& c : unpersistCalls)
            if (c.first == id)
                return ObjectIdentifier();
        ObjectIdentifier i;
        i.serializedFileIndex = id == 1000 ? 3 : 0;
        i.localIdentifierInFile = id == 1000 ? 7 : 0;
        return i;
    }
};
std::vector<std::pair<int32_t, int>> FakePersistentManager::unpersistCalls;
int FakePersistentManager::readCalls = 0;
Object* FakePersistentManager::readResult = nullptr;

class ObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakePersistentManager::unpersistCalls.clear();
        FakePersistentManager::readCalls = 0;
        FakePersistentManager::readResult = nullptr;
        PersistentManagerHooks hooks;
        hooks.makeObjectUnpersistent = FakePersistentManager::MakeUnpersistent;
        hooks.readObject = FakePersistentManager::Read;
        hooks.instanceIDToObjectIdentifier = FakePersistentManager::Identify;
        SetPersistentManagerHooks(hooks);
    }
    void TearDown() override { SetPersistentManagerHooks(PersistentManagerHooks()); }
};
} // namespace

TEST_F(ObjectTest, LayoutPutsInstanceIDRightAfterTheTablePointerAndFlagsPackLabel)
{
    TestTransform t(kMemManager);
    const char* base = reinterpret_cast<const char*>(&t);
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(base + 8), 0);
    EXPECT_EQ(t.GetInstanceID(), 0);
    EXPECT_EQ(t.GetRuntimeTypeIndex(), 2047u);
    EXPECT_EQ(t.GetMemoryLabel(), kMemManager);
    EXPECT_FALSE(t.IsPersistent());
    EXPECT_EQ(t.GetHideFlags(), 0u);
    EXPECT_FALSE(t.GetScriptingHandle().HasTarget());

    Object::UpdateTypeIndex(&t);
    Object::SetIsPersistent(&t, true);
    t.SetHideFlags(0xFF);
    EXPECT_EQ(t.GetHideFlags(), 0x7Fu);
    EXPECT_TRUE(t.IsPersistent());
    EXPECT_EQ(t.GetRuntimeTypeIndex(), TypeStorage::Transform.runtimeTypeIndex);
    EXPECT_EQ(t.GetMemoryLabel(), kMemManager);
    // Bit 12 is unused; bit 11 marks an object the instance-id map does not list (this one was
    // never registered).
    EXPECT_EQ(t.GetFlagsWord() & (1u << 12), 0u);
    EXPECT_EQ(t.GetFlagsWord() & (1u << 11), kObjectUnlistedBit);
    EXPECT_FALSE(IsListedInInstanceIDMap(t));
    t.SetHideFlags(0);
    EXPECT_TRUE(t.IsPersistent());
    EXPECT_EQ(t.GetRuntimeTypeIndex(), TypeStorage::Transform.runtimeTypeIndex);
}

TEST_F(ObjectTest, RuntimeIdsAreEvenNegativeAndStepByTwoAcrossAllAllocators)
{
    int32_t a = AllocateUniqueRuntimeID();
    TestTransform* t = ProduceRuntime<TestTransform>();
    int32_t b = AllocateUniqueRuntimeID();
    EXPECT_LE(a, -12);
    EXPECT_EQ(a % 2, 0);
    EXPECT_EQ(t->GetInstanceID(), a - 2);
    EXPECT_EQ(b, a - 4);
    EXPECT_TRUE(IsListedInInstanceIDMap(*t));
    DeleteObject(t);
}

TEST_F(ObjectTest, ConcurrentAllocationsNeverShareAnId)
{
    const int kThreads = 4, kEach = 2000;
    std::vector<std::vector<int32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&ids, i] {
            for (int k = 0; k < kEach; ++k)
                ids[size_t(i)].push_back(AllocateUniqueRuntimeID());
        });
    for (auto& th : threads)
        th.join();
    std::vector<int32_t> all;
    for (auto& v : ids)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    for (int32_t id : all)
        ASSERT_EQ(id % 2, 0);
}

TEST_F(ObjectTest, ProduceRegistersAndDeleteUnregisters)
{
    TestRectTransform* r = ProduceRuntime<TestRectTransform>();
    ASSERT_NE(r, nullptr);
    int32_t id = r->GetInstanceID();
    EXPECT_LT(id, 0);
    EXPECT_EQ(r->GetType(), &TypeStorage::RectTransform);
    EXPECT_EQ(PPtrDereference(id), r);
    EXPECT_EQ(InstanceIDToObjectThreadSafe(id, true), r);
    EXPECT_TRUE(IsObjectAvailable(id));
    EXPECT_TRUE(r->Is<TestTransform>());
    EXPECT_TRUE(r->Is<Component>());
    EXPECT_FALSE(r->Is<TestGameObject>());

    int cleanups = TestTransform::cleanupCount;
    DeleteObject(r);
    EXPECT_EQ(TestTransform::cleanupCount, cleanups + 1);
    EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    EXPECT_EQ(PPtrDereference(id), nullptr);
    EXPECT_TRUE(FakePersistentManager::unpersistCalls.empty());
    DeleteObject(nullptr);
}

TEST_F(ObjectTest, AbstractOrMissingFactoryProducesNothingAndConsumesNoId)
{
    int32_t before = AllocateUniqueRuntimeID();
    EXPECT_EQ(Object::Produce(&TypeStorage::Behaviour, 0, kMemBaseObject, 0), nullptr);
    EXPECT_EQ(Object::Produce(&TypeStorage::GameManager, 0, kMemBaseObject, 0), nullptr);
    EXPECT_EQ(Object::Produce(&TypeStorage::Object, 0, kMemBaseObject, 0), nullptr);
    EXPECT_EQ(Object::Produce(nullptr, 0, kMemBaseObject, 0), nullptr);
    EXPECT_EQ(AllocateUniqueRuntimeID(), before - 2);
}

TEST_F(ObjectTest, ProduceWithGivenIdRegistersByMode)
{
    Object* mode0 = Object::Produce(&TypeStorage::Transform, 2000, kMemBaseObject, kCreateObjectDefault);
    Object* mode1 = Object::Produce(&TypeStorage::Transform, 2002, kMemBaseObject, kCreateObjectFromNonMainThread);
    Object* mode2;
    {
        ObjectCreationLockScope lock;
        mode2 = Object::Produce(&TypeStorage::Transform, 2004, kMemBaseObject, kCreateObjectDefaultNoLock);
    }
    EXPECT_EQ(FindObjectInInstanceIDMap(2000), mode0);
    EXPECT_EQ(FindObjectInInstanceIDMap(2002), nullptr);
    EXPECT_EQ(mode1->GetInstanceID(), 2002);
    EXPECT_EQ(mode1->GetRuntimeTypeIndex(), TypeStorage::Transform.runtimeTypeIndex);
    EXPECT_EQ(FindObjectInInstanceIDMap(2004), mode2);

    Object::RegisterInstanceID(mode1);
    EXPECT_EQ(FindObjectInInstanceIDMap(2002), mode1);

    // A second registration under a present id keeps the first object.
    Object* clash = Object::Produce(&TypeStorage::Transform, 2000, kMemBaseObject, kCreateObjectDefault);
    EXPECT_EQ(FindObjectInInstanceIDMap(2000), mode0);
    DestroyUnregisteredObject(clash);
    EXPECT_EQ(FindObjectInInstanceIDMap(2000), mode0);

    DeleteObject(mode0);
    DeleteObject(mode1);
    DeleteObject(mode2);
}

TEST_F(ObjectTest, DeletingAPersistentObjectDropsItsFileIdentity)
{
    Object* o = Object::Produce(&TypeStorage::Transform, 1000, kMemBaseObject, kCreateObjectDefault);
    Object::SetIsPersistent(o, true);
    EXPECT_EQ(InstanceIDToObjectIdentifier(1000).localIdentifierInFile, 7);
    DeleteObject(o);
    ASSERT_EQ(FakePersistentManager::unpersistCalls.size(), 1u);
    EXPECT_EQ(FakePersistentManager::unpersistCalls[0], std::make_pair(1000, 1));
    EXPECT_EQ(InstanceIDToObjectIdentifier(1000).localIdentifierInFile, 0);
    EXPECT_EQ(FindObjectInInstanceIDMap(1000), nullptr);
}

TEST_F(ObjectTest, DestroyFromInstanceIdDropsAssociationWithoutRecording)
{
    TestTransform* t = ProduceRuntime<TestTransform>();
    int32_t id = t->GetInstanceID();
    DestroyObjectFromInstanceID(id);
    EXPECT_EQ(FindObjectInInstanceIDMap(id), nullptr);
    ASSERT_EQ(FakePersistentManager::unpersistCalls.size(), 1u);
    EXPECT_EQ(FakePersistentManager::unpersistCalls[0], std::make_pair(id, 0));
    DestroyObjectFromInstanceID(id); // gone already: nothing to delete
}

TEST_F(ObjectTest, DereferenceOfZeroOrNegativeNeverAsksThePersistentManager)
{
    EXPECT_EQ(PPtrDereference(0), nullptr);
    EXPECT_EQ(LoadPersistentObject(-12), nullptr);
    EXPECT_EQ(PPtrDereference(-99998), nullptr);
    EXPECT_EQ(FakePersistentManager::readCalls, 0);
    EXPECT_EQ(PPtrDereference(4242), nullptr);
    EXPECT_EQ(FakePersistentManager::readCalls, 1);
    // The thread-safe lookup never loads.
    EXPECT_EQ(InstanceIDToObjectThreadSafe(4244, true), nullptr);
    EXPECT_EQ(FakePersistentManager::readCalls, 1);
}

TEST_F(ObjectTest, TypedReferenceAnswersNullForAnObjectOfAnotherClass)
{
    TestTransform* t = ProduceRuntime<TestTransform>();
    PPtr<TestTransform> asTransform(t->GetInstanceID());
    PPtr<Component> asComponent(t->GetInstanceID());
    PPtr<TestCamera> asCamera(t->GetInstanceID());
    EXPECT_EQ(asTransform.Dereference(), t);
    EXPECT_EQ(asComponent.Dereference(), t);
    EXPECT_EQ(asCamera.Dereference(), nullptr);
    EXPECT_EQ(PPtr<TestTransform>().Dereference(), nullptr);
    DeleteObject(t);
}

TEST_F(ObjectTest, FindObjectsOfTypeIncludesDerivedClassesAndSortsIds)
{
    TestTransform* t = ProduceRuntime<TestTransform>();
    TestRectTransform* r = ProduceRuntime<TestRectTransform>();
    TestCamera* c = ProduceRuntime<TestCamera>();
    Object* p = Object::Produce(&TypeStorage::RectTransform, 3000, kMemBaseObject, kCreateObjectDefault);

    ObjectArray found;
    FindObjectsOfType(&TypeStorage::Transform, found, true);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], r); // most negative first
    EXPECT_EQ(found[1], t);
    EXPECT_EQ(found[2], p);

    InstanceIDArray ids;
    FindInstanceIDsOfType(&TypeStorage::Component, ids, true);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(ids.back(), 3000);

    found.clear();
    FindObjectsOfType(&TypeStorage::Behaviour, found, false);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], c);

    int32_t batch[] = {t->GetInstanceID(), 0, 5000, 3000};
    ZeroLoadedInstanceIDs(batch, 4);
    EXPECT_EQ(batch[0], 0);
    EXPECT_EQ(batch[2], 5000);
    EXPECT_EQ(batch[3], 0);

    DeleteObject(t);
    DeleteObject(r);
    DeleteObject(c);
    DeleteObject(p);
}

namespace
{
struct CallbackLog
{
    std::vector<int> calls; // which callback ran, in order
    int lastEvent = -1;
    Object* removeTarget = nullptr;
    void* removeUserData = nullptr;
    bool addDuringWalk = false;
};
CallbackLog* gLog = nullptr;

void RecordA(void* user, void* sender, int code)
{
    gLog->calls.push_back(1);
    gLog->lastEvent = code;
    (void)user;
    (void)sender;
}
void RecordB(void*, void*, int code)
{
    gLog->calls.push_back(2);
    gLog->lastEvent = code;
}
void RemoveSelf(void* user, void* sender, int)
{
    gLog->calls.push_back(3);
    Object::RemoveEventCallback(static_cast<Object*>(sender), RemoveSelf, user);
}
void RemoveOther(void*, void* sender, int)
{
    gLog->calls.push_back(4);
    Object::RemoveEventCallback(static_cast<Object*>(sender), RecordB, gLog->removeUserData);
}
void AddDuringWalk(void*, void* sender, int)
{
    gLog->calls.push_back(5);
    Object::AddEventCallback(static_cast<Object*>(sender), RecordA, nullptr);
}
} // namespace

TEST_F(ObjectTest, EventCallbacksRunNewestFirstAndSurviveEditsDuringTheWalk)
{
    CallbackLog log;
    gLog = &log;
    TestTransform* t = ProduceRuntime<TestTransform>();
    size_t poolBefore = GetEventCallbackEntriesInUse();

    // Invocation order is newest first: RemoveOther, RemoveSelf, RecordB.
    Object::AddEventCallback(t, RecordB, &log);
    Object::AddEventCallback(t, RemoveSelf, &log);
    Object::AddEventCallback(t, RemoveOther, &log);
    log.removeUserData = &log;
    EXPECT_TRUE(Object::HasEventCallback(t, RecordB, &log));
    EXPECT_FALSE(Object::HasEventCallback(t, RecordB, nullptr));

    Object::InvokeEventCallbacks(t, 7);
    EXPECT_EQ(log.calls, (std::vector<int>{4, 3}));
    EXPECT_FALSE(Object::HasEventCallback(t, RemoveSelf, &log));
    EXPECT_FALSE(Object::HasEventCallback(t, RecordB, &log));
    EXPECT_EQ(GetEventCallbackEntriesInUse(), poolBefore + 1); // only RemoveOther left

    // Entries added during a walk run from the next walk on.
    log.calls.clear();
    Object::RemoveEventCallback(t, RemoveOther, &log);
    Object::AddEventCallback(t, AddDuringWalk, nullptr);
    Object::InvokeEventCallbacks(t, 7);
    EXPECT_EQ(log.calls, (std::vector<int>{5}));
    log.calls.clear();
    Object::RemoveEventCallback(t, AddDuringWalk, nullptr);
    Object::RemoveEventCallback(t, RecordB, &log); // no match: unchanged
    Object::InvokeEventCallbacks(t, 7);
    EXPECT_EQ(log.calls, (std::vector<int>{1}));

    // Deletion sends code 2 and returns every entry to the pool.
    log.calls.clear();
    DeleteObject(t);
    EXPECT_EQ(log.calls, (std::vector<int>{1}));
    EXPECT_EQ(log.lastEvent, 2);
    EXPECT_EQ(GetEventCallbackEntriesInUse(), poolBefore);
    gLog = nullptr;
}

namespace
{
int gClearedCount = 0;
void* gClearedObject = nullptr;
void RecordClear(ScriptingObjectPtr o)
{
    ++gClearedCount;
    gClearedObject = o;
}
} // namespace

TEST_F(ObjectTest, DestructionClearsTheScriptingObjectsBackReference)
{
    SetClearScriptingObjectNativePointer(RecordClear);
    managed::Ref<managed::Object> scriptingObject = managed::New<managed::Object>();
    TestCamera* c = ProduceRuntime<TestCamera>();
    c->SetCachedScriptingObject(scriptingObject.Get());
    EXPECT_EQ(c->GetCachedScriptingObject(), scriptingObject.Get());
    EXPECT_EQ(c->GetScriptingHandle().GetWeakness(), kGCHandleStrong);
    gClearedCount = 0;
    DeleteObject(c);
    EXPECT_EQ(gClearedCount, 1);
    EXPECT_EQ(gClearedObject, scriptingObject.Get());

    TestCamera* plain = ProduceRuntime<TestCamera>();
    DeleteObject(plain);
    EXPECT_EQ(gClearedCount, 1);
    SetClearScriptingObjectNativePointer(nullptr);
}

TEST_F(ObjectTest, RestrictionScopeRestoresTheSavedWordAndPlayModeIsOn)
{
    EXPECT_TRUE(IsPlayMode());
    uint32_t start = GetObjectRestrictionFlags();
    {
        ObjectFlagsScope outer(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | kDisableImmediateDestruction));
        EXPECT_EQ(GetObjectRestrictionFlags(), start | kDisableImmediateDestruction);
        {
            ObjectFlagsScope inner(SetObjectRestrictionFlags(GetObjectRestrictionFlags() | kWarnOnSendMessage));
            EXPECT_EQ(GetObjectRestrictionFlags(), start | kDisableImmediateDestruction | kWarnOnSendMessage);
        }
        EXPECT_EQ(GetObjectRestrictionFlags(), start | kDisableImmediateDestruction);
    }
    EXPECT_EQ(GetObjectRestrictionFlags(), start);
}

namespace
{
struct DeletesAnotherOnCleanup : public TestTransform
{
    explicit DeletesAnotherOnCleanup(MemLabelId l) : TestTransform(l) {}
    void CleanupBeforeDestroy() override
    {
        DeleteObject(other); // re-enters the object lock on the same thread
        other = nullptr;
    }
    Object* other = nullptr;
};
} // namespace

TEST_F(ObjectTest, DeletionMayDeleteFurtherObjectsUnderTheRecursiveLock)
{
    auto* outer = new (kMemBaseObject, 16, __FILE__, __LINE__) DeletesAnotherOnCleanup(kMemBaseObject);
    Object::AllocateInstanceID(outer);
    TestTransform* inner = ProduceRuntime<TestTransform>();
    outer->other = inner;
    int32_t innerID = inner->GetInstanceID();
    DeleteObject(outer);
    EXPECT_EQ(FindObjectInInstanceIDMap(innerID), nullptr);
}

// The loading thread registers objects while the main thread looks ids up: every lookup runs
// under the object lock, so a rehash never happens under a reader.
TEST_F(ObjectTest, LookupsStaySafeWhileAnotherThreadRegisters)
{
    TestTransform* known = ProduceRuntime<TestTransform>();
    const int kCount = 20000;
    std::vector<Object*> produced(kCount, nullptr);
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < kCount; ++i)
            produced[size_t(i)] =
                Object::Produce(&TypeStorage::Transform, 100000 + 2 * i, kMemBaseObject, kCreateObjectDefault);
        done = true;
    });
    size_t misses = 0;
    while (!done)
        if (PPtrDereference(known->GetInstanceID()) != known)
            ++misses;
    loader.join();
    EXPECT_EQ(misses, 0u);
    for (int i = 0; i < kCount; i += 997)
        EXPECT_EQ(InstanceIDToObjectThreadSafe(100000 + 2 * i, true), produced[size_t(i)]);
    for (Object* o : produced)
        DeleteObject(o);
    DeleteObject(known);
}

// Runs in a freshly started copy of the test program, so no earlier test has taken ids.
TEST(ObjectFreshProcess, FirstRuntimeObjectsGetMinusTwelveThenMinusFourteen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Object* first = Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault);
            Object* second = Object::Produce(&TypeStorage::Component, 0, kMemBaseObject, kCreateObjectDefault);
            bool ok = first->GetInstanceID() == -12 && second->GetInstanceID() == -14;
            DeleteObject(first);
            DeleteObject(second);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ObjectModelStartUp, RuntimeStepRunsOnceEvenWhenCalledAgain)
{
    TypeRegistry* registry = GetTypeRegistry();
    InstanceIDToObjectMap* map = GetInstanceIDToObjectMap();
    std::string log = CaptureLogOf([] { InitializeObjectModelRuntime(); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(GetTypeRegistry(), registry);
    EXPECT_EQ(GetInstanceIDToObjectMap(), map);
    EXPECT_EQ(registry->FindTypeByClassID(0), &TypeStorage::Object);
}
