#include <gtest/gtest.h>

#include <thread>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/player/services/AsyncOperation.h"
#include "tests/engine/player/services/ServicesTestSupport.h"

namespace
{
int g_Destroyed = 0;

// An operation that overrides only what every derived operation must.
class TestOperation : public AsyncOperation
{
public:
    explicit TestOperation(MemLabelId label) : AsyncOperation(label) {}
    ~TestOperation() override { ++g_Destroyed; }
    bool IsDone() override { return done; }
    float GetProgress() override { return done ? 1.0f : 0.5f; }
    void Finish()
    {
        done = true;
        InvokeCoroutine();
    }
    bool done = false;
};

struct HookLog
{
    std::vector<void*> resumed;   // coroutines resumed
    std::vector<Object*> behaviours;
    std::vector<void*> cleaned;   // coroutines cleaned up
};
HookLog g_Log;
void Resume(ManagedBehaviour* behaviour, void* coroutine)
{
    g_Log.behaviours.push_back(reinterpret_cast<Object*>(behaviour));
    g_Log.resumed.push_back(coroutine);
}
void Cleanup(void* coroutine)
{
    g_Log.cleaned.push_back(coroutine);
}

class AsyncOperationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Log = HookLog();
        g_Destroyed = 0;
        operation = QUARN_NEW(TestOperation, kMemDefault)(kMemDefault);
        behaviour = QUARN_NEW(UserListTestObject, kMemBaseObject)(kMemBaseObject);
        Object::AllocateInstanceID(behaviour);
    }
    void TearDown() override
    {
        if (behaviour != nullptr)
            DeleteObject(behaviour);
        if (operation != nullptr)
            operation->Release();
    }
    TestOperation* operation = nullptr;
    Object* behaviour = nullptr;
    int coroutine = 0;
};
} // namespace

TEST_F(AsyncOperationTest, FinishingResumesOnceThenCleansUp)
{
    operation->SetCompletionHook(Resume, behaviour, &coroutine, Cleanup);
    EXPECT_EQ(operation->GetBehaviourInstanceID(), behaviour->GetInstanceID());
    operation->Finish();
    operation->InvokeCoroutine();
    operation->ReleaseCompletionHook();
    ASSERT_EQ(g_Log.resumed.size(), 1u);
    EXPECT_EQ(g_Log.resumed[0], &coroutine);
    EXPECT_EQ(g_Log.behaviours[0], behaviour);
    EXPECT_EQ(g_Log.cleaned.size(), 1u);
    EXPECT_FALSE(operation->HasCompletionHook());
}

TEST_F(AsyncOperationTest, DestroyedBehaviourIsNotResumedButCleanupRuns)
{
    operation->SetCompletionHook(Resume, behaviour, &coroutine, Cleanup);
    DeleteObject(behaviour);
    behaviour = nullptr;
    operation->Finish();
    EXPECT_TRUE(g_Log.resumed.empty());
    ASSERT_EQ(g_Log.cleaned.size(), 1u);
    EXPECT_EQ(g_Log.cleaned[0], &coroutine);
}

TEST_F(AsyncOperationTest, DroppedOperationRunsOnlyTheCleanup)
{
    operation->SetCompletionHook(Resume, behaviour, &coroutine, Cleanup);
    operation->ReleaseCompletionHook();
    operation->Finish(); // no hook left
    EXPECT_TRUE(g_Log.resumed.empty());
    EXPECT_EQ(g_Log.cleaned.size(), 1u);
}

TEST_F(AsyncOperationTest, DetachedOrCleanupLessHooks)
{
    // Detaching with nulls: finishing does nothing.
    operation->SetCompletionHook(Resume, behaviour, &coroutine, Cleanup);
    operation->SetCompletionHook(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(operation->GetBehaviourInstanceID(), 0);
    operation->Finish();
    EXPECT_TRUE(g_Log.resumed.empty());
    EXPECT_TRUE(g_Log.cleaned.empty());

    // A hook without cleanup resumes alone.
    TestOperation* second = QUARN_NEW(TestOperation, kMemDefault)(kMemDefault);
    second->SetCompletionHook(Resume, behaviour, &coroutine, nullptr);
    second->Finish();
    EXPECT_EQ(g_Log.resumed.size(), 1u);
    EXPECT_TRUE(g_Log.cleaned.empty());
    second->Release();
}

TEST_F(AsyncOperationTest, HookThatFinishesAgainDoesNotResumeTwice)
{
    static TestOperation* s_Operation;
    s_Operation = operation;
    operation->SetCompletionHook(
        [](ManagedBehaviour* b, void* c) {
            Resume(b, c);
            s_Operation->InvokeCoroutine();
        },
        behaviour, &coroutine, Cleanup);
    operation->Finish();
    EXPECT_EQ(g_Log.resumed.size(), 1u);
    EXPECT_EQ(g_Log.cleaned.size(), 1u);
}

TEST_F(AsyncOperationTest, DefaultsOfTheBase)
{
    operation->SetPriority(7);
    EXPECT_EQ(operation->GetPriority(), 0);
    operation->SetAllowSceneActivation(false);
    EXPECT_TRUE(operation->GetAllowSceneActivation());
    EXPECT_FALSE(operation->IsDone());
    EXPECT_FLOAT_EQ(operation->GetProgress(), 0.5f);
    EXPECT_EQ(operation->GetMemoryLabel(), kMemDefault);
}

TEST_F(AsyncOperationTest, LastReleaseFromAnyThreadDestroysOnce)
{
    EXPECT_EQ(operation->GetRefCount(), 1);
    const int kThreads = 4, kPerThread = 1000;
    for (int i = 0; i < kThreads * kPerThread; ++i)
        operation->Retain();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < kPerThread; ++i)
                operation->Release();
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(operation->GetRefCount(), 1);
    EXPECT_EQ(g_Destroyed, 0);
    operation->Release();
    operation = nullptr;
    EXPECT_EQ(g_Destroyed, 1);
}
