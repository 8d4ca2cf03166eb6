#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <thread>
#include "framework/native/ChannelRoleData.h"
#include "framework/native/NativeChannelAgent.h"
#include "framework/native/NativeTypes.h"
#include "framework/scheduling/Scheduler.h"
#include "tests/bridge/BridgeTestSupport.h"
#include "tests/framework/native/NativeTestSupport.h"

namespace realbridgetests
{
using VelmoraNative::NativeChannelAgent;

// Drains the scheduler as the main thread's frames would, until `count` notes were made.
bool PumpUntil(size_t count)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (nativetest::Notes().size() < count)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        VelmoraRuntime::Scheduler::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(RealBridge, TheStandInAgentsAnswersFromItsOwnThreadReachTheHandlersOnTheMainThread)
{
    using bridgetest::PlistEntry;
    using bridgetest::PlistXml;
    bridgetest::TestBundle bundle;
    bundle.Write("channel_info.plist", PlistXml(PlistEntry("Velmora_ChannelAgent", "LocalChannelAgent")));
    bundle.Write("LocalChannelAgent.plist",
                 PlistXml(PlistEntry("ChannelID", "local-ch") + PlistEntry("AgentID", "agent-9") +
                          "<key>initialize</key><dict><key>report</key><string>initialized:</string>"
                          "<key>success</key><true/></dict>"
                          "<key>login:</key><array>"
                          "<dict><key>report</key><string>login:</string><key>text</key><string>{\"uid\":\"7\"}</string>"
                          "<key>delay</key><real>0.02</real></dict>"
                          "<dict><key>report</key><string>reserve:</string><key>delay</key><real>0.03</real></dict>"
                          "</array>"
                          "<key>logout:</key><dict><key>report</key><string>logout:</string></dict>"));
    nativetest::Start();
    NativeChannelAgent::add_OnInit(nativetest::Handler(VelmoraNative::NativeBoolActionClass(), "init").Get());
    NativeChannelAgent::add_OnLogin(nativetest::Handler(VelmoraNative::NativeTextActionClass(), "login").Get());
    NativeChannelAgent::add_OnReserve(nativetest::Handler(VelmoraNative::NativeTextActionClass(), "reserve").Get());
    NativeChannelAgent::add_OnLogout(nativetest::Handler(VelmoraNative::NativeActionClass(), "logout").Get());

    EXPECT_EQ("local-ch", nativetest::Utf8(NativeChannelAgent::GetChannelID().Get()));
    EXPECT_EQ("agent-9", nativetest::Utf8(NativeChannelAgent::GetAgentID().Get()));
    NativeChannelAgent::Init();
    ASSERT_TRUE(PumpUntil(1));
    managed::Ref<VelmoraNative::ChannelRoleData> record = managed::New<VelmoraNative::ChannelRoleData>();
    record->m_RoleName = nativetest::Str("Ann \"the\" brave");
    NativeChannelAgent::Login(record.Get());
    ASSERT_TRUE(PumpUntil(3));
    NativeChannelAgent::Logout(record.Get());
    ASSERT_TRUE(PumpUntil(4));
    EXPECT_EQ("init:true login:{\"uid\":\"7\"} reserve:<null> logout", nativetest::JoinedNotes());
    for (std::thread::id id : nativetest::NoteThreads())
        EXPECT_EQ(std::this_thread::get_id(), id);
    NativeChannelAgent::ClearHandlersForTests();
}
} // namespace realbridgetests
