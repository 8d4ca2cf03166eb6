#include <gtest/gtest.h>
#include <thread>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/object/Object.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "tests/engine/scripting/ScriptingTestSupport.h"

using namespace scriptingtest;

namespace
{
struct LoggedException
{
    int count = 0;
    int32_t instanceID = 0;
    std::string message;
};
LoggedException gLogged;
// Exception entries as the log hands them to its listeners.
void RecordException(const LogEntry& entry, LogType type, bool)
{
    if (type != LogType_Exception)
        return;
    ++gLogged.count;
    gLogged.instanceID = entry.instanceID;
    gLogged.message = entry.message.c_str();
}

class ScriptingInvocationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureStarted();
        gLogged = LoggedException();
        EngineCallbacks::Get()[kLogEntryCallbacks].Register(&RecordException);
        camera = ScriptingObjectNew(CameraClass());
    }
    void TearDown() override
    {
        EngineCallbacks::Get()[kLogEntryCallbacks].Unregister(&RecordException);
        ScriptingGarbageCollect();
    }
    ScriptingMethodPtr M(const char* name) { return GetScriptingMethodInClass(CameraClass(), name, -1); }
    ScriptingObjectPtr camera = nullptr;
};
} // namespace

TEST_F(ScriptingInvocationTest, HandlesAcquireReleaseAndResolve)
{
    ScriptingGCHandle h;
    h.Acquire(nullptr, kGCHandleStrong);
    EXPECT_EQ(h.GetHandle(), ScriptingGCHandle::kNoHandle);
    EXPECT_EQ(ScriptingGCHandleGetTarget(h), nullptr);
    h.Release();
    EXPECT_EQ(h.GetWeakness(), kGCHandleNone);

    size_t before = managed::GetGCHandleCount();
    ScriptingObjectPtr strongTarget = ScriptingObjectNew(CameraClass());
    h.AcquireStrong(strongTarget);
    EXPECT_EQ(h.GetCachedTarget(), strongTarget);
    EXPECT_EQ(managed::GetGCHandleCount(), before + 1);

    ScriptingGCHandle weak;
    {
        managed::LocalScope scope;
        weak.Acquire(ScriptingObjectNew(CameraClass()), kGCHandleWeak);
        EXPECT_EQ(weak.GetCachedTarget(), nullptr);
        EXPECT_NE(ScriptingGCHandleGetTarget(weak), nullptr);
    }
    EXPECT_EQ(ScriptingGCHandleGetTarget(weak), nullptr);
    EXPECT_EQ(ScriptingGCHandleGetTarget(uint32_t(weak.GetHandle())), nullptr);
    ScriptingGarbageCollect(); // the strong handle alone keeps its target
    EXPECT_EQ(ScriptingGCHandleGetTarget(h), strongTarget);
    EXPECT_EQ(ScriptingObjectGetClass(strongTarget), CameraClass());
    weak.Release();
    h.Release();
    EXPECT_EQ(managed::GetGCHandleCount(), before);
}

TEST_F(ScriptingInvocationTest, CopiedArgumentBlocksOwnTheirValues)
{
    int32_t shared = 5;
    ScriptingArguments a;
    a.AddInt(1);
    a.AddStruct(&shared);
    a.AddBoolean(true);
    a.AddString("text");
    ScriptingArguments b(a);
    *static_cast<int32_t*>(a.arguments[0]) = 99;
    EXPECT_EQ(*static_cast<int32_t*>(b.arguments[0]), 1);
    EXPECT_EQ(b.arguments[0], &b.values[0]);
    EXPECT_EQ(b.arguments[1], &shared);
    EXPECT_EQ(a.arguments[3], b.arguments[3]);
    EXPECT_EQ(*static_cast<uint8_t*>(b.arguments[2]), 1);
    // A boolean byte other than 1 copies as false.
    reinterpret_cast<uint8_t*>(&a.values[2])[0] = 2;
    ScriptingArguments c;
    c = a;
    EXPECT_EQ(*static_cast<uint8_t*>(c.arguments[2]), 0);
    c = c;
    EXPECT_EQ(c.GetCount(), 4);
    EXPECT_EQ(c.kinds[3], kScriptingArgString);
}

TEST_F(ScriptingInvocationTest, ArgumentCountsAgainstMethods)
{
    ScriptingArguments three;
    three.AddInt(1);
    three.AddInt(2);
    three.AddInt(3);
    ScriptingArguments copy = three;
    EXPECT_EQ(three.AdjustArgumentsToMethod(M("Scale")), 1);
    EXPECT_EQ(three.GetCount(), 1);
    EXPECT_TRUE(three.ArgumentsMatchMethod(M("Scale")));
    EXPECT_EQ(copy.AdjustArgumentsToMethod(M("IsWide")), 0);
    EXPECT_EQ(copy.GetCount(), 0);

    ScriptingInvocation call(camera, M("Sum"));
    call.AddInt(1);
    call.AddInt(2);
    call.AddInt(3);
    EXPECT_EQ(call.AdjustArgumentsToMethod(M("Sum")), 2);
    EXPECT_EQ(call.InvokeInt(nullptr, false), 3);
}

TEST_F(ScriptingInvocationTest, CheckedInvocationRefusesAMismatchSilently)
{
    ScriptingInvocation call(camera, M("Scale"));
    call.AddFloat(1);
    call.AddFloat(2);
    ScriptingExceptionPtr ex = nullptr;
    EXPECT_EQ(call.InvokeChecked(&ex), nullptr);
    EXPECT_EQ(ex, nullptr);
    EXPECT_EQ(gLogged.count, 0);
    ScriptingInvocation ok(camera, M("Scale"));
    ok.AddFloat(3);
    ScriptingObjectPtr r = ok.InvokeChecked(nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*static_cast<float*>(ScriptingObjectUnbox(r)), 6.0f);
}

TEST_F(ScriptingInvocationTest, ExceptionsAreCaughtLoggedOnceAndAttributed)
{
    ScriptingInvocation call(camera, "Explode");
    call.objectInstanceIDContextForException = 4242;
    ScriptingExceptionPtr ex = nullptr;
    EXPECT_EQ(call.Invoke(&ex, false), nullptr);
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(gLogged.count, 1);
    EXPECT_EQ(gLogged.instanceID, 4242);
    // The engine's stack-trace utility names the exception by its type's short name.
    EXPECT_EQ(gLogged.message, "InvalidOperationException: boom");

    call.logException = false;
    call.Invoke(&ex, false);
    EXPECT_EQ(gLogged.count, 1);
    EXPECT_NE(ex, nullptr);

    ScriptingInvocation asInt(camera, "Explode");
    EXPECT_EQ(asInt.InvokeInt(nullptr, false), 0);
    ScriptingInvocation asBool(camera, "Explode");
    EXPECT_FALSE(asBool.InvokeBool(nullptr, false));
    EXPECT_EQ(gLogged.count, 3);
}

TEST_F(ScriptingInvocationTest, LoggedExceptionReachesTheConsole)
{
    std::string out = CaptureLogOf([&] {
        ScriptingInvocation call(camera, "Explode");
        call.Invoke();
    });
    EXPECT_NE(out.find("InvalidOperationException: boom\nTests.Camera:Explode ()"), std::string::npos) << out;
}

TEST_F(ScriptingInvocationTest, ConstructorsStaticCallsAndConversions)
{
    ScriptingInvocation byName("QuarnEngine", "Tests", "Camera", "Sum");
    EXPECT_NE(byName.method, nullptr);
    ScriptingInvocation missing("QuarnEngine", "Tests", "Camera", "Nope");
    EXPECT_EQ(missing.method, nullptr);
    ScriptingInvocation throughClass(CameraClass(), "Sum");
    EXPECT_EQ(throughClass.targetClass, CameraClass());
    EXPECT_TRUE(throughClass.logException);
    EXPECT_EQ(throughClass.objectInstanceIDContextForException, 0);

    ScriptingClassPtr base = FindScriptingClass("QuarnEngine", "Tests", "Base");
    ScriptingInvocation staticCall(base, FindScriptingMethodInHierarchy(base, "Bar", 0, kScriptingMethodStaticOnly));
    ScriptingExceptionPtr ex = nullptr;
    staticCall.Invoke(&ex, false);
    EXPECT_EQ(ex, nullptr);

    // An int handed to a float parameter is converted only when asked.
    ScriptingInvocation convert(camera, M("Scale"));
    convert.AddInt(4);
    ScriptingObjectPtr r = convert.Invoke(&ex, true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*static_cast<float*>(ScriptingObjectUnbox(r)), 8.0f);

    // A bound wrapper answers IsWide through its binding.
    TestCamera* native =
        static_cast<TestCamera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    native->fieldOfView = 100;
    ScriptingInvocation wide(GetScriptingWrapperForObject(native), "IsWide");
    EXPECT_TRUE(wide.InvokeBool(nullptr, false));
    DeleteObject(native);
}

TEST_F(ScriptingInvocationTest, OutReferencesReceiveTheCalleesObject)
{
    ScriptingObjectPtr twin = nullptr;
    ScriptingInvocation call(camera, "MakeTwin");
    call.AddOutReference(&twin);
    ScriptingExceptionPtr ex = nullptr;
    call.Invoke(&ex, false);
    EXPECT_EQ(ex, nullptr);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(ScriptingObjectGetClass(twin), CameraClass());
    EXPECT_EQ(ScriptingMethodGetParamType(call.method, 0), managed::Corlib().object);
}

TEST_F(ScriptingInvocationTest, WrappersDroppedOnOtherThreadsAreFinalisedOnTheMainThread)
{
    int made = Camera::made;
    std::thread([] {
        managed::LocalScope scope;
        ScriptingObjectNew(CameraClass());
    }).join();
    EXPECT_EQ(Camera::made, made + 1);
    EXPECT_EQ(managed::GetPendingMainThreadReleaseCount(), 1u);
    ScriptingGarbageCollect();
    EXPECT_EQ(managed::GetPendingMainThreadReleaseCount(), 0u);
}
