// The social result objects: constructor defaults, the setters the platform uses, text forms and
// the registered records scripts reach them through.
#include <gtest/gtest.h>
#include "engine/graphics/textures/Texture2D.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/social/SocialResultClasses.h"
#include "platform/managed/Class.h"
#include "tests/engine/social/SocialTestSupport.h"

namespace socialresult_tests
{
using namespace QuarnEngine::SocialPlatforms;
using socialtest::Str;
using socialtest::Utf8;

class SocialResultClasses : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { socialtest::EnsureStarted(); }
};

TEST_F(SocialResultClasses, NewLeaderboardAsksForTheFirstTenOfEveryoneOverAllTime)
{
    managed::Ref<Leaderboard> board = managed::New<Leaderboard>();
    EXPECT_EQ(Utf8(board->get_id()), kLeaderboardPlaceholder);
    EXPECT_EQ(Utf8(board->get_title()), kLeaderboardPlaceholder);
    EXPECT_EQ(board->get_range().from, 1);
    EXPECT_EQ(board->get_range().count, 10);
    EXPECT_EQ(board->get_userScope(), 0);
    EXPECT_EQ(board->get_timeScope(), 2);
    EXPECT_FALSE(board->get_loading());
    EXPECT_EQ(board->get_maxRange(), 0u);
    ASSERT_NE(board->get_scores(), nullptr);
    EXPECT_EQ(board->get_scores()->GetLength(), 0u);
    ASSERT_NE(board->GetUserFilter(), nullptr);
    EXPECT_EQ(board->GetUserFilter()->GetLength(), 0u);
    Score* local = board->get_localUserScore();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(Utf8(local->get_leaderboardID()), kLeaderboardPlaceholder);
    EXPECT_EQ(local->get_value(), 0);

    board->set_id(Str("hiscores").Get());
    board->set_range(Range{5, 3});
    board->set_userScope(1);
    board->set_timeScope(0);
    EXPECT_EQ(Utf8(board->ToString().Get()), "ID: 'hiscores' Title: 'Unset' Loading: 'False' Range: [5,3] "
                                              "MaxRange: '0' Scores: '0' UserScope: '1' TimeScope: '0' UserFilter: '0'");
}

TEST_F(SocialResultClasses, ScoreWithOnlyIdAndValueIsUnrankedAndDatedNow)
{
    const int64_t before = managed::DateTime::get_Now().get_Ticks();
    managed::Ref<Score> score = managed::New<Score>(Str("board").Get(), int64_t(8589934593LL));
    const int64_t after = managed::DateTime::get_Now().get_Ticks();
    EXPECT_EQ(score->get_rank(), -1);
    EXPECT_EQ(score->get_value(), 8589934593LL);
    EXPECT_GE(score->get_date().get_Ticks(), before);
    EXPECT_LE(score->get_date().get_Ticks(), after);
    EXPECT_EQ(score->get_date().get_Kind(), managed::kDateTimeKindLocal);
    EXPECT_EQ(Utf8(score->get_formattedValue()), kDefaultFormattedValue);
    // The same default id as a new profile's: the platform compares against it.
    managed::Ref<UserProfile> profile = managed::New<UserProfile>();
    EXPECT_EQ(Utf8(score->get_userID()), Utf8(profile->get_id()));

    score->set_value(7);
    score->set_leaderboardID(Str("other").Get());
    EXPECT_EQ(score->get_value(), 7);
    EXPECT_EQ(Utf8(score->get_leaderboardID()), "other");

    managed::Ref<Score> full = managed::New<Score>(Str("b").Get(), int64_t(12), Str("p1").Get(),
                                                   managed::DateTime::FromParts(1970, 1, 2), Str("12 pts").Get(), 4);
    EXPECT_EQ(Utf8(full->ToString().Get()),
              "Rank: '4' Value: '12' Category: 'b' PlayerID: 'p1' Date: '01/02/1970 00:00:00'");
}

TEST_F(SocialResultClasses, AchievementDefaultsAndTextForm)
{
    managed::Ref<Achievement> a = managed::New<Achievement>(Str("first").Get(), 12.5);
    EXPECT_EQ(a->get_lastReportedDate().get_Ticks(), 0);
    EXPECT_EQ(a->get_lastReportedDate().get_Year(), 1);
    EXPECT_FALSE(a->get_completed());
    EXPECT_FALSE(a->get_hidden());
    EXPECT_EQ(Utf8(a->ToString().Get()), "first - 12.5 - False - False - 01/01/0001 00:00:00");
    a->set_percentCompleted(100);
    EXPECT_EQ(a->get_percentCompleted(), 100.0);

    managed::Ref<Achievement> unnamed = managed::New<Achievement>();
    EXPECT_EQ(Utf8(unnamed->get_id()), kDefaultAchievementID);
    EXPECT_EQ(unnamed->get_percentCompleted(), 0.0);

    managed::Ref<Achievement> given =
        managed::New<Achievement>(Str("x").Get(), 60.0, true, true, managed::DateTime::FromParts(2001, 2, 3, 4, 5, 6));
    EXPECT_TRUE(given->get_completed());
    EXPECT_TRUE(given->get_hidden());
    EXPECT_EQ(given->get_lastReportedDate().get_Year(), 2001);
}

TEST_F(SocialResultClasses, NewLocalUserIsSignedOutWithAnEmptyFriendArrayAndA32PixelImage)
{
    managed::Ref<LocalUser> user = managed::New<LocalUser>();
    EXPECT_FALSE(user->get_authenticated());
    EXPECT_FALSE(user->get_underage());
    ASSERT_NE(user->get_friends(), nullptr);
    EXPECT_EQ(user->get_friends()->GetLength(), 0u);
    EXPECT_EQ(user->get_friends()->GetClass()->elementClass, UserProfile::StaticClass());
    EXPECT_EQ(Utf8(user->get_userName()), kDefaultUserName);
    EXPECT_EQ(Utf8(user->get_id()), kDefaultUserID);
    EXPECT_FALSE(user->get_isFriend());
    EXPECT_EQ(user->get_state(), kUserStateDefault);
    ASSERT_NE(user->get_image(), nullptr);
    auto* native = static_cast<Texture2D*>(ScriptingObjectGetCachedPtr(user->get_image()));
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->GetDataWidth(), 32);
    EXPECT_EQ(native->GetDataHeight(), 32);
    EXPECT_EQ(Utf8(user->ToString().Get()), "0 - Nobody - False - 3");

    user->SetAuthenticated(true);
    user->SetUnderage(true);
    user->SetUserName(Str("Ada").Get());
    user->SetUserID(Str("P1").Get());
    EXPECT_TRUE(user->get_authenticated());
    EXPECT_TRUE(user->get_underage());
    EXPECT_EQ(Utf8(user->get_userName()), "Ada");
    EXPECT_EQ(Utf8(user->get_id()), "P1");
}

TEST_F(SocialResultClasses, DescriptionTextFormAndImage)
{
    managed::Ref<AchievementDescription> d = managed::New<AchievementDescription>(
        Str("id").Get(), Str("Title").Get(), nullptr, Str("done").Get(), nullptr, true, 25);
    EXPECT_EQ(d->get_image(), nullptr);
    EXPECT_EQ(Utf8(d->ToString().Get()), "id - Title - done -  - 25 - True");
    managed::Ref<UserProfile> p = managed::New<UserProfile>();
    d->SetImage(p->get_image());
    EXPECT_EQ(d->get_image(), p->get_image());
}

TEST_F(SocialResultClasses, ScriptsReachTheClassesByName)
{
    managed::Class* board = FindScriptingClass("QuarnEngine.dll", "QuarnEngine.SocialPlatforms", "Leaderboard");
    ASSERT_EQ(board, Leaderboard::StaticClass());
    // Field order is the declared order (stored data reads them without type trees).
    dynamic_array<ScriptingFieldPtr> fields;
    ScriptingClassGetFields(board, fields);
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_STREQ(ScriptingFieldGetName(fields[0]), "m_Identifier");
    EXPECT_STREQ(ScriptingFieldGetName(fields[2]), "m_Range");
    EXPECT_STREQ(ScriptingFieldGetName(fields[9]), "m_UserIDs");

    managed::Class* local = FindScriptingClass("QuarnEngine.dll", "QuarnEngine.SocialPlatforms", "LocalUser");
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(ScriptingClassIsSubclassOf(local, UserProfile::StaticClass()));
    managed::Method* getter = managed::FindMethod(UserProfile::StaticClass(), "get_userName", 0);
    ASSERT_NE(getter, nullptr);
    managed::Ref<LocalUser> user = managed::New<LocalUser>();
    managed::Ref<managed::Exception> error;
    managed::Ref<managed::Object> name = getter->Invoke(user.Get(), nullptr, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(Utf8(static_cast<managed::String*>(name.Get())), kDefaultUserName);
}
} // namespace socialresult_tests
