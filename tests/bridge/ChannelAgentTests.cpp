#include "bridge/BundelHelper.h"
#include "bridge/ChannelAgent.h"
#include "bridge/ChannelTools.h"
#include "bridge/LocalChannelAgent.h"
#include "bridge/VelmoraIOS.h"
#include "platform/pal/testing/RecordingLog.h"
#include "tests/bridge/BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace channelagenttests
{
using bridgetest::PlistEntry;
using bridgetest::PlistXml;

class ChannelAgentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        velmoraios::ChannelAgentAccessor::ResetForTesting();
        ClearHandlers();
    }
    void TearDown() override
    {
        velmoraios::ChannelAgentAccessor::ResetForTesting();
        ClearHandlers();
    }
    static void ClearHandlers()
    {
        velmoraios::ChannelAgentEvent::setInitCallback(nullptr);
        velmoraios::ChannelAgentEvent::setLoginCallback(nullptr);
        velmoraios::ChannelAgentEvent::setLogoutCallback(nullptr);
        velmoraios::ChannelAgentEvent::setReserveCallback(nullptr);
    }
    int CountLines(const pal::RecordingLog& log, const std::string& text)
    {
        int n = 0;
        for (const auto& line : log.Lines())
            n += line.message == text;
        return n;
    }
    bridgetest::TestBundle bundle;
};

std::string TakeText(char* text)
{
    std::string s = text ? text : "<null>";
    std::free(text);
    return s;
}

TEST_F(ChannelAgentTest, FindValueOrderChannelInfoThenInfoThenFrameworksThenBundles)
{
    bundle.Write("channel_info.plist", PlistXml(PlistEntry("Both", "from channel_info")));
    bundle.Write("Info.plist", PlistXml(PlistEntry("Both", "from Info") + PlistEntry("InfoOnly", "info")));
    bundle.Write("Frameworks/B.framework/Info.plist", PlistXml(PlistEntry("Fw", "from B")));
    bundle.Write("Frameworks/A.framework/Info.plist", PlistXml(PlistEntry("Fw", "from A")));
    bundle.Write("Frameworks/NotAFramework/Info.plist", PlistXml(PlistEntry("Skipped", "x")));
    bundle.Write("Extra.bundle/Info.plist", PlistXml(PlistEntry("Fw", "from bundle") + PlistEntry("BundleOnly", "b")));

    EXPECT_EQ("from channel_info", velmoraios::BundelHelper::findValue("Both"));
    EXPECT_EQ("info", velmoraios::BundelHelper::findValue("InfoOnly"));
    EXPECT_EQ("from A", velmoraios::BundelHelper::findValue("Fw"));
    EXPECT_EQ("b", velmoraios::BundelHelper::findValue("BundleOnly"));
    EXPECT_EQ(std::nullopt, velmoraios::BundelHelper::findValue("Skipped"));
    EXPECT_EQ(std::nullopt, velmoraios::BundelHelper::findValue("Nowhere"));

    EXPECT_EQ(bundle.Root(), velmoraios::BundelHelper::findBundle("Both"));
    EXPECT_EQ(bundle.Root() + "/Frameworks/A.framework", velmoraios::BundelHelper::findBundle("Fw"));
    EXPECT_EQ(bundle.Root() + "/Extra.bundle", velmoraios::BundelHelper::findBundle("BundleOnly"));

    // channel_info is read at every call.
    bundle.Write("channel_info.plist", PlistXml(PlistEntry("Both", "changed")));
    EXPECT_EQ("changed", velmoraios::BundelHelper::findValue("Both"));
    // A malformed one counts as absent.
    bundle.Write("channel_info.plist", "<plist><dict><key>Both");
    EXPECT_EQ("from Info", velmoraios::BundelHelper::findValue("Both"));
}

TEST_F(ChannelAgentTest, NoConfigurationAnswersNullAndLogsEachCall)
{
    pal::RecordingLog log;
    EXPECT_EQ("<null>", TakeText(VelmoraIOS_ChannelAgent_GetChannelID()));
    EXPECT_EQ("<null>", TakeText(VelmoraIOS_ChannelAgent_GetAgentID()));
    EXPECT_EQ("<null>", TakeText(VelmoraIOS_ChannelAgent_GetInitUrl()));
    VelmoraIOS_ChannelAgent_Init();
    EXPECT_EQ(4, CountLines(log, "Create ChannelAgent with class: (null) failed"));
}

TEST_F(ChannelAgentTest, UnknownClassFallsBackToDefaultAgentWithConfiguredValues)
{
    bundle.Write("channel_info.plist", PlistXml(PlistEntry("Velmora_ChannelAgent", "NoSuchAgent") +
                                                PlistEntry("ChannelID", "ch7") + PlistEntry("AgentID", "ag9") +
                                                PlistEntry("Velmora_InitUrl", "https://init.example/")));
    pal::RecordingLog log;
    EXPECT_EQ("ch7", TakeText(VelmoraIOS_ChannelAgent_GetChannelID()));
    EXPECT_EQ("ag9", TakeText(VelmoraIOS_ChannelAgent_GetAgentID()));
    EXPECT_EQ("https://init.example/", TakeText(VelmoraIOS_ChannelAgent_GetInitUrl()));
    EXPECT_EQ(3, CountLines(log, "Create ChannelAgent with class: NoSuchAgent failed"));
}

TEST_F(ChannelAgentTest, EmptyClassNameSkipsCreationSilently)
{
    bundle.Write("Info.plist", PlistXml(PlistEntry("Velmora_ChannelAgent", "") + PlistEntry("ChannelID", "c")));
    pal::RecordingLog log;
    EXPECT_EQ("c", TakeText(VelmoraIOS_ChannelAgent_GetChannelID()));
    VelmoraIOS_ChannelAgent_Login("x");
    EXPECT_TRUE(log.Lines().empty());
}

struct CountingAgent : velmoraios::DefaultChannelAgent
{
    static int created;
    std::vector<std::string> calls;
    CountingAgent() { ++created; }
    void login(const std::string& p) override { calls.push_back("login:" + p); }
    void pay(const std::string& a, const std::string& b, const std::string& c, double amount) override
    {
        calls.push_back("pay:" + a + "," + b + "," + c + "," + std::to_string(int(amount * 100)));
    }
    void ReportLevelUp(const std::string& j) override { calls.push_back("ReportLevelUp:" + j); }
    int applicationSupportedInterfaceOrientationsForWindow(void*, void*) override { return 2; }
};
int CountingAgent::created = 0;

TEST_F(ChannelAgentTest, ConfiguredAgentIsCreatedOnceAndReceivesCalls)
{
    std::shared_ptr<CountingAgent> made;
    velmoraios::ChannelAgentRegistry::Register("CountingAgent", [&] {
        made = std::make_shared<CountingAgent>();
        return made;
    });
    bundle.Write("channel_info.plist", PlistXml(PlistEntry("Velmora_ChannelAgent", "CountingAgent")));
    CountingAgent::created = 0;
    VelmoraIOS_ChannelAgent_Login("param");
    ::testing::internal::CaptureStdout();
    VelmoraIOS_ChannelAgent_Pay("p", "o", "prod", 1.5);
    EXPECT_EQ("!! pay in sdk", ::testing::internal::GetCapturedStdout());
    VelmoraIOS_ChannelAgent_ReportLevelUp("{\"level\":3}");
    EXPECT_EQ(1, CountingAgent::created);
    ASSERT_TRUE(made);
    EXPECT_EQ((std::vector<std::string>{"login:param", "pay:p,o,prod,150", "ReportLevelUp:{\"level\":3}"}), made->calls);

    // Application events go to the agent through a listener, defaults without one.
    velmoraios::AppDelegateEventListener listener;
    EXPECT_EQ(30, listener.applicationSupportedInterfaceOrientationsForWindow(nullptr, nullptr));
    EXPECT_TRUE(listener.applicationHandleOpenURL(nullptr, "x:"));
    EXPECT_TRUE(listener.applicationDidFinishLaunchingWithOptions(nullptr, nullptr));
    listener.setClass();
    EXPECT_EQ(made, listener.agentClass());
    EXPECT_EQ(2, listener.applicationSupportedInterfaceOrientationsForWindow(nullptr, nullptr));
    velmoraios::ChannelAgentRegistry::Unregister("CountingAgent");
}

TEST_F(ChannelAgentTest, SetExitCallbackAndEmptySlotsDoNothing)
{
    VelmoraIOS_ChannelAgent_SetExitCallback(nullptr);
    VelmoraIOS_ChannelAgent_SetInitCallback(nullptr);
    VelmoraIOS_ChannelAgent_SetLoginCallback(nullptr);
    VelmoraIOS_ChannelAgent_SetLogoutCallback(nullptr);
    VelmoraIOS_ChannelAgent_SetReserveCallback(nullptr);
    // No handler registered: the entry points are quiet no-ops (nothing logged, no crash).
    pal::RecordingLog log;
    velmoraios::ChannelAgentEvent::initialized(true);
    velmoraios::ChannelAgentEvent::login("x");
    velmoraios::ChannelAgentEvent::logout(nullptr);
    velmoraios::ChannelAgentEvent::reserve("y");
    EXPECT_TRUE(log.Lines().empty());
}

// Client-side handlers of the C interface record what they got.
struct Received
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::thread::id thread;

    void Add(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
        thread = std::this_thread::get_id();
        changed.notify_all();
    }
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
    }
};
Received g_Received;

void OnInit(bool ok) { g_Received.Add(ok ? "init:1" : "init:0"); }
void OnLogin(const char* t) { g_Received.Add(std::string("login:") + (t ? t : "<null>")); }
void OnLogout() { g_Received.Add("logout"); }
void OnReserve(const char* t) { g_Received.Add(std::string("reserve:") + (t ? t : "<null>")); }

TEST_F(ChannelAgentTest, LocalAgentReportsFromItsOwnThreadThroughTheCHandlers)
{
    bundle.Write("channel_info.plist", PlistXml(PlistEntry("Velmora_ChannelAgent", "LocalChannelAgent")));
    bundle.Write("LocalChannelAgent.plist",
                 PlistXml(PlistEntry("ChannelID", "local-ch") +
                          "<key>initialize</key><dict><key>report</key><string>initialized:</string>"
                          "<key>success</key><true/></dict>"
                          "<key>login:</key><array>"
                          "<dict><key>report</key><string>login:</string><key>text</key><string>{\"uid\":\"7\"}</string>"
                          "<key>delay</key><real>0.02</real></dict>"
                          "<dict><key>report</key><string>reserve:</string><key>delay</key><real>0.03</real></dict>"
                          "</array>"
                          "<key>logout:</key><dict><key>report</key><string>logout:</string></dict>"));
    {
        std::lock_guard<std::mutex> lock(g_Received.mutex);
        g_Received.events.clear();
    }
    VelmoraIOS_ChannelAgent_SetInitCallback(OnInit);
    VelmoraIOS_ChannelAgent_SetLoginCallback(OnLogin);
    VelmoraIOS_ChannelAgent_SetLogoutCallback(OnLogout);
    VelmoraIOS_ChannelAgent_SetReserveCallback(OnReserve);
    pal::RecordingLog log;
    EXPECT_EQ("local-ch", TakeText(VelmoraIOS_ChannelAgent_GetChannelID()));
    VelmoraIOS_ChannelAgent_Init();
    ASSERT_TRUE(g_Received.WaitFor(1));
    VelmoraIOS_ChannelAgent_Login("secret-token");
    ASSERT_TRUE(g_Received.WaitFor(3));
    VelmoraIOS_ChannelAgent_Logout("");
    ASSERT_TRUE(g_Received.WaitFor(4));
    std::lock_guard<std::mutex> lock(g_Received.mutex);
    EXPECT_EQ((std::vector<std::string>{"init:1", "login:{\"uid\":\"7\"}", "reserve:<null>", "logout"}),
              g_Received.events);
    EXPECT_NE(std::this_thread::get_id(), g_Received.thread);
    // Calls are logged by operation name only.
    EXPECT_EQ(1, CountLines(log, "LocalChannelAgent login:"));
    for (const auto& line : log.Lines())
        EXPECT_EQ(std::string::npos, line.message.find("secret-token"));
}

TEST_F(ChannelAgentTest, HandlersCanBeReplacedWhileTheAgentReports)
{
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    std::thread reporter([&] {
        while (!stop)
            velmoraios::ChannelAgentEvent::login("x");
    });
    for (int i = 0; i < 2000; ++i)
        velmoraios::ChannelAgentEvent::setLoginCallback([&calls](const char*) { ++calls; });
    stop = true;
    reporter.join();
    velmoraios::ChannelAgentEvent::login("x");
    EXPECT_GE(calls.load(), 1);
}

TEST(ChannelTools, JsonConversions)
{
    rapidjson::Document doc;
    doc.Parse("{\"name\":\"a b\",\"list\":[1,2],\"inner\":{\"k\":\"v\\n\"}}");
    EXPECT_EQ("{\"name\":\"ab\",\"list\":[1,2],\"inner\":{\"k\":\"v\\n\"}}",
              velmoraios::ChannelTools::getJSONStringFromDictionary(doc));
    rapidjson::Value scalar(5);
    EXPECT_EQ("", velmoraios::ChannelTools::getJSONStringFromDictionary(scalar));
    rapidjson::Document nan;
    nan.SetObject();
    nan.AddMember("x", std::nan(""), nan.GetAllocator());
    EXPECT_EQ("", velmoraios::ChannelTools::getJSONStringFromDictionary(nan));

    rapidjson::Document parsed = velmoraios::ChannelTools::getDictionaryFromJSONString("{\"a\":1}");
    ASSERT_TRUE(parsed.IsObject());
    EXPECT_EQ(1, parsed["a"].GetInt());
    for (const char* bad : {"not json", "", "[1,2]", "{\"a\":"})
    {
        rapidjson::Document d = velmoraios::ChannelTools::getDictionaryFromJSONString(bad);
        EXPECT_TRUE(d.IsObject() && d.MemberCount() == 0) << bad;
    }
}

// Text from outside is read without recursion and only as deep as the cap; a value deeper than
// the cap is not written (the writer recurses per level).
TEST(ChannelTools, NestingIsBoundedWithoutRecursion)
{
    const int cap = velmoraios::ChannelTools::kMaxNesting;
    auto objects = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "{\"a\":";
        text += "1";
        for (int i = 0; i < depth; ++i)
            text += "}";
        return text;
    };
    auto arrays = [](int depth) {
        return "{\"a\":" + std::string(size_t(depth - 1), '[') + std::string(size_t(depth - 1), ']') + "}";
    };
    struct Case
    {
        const char* what;
        std::string text;
        bool parsed;
    };
    const Case cases[] = {
        {"objects at the cap", objects(cap), true},
        {"arrays at the cap", arrays(cap), true},
        {"objects past the cap", objects(cap + 1), false},
        {"arrays past the cap", arrays(cap + 1), false},
        {"objects 100000 deep", objects(100000), false},
        {"arrays 1000000 deep", "{\"a\":" + std::string(1000000, '['), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        rapidjson::Document d = velmoraios::ChannelTools::getDictionaryFromJSONString(c.text);
        ASSERT_TRUE(d.IsObject());
        EXPECT_EQ(d.MemberCount(), c.parsed ? 1u : 0u);
        if (c.parsed)
        {
            std::string written = velmoraios::ChannelTools::getJSONStringFromDictionary(d);
            EXPECT_EQ(written, c.text);
        }
    }
    // A value built deeper than the cap is not written.
    rapidjson::Document deep;
    deep.SetArray();
    rapidjson::Value* inner = &deep;
    for (int i = 0; i < cap; ++i)
    {
        inner->PushBack(rapidjson::Value(rapidjson::kArrayType), deep.GetAllocator());
        inner = &(*inner)[0];
    }
    EXPECT_EQ(velmoraios::ChannelTools::getJSONStringFromDictionary(deep), "");
    (*inner).SetNull();
    EXPECT_EQ(velmoraios::ChannelTools::getJSONStringFromDictionary(deep).size(), size_t(2 * cap + 4));
}
} // namespace channelagenttests
