#include <gtest/gtest.h>
#include <thread>
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/api/ComputeBuffer.h"
#include "engine/scripting/api/Coroutine.h"
#include "engine/scripting/api/CullingGroup.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/GC.h"
#include "tests/engine/scripting/api/coroutines/CoroutineTestSupport.h"

namespace nativehandletests
{
class NativeHandles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        coroutinetest::EnsureStarted();
        managed::DrainMainThreadReleaseQueue();
        coroutinetest::ResetNatives();
    }
    void TearDown() override { managed::DrainMainThreadReleaseQueue(); }

    // Drops the last reference on another thread: the release waits for the main thread.
    template <typename T>
    static void DropOnWorker(managed::Ref<T>& handle)
    {
        std::thread worker([&handle] { handle = nullptr; });
        worker.join();
    }
};

TEST_F(NativeHandles, ACoroutineHandleIsItsNativePointerAfterTheHeader)
{
    managed::Class* klass = GetCoreScriptingClasses().Coroutine;
    ASSERT_EQ(klass, QuarnEngine::Coroutine::StaticClass());
    EXPECT_EQ(klass->parent, QuarnEngine::YieldInstruction::StaticClass());
    ASSERT_EQ(klass->fields.size(), 1u);
    EXPECT_STREQ(klass->fields[0]->name, "m_Ptr");
    EXPECT_EQ(klass->fields[0]->offset, 16);
    EXPECT_EQ(klass->fields[0]->type, managed::Corlib().intPtr);
    EXPECT_EQ(klass->instanceSize, 24);
}

// The finaliser asks the native side to release, on the main thread, whichever thread
// dropped the handle last.
TEST_F(NativeHandles, ACoroutineIsReleasedOnTheMainThreadWhenItsLastReferenceDrops)
{
    coroutinetest::NativeCalls& n = coroutinetest::Natives();
    int marker = 0;
    managed::Ref<QuarnEngine::Coroutine> here = managed::New<QuarnEngine::Coroutine>();
    here->m_Ptr = &marker;
    here = nullptr;
    EXPECT_EQ(n.releaseCoroutine, 1);
    EXPECT_EQ(n.lastReleasedPtr, &marker);

    managed::Ref<QuarnEngine::Coroutine> there = managed::New<QuarnEngine::Coroutine>();
    DropOnWorker(there);
    EXPECT_EQ(n.releaseCoroutine, 1);
    EXPECT_EQ(managed::GetPendingMainThreadReleaseCount(), 1u);
    managed::DrainMainThreadReleaseQueue();
    EXPECT_EQ(n.releaseCoroutine, 2);
    EXPECT_EQ(n.lastReleasedPtr, nullptr); // a finished coroutine is released too
    EXPECT_TRUE(n.releaseOnMainThread);
}

// A release that raises: the finaliser completes, and the error goes to the exception log.
TEST_F(NativeHandles, AReleaseErrorIsLoggedAsAnExceptionAndNothingEscapes)
{
    coroutinetest::Natives().releaseRaises = true;
    managed::Ref<QuarnEngine::Coroutine> handle = managed::New<QuarnEngine::Coroutine>();
    EXPECT_NO_THROW(handle = nullptr);
    EXPECT_EQ(coroutinetest::Natives().releaseCoroutine, 1);
    ASSERT_EQ(apitest::NativeLog().size(), 1u);
    EXPECT_EQ(apitest::NativeLog()[0].kind, "exception");
    EXPECT_EQ(apitest::NativeLog()[0].text, "release failed");
}

TEST_F(NativeHandles, AComputeBufferDisposedExplicitlyIsNeverReportedByItsFinaliser)
{
    int buffer = 0;
    managed::Ref<QuarnEngine::ComputeBuffer> handle = managed::New<QuarnEngine::ComputeBuffer>();
    handle->m_Ptr = &buffer;
    handle->Dispose();
    EXPECT_EQ(coroutinetest::Natives().destroyBuffer, 1);
    EXPECT_EQ(handle->m_Ptr, nullptr);
    EXPECT_TRUE(handle->HasFlags(managed::Object::kFlagFinalizeSuppressed));
    handle = nullptr;
    EXPECT_EQ(coroutinetest::Natives().destroyBuffer, 1);
    EXPECT_TRUE(apitest::NativeLog().empty());
}

// A buffer never released: exactly one warning, the native buffer left alone, the pointer
// zero afterwards.
TEST_F(NativeHandles, AComputeBufferNeverReleasedWarnsOnceWhenFinalised)
{
    int buffer = 0;
    managed::Ref<QuarnEngine::ComputeBuffer> handle = managed::New<QuarnEngine::ComputeBuffer>();
    handle->m_Ptr = &buffer;
    handle->Dispose(false);
    EXPECT_EQ(handle->m_Ptr, nullptr);
    ASSERT_EQ(apitest::NativeLog().size(), 1u);
    EXPECT_EQ(apitest::NativeLog()[0].type, 2); // a warning
    EXPECT_EQ(apitest::NativeLog()[0].text, QuarnEngine::ComputeBuffer::kNotReleasedWarning);
    handle->Dispose(false);
    EXPECT_EQ(apitest::NativeLog().size(), 1u);
    apitest::NativeLog().clear();

    // The same through the finaliser, from a worker thread's last release.
    handle = managed::New<QuarnEngine::ComputeBuffer>();
    handle->m_Ptr = &buffer;
    DropOnWorker(handle);
    EXPECT_TRUE(apitest::NativeLog().empty());
    managed::DrainMainThreadReleaseQueue();
    ASSERT_EQ(apitest::NativeLog().size(), 1u);
    EXPECT_EQ(apitest::NativeLog()[0].type, 2);
    EXPECT_EQ(coroutinetest::Natives().destroyBuffer, 0);

    // A buffer whose pointer was never set says nothing.
    apitest::NativeLog().clear();
    handle = managed::New<QuarnEngine::ComputeBuffer>();
    handle = nullptr;
    EXPECT_TRUE(apitest::NativeLog().empty());
}

// The culling group's finaliser reports and frees an undisposed group on the main thread,
// never on the thread that dropped it.
TEST_F(NativeHandles, AnUndisposedCullingGroupIsFreedByItsFinaliserOnTheMainThread)
{
    coroutinetest::NativeCalls& n = coroutinetest::Natives();
    int group = 0;
    managed::Ref<QuarnEngine::CullingGroup> handle = managed::New<QuarnEngine::CullingGroup>();
    handle->m_Ptr = &group;
    DropOnWorker(handle);
    EXPECT_EQ(n.cullingFinalizerFailure, 0);
    managed::DrainMainThreadReleaseQueue();
    EXPECT_EQ(n.cullingFinalizerFailure, 1);
    EXPECT_TRUE(n.cullingFinalizerOnMainThread);

    // Disposed groups are not reported again.
    handle = managed::New<QuarnEngine::CullingGroup>();
    handle->m_Ptr = &group;
    handle->Dispose();
    EXPECT_EQ(n.cullingDispose, 1);
    EXPECT_EQ(handle->m_Ptr, nullptr);
    handle = nullptr;
    EXPECT_EQ(n.cullingFinalizerFailure, 1);
}

TEST_F(NativeHandles, TheCullingGroupRecordHoldsThePointerThenTheCallback)
{
    managed::Class* klass = QuarnEngine::CullingGroup::StaticClass();
    ASSERT_NE(klass, nullptr);
    ASSERT_EQ(klass->fields.size(), 2u);
    EXPECT_STREQ(klass->fields[0]->name, "m_Ptr");
    EXPECT_EQ(klass->fields[0]->offset, 16);
    EXPECT_STREQ(klass->fields[1]->name, "m_OnStateChanged");
    EXPECT_EQ(klass->fields[1]->offset, 24);
    managed::Class* callback = QuarnEngine::CullingGroup::StateChangedClass();
    EXPECT_EQ(klass->fields[1]->type, callback);
    EXPECT_EQ(callback->declaringClass, klass);
    EXPECT_EQ(callback->parent, managed::Corlib().multicastDelegate);
}

// GC.SuppressFinalize skips the finaliser of the last release; ReRegisterForFinalize
// restores it.
class CountingFinaliser : public managed::Object
{
public:
    static inline int finalised = 0;

protected:
    void Finalize() override { ++finalised; }
};

TEST_F(NativeHandles, SuppressedFinalisersDoNotRunAndReRegisteredOnesDo)
{
    CountingFinaliser::finalised = 0;
    managed::Ref<CountingFinaliser> a = managed::New<CountingFinaliser>();
    managed::GC::SuppressFinalize(a.Get());
    a = nullptr;
    EXPECT_EQ(CountingFinaliser::finalised, 0);
    managed::Ref<CountingFinaliser> b = managed::New<CountingFinaliser>();
    managed::GC::SuppressFinalize(b.Get());
    managed::GC::ReRegisterForFinalize(b.Get());
    b = nullptr;
    EXPECT_EQ(CountingFinaliser::finalised, 1);
    EXPECT_EQ(apitest::RaisedClass([] { managed::GC::SuppressFinalize(nullptr); }), "ArgumentNullException");
    managed::Class* gc = managed::GetCorlib()->FindClass("System", "GC");
    ASSERT_NE(gc, nullptr);
    EXPECT_NE(managed::FindMethod(gc, "SuppressFinalize", 1), nullptr);
}
} // namespace nativehandletests
