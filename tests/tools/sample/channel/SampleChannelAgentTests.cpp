// The sample's property lists drive the bridge's file-configured channel agent: channel_info
// names it, its answers file answers initialisation and login through the C handlers.
#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>
#include "bridge/ChannelAgent.h"
#include "bridge/VelmoraIOS.h"
#include "tests/bridge/BridgeTestSupport.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleStreaming.h"

namespace samplechanneltests
{
struct Reports
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    void Add(std::string e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(e));
        changed.notify_all();
    }
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
    }
};
Reports g_Reports;

void OnInit(bool ok)
{
    g_Reports.Add(ok ? "init:1" : "init:0");
}
void OnLogin(const char* text)
{
    g_Reports.Add(std::string("login:") + (text != nullptr ? text : "<null>"));
}

std::string TakeText(char* text)
{
    std::string s = text != nullptr ? text : "<null>";
    std::free(text);
    return s;
}

TEST(SampleChannelAgent, ChannelInfoNamesTheLocalAgentWhoseAnswersMakeLoginWork)
{
    velmoraios::ChannelAgentAccessor::ResetForTesting();
    bridgetest::TestBundle bundle;
    samplecontent::ProjectSettings settings;
    std::string error;
    ASSERT_TRUE(samplecontent::WriteBundleProperties(bundle.Root(), settings, error)) << error;

    VelmoraIOS_ChannelAgent_SetInitCallback(OnInit);
    VelmoraIOS_ChannelAgent_SetLoginCallback(OnLogin);
    EXPECT_EQ(TakeText(VelmoraIOS_ChannelAgent_GetChannelID()), "sample");
    EXPECT_EQ(TakeText(VelmoraIOS_ChannelAgent_GetAgentID()), "sample-agent");
    VelmoraIOS_ChannelAgent_Init();
    ASSERT_TRUE(g_Reports.WaitFor(1));
    VelmoraIOS_ChannelAgent_Login("");
    ASSERT_TRUE(g_Reports.WaitFor(2));
    {
        std::lock_guard<std::mutex> lock(g_Reports.mutex);
        EXPECT_EQ(g_Reports.events,
                  (std::vector<std::string>{"init:1", "login:{\"uid\":\"sample-user\",\"token\":\"sample-token\"}"}));
    }
    VelmoraIOS_ChannelAgent_SetInitCallback(nullptr);
    VelmoraIOS_ChannelAgent_SetLoginCallback(nullptr);
    velmoraios::ChannelAgentAccessor::ResetForTesting();
}
} // namespace samplechanneltests
