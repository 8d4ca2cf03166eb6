#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryManager.h"
#include "engine/object/Object.h"
#include "engine/core/threads/Thread.h"
#include "engine/object/GameManager.h"
#include "engine/player/input/TimeManager.h"
#include "engine/files/archive/ArchiveFormat.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/player/services/AsyncOperation.h"
#include "engine/scripting/api/EngineRecords.h"
#include "platform/managed/Class.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/Logger.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

namespace runtimebindingstests
{
using behaviourtest::Logged;
using bindingstest::NewString;
using bindingstest::Raised;
using bindingstest::Utf8;
using bindingstest::WrapperOf;

class RuntimeBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bindingstest::EnsureBindings();
        Logged().clear();
    }
    behaviourtest::World world;
};

// Reference xorshift128 of the managed generator, written from its definition.
struct Reference
{
    uint32_t x, y, z, w;
    explicit Reference(uint32_t seed) : x(seed), y(x * 1812433253u + 1u), z(y * 1812433253u + 1u), w(z * 1812433253u + 1u) {}
    uint32_t Next()
    {
        uint32_t t = x ^ (x << 11);
        t ^= t >> 8;
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t;
        return w;
    }
};

TEST_F(RuntimeBindingsTest, RandomFollowsTheSeededGenerator)
{
    static managed::InternalCall<void (*)(int32_t)> init("QuarnEngine.Random::InitState(System.Int32)");
    static managed::InternalCall<float (*)()> value("QuarnEngine.Random::get_value()");
    static managed::InternalCall<int32_t (*)(int32_t, int32_t)> rangeInt(
        "QuarnEngine.Random::RandomRangeInt(System.Int32,System.Int32)");
    static managed::InternalCall<float (*)(float, float)> range("QuarnEngine.Random::Range(System.Single,System.Single)");
    init(42);
    Reference ref(42);
    for (int i = 0; i < 50; ++i)
    {
        uint32_t step = ref.Next();
        EXPECT_EQ(value(), float(step & 0x7FFFFF) * 1.1920930e-07f) << i;
    }
    // Same seed, same sequence; both range forms.
    init(7);
    std::vector<int32_t> first;
    for (int i = 0; i < 20; ++i)
        first.push_back(rangeInt(0, 10));
    init(7);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(rangeInt(0, 10), first[i]);
    EXPECT_EQ(rangeInt(5, 5), 5);
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i)
    {
        int32_t up = rangeInt(0, 10);
        EXPECT_GE(up, 0);
        EXPECT_LT(up, 10);
        int32_t down = rangeInt(10, 0);
        EXPECT_GT(down, 0);
        EXPECT_LE(down, 10);
        seen.insert(down);
        float f = range(2.0f, 3.0f);
        EXPECT_GE(f, 2.0f);
        EXPECT_LE(f, 3.0f);
    }
    EXPECT_EQ(seen.count(10), 1u);
    EXPECT_EQ(seen.count(0), 0u);
    // Negative bounds use unsigned arithmetic without overflow.
    int32_t wide = rangeInt(-2147483647 - 1, 2147483647);
    EXPECT_LT(wide, 2147483647);
}

// A float range gives values between its bounds in either order, and equal bounds give the bound
// itself, on every draw; the seeded sequence advances by one step per draw either way.
TEST_F(RuntimeBindingsTest, RandomFloatRangeStaysWithinItsBounds)
{
    static managed::InternalCall<void (*)(int32_t)> init("QuarnEngine.Random::InitState(System.Int32)");
    static managed::InternalCall<float (*)()> value("QuarnEngine.Random::get_value()");
    static managed::InternalCall<float (*)(float, float)> range("QuarnEngine.Random::Range(System.Single,System.Single)");
    const float rows[][2] = {{0.1f, 0.1f},     {1.7f, 1.7f},  {-3.3f, -3.3f}, {1e-3f, 1e-3f},  {12345.678f, 12345.678f},
                             {0.7f, 0.7f},     {3e38f, 3e38f}, {0.1f, 0.3f},  {0.3f, 0.1f},    {-1.1f, 2.9f},
                             {1.0f, 1.0000001f}, {3e38f, -3e38f}};
    for (const auto& r : rows)
    {
        const float lo = std::min(r[0], r[1]), hi = std::max(r[0], r[1]);
        init(11);
        std::vector<float> units;
        for (int i = 0; i < 4000; ++i)
            units.push_back(value());
        init(11);
        int outside = 0, offRule = 0;
        for (int i = 0; i < 4000; ++i)
        {
            const float f = range(r[0], r[1]);
            outside += f < lo || f > hi;
            // Inside the bounds the value is the rule's blend, to the bit.
            const float blend = units[i] * r[0] + (1.0f - units[i]) * r[1];
            offRule += blend >= lo && blend <= hi && f != blend;
        }
        EXPECT_EQ(outside, 0) << r[0] << " to " << r[1];
        EXPECT_EQ(offRule, 0) << r[0] << " to " << r[1];
        // One step per draw: the next value is the generator's 4001st.
        const float next = value();
        init(11);
        for (int i = 0; i < 4000; ++i)
            value();
        EXPECT_EQ(next, value()) << r[0] << " to " << r[1];
    }
}

TEST_F(RuntimeBindingsTest, RandomValueReachesOne)
{
    // (w & 0x7FFFFF) == 0x7FFFFF times the scale rounds to exactly 1.
    uint32_t bits = 0x34000001u;
    float scale;
    std::memcpy(&scale, &bits, 4);
    EXPECT_EQ(float(0x7FFFFFu) * scale, 1.0f);
}

TEST_F(RuntimeBindingsTest, TimeReadsAndClampsThroughTheManager)
{
    static managed::InternalCall<float (*)()> deltaTime("QuarnEngine.Time::get_deltaTime()");
    static managed::InternalCall<int32_t (*)()> frameCount("QuarnEngine.Time::get_frameCount");
    static managed::InternalCall<void (*)(float)> setTimeScale("QuarnEngine.Time::set_timeScale(System.Single)");
    static managed::InternalCall<float (*)()> timeScale("QuarnEngine.Time::get_timeScale()");
    static managed::InternalCall<void (*)(float)> setFixed("QuarnEngine.Time::set_fixedDeltaTime(System.Single)");
    static managed::InternalCall<float (*)()> fixed("QuarnEngine.Time::get_fixedDeltaTime()");
    static managed::InternalCall<float (*)()> maxDelta("QuarnEngine.Time::get_maximumDeltaTime()");
    static managed::InternalCall<void (*)(float)> setMaxDelta("QuarnEngine.Time::set_maximumDeltaTime(System.Single)");
    static managed::InternalCall<void (*)(int32_t)> setCapture("QuarnEngine.Time::set_captureFramerate(System.Int32)");
    static managed::InternalCall<int32_t (*)()> capture("QuarnEngine.Time::get_captureFramerate()");
    world.Frame(0.05);
    EXPECT_EQ(deltaTime(), world.time.GetDeltaTime());
    EXPECT_EQ(frameCount(), world.time.GetFrameCount());
    setTimeScale(2.0f);
    EXPECT_EQ(timeScale(), 2.0f);
    setTimeScale(101.0f);
    EXPECT_EQ(timeScale(), 2.0f);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0].message, "Time.timeScale is out of range. Needs to be between 0 and 100.");
    setTimeScale(1.0f);
    const float maximum = maxDelta();
    setFixed(50.0f);
    EXPECT_EQ(fixed(), 10.0f);
    EXPECT_GE(maxDelta(), 10.0f);
    setFixed(0.02f);
    // The large step raised the maximum only while it was set.
    EXPECT_EQ(maxDelta(), maximum);
    setMaxDelta(0.001f);
    EXPECT_EQ(maxDelta(), 0.02f);
    setCapture(-3);
    EXPECT_EQ(capture(), -3);
    setCapture(0);
}

TEST_F(RuntimeBindingsTest, TextStopsAtZeroBytesKeepsAll)
{
    static managed::InternalCall<managed::Ref<managed::String> (*)(QuarnEngine::Object*)> getText(
        "QuarnEngine.TextAsset::get_text()");
    static managed::InternalCall<managed::Ref<managed::Array> (*)(QuarnEngine::Object*)> getBytes(
        "QuarnEngine.TextAsset::get_bytes()");
    TextAsset* asset = QUARN_NEW(TextAsset, kMemBaseObject)(kMemBaseObject);
    Object::AllocateInstanceID(asset);
    const char raw[] = {'a', 'b', '\0', 'c', '\xff'};
    asset->SetScript(core::string(raw, sizeof(raw), kMemString));
    auto* wrapper = static_cast<QuarnEngine::Object*>(WrapperOf(asset));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(Utf8(getText(wrapper).Get()), "ab");
    managed::Ref<managed::Array> bytes = getBytes(wrapper);
    ASSERT_EQ(ScriptingArrayLength(bytes.Get()), sizeof(raw));
    EXPECT_EQ(std::memcmp(ScriptingArrayElementAddress(bytes.Get(), 0, 1), raw, sizeof(raw)), 0);
    DestroyObjectImmediate(asset);
    std::string message = "x";
    EXPECT_EQ(Raised([&] { getText(wrapper); }, &message), "NullReferenceException");
    EXPECT_EQ(message, "");
}

TEST_F(RuntimeBindingsTest, InternalLogModeBitsByLogType)
{
    static managed::InternalCall<void (*)(QuarnEngine::LogType, managed::String*, QuarnEngine::Object*)> log(
        "QuarnEngine.DebugLogHandler::Internal_Log(QuarnEngine.LogType,System.String,QuarnEngine.Object)");
    static managed::InternalCall<managed::String* (*)(uint32_t, uint32_t, uint32_t, uint32_t)> hashText(
        "QuarnEngine.Hash128::Internal_Hash128ToString(System.UInt32,System.UInt32,System.UInt32,System.UInt32)");
    const struct
    {
        int32_t type;
        int32_t mode;
    } cases[] = {{0, 0x100}, {1, 0x200000}, {2, 0x200}, {3, 0x400}, {4, 0x20000}, {7, 0x200000}};
    GameObject* go = world.MakeGameObject("context", true);
    auto* context = static_cast<QuarnEngine::Object*>(WrapperOf(go));
    for (const auto& c : cases)
    {
        Logged().clear();
        log(QuarnEngine::LogType(c.type), NewString("hello"), context);
        ASSERT_EQ(Logged().size(), 1u) << c.type;
        EXPECT_EQ(Logged()[0].message, "hello");
        EXPECT_EQ(Logged()[0].mode, c.mode | 0x4000) << c.type;
        EXPECT_EQ(Logged()[0].instanceID, go->GetInstanceID());
    }
    Logged().clear();
    log(QuarnEngine::LogType(3), NewString("no context"), nullptr);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0].instanceID, 0);
    EXPECT_EQ(Utf8(hashText(0x03020100u, 0, 0, 0xFFFFFFFFu)).size(), 32u);
}

TEST_F(RuntimeBindingsTest, ProfilerIsAbsentButMemoryTotalsAreReal)
{
    static managed::InternalCall<bool (*)()> supported("QuarnEngine.Profiling.Profiler::get_supported()");
    static managed::InternalCall<bool (*)()> enabled("QuarnEngine.Profiling.Profiler::get_enabled()");
    static managed::InternalCall<void (*)(bool)> setEnabled("QuarnEngine.Profiling.Profiler::set_enabled(System.Boolean)");
    static managed::InternalCall<void (*)(managed::String*)> setLogFile(
        "QuarnEngine.Profiling.Profiler::set_logFile(System.String)");
    static managed::InternalCall<managed::String* (*)()> logFile("QuarnEngine.Profiling.Profiler::get_logFile()");
    static managed::InternalCall<int64_t (*)()> allocated("QuarnEngine.Profiling.Profiler::GetTotalAllocatedMemoryLong()");
    static managed::InternalCall<int64_t (*)()> reserved("QuarnEngine.Profiling.Profiler::GetTotalReservedMemoryLong()");
    static managed::InternalCall<int64_t (*)()> unused(
        "QuarnEngine.Profiling.Profiler::GetTotalUnusedReservedMemoryLong()");
    static managed::InternalCall<int64_t (*)()> heap("QuarnEngine.Profiling.Profiler::get_usedHeapSizeLong()");
    static managed::InternalCall<bool (*)(uint32_t)> setTemp(
        "QuarnEngine.Profiling.Profiler::SetTempAllocatorRequestedSize(System.UInt32)");
    EXPECT_TRUE(supported());
    setEnabled(true);
    setLogFile(NewString("profile.log"));
    EXPECT_FALSE(enabled());
    EXPECT_EQ(logFile(), nullptr);
    ASSERT_EQ(Logged().size(), 2u);
    for (const auto& e : Logged())
        EXPECT_EQ(e.message, "Profiler is not supported in this build");
    EXPECT_EQ(heap(), 0);
    int64_t used = allocated(), total = reserved();
    // The memory manager's own totals (the test process may run without counting allocators).
    EXPECT_EQ(used, int64_t(GetMemoryManager().GetTotalAllocatedMemory()));
    EXPECT_GE(total, used);
    EXPECT_EQ(unused(), reserved() - allocated());
    EXPECT_FALSE(setTemp(0xFFFFF));
}

TEST_F(RuntimeBindingsTest, ApplicationQuitFlagsAndPlatform)
{
    static managed::InternalCall<int32_t (*)()> platform("QuarnEngine.Application::get_platform()");
    static managed::InternalCall<bool (*)()> webPlayer("QuarnEngine.Application::get_isWebPlayer()");
    static managed::InternalCall<bool (*)()> editor("QuarnEngine.Application::get_isEditor()");
    static managed::InternalCall<void (*)(managed::String*)> external(
        "QuarnEngine.Application::Internal_ExternalCall(System.String)");
    EXPECT_EQ(platform(), 8);
    EXPECT_FALSE(webPlayer());
    EXPECT_FALSE(editor());
    external(NewString("alert(1)"));
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0].message, "External Call: alert(1)");
}

TEST_F(RuntimeBindingsTest, BuildSettingsLevelsTagsAndDebugFlag)
{
    static managed::InternalCall<float (*)(int32_t)> progress("QuarnEngine.Application::GetStreamProgressForLevel(System.Int32)");
    static managed::InternalCall<bool (*)(int32_t)> canLoad("QuarnEngine.Application::CanStreamedLevelBeLoaded(System.Int32)");
    static managed::InternalCall<managed::Array* (*)()> getTags("QuarnEngine.Application::GetBuildTags()");
    static managed::InternalCall<void (*)(managed::Array*)> setTags("QuarnEngine.Application::SetBuildTags(System.String[])");
    static managed::InternalCall<bool (*)()> debugBuild("QuarnEngine.Debug::get_isDebugBuild()");
    // Without build settings there are no levels.
    ASSERT_EQ(GetBuildSettingsPtr(), nullptr);
    EXPECT_EQ(progress(0), 0.0f);
    EXPECT_FALSE(debugBuild());
    BuildSettings* settings = QUARN_NEW(BuildSettings, kMemBaseObject)(kMemBaseObject);
    settings->scenes.push_back(core::string("Assets/A.quarn"));
    settings->scenes.push_back(core::string("Assets/B.quarn"));
    settings->buildTags.push_back(core::string("one"));
    settings->isDebugBuild = true;
    SetManagerPtr(kBuildSettingsSlot, settings);
    const struct
    {
        int32_t index;
        bool loadable;
    } cases[] = {{-1, false}, {0, true}, {1, true}, {2, false}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(canLoad(c.index), c.loadable) << c.index;
        EXPECT_EQ(progress(c.index), c.loadable ? 1.0f : 0.0f) << c.index;
    }
    EXPECT_TRUE(debugBuild());
    managed::Array* tags = getTags();
    ASSERT_EQ(ScriptingArrayLength(tags), 1u);
    EXPECT_EQ(Utf8(static_cast<managed::String*>(ScriptingArrayGetRef(tags, 0))), "one");
    ScriptingObjectPtr replacement[2] = {ScriptingStringNew("x"), ScriptingStringNew("y")};
    setTags(ScriptingArrayFromObjects(replacement, 2, managed::GetCorlib()->FindClass("System", "String")));
    ASSERT_EQ(settings->buildTags.size(), 2u);
    EXPECT_STREQ(settings->buildTags[1].c_str(), "y");
    SetManagerPtr(kBuildSettingsSlot, nullptr);
    QUARN_DELETE(settings, kMemBaseObject);
}

TEST_F(RuntimeBindingsTest, PlayerSettingsNamesAndTheEngineRevision)
{
    typedef managed::InternalCall<managed::String* (*)()> Getter;
    static Getter productName("QuarnEngine.Application::get_productName()");
    static Getter companyName("QuarnEngine.Application::get_companyName()");
    static Getter cloudProjectId("QuarnEngine.Application::get_cloudProjectId()");
    static Getter srcValue("QuarnEngine.Application::get_srcValue()");
    static Getter absoluteURL("QuarnEngine.Application::get_absoluteURL()");
    static Getter version("QuarnEngine.Application::get_quarnVersion()");
    // The revision the archive writer stamps into bundle headers.
    EXPECT_EQ(Utf8(version()), std::string(kArchiveRevision));
    // Without player settings every name is empty, never null.
    ASSERT_EQ(GetPlayerSettingsPtr(), nullptr);
    for (Getter* g : {&productName, &companyName, &cloudProjectId, &srcValue, &absoluteURL})
        EXPECT_EQ(Utf8((*g)()), "");
    PlayerSettings* settings = QUARN_NEW(PlayerSettings, kMemBaseObject)(kMemBaseObject);
    settings->productName = "Harbour \xc3\xa9" "dition";
    settings->companyName = "Velmora";
    settings->cloudProjectId = "0f1e";
    settings->srcValue = "game.bin";
    settings->absoluteURL = "https://example.invalid/play";
    SetManagerPtr(kPlayerSettingsSlot, settings);
    EXPECT_EQ(Utf8(productName()), "Harbour \xc3\xa9" "dition");
    EXPECT_EQ(Utf8(companyName()), "Velmora");
    EXPECT_EQ(Utf8(cloudProjectId()), "0f1e");
    EXPECT_EQ(Utf8(srcValue()), "game.bin");
    EXPECT_EQ(Utf8(absoluteURL()), "https://example.invalid/play");
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
    QUARN_DELETE(settings, kMemBaseObject);
}

// A platform request the test finishes by hand.
class AuthorizationStandIn : public ::AsyncOperation
{
public:
    AuthorizationStandIn() : ::AsyncOperation(kMemDefault) {}
    bool IsDone() override { return done; }
    float GetProgress() override { return done ? 1.0f : 0.0f; }
    bool done = false;
    static inline AuthorizationStandIn* last = nullptr;
    static inline int32_t mode = -1;
    static ::AsyncOperation* Request(int32_t m)
    {
        mode = m;
        last = QUARN_NEW(AuthorizationStandIn, kMemDefault)();
        return last;
    }
};

TEST_F(RuntimeBindingsTest, UserAuthorizationRequestIsAManagedOperationOwningItsReference)
{
    // The managed Application member, as scripts call it.
    managed::Class* application = managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "Application");
    ASSERT_NE(application, nullptr);
    ScriptingMethodPtr member = managed::FindMethod(application, "RequestUserAuthorization", 1);
    ASSERT_NE(member, nullptr);
    auto request = [&](int32_t mode) {
        ScriptingInvocation invocation(member);
        invocation.AddInt(mode);
        ScriptingExceptionPtr exception = nullptr;
        ScriptingObjectPtr result = invocation.Invoke(&exception, false);
        EXPECT_EQ(exception, nullptr);
        return static_cast<QuarnEngine::AsyncOperation*>(static_cast<managed::Object*>(result));
    };
    // No platform service: an operation that is already finished.
    managed::Ref<QuarnEngine::AsyncOperation> finished(request(1));
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->get_isDone());
    EXPECT_FLOAT_EQ(finished->get_progress(), 1.0f);

    CoreBindingHooks hooks;
    hooks.requestUserAuthorization = &AuthorizationStandIn::Request;
    SetCoreBindingHooks(hooks);
    managed::Ref<QuarnEngine::AsyncOperation> pending(request(3));
    SetCoreBindingHooks(CoreBindingHooks());
    ASSERT_TRUE(pending);
    EXPECT_EQ(AuthorizationStandIn::mode, 3);
    AuthorizationStandIn* native = AuthorizationStandIn::last;
    EXPECT_EQ(pending->m_Ptr, static_cast<void*>(static_cast<::AsyncOperation*>(native)));
    EXPECT_FALSE(pending->get_isDone());
    native->done = true;
    EXPECT_TRUE(pending->get_isDone());
    native->Retain();
    pending = nullptr;
    finished = nullptr;
    ScriptingGarbageCollect();
    EXPECT_EQ(native->GetRefCount(), 1);
    native->Release();
}

struct PlatformStandIn
{
    static inline int32_t video = 0, audio = 0, priority = 0;
    static inline std::string opened;
    static int32_t Status(int32_t kind) { return kind == 1 ? video : audio; }
    static void Open(const char* url) { opened = url; }
    static int32_t GetPriority() { return priority; }
    static void SetPriority(int32_t p) { priority = p; }
    static core::string Path(int32_t which) { return core::string(("path" + std::to_string(which)).c_str()); }
};

TEST_F(RuntimeBindingsTest, PlatformHooksAndTheAuthorizationCombination)
{
    static managed::InternalCall<bool (*)(int32_t)> hasAuth(
        "QuarnEngine.Application::HasUserAuthorization(QuarnEngine.UserAuthorization)");
    static managed::InternalCall<void (*)(managed::String*)> openURL("QuarnEngine.Application::OpenURL(System.String)");
    static managed::InternalCall<int32_t (*)()> priority("QuarnEngine.Application::get_backgroundLoadingPriority()");
    static managed::InternalCall<void (*)(int32_t)> setPriority(
        "QuarnEngine.Application::set_backgroundLoadingPriority(QuarnEngine.ThreadPriority)");
    static managed::InternalCall<managed::String* (*)()> persistent("QuarnEngine.Application::get_persistentDataPath()");
    // Absent platform: no effect, status 0.
    openURL(NewString("https://example.com"));
    setPriority(4);
    EXPECT_EQ(priority(), 0);
    EXPECT_TRUE(hasAuth(0));
    EXPECT_FALSE(hasAuth(1));
    EXPECT_EQ(Utf8(persistent()), "");

    CoreBindingHooks hooks;
    hooks.authorizationStatus = &PlatformStandIn::Status;
    hooks.openURL = &PlatformStandIn::Open;
    hooks.getLoadingPriority = &PlatformStandIn::GetPriority;
    hooks.setLoadingPriority = &PlatformStandIn::SetPriority;
    hooks.applicationPath = &PlatformStandIn::Path;
    SetCoreBindingHooks(hooks);
    openURL(NewString("https://example.com"));
    EXPECT_EQ(PlatformStandIn::opened, "https://example.com");
    setPriority(4);
    EXPECT_EQ(priority(), 4);
    EXPECT_EQ(Utf8(persistent()), "path2");
    const struct
    {
        int32_t mode, video, audio;
        bool answer;
    } cases[] = {{1, 1, 0, true},  {1, 2, 0, false}, {1, 0, 0, false}, {2, 0, 1, true}, {2, 0, 0, false},
                 {3, 1, 1, true},  {3, 1, 2, false}, {3, 1, 0, false}, {0, 2, 2, true}};
    for (const auto& c : cases)
    {
        PlatformStandIn::video = c.video;
        PlatformStandIn::audio = c.audio;
        EXPECT_EQ(hasAuth(c.mode), c.answer) << c.mode << " " << c.video << " " << c.audio;
    }
    SetCoreBindingHooks(CoreBindingHooks());
}

TEST_F(RuntimeBindingsTest, UnhandledExceptionIsRecordedOnTheMainThreadOnly)
{
    static managed::InternalCall<void (*)(managed::String*, managed::String*, managed::String*)> handler(
        "QuarnEngine.UnhandledExceptionHandler::NativeUnhandledExceptionHandler(System.String,System.String,System."
        "String)");
    ClearUnhandledManagedExceptionRecord();
    Thread::ThreadID mainID = Thread::mainThreadId;
    Thread::mainThreadId = Thread::ThreadID();
    handler(NewString("a"), NewString("b"), NewString("c"));
    Thread::mainThreadId = mainID;
    EXPECT_FALSE(GetUnhandledManagedExceptionRecord().happened);
    handler(NewString("System.Exception"), NewString("boom"), NewString("at Main()"));
    const UnhandledManagedExceptionRecord& r = GetUnhandledManagedExceptionRecord();
    EXPECT_TRUE(r.happened);
    EXPECT_STREQ(r.second.c_str(), "boom");
    EXPECT_STREQ(r.third.c_str(), "at Main()");
    ClearUnhandledManagedExceptionRecord();
}
} // namespace runtimebindingstests
