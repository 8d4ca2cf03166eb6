#include "engine/social/SocialResultClasses.h"

#include <string>
#include <string_view>
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace SocialPlatforms
{
const char* const kDefaultUserName = "Nobody";
const char* const kDefaultUserID = "0";
const char* const kDefaultAchievementID = "unnamed";
const char* const kDefaultFormattedValue = "0";
const char* const kLeaderboardPlaceholder = "Unset";

namespace socialresult_detail
{
// A text form under construction: fields in their default text forms, null strings empty (as
// string concatenation treats them).
struct TextForm
{
    std::u16string text;
    TextForm& Add(const char* ascii)
    {
        for (const char* c = ascii; *c != '\0'; ++c)
            text.push_back(char16_t(static_cast<unsigned char>(*c)));
        return *this;
    }
    TextForm& Add(const managed::String* s)
    {
        if (s != nullptr)
            text.append(s->GetChars(), size_t(s->GetLength()));
        return *this;
    }
    TextForm& Add(bool value)
    {
        managed::AppendFormattedBoolean(text, value);
        return *this;
    }
    TextForm& AddInt(int64_t value)
    {
        managed::AppendFormattedSigned(text, value, 8, std::u16string_view());
        return *this;
    }
    TextForm& AddUnsigned(uint64_t value)
    {
        managed::AppendFormattedUnsigned(text, value, std::u16string_view());
        return *this;
    }
    TextForm& Add(double value)
    {
        managed::AppendFormattedDouble(text, value, std::u16string_view());
        return *this;
    }
    TextForm& Add(const managed::DateTime& date)
    {
        return Add(date.ToString().Get());
    }
    managed::Ref<managed::String> Done() const
    {
        return managed::String::NewUTF16(text.data(), int32_t(text.size()));
    }
};

managed::Ref<managed::String> Text(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}
} // namespace socialresult_detail

UserProfile::UserProfile()
    : m_UserName(socialresult_detail::Text(kDefaultUserName)), m_Identifier(socialresult_detail::Text(kDefaultUserID)),
      m_Image(Texture2D::Construct(32, 32))
{
}

UserProfile::UserProfile(managed::String* userName, managed::String* id, bool isFriend, int32_t state,
                         Texture2D* image)
    : m_UserName(userName), m_Identifier(id), m_IsFriend(isFriend), m_State(state), m_Image(image)
{
}

managed::Ref<managed::String> UserProfile::ToString() const
{
    socialresult_detail::TextForm f;
    return f.Add(m_Identifier.Get()).Add(" - ").Add(m_UserName.Get()).Add(" - ").Add(m_IsFriend).Add(" - ").AddInt(m_State).Done();
}

LocalUser::LocalUser() : m_FriendProfiles(managed::Array::New(UserProfile::StaticClass(), 0)) {}

Achievement::Achievement() : Achievement(socialresult_detail::Text(kDefaultAchievementID).Get(), 0.0) {}

Achievement::Achievement(managed::String* id, double percentCompleted)
    : m_Identifier(id), m_PercentCompleted(percentCompleted), m_LastReportedDate(managed::DateTime::MinValue())
{
}

Achievement::Achievement(managed::String* id, double percentCompleted, bool completed, bool hidden,
                         managed::DateTime lastReportedDate)
    : m_Identifier(id), m_PercentCompleted(percentCompleted), m_Completed(completed), m_Hidden(hidden),
      m_LastReportedDate(lastReportedDate)
{
}

managed::Ref<managed::String> Achievement::ToString() const
{
    socialresult_detail::TextForm f;
    return f.Add(m_Identifier.Get()).Add(" - ").Add(m_PercentCompleted).Add(" - ").Add(m_Completed).Add(" - ")
        .Add(m_Hidden).Add(" - ").Add(m_LastReportedDate).Done();
}

AchievementDescription::AchievementDescription(managed::String* id, managed::String* title, Texture2D* image,
                                               managed::String* achievedDescription,
                                               managed::String* unachievedDescription, bool hidden, int32_t points)
    : m_Identifier(id), m_Title(title), m_Image(image), m_AchievedDescription(achievedDescription),
      m_UnachievedDescription(unachievedDescription), m_Hidden(hidden), m_Points(points)
{
}

managed::Ref<managed::String> AchievementDescription::ToString() const
{
    socialresult_detail::TextForm f;
    return f.Add(m_Identifier.Get()).Add(" - ").Add(m_Title.Get()).Add(" - ").Add(m_AchievedDescription.Get())
        .Add(" - ").Add(m_UnachievedDescription.Get()).Add(" - ").AddInt(m_Points).Add(" - ").Add(m_Hidden).Done();
}

Score::Score(managed::String* leaderboardID, int64_t value)
    : m_LeaderboardID(leaderboardID), m_Value(value), m_UserID(socialresult_detail::Text(kDefaultUserID)),
      m_Date(managed::DateTime::get_Now()), m_FormattedValue(socialresult_detail::Text(kDefaultFormattedValue))
{
}

Score::Score(managed::String* leaderboardID, int64_t value, managed::String* userID, managed::DateTime date,
             managed::String* formattedValue, int32_t rank)
    : m_LeaderboardID(leaderboardID), m_Value(value), m_UserID(userID), m_Date(date), m_FormattedValue(formattedValue),
      m_Rank(rank)
{
}

managed::Ref<managed::String> Score::ToString() const
{
    socialresult_detail::TextForm f;
    return f.Add("Rank: '").AddInt(m_Rank).Add("' Value: '").AddInt(m_Value).Add("' Category: '")
        .Add(m_LeaderboardID.Get()).Add("' PlayerID: '").Add(m_UserID.Get()).Add("' Date: '").Add(m_Date).Add("'")
        .Done();
}

Leaderboard::Leaderboard()
    : m_Identifier(socialresult_detail::Text(kLeaderboardPlaceholder)), m_Range{1, 10},
      m_LocalUserScore(managed::New<Score>(m_Identifier.Get(), int64_t(0))),
      m_Scores(managed::Array::New(Score::StaticClass(), 0)), m_Title(m_Identifier),
      m_UserIDs(managed::Array::New(managed::Corlib().string, 0))
{
}

managed::Ref<managed::String> Leaderboard::ToString() const
{
    socialresult_detail::TextForm f;
    f.Add("ID: '").Add(m_Identifier.Get()).Add("' Title: '").Add(m_Title.Get()).Add("' Loading: '").Add(get_loading());
    f.Add("' Range: [").AddInt(m_Range.from).Add(",").AddInt(m_Range.count).Add("] MaxRange: '").AddUnsigned(m_MaxRange);
    f.Add("' Scores: '").AddUnsigned(m_Scores ? m_Scores->GetLength() : 0).Add("' UserScope: '").AddInt(m_UserScope);
    f.Add("' TimeScope: '").AddInt(m_TimeScope).Add("' UserFilter: '").AddUnsigned(m_UserIDs ? m_UserIDs->GetLength() : 0);
    return f.Add("'").Done();
}

void RegisterSocialResultClasses(managed::Image& image)
{
    if (UserProfile::StaticClass() != nullptr)
        return;
    using managed::ClassBuilder;
    const char* ns = "QuarnEngine.SocialPlatforms";
    ClassBuilder<Range>(image, ns, "Range").Field("from", &Range::from).Field("count", &Range::count);

    ClassBuilder<UserProfile>(image, ns, "UserProfile")
        .Field("m_UserName", &UserProfile::m_UserName, managed::kFieldPrivate)
        .Field("m_Identifier", &UserProfile::m_Identifier, managed::kFieldPrivate)
        .Field("m_IsFriend", &UserProfile::m_IsFriend, managed::kFieldPrivate)
        .Field("m_State", &UserProfile::m_State, managed::kFieldPrivate)
        .Field("m_Image", &UserProfile::m_Image, managed::kFieldPrivate)
        .Constructor<>()
        .Constructor<managed::String*, managed::String*, bool, int32_t, Texture2D*>()
        .Method("get_userName", &UserProfile::get_userName)
        .Method("get_id", &UserProfile::get_id)
        .Method("get_isFriend", &UserProfile::get_isFriend)
        .Method("get_state", &UserProfile::get_state)
        .Method("get_image", &UserProfile::get_image)
        .Method("SetUserName", &UserProfile::SetUserName)
        .Method("SetUserID", &UserProfile::SetUserID)
        .Method("SetImage", &UserProfile::SetImage);

    ClassBuilder<LocalUser>(image, ns, "LocalUser")
        .Parent(UserProfile::StaticClass())
        .Field("m_FriendProfiles", &LocalUser::m_FriendProfiles, managed::kFieldPrivate)
        .Field("m_Authenticated", &LocalUser::m_Authenticated, managed::kFieldPrivate)
        .Field("m_Underage", &LocalUser::m_Underage, managed::kFieldPrivate)
        .Constructor<>()
        .Method("get_friends", &LocalUser::get_friends)
        .Method("get_authenticated", &LocalUser::get_authenticated)
        .Method("get_underage", &LocalUser::get_underage)
        .Method("SetFriends", &LocalUser::SetFriends)
        .Method("SetAuthenticated", &LocalUser::SetAuthenticated)
        .Method("SetUnderage", &LocalUser::SetUnderage);

    ClassBuilder<Achievement>(image, ns, "Achievement")
        .Field("m_Identifier", &Achievement::m_Identifier, managed::kFieldPrivate)
        .Field("m_PercentCompleted", &Achievement::m_PercentCompleted, managed::kFieldPrivate)
        .Field("m_Completed", &Achievement::m_Completed, managed::kFieldPrivate)
        .Field("m_Hidden", &Achievement::m_Hidden, managed::kFieldPrivate)
        .Field("m_LastReportedDate", &Achievement::m_LastReportedDate, managed::kFieldPrivate)
        .Constructor<>()
        .Constructor<managed::String*, double>()
        .Constructor<managed::String*, double, bool, bool, managed::DateTime>()
        .Method("get_id", &Achievement::get_id)
        .Method("get_percentCompleted", &Achievement::get_percentCompleted)
        .Method("set_percentCompleted", &Achievement::set_percentCompleted)
        .Method("get_completed", &Achievement::get_completed)
        .Method("get_hidden", &Achievement::get_hidden)
        .Method("get_lastReportedDate", &Achievement::get_lastReportedDate);

    ClassBuilder<AchievementDescription>(image, ns, "AchievementDescription")
        .Field("m_Identifier", &AchievementDescription::m_Identifier, managed::kFieldPrivate)
        .Field("m_Title", &AchievementDescription::m_Title, managed::kFieldPrivate)
        .Field("m_Image", &AchievementDescription::m_Image, managed::kFieldPrivate)
        .Field("m_AchievedDescription", &AchievementDescription::m_AchievedDescription, managed::kFieldPrivate)
        .Field("m_UnachievedDescription", &AchievementDescription::m_UnachievedDescription, managed::kFieldPrivate)
        .Field("m_Hidden", &AchievementDescription::m_Hidden, managed::kFieldPrivate)
        .Field("m_Points", &AchievementDescription::m_Points, managed::kFieldPrivate)
        .Constructor<managed::String*, managed::String*, Texture2D*, managed::String*, managed::String*, bool, int32_t>()
        .Method("get_id", &AchievementDescription::get_id)
        .Method("get_title", &AchievementDescription::get_title)
        .Method("get_image", &AchievementDescription::get_image)
        .Method("get_achievedDescription", &AchievementDescription::get_achievedDescription)
        .Method("get_unachievedDescription", &AchievementDescription::get_unachievedDescription)
        .Method("get_hidden", &AchievementDescription::get_hidden)
        .Method("get_points", &AchievementDescription::get_points)
        .Method("SetImage", &AchievementDescription::SetImage);

    ClassBuilder<Score>(image, ns, "Score")
        .Field("m_LeaderboardID", &Score::m_LeaderboardID, managed::kFieldPrivate)
        .Field("m_Value", &Score::m_Value, managed::kFieldPrivate)
        .Field("m_UserID", &Score::m_UserID, managed::kFieldPrivate)
        .Field("m_Date", &Score::m_Date, managed::kFieldPrivate)
        .Field("m_FormattedValue", &Score::m_FormattedValue, managed::kFieldPrivate)
        .Field("m_Rank", &Score::m_Rank, managed::kFieldPrivate)
        .Constructor<>()
        .Constructor<managed::String*, int64_t>()
        .Constructor<managed::String*, int64_t, managed::String*, managed::DateTime, managed::String*, int32_t>()
        .Method("get_leaderboardID", &Score::get_leaderboardID)
        .Method("set_leaderboardID", &Score::set_leaderboardID)
        .Method("get_value", &Score::get_value)
        .Method("set_value", &Score::set_value)
        .Method("get_userID", &Score::get_userID)
        .Method("get_date", &Score::get_date)
        .Method("get_formattedValue", &Score::get_formattedValue)
        .Method("get_rank", &Score::get_rank);

    ClassBuilder<Leaderboard>(image, ns, "Leaderboard")
        .Field("m_Identifier", &Leaderboard::m_Identifier, managed::kFieldPrivate)
        .Field("m_UserScope", &Leaderboard::m_UserScope, managed::kFieldPrivate)
        .Field("m_Range", &Leaderboard::m_Range, managed::kFieldPrivate)
        .Field("m_TimeScope", &Leaderboard::m_TimeScope, managed::kFieldPrivate)
        .Field("m_Loading", &Leaderboard::m_Loading, managed::kFieldPrivate)
        .Field("m_LocalUserScore", &Leaderboard::m_LocalUserScore, managed::kFieldPrivate)
        .Field("m_MaxRange", &Leaderboard::m_MaxRange, managed::kFieldPrivate)
        .Field("m_Scores", &Leaderboard::m_Scores, managed::kFieldPrivate)
        .Field("m_Title", &Leaderboard::m_Title, managed::kFieldPrivate)
        .Field("m_UserIDs", &Leaderboard::m_UserIDs, managed::kFieldPrivate)
        .Constructor<>()
        .Method("get_id", &Leaderboard::get_id)
        .Method("set_id", &Leaderboard::set_id)
        .Method("get_userScope", &Leaderboard::get_userScope)
        .Method("set_userScope", &Leaderboard::set_userScope)
        .Method("get_range", &Leaderboard::get_range)
        .Method("set_range", &Leaderboard::set_range)
        .Method("get_timeScope", &Leaderboard::get_timeScope)
        .Method("set_timeScope", &Leaderboard::set_timeScope)
        .Method("get_loading", &Leaderboard::get_loading)
        .Method("get_localUserScore", &Leaderboard::get_localUserScore)
        .Method("get_maxRange", &Leaderboard::get_maxRange)
        .Method("get_scores", &Leaderboard::get_scores)
        .Method("get_title", &Leaderboard::get_title)
        .Method("GetUserFilter", &Leaderboard::GetUserFilter)
        .Method("SetUserFilter", &Leaderboard::SetUserFilter)
        .Method("SetScores", &Leaderboard::SetScores)
        .Method("SetLocalUserScore", &Leaderboard::SetLocalUserScore)
        .Method("SetMaxRange", &Leaderboard::SetMaxRange)
        .Method("SetTitle", &Leaderboard::SetTitle);
}
} // namespace SocialPlatforms
} // namespace QuarnEngine
