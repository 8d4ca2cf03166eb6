#include <gtest/gtest.h>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "framework/native/ChannelRoleData.h"
#include "framework/native/NativeChannelAgent.h"
#include "framework/native/NativeInterop.h"
#include "framework/native/NativeTypes.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/Runtime.h"
#include "tests/framework/native/NativeTestSupport.h"
#include "tests/framework/native/double/BridgeDouble.h"
#include "tests/framework/support/FoundationTestSupport.h"

namespace nativechannelagenttests
{
using VelmoraNative::ChannelRoleData;
using VelmoraNative::NativeChannelAgent;
using VelmoraRuntime::Scheduler;

// Every block of the boundary's C heap, with the bridge's call count when it was freed.
struct HeapEvent
{
    bool isFree;
    const void* block;
    size_t callsSoFar;
};
std::vector<HeapEvent>& HeapEvents()
{
    static std::vector<HeapEvent> events;
    return events;
}
void* RecordingAllocate(size_t size)
{
    void* block = std::malloc(size);
    HeapEvents().push_back({false, block, bridgedouble::CallCount()});
    return block;
}
void RecordingRelease(void* block)
{
    HeapEvents().push_back({true, block, bridgedouble::CallCount()});
    std::free(block);
}
const VelmoraNative::NativeHeapHooks kRecordingHeap = {&RecordingAllocate, &RecordingRelease};

class ChannelAgentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        nativetest::Start();
        bridgedouble::Reset();
        NativeChannelAgent::ClearHandlersForTests();
        NativeChannelAgent::Init();
        HeapEvents().clear();
    }
    void TearDown() override
    {
        VelmoraNative::SetNativeHeapHooks(nullptr);
        NativeChannelAgent::ClearHandlersForTests();
        Scheduler::ClearAll();
    }
    static managed::Ref<ChannelRoleData> Record()
    {
        managed::Ref<ChannelRoleData> r = managed::New<ChannelRoleData>();
        r->m_ZoneID = 3;
        r->m_RoleName = nativetest::Str("Ann");
        r->m_RoleID = 42;
        return r;
    }
};

TEST_F(ChannelAgentTest, InitHandsTheFiveEntriesInOrderThenInitialisesAndRepeatsAllSixSteps)
{
    bridgedouble::Reset();
    NativeChannelAgent::Init();
    NativeChannelAgent::Init();
    std::vector<std::string> names;
    for (const bridgedouble::Call& c : bridgedouble::Calls())
        names.push_back(c.name);
    const std::vector<std::string> once = {"SetInitCallback",   "SetLoginCallback",   "SetLogoutCallback",
                                           "SetExitCallback",   "SetReserveCallback", "Init"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(twice, names);
    // Fixed entries of the client, the same on every Init.
    EXPECT_EQ(reinterpret_cast<const void*>(&NativeChannelAgent::InitCallback), bridgedouble::CallbackAddress("init"));
    EXPECT_EQ(reinterpret_cast<const void*>(&NativeChannelAgent::LoginCallback), bridgedouble::CallbackAddress("login"));
    EXPECT_EQ(reinterpret_cast<const void*>(&NativeChannelAgent::LogoutCallback),
              bridgedouble::CallbackAddress("logout"));
    EXPECT_EQ(reinterpret_cast<const void*>(&NativeChannelAgent::ExitCallback), bridgedouble::CallbackAddress("exit"));
    EXPECT_EQ(reinterpret_cast<const void*>(&NativeChannelAgent::ReserveCallback),
              bridgedouble::CallbackAddress("reserve"));
}

TEST_F(ChannelAgentTest, TextResultsAreTakenOverAndFreedANullResultIsANullText)
{
    VelmoraNative::SetNativeHeapHooks(&kRecordingHeap);
    bridgedouble::SetTextResult("GetChannelID", std::string("ch-7"));
    bridgedouble::SetTextResult("GetAgentID", std::string("agent \xE2\x82\xAC"));
    bridgedouble::SetTextResult("GetInitUrl", std::nullopt);
    EXPECT_EQ("ch-7", nativetest::Utf8(NativeChannelAgent::GetChannelID().Get()));
    EXPECT_EQ("agent \xE2\x82\xAC", nativetest::Utf8(NativeChannelAgent::GetAgentID().Get()));
    EXPECT_FALSE(NativeChannelAgent::GetInitUrl());
    // Two blocks came back and both were freed (the null one is nothing to free).
    int frees = 0;
    for (const HeapEvent& e : HeapEvents())
        frees += e.isFree ? 1 : 0;
    EXPECT_EQ(2, frees);
}

TEST_F(ChannelAgentTest, RecordOperationsSendTheFormattedRecordAndFreeTheCopyAfterTheCall)
{
    typedef void (*RecordOp)(ChannelRoleData*);
    const std::pair<RecordOp, const char*> ops[] = {
        {&NativeChannelAgent::Login, "Login"},
        {&NativeChannelAgent::Logout, "Logout"},
        {&NativeChannelAgent::ReportEnterZone, "ReportEnterZone"},
        {&NativeChannelAgent::ReportCreateRole, "ReportCreateRole"},
        {&NativeChannelAgent::ReportLoginRole, "ReportLoginRole"},
        {&NativeChannelAgent::ReportLogoutRole, "ReportLogoutRole"},
        {&NativeChannelAgent::ReportLevelUp, "ReportLevelUp"},
    };
    managed::Ref<ChannelRoleData> record = Record();
    const std::string expected = nativetest::Utf8(record->Format().Get());
    for (const auto& op : ops)
    {
        bridgedouble::Reset();
        HeapEvents().clear();
        VelmoraNative::SetNativeHeapHooks(&kRecordingHeap);
        op.first(record.Get());
        VelmoraNative::SetNativeHeapHooks(nullptr);
        std::vector<bridgedouble::Call> calls = bridgedouble::Calls();
        ASSERT_EQ(1u, calls.size()) << op.second;
        EXPECT_EQ(op.second, calls[0].name);
        ASSERT_EQ(1u, calls[0].texts.size());
        EXPECT_EQ(expected, calls[0].texts[0].value_or("<null>")) << op.second;
        ASSERT_EQ(2u, HeapEvents().size()) << op.second;
        EXPECT_EQ(calls[0].textAddresses[0], HeapEvents()[1].block);
        EXPECT_TRUE(HeapEvents()[1].isFree);
        EXPECT_EQ(1u, HeapEvents()[1].callsSoFar) << "freed after the call";
    }
}

TEST_F(ChannelAgentTest, PayFreesItsThreeCopiesInArgumentOrderAfterTheCall)
{
    VelmoraNative::SetNativeHeapHooks(&kRecordingHeap);
    bridgedouble::Reset();
    managed::Ref<ChannelRoleData> record = Record();
    NativeChannelAgent::Pay(record.Get(), nativetest::Str("order-1").Get(), nativetest::Str("gem.pack").Get(), 6.5);
    std::vector<bridgedouble::Call> calls = bridgedouble::Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("Pay", calls[0].name);
    EXPECT_EQ(nativetest::Utf8(record->Format().Get()), *calls[0].texts[0]);
    EXPECT_EQ("order-1", *calls[0].texts[1]);
    EXPECT_EQ("gem.pack", *calls[0].texts[2]);
    EXPECT_EQ(6.5, calls[0].number);
    std::vector<const void*> freed;
    for (const HeapEvent& e : HeapEvents())
        if (e.isFree)
        {
            freed.push_back(e.block);
            EXPECT_EQ(1u, e.callsSoFar);
        }
    EXPECT_EQ(calls[0].textAddresses, freed);
}

TEST_F(ChannelAgentTest, ANullRecordRaisesBeforeAnyExportAndANullScriptTextGoesAsTheEmptyText)
{
    bridgedouble::Reset();
    typedef void (*RecordOp)(ChannelRoleData*);
    for (RecordOp op : {&NativeChannelAgent::Login, &NativeChannelAgent::Logout, &NativeChannelAgent::ReportEnterZone,
                        &NativeChannelAgent::ReportCreateRole, &NativeChannelAgent::ReportLoginRole,
                        &NativeChannelAgent::ReportLogoutRole, &NativeChannelAgent::ReportLevelUp})
        EXPECT_EQ("NullReferenceException", fwtest::RaisedClass([op] { op(nullptr); }));
    EXPECT_EQ("NullReferenceException",
              fwtest::RaisedClass([] { NativeChannelAgent::Pay(nullptr, nullptr, nullptr, 1.0); }));
    EXPECT_EQ(0u, bridgedouble::CallCount());

    managed::Ref<ChannelRoleData> record = Record();
    NativeChannelAgent::Pay(record.Get(), nullptr, nullptr, 0.0);
    NativeChannelAgent::FacebookActive(nullptr);
    NativeChannelAgent::DeleteSplash();
    std::vector<bridgedouble::Call> calls = bridgedouble::Calls();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(std::optional<std::string>(""), calls[0].texts[1]);
    EXPECT_EQ(std::optional<std::string>(""), calls[0].texts[2]);
    EXPECT_EQ("FacebookActive", calls[1].name);
    EXPECT_EQ(std::optional<std::string>(""), calls[1].texts[0]);
    EXPECT_EQ("DeleteSplash", calls[2].name);
    VelmoraNative::SplashControl::Remove();
    ASSERT_EQ(4u, bridgedouble::Calls().size());
    EXPECT_EQ("DeleteSplash", bridgedouble::Calls()[3].name) << "the scripts' removal is the bridge's";
}

TEST_F(ChannelAgentTest, CallbacksRunNothingOffTheMainThreadAndHandlersRunAtTheDrainWithTheirOwnTexts)
{
    NativeChannelAgent::add_OnLogin(nativetest::Handler(VelmoraNative::NativeTextActionClass(), "a").Get());
    NativeChannelAgent::add_OnLogin(nativetest::Handler(VelmoraNative::NativeTextActionClass(), "b").Get());
    std::thread bridgeThread([] {
        bridgedouble::FireText("login", "{\"uid\":1}");
        bridgedouble::FireText("login", "second");
    });
    bridgeThread.join();
    // The bridge's buffers are gone (scribbled and freed); nothing ran yet.
    EXPECT_TRUE(nativetest::Notes().empty());
    Scheduler::Drain();
    EXPECT_EQ("a:{\"uid\":1} b:{\"uid\":1} a:second b:second", nativetest::JoinedNotes());
    for (std::thread::id id : nativetest::NoteThreads())
        EXPECT_EQ(std::this_thread::get_id(), id);
}

TEST_F(ChannelAgentTest, TheHandlersCurrentWhenTheActionRunsAreTheOnesCalled)
{
    managed::Ref<nativetest::NoteTaker> early = nativetest::Taker("early");
    managed::Ref<managed::Delegate> earlyHandler =
        nativetest::HandlerOf(VelmoraNative::NativeTextActionClass(), early.Get());
    NativeChannelAgent::add_OnReserve(earlyHandler.Get());
    bridgedouble::FireText("reserve", "spare");
    // Removed after the post and before the drain: not called; added in that interval: called.
    NativeChannelAgent::remove_OnReserve(
        nativetest::HandlerOf(VelmoraNative::NativeTextActionClass(), early.Get()).Get());
    NativeChannelAgent::add_OnReserve(nativetest::Handler(VelmoraNative::NativeTextActionClass(), "late").Get());
    Scheduler::Drain();
    EXPECT_EQ("late:spare", nativetest::JoinedNotes());
}

TEST_F(ChannelAgentTest, InitFlagNullTextsIllFormedTextsExitAndLogout)
{
    NativeChannelAgent::add_OnInit(nativetest::Handler(VelmoraNative::NativeBoolActionClass(), "init").Get());
    NativeChannelAgent::add_OnLogin(nativetest::Handler(VelmoraNative::NativeTextActionClass(), "login").Get());
    NativeChannelAgent::add_OnReserve(nativetest::Handler(VelmoraNative::NativeTextActionClass(), "reserve").Get());
    NativeChannelAgent::add_OnLogout(nativetest::Handler(VelmoraNative::NativeActionClass(), "logout").Get());
    NativeChannelAgent::add_OnExit(nativetest::Handler(VelmoraNative::NativeActionClass(), "exit").Get());
    bridgedouble::FireInit(2);
    bridgedouble::FireInit(0);
    bridgedouble::FireText("login", nullptr);
    bridgedouble::FireText("reserve", "bad \xC3 byte");
    bridgedouble::FireVoid("logout");
    bridgedouble::FireVoid("exit");
    Scheduler::Drain();
    EXPECT_EQ("init:true init:false login:<null> reserve:bad \xEF\xBF\xBD byte logout exit",
              nativetest::JoinedNotes());
}

TEST_F(ChannelAgentTest, EventListsAppendRemoveTheLastOccurrenceAndRefuseOtherSignatures)
{
    managed::Ref<nativetest::NoteTaker> a = nativetest::Taker("a");
    managed::Ref<nativetest::NoteTaker> b = nativetest::Taker("b");
    managed::Class* text = VelmoraNative::NativeTextActionClass();
    NativeChannelAgent::add_OnLogin(nativetest::HandlerOf(text, a.Get()).Get());
    NativeChannelAgent::add_OnLogin(nativetest::HandlerOf(text, b.Get()).Get());
    NativeChannelAgent::add_OnLogin(nativetest::HandlerOf(text, a.Get()).Get());
    NativeChannelAgent::remove_OnLogin(nativetest::HandlerOf(text, a.Get()).Get());
    NativeChannelAgent::remove_OnLogin(nativetest::Handler(text, "absent").Get());
    // A handler of the wrong signature is refused, on add and on remove, and nothing changes.
    EXPECT_EQ("InvalidCastException", fwtest::RaisedClass([&] {
                  NativeChannelAgent::add_OnLogin(nativetest::HandlerOf(VelmoraNative::NativeActionClass(), a.Get()).Get());
              }));
    EXPECT_EQ("InvalidCastException", fwtest::RaisedClass([&] {
                  NativeChannelAgent::remove_OnLogin(
                      nativetest::HandlerOf(VelmoraNative::NativeBoolActionClass(), b.Get()).Get());
              }));
    EXPECT_EQ("InvalidCastException", fwtest::RaisedClass([&] {
                  NativeChannelAgent::add_OnInit(nativetest::HandlerOf(text, b.Get()).Get());
              }));
    bridgedouble::FireText("login", "x");
    Scheduler::Drain();
    EXPECT_EQ("a:x b:x", nativetest::JoinedNotes());
}

TEST_F(ChannelAgentTest, AThrowingHandlerIsLoggedStopsItsEventAndTheNextPostedActionStillRuns)
{
    NativeChannelAgent::add_OnLogin(nativetest::Handler(VelmoraNative::NativeTextActionClass(), "first").Get());
    NativeChannelAgent::add_OnLogin(nativetest::Handler(VelmoraNative::NativeTextActionClass(), "bad", true).Get());
    NativeChannelAgent::add_OnLogin(nativetest::Handler(VelmoraNative::NativeTextActionClass(), "after").Get());
    NativeChannelAgent::add_OnLogout(nativetest::Handler(VelmoraNative::NativeActionClass(), "logout").Get());
    fwtest::EngineLog().clear();
    bridgedouble::FireText("login", "t");
    bridgedouble::FireVoid("logout");
    Scheduler::Drain();
    EXPECT_EQ("first:t bad:t logout", nativetest::JoinedNotes());
    bool logged = false;
    for (const fwtest::EngineLogEntry& e : fwtest::EngineLog())
        logged = logged || e.text.find("handler bad failed") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(ChannelAgentTest, ACallbackAttachesAnUnknownThreadForTheCallOnly)
{
    bool attachedAfter = true;
    std::thread unknown([&] {
        bridgedouble::FireText("login", "x");
        attachedAfter = managed::GetCurrentThreadRecord() != nullptr;
    });
    unknown.join();
    EXPECT_FALSE(attachedAfter);

    bool stillAttached = false;
    std::thread known([&] {
        managed::AttachThread(managed::GetRootDomain());
        bridgedouble::FireVoid("logout");
        stillAttached = managed::GetCurrentThreadRecord() != nullptr;
        managed::DetachThread();
    });
    known.join();
    EXPECT_TRUE(stillAttached);
    EXPECT_NE(nullptr, managed::GetCurrentThreadRecord()) << "the main thread stays attached";
    bridgedouble::FireVoid("exit");
    EXPECT_NE(nullptr, managed::GetCurrentThreadRecord());
}

TEST_F(ChannelAgentTest, CallbacksFromManyThreadsAtOnceArriveCompleteInPerThreadOrderThroughOneCachedAction)
{
    NativeChannelAgent::add_OnLogin(nativetest::Handler(VelmoraNative::NativeTextActionClass(), "L").Get());
    NativeChannelAgent::add_OnLogout(nativetest::Handler(VelmoraNative::NativeActionClass(), "O").Get());
    NativeChannelAgent::add_OnInit(nativetest::Handler(VelmoraNative::NativeBoolActionClass(), "I").Get());
    const int threads = 6, perThread = 150;
    std::thread logins([&] { bridgedouble::FireFromThreads("login", threads, perThread); });
    std::thread logouts([&] { bridgedouble::FireFromThreads("logout", threads, perThread); });
    std::thread inits([&] { bridgedouble::FireFromThreads("init", threads, perThread); });
    // The main thread drains while they post.
    for (int i = 0; i < 50; ++i)
    {
        Scheduler::Drain();
        std::this_thread::yield();
    }
    logins.join();
    logouts.join();
    inits.join();
    Scheduler::Drain();

    std::map<std::string, int> lastIndex;
    int logoutCount = 0, trueCount = 0, loginCount = 0;
    for (const std::string& n : nativetest::Notes())
    {
        if (n == "O")
            ++logoutCount;
        else if (n == "I:true")
            ++trueCount;
        else if (n.rfind("L:", 0) == 0)
        {
            ++loginCount;
            std::string thread = n.substr(2, n.find(':', 2) - 2);
            int index = std::stoi(n.substr(n.find(':', 2) + 1));
            auto it = lastIndex.find(thread);
            EXPECT_TRUE(it == lastIndex.end() || it->second + 1 == index) << n;
            lastIndex[thread] = index;
        }
    }
    EXPECT_EQ(threads * perThread, loginCount);
    EXPECT_EQ(threads * perThread, logoutCount);
    EXPECT_EQ(threads * perThread / 2, trueCount);
    for (std::thread::id id : nativetest::NoteThreads())
        EXPECT_EQ(std::this_thread::get_id(), id);

    // One cached logout action for the process, held by the process and by nothing else now.
    managed::Ref<managed::Delegate> cached = NativeChannelAgent::CachedLogoutActionForTests();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached.Get(), NativeChannelAgent::CachedLogoutActionForTests().Get());
    EXPECT_EQ(2u, cached->GetRefCount());
}

TEST_F(ChannelAgentTest, FirstExitCallbacksRacingMakeOneCachedAction)
{
    // The exit action is made by the first exit callback; several threads race for it.
    NativeChannelAgent::add_OnExit(nativetest::Handler(VelmoraNative::NativeActionClass(), "E").Get());
    const bool madeBefore = static_cast<bool>(NativeChannelAgent::CachedExitActionForTests());
    bridgedouble::FireFromThreads("exit", 8, 3);
    Scheduler::Drain();
    EXPECT_EQ(24u, nativetest::Notes().size());
    managed::Ref<managed::Delegate> cached = NativeChannelAgent::CachedExitActionForTests();
    ASSERT_TRUE(cached);
    EXPECT_EQ(2u, cached->GetRefCount()) << (madeBefore ? "made earlier" : "made by the race");
}
} // namespace nativechannelagenttests
