#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/player/services/ApplicationMessages.h"
#include "engine/player/services/PlayerServiceHooks.h"

namespace
{
struct Delivered
{
    const MessageIdentifier* message;
    const Type* type;
    bool value;
};
std::vector<Delivered> g_Delivered;
void RecordBroadcast(const MessageIdentifier& message, MessageData& data)
{
    g_Delivered.push_back({&message, data.type, data.boolValue});
}

class ApplicationMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Delivered.clear();
        GetPlayerServiceHooks() = PlayerServiceHooks();
        GetPlayerServiceHooks().broadcastMessageToAllGameObjects = RecordBroadcast;
    }
    void TearDown() override { GetPlayerServiceHooks() = PlayerServiceHooks(); }
};
} // namespace

TEST_F(ApplicationMessagesTest, MessagesReachTheGameObjectsWithTheirArgument)
{
    BroadcastApplicationPause(true);
    BroadcastApplicationPause(false);
    BroadcastApplicationQuit();
    ASSERT_EQ(g_Delivered.size(), 3u);
    EXPECT_EQ(g_Delivered[0].message, &Messages::kOnApplicationPause);
    EXPECT_STREQ(g_Delivered[0].message->messageName, "OnApplicationPause");
    EXPECT_EQ(g_Delivered[0].type, Messages::kOnApplicationPause.parameterType);
    EXPECT_TRUE(g_Delivered[0].value);
    EXPECT_FALSE(g_Delivered[1].value);
    EXPECT_STREQ(g_Delivered[2].message->messageName, "OnApplicationQuit");
    EXPECT_EQ(g_Delivered[2].type, nullptr); // an empty argument record
    for (const MessageIdentifier* m :
         {&Messages::kOnApplicationPause, &Messages::kOnApplicationFocus, &Messages::kOnApplicationQuit})
        EXPECT_EQ(m->options, 1) << m->messageName;
}

TEST_F(ApplicationMessagesTest, NoBroadcastWithoutGameObjects)
{
    GetPlayerServiceHooks().broadcastMessageToAllGameObjects = nullptr;
    BroadcastApplicationPause(true);
    BroadcastApplicationQuit();
    EXPECT_TRUE(g_Delivered.empty());
}

TEST(RuntimePlatform, FixedAnswers)
{
    EXPECT_EQ(GetRuntimePlatform(), 8);
    EXPECT_STREQ(GetRuntimePlatformName().c_str(), "iPhonePlayer");
    EXPECT_FALSE(IsWebPlayer());
    EXPECT_EQ(GetOperatingSystemFamily(), 0);
    EXPECT_TRUE(SupportsAccelerometer());
    EXPECT_TRUE(SupportsLocationService());
    // The texture system's range (3 to 5) and the scripting property's codes (3 and 5) differ.
    const struct
    {
        int code;
        bool web;
        bool webPlayer;
    } cases[] = {{2, false, false}, {3, true, true}, {4, true, false}, {5, true, true}, {6, false, false}, {8, false, false}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsWebPlatform(c.code), c.web) << c.code;
        EXPECT_EQ(IsWebPlayerPlatform(c.code), c.webPlayer) << c.code;
    }
}

TEST_F(ApplicationMessagesTest, RunInBackgroundSetterChangesNothing)
{
    EXPECT_FALSE(GetRunInBackground()); // no player settings
    GetPlayerServiceHooks().playerRunInBackground = [] { return true; };
    SetRunInBackground(false);
    EXPECT_TRUE(GetRunInBackground());
}

TEST(SystemLanguage, CodesOfTheTableAndOutsideIt)
{
    const struct
    {
        int language;
        const char* code;
    } cases[] = {{0, "af"}, {6, "zh"}, {10, "en"}, {17, "he"}, {26, "no"}, {31, "hr"},
                 {39, "vi"}, {40, ""},   {41, ""},   {42, ""},   {-1, ""},   {1000, ""}};
    for (const auto& c : cases)
        EXPECT_STREQ(SystemLanguageToCode(c.language).c_str(), c.code) << c.language;
}

TEST(SystemLanguage, TagsFromTheLocaleMapToLanguageNumbers)
{
    const struct
    {
        const char* tag;
        int language;
    } cases[] = {{"zh-Hans-CN", 40}, {"zh-Hant-TW", 41}, {"zh-HK", 41}, {"zh-TW", 41}, {"zh", 6},
                 {"zh-CN", 6},       {"en-GB", 10},      {"en", 10},    {"nb-NO", 26}, {"hr", 31},
                 {"sr", 31},         {"iw", 17},         {"in", 20},    {"pt-BR", 28}, {"xx", 42},
                 {"e", 42},          {"", 42},           {"C", 42}};
    for (const auto& c : cases)
        EXPECT_EQ(MapLanguageTag(c.tag), c.language) << c.tag;
    EXPECT_EQ(MapLanguageTag(nullptr), 42);
    // Every table code maps back to its own number, except those shared with another name.
    for (int language = 0; language < 40; ++language)
        EXPECT_EQ(MapLanguageTag(SystemLanguageToCode(language).c_str()), language) << language;
}

TEST_F(ApplicationMessagesTest, SystemLanguageComesFromThePlatformOrIsUnknown)
{
    EXPECT_EQ(GetSystemLanguage(), 42);
    GetPlayerServiceHooks().systemLanguage = [] { return MapLanguageTag("de-AT"); };
    EXPECT_EQ(GetSystemLanguage(), 15);
}
