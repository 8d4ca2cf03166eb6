// The platform's own side: record conversions, list resizing and index checks, the static
// methods the native layer calls by name, and the local user's filling.
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include "engine/core/log/Log.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/gamekit/GameKit.h"
#include "tests/engine/social/GameCenterTestSupport.h"
#include "tests/engine/social/SocialTestSupport.h"

namespace gamecenterplatform_tests
{
using namespace QuarnEngine::SocialPlatforms;
using namespace QuarnEngine::SocialPlatforms::GameCenter;
using socialtest::Str;
using socialtest::Utf8;

std::vector<std::string>* g_Logged = nullptr;
bool Capture(int, const char* format, va_list args)
{
    if (g_Logged != nullptr)
    {
        char buffer[1024];
        va_list copy;
        va_copy(copy, args);
        vsnprintf(buffer, sizeof(buffer), format, copy);
        va_end(copy);
        g_Logged->push_back(buffer);
    }
    return false;
}

class GameCenterPlatformTest : public gctest::GameCenterWorld
{
protected:
    void SetUp() override
    {
        GameCenterWorld::SetUp();
        g_Logged = &logged;
        SetConsoleHook(&Capture);
    }
    void TearDown() override
    {
        SetConsoleHook(nullptr);
        g_Logged = nullptr;
        GameCenterWorld::TearDown();
    }
    int Mentions(const char* text) const
    {
        int n = 0;
        for (const std::string& line : logged)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    // A static method called by name, as the native layer calls it.
    void CallByName(const char* method, ScriptingArguments& args)
    {
        ScriptingInvocation invocation(GameCenterPlatform::StaticClass(), method);
        ASSERT_NE(invocation.method, nullptr) << method;
        static_cast<ScriptingArguments&>(invocation) = args;
        ScriptingExceptionPtr exception = nullptr;
        invocation.logException = false;
        invocation.Invoke(&exception, false);
        lastException = exception;
    }
    std::vector<std::string> logged;
    ScriptingExceptionPtr lastException = nullptr;
};

TEST_F(GameCenterPlatformTest, ScoreRecordsJoinTheirWordsAndDatesCountFrom1970)
{
    GcScoreData record;
    record.m_Category = Str("b");
    record.m_ValueLow = 1;
    record.m_ValueHigh = 2;
    record.m_Date = 86400;
    record.m_Rank = 3;
    managed::Ref<Score> score = ToScore(record);
    EXPECT_EQ(score->get_value(), 8589934593LL);
    EXPECT_EQ(Utf8(score->get_date().ToString().Get()), "01/02/1970 00:00:00");
    // The low word is unsigned: 0xFFFFFFFF stays 4294967295, not -1.
    record.m_ValueLow = -1;
    record.m_ValueHigh = 0;
    EXPECT_EQ(ToScore(record)->get_value(), 4294967295LL);
    record.m_ValueHigh = -1;
    EXPECT_EQ(ToScore(record)->get_value(), -1);

    GcAchievementData a;
    a.m_Identifier = Str("x");
    a.m_PercentCompleted = 25;
    a.m_Completed = 7;
    a.m_LastReportedDate = 86400;
    managed::Ref<Achievement> achievement = ToAchievement(a);
    EXPECT_TRUE(achievement->get_completed());
    EXPECT_FALSE(achievement->get_hidden());
    EXPECT_EQ(achievement->get_lastReportedDate().get_Day(), 2);

    GcUserProfileData p;
    p.userName = Str("n");
    p.isFriend = 2; // only 1 means friend
    EXPECT_FALSE(ToUserProfile(p)->get_isFriend());
    EXPECT_EQ(ToUserProfile(p)->get_state(), kUserStateDefault);
}

TEST_F(GameCenterPlatformTest, ProfileListsResizeOnlyWhenTheCountChangesAndIndicesAreChecked)
{
    ScriptingArguments clear;
    clear.AddInt(2);
    CallByName("ClearFriends", clear);
    managed::Array* list = GameCenterPlatform::m_Friends.Get();
    ASSERT_EQ(list->GetLength(), 2u);
    CallByName("ClearFriends", clear);
    EXPECT_EQ(GameCenterPlatform::m_Friends.Get(), list);

    GcUserProfileData record;
    record.userID = Str("P7");
    record.isFriend = 1;
    ScriptingArguments set;
    set.AddStruct(&record);
    set.AddInt(1);
    CallByName("SetFriends", set);
    EXPECT_EQ(gctest::Profiles(list), "<empty> P7/<null>/friend");

    ScriptingArguments outside;
    outside.AddStruct(&record);
    outside.AddInt(2);
    CallByName("SetFriends", outside);
    EXPECT_EQ(Mentions(kProfileIndexMessage), 1);

    // An image index equal to the length: two messages, nothing changed.
    managed::Ref<UserProfile> holder = managed::New<UserProfile>();
    ScriptingArguments image;
    image.AddObject(holder->get_image());
    image.AddInt(2);
    CallByName("SetFriendImage", image);
    EXPECT_EQ(Mentions(kProfileImageIndexMessage), 1);
    EXPECT_EQ(Mentions(kProfileImageIndexDetailMessage), 1);
    ScriptingArguments good;
    good.AddObject(holder->get_image());
    good.AddInt(1);
    CallByName("SetFriendImage", good);
    auto* second = static_cast<UserProfile*>(static_cast<managed::Object**>(list->GetData())[1]);
    EXPECT_EQ(second->get_image(), holder->get_image());

    // A description index out of range raises the index error.
    ScriptingArguments one;
    one.AddInt(1);
    CallByName("ClearAchievementDescriptions", one);
    GcAchievementDescriptionData description;
    ScriptingArguments bad;
    bad.AddStruct(&description);
    bad.AddInt(-1);
    CallByName("SetAchievementDescription", bad);
    ASSERT_NE(lastException, nullptr);
    EXPECT_STREQ(static_cast<managed::Object*>(lastException)->GetClass()->name, "IndexOutOfRangeException");
    ScriptingArguments badImage;
    badImage.AddObject(holder->get_image());
    badImage.AddInt(1);
    CallByName("SetAchievementDescriptionImage", badImage);
    EXPECT_EQ(Mentions(kDescriptionImageIndexMessage), 1);
}

TEST_F(GameCenterPlatformTest, NativeResultsReachNullOrRealCallbacks)
{
    managed::Ref<managed::Delegate> list = ArrayCallback();
    // An empty achievement array: a message, then an empty Achievement array.
    managed::Ref<managed::Array> none = managed::Array::New(managed::ClassOf<GcAchievementData>(), 0);
    ScriptingArguments args;
    args.AddObject(list.Get());
    args.AddArray(none.Get());
    CallByName("AchievementCallbackWrapper", args);
    EXPECT_EQ(Calls(), "array:0");
    EXPECT_EQ(recorder->lastArray->GetClass()->elementClass, Achievement::StaticClass());
    EXPECT_EQ(Mentions(kEmptyAchievementsMessage), 1);
    // Null callbacks are never called.
    ScriptingArguments nullCallback;
    nullCallback.AddObject(nullptr);
    nullCallback.AddInt(1);
    CallByName("ProgressCallbackWrapper", nullCallback);
    CallByName("TriggerFriendsCallbackWrapper", nullCallback);
    EXPECT_EQ(lastException, nullptr);
    // The reset callback stays for later answers.
    managed::Ref<managed::Delegate> reset = BoolCallback();
    GameCenterPlatform::m_ResetCallback = reset;
    ScriptingArguments result;
    result.AddInt(0);
    CallByName("TriggerResetAchievementCallback", result);
    CallByName("TriggerResetAchievementCallback", result);
    EXPECT_EQ(Calls(), "array:0 bool:false bool:false");
}

TEST_F(GameCenterPlatformTest, TheLocalUserIsFilledFromTheNativeSide)
{
    Configure("<key>LocalPlayer</key><dict><key>Alias</key><string>Ada</string><key>PlayerID</key>"
              "<string>P1</string><key>Authenticated</key><true/></dict>");
    // No pending callback: the wrapper still fills the local user.
    ScriptingArguments answer;
    answer.AddInt(1);
    answer.AddString(static_cast<ScriptingStringPtr>(nullptr));
    CallByName("AuthenticateCallbackWrapper", answer);
    EXPECT_EQ(Utf8(GameCenterPlatform::m_LocalUser->get_id()), "P1");
    EXPECT_EQ(Calls(), "");

    // Authenticated natively while the local user still has the default id: filled on access.
    GameCenterPlatform::ResetStatics();
    managed::Ref<LocalUser> user = Platform().GetLocalUser();
    EXPECT_TRUE(user->get_authenticated());
    EXPECT_EQ(Utf8(user->get_userName()), "Ada");
}
} // namespace gamecenterplatform_tests
