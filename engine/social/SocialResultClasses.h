#pragma once
// The social platform's result objects handed to scripts: players, the local player,
// achievements and their descriptions, scores and leaderboard queries. Plain data holders;
// the platform fills them through their setters.
#include <cstdint>
#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/DateTime.h"
#include "platform/managed/Runtime.h"

namespace managed
{
class Image;
}

namespace QuarnEngine
{
namespace SocialPlatforms
{
// Default texts. The default id is shared by UserProfile() and Score(id, value); the platform
// compares the local user's id with it to see whether the user was ever filled.
extern const char* const kDefaultUserName;
extern const char* const kDefaultUserID;
extern const char* const kDefaultAchievementID;
extern const char* const kDefaultFormattedValue;
extern const char* const kLeaderboardPlaceholder;

// The state of every profile this system makes.
constexpr int32_t kUserStateDefault = 3;
constexpr int32_t kUserScopeGlobal = 0;
constexpr int32_t kTimeScopeAllTime = 2;

// The ranks asked for: from (1-based) and count.
struct Range
{
    int32_t from = 0;
    int32_t count = 0;
};

class UserProfile : public managed::Object
{
    MANAGED_OBJECT(UserProfile)
public:
    // The default name and id, no friend, state 3, a new 32 x 32 texture.
    UserProfile();
    UserProfile(managed::String* userName, managed::String* id, bool isFriend, int32_t state, Texture2D* image);

    managed::Ref<managed::String> ToString() const override;

    managed::String* get_userName() const { return m_UserName.Get(); }
    managed::String* get_id() const { return m_Identifier.Get(); }
    bool get_isFriend() const { return m_IsFriend; }
    int32_t get_state() const { return m_State; }
    Texture2D* get_image() const { return m_Image.Get(); }
    void SetUserName(managed::String* name) { m_UserName = name; }
    void SetUserID(managed::String* id) { m_Identifier = id; }
    void SetImage(Texture2D* image) { m_Image = image; }

    managed::Ref<managed::String> m_UserName;
    managed::Ref<managed::String> m_Identifier;
    bool m_IsFriend = false;
    int32_t m_State = kUserStateDefault;
    managed::Ref<Texture2D> m_Image;
};

class LocalUser : public UserProfile
{
    MANAGED_OBJECT(LocalUser)
public:
    // UserProfile(), an empty friend array, not authenticated, not underage.
    LocalUser();

    managed::Array* get_friends() const { return m_FriendProfiles.Get(); }
    bool get_authenticated() const { return m_Authenticated; }
    bool get_underage() const { return m_Underage; }
    void SetFriends(managed::Array* friends) { m_FriendProfiles = friends; }
    void SetAuthenticated(bool value) { m_Authenticated = value; }
    void SetUnderage(bool value) { m_Underage = value; }

    managed::Ref<managed::Array> m_FriendProfiles;
    bool m_Authenticated = false;
    bool m_Underage = false;
};

class Achievement : public managed::Object
{
    MANAGED_OBJECT(Achievement)
public:
    // The default id, 0 percent.
    Achievement();
    // Not completed, not hidden, last reported at the minimum date.
    Achievement(managed::String* id, double percentCompleted);
    Achievement(managed::String* id, double percentCompleted, bool completed, bool hidden,
                managed::DateTime lastReportedDate);

    managed::Ref<managed::String> ToString() const override;

    managed::String* get_id() const { return m_Identifier.Get(); }
    double get_percentCompleted() const { return m_PercentCompleted; }
    void set_percentCompleted(double value) { m_PercentCompleted = value; }
    bool get_completed() const { return m_Completed; }
    bool get_hidden() const { return m_Hidden; }
    managed::DateTime get_lastReportedDate() const { return m_LastReportedDate; }

    managed::Ref<managed::String> m_Identifier;
    double m_PercentCompleted = 0;
    bool m_Completed = false;
    bool m_Hidden = false;
    managed::DateTime m_LastReportedDate;
};

class AchievementDescription : public managed::Object
{
    MANAGED_OBJECT(AchievementDescription)
public:
    AchievementDescription() = default;
    AchievementDescription(managed::String* id, managed::String* title, Texture2D* image,
                           managed::String* achievedDescription, managed::String* unachievedDescription,
                           bool hidden, int32_t points);

    managed::Ref<managed::String> ToString() const override;

    managed::String* get_id() const { return m_Identifier.Get(); }
    managed::String* get_title() const { return m_Title.Get(); }
    Texture2D* get_image() const { return m_Image.Get(); }
    managed::String* get_achievedDescription() const { return m_AchievedDescription.Get(); }
    managed::String* get_unachievedDescription() const { return m_UnachievedDescription.Get(); }
    bool get_hidden() const { return m_Hidden; }
    int32_t get_points() const { return m_Points; }
    void SetImage(Texture2D* image) { m_Image = image; }

    managed::Ref<managed::String> m_Identifier;
    managed::Ref<managed::String> m_Title;
    managed::Ref<Texture2D> m_Image;
    managed::Ref<managed::String> m_AchievedDescription;
    managed::Ref<managed::String> m_UnachievedDescription;
    bool m_Hidden = false;
    int32_t m_Points = 0;
};

class Score : public managed::Object
{
    MANAGED_OBJECT(Score)
public:
    Score() : Score(nullptr, 0) {}
    // Dated now (local time), the default formatted value and user id, rank -1.
    Score(managed::String* leaderboardID, int64_t value);
    Score(managed::String* leaderboardID, int64_t value, managed::String* userID, managed::DateTime date,
          managed::String* formattedValue, int32_t rank);

    managed::Ref<managed::String> ToString() const override;

    managed::String* get_leaderboardID() const { return m_LeaderboardID.Get(); }
    void set_leaderboardID(managed::String* id) { m_LeaderboardID = id; }
    int64_t get_value() const { return m_Value; }
    void set_value(int64_t value) { m_Value = value; }
    managed::String* get_userID() const { return m_UserID.Get(); }
    managed::DateTime get_date() const { return m_Date; }
    managed::String* get_formattedValue() const { return m_FormattedValue.Get(); }
    int32_t get_rank() const { return m_Rank; }

    managed::Ref<managed::String> m_LeaderboardID;
    int64_t m_Value = 0;
    managed::Ref<managed::String> m_UserID;
    managed::DateTime m_Date;
    managed::Ref<managed::String> m_FormattedValue;
    int32_t m_Rank = -1;
};

class Leaderboard : public managed::Object
{
    MANAGED_OBJECT(Leaderboard)
public:
    // The placeholder id and title, ranks 1 to 10 of everyone over time scope 2, nothing loaded.
    Leaderboard();

    managed::Ref<managed::String> ToString() const override;

    managed::String* get_id() const { return m_Identifier.Get(); }
    void set_id(managed::String* id) { m_Identifier = id; }
    int32_t get_userScope() const { return m_UserScope; }
    void set_userScope(int32_t scope) { m_UserScope = scope; }
    Range get_range() const { return m_Range; }
    void set_range(Range range) { m_Range = range; }
    int32_t get_timeScope() const { return m_TimeScope; }
    void set_timeScope(int32_t scope) { m_TimeScope = scope; }
    // Whether the active platform has a load of this board in flight (the stored flag without a
    // platform): scripts wait on it between a load and its callback.
    bool get_loading() const { return s_ActiveLoading != nullptr ? s_ActiveLoading(this) : m_Loading; }
    static inline bool (*s_ActiveLoading)(const Leaderboard* board) = nullptr;
    Score* get_localUserScore() const { return m_LocalUserScore.Get(); }
    uint32_t get_maxRange() const { return m_MaxRange; }
    managed::Array* get_scores() const { return m_Scores.Get(); }
    managed::String* get_title() const { return m_Title.Get(); }
    managed::Array* GetUserFilter() const { return m_UserIDs.Get(); }
    void SetUserFilter(managed::Array* ids) { m_UserIDs = ids; }

    void SetScores(managed::Array* scores) { m_Scores = scores; }
    void SetLocalUserScore(Score* score) { m_LocalUserScore = score; }
    void SetMaxRange(uint32_t maxRange) { m_MaxRange = maxRange; }
    void SetTitle(managed::String* title) { m_Title = title; }

    managed::Ref<managed::String> m_Identifier;
    int32_t m_UserScope = kUserScopeGlobal;
    Range m_Range;
    int32_t m_TimeScope = kTimeScopeAllTime;
    bool m_Loading = false;
    managed::Ref<Score> m_LocalUserScore;
    uint32_t m_MaxRange = 0;
    managed::Ref<managed::Array> m_Scores;
    managed::Ref<managed::String> m_Title;
    managed::Ref<managed::Array> m_UserIDs;
};

// Registers the six classes and Range in the engine assembly (once).
void RegisterSocialResultClasses(managed::Image& image);
} // namespace SocialPlatforms
} // namespace QuarnEngine
