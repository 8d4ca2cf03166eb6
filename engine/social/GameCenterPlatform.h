#pragma once
// The scripting API's social platform on Game Center ("QuarnEngine.SocialPlatforms.GameCenter"):
// operations for scripts, the static methods the native bridge calls by name with its results,
// the four native records, and GcLeaderboard, which ties one Leaderboard to one native load.
#include <cstdint>
#include <vector>
#include "engine/social/SocialResultClasses.h"
#include "platform/managed/Delegate.h"

namespace QuarnEngine
{
namespace SocialPlatforms
{
namespace GameCenter
{
// Records filled in place by the native layer (same field order and widths on both sides).
struct GcUserProfileData
{
    managed::Ref<managed::String> userName;
    managed::Ref<managed::String> userID;
    int32_t isFriend = 0;
    managed::Ref<Texture2D> image;
};
struct GcAchievementData
{
    managed::Ref<managed::String> m_Identifier;
    double m_PercentCompleted = 0;
    int32_t m_Completed = 0;
    int32_t m_Hidden = 0;
    int32_t m_LastReportedDate = 0;
};
struct GcAchievementDescriptionData
{
    managed::Ref<managed::String> m_Identifier;
    managed::Ref<managed::String> m_Title;
    managed::Ref<Texture2D> m_Image;
    managed::Ref<managed::String> m_AchievedDescription;
    managed::Ref<managed::String> m_UnachievedDescription;
    int32_t m_Hidden = 0;
    int32_t m_Points = 0;
};
struct GcScoreData
{
    managed::Ref<managed::String> m_Category;
    int32_t m_ValueLow = 0;
    int32_t m_ValueHigh = 0;
    int32_t m_Date = 0;
    managed::Ref<managed::String> m_FormattedValue;
    managed::Ref<managed::String> m_PlayerID;
    int32_t m_Rank = 0;
};
static_assert(sizeof(GcScoreData) == 48, "the native layer makes score arrays of 48-byte elements");

managed::Ref<UserProfile> ToUserProfile(const GcUserProfileData& data);
managed::Ref<Achievement> ToAchievement(const GcAchievementData& data);
managed::Ref<AchievementDescription> ToAchievementDescription(const GcAchievementDescriptionData& data);
managed::Ref<Score> ToScore(const GcScoreData& data);
// 1970-01-01 00:00:00 plus the seconds.
managed::DateTime DateFromSeconds(int32_t seconds);

class GcLeaderboard : public managed::Object
{
    MANAGED_OBJECT(GcLeaderboard)
public:
    GcLeaderboard() = default;
    explicit GcLeaderboard(Leaderboard* board) : m_GenericLeaderboard(board) {}

    bool Contains(Leaderboard* board) const { return m_GenericLeaderboard.Get() == board; }
    void SetScores(managed::Array* scoreData);
    void SetLocalScore(const GcScoreData& data);
    void SetMaxRange(uint32_t maxRange);
    void SetTitle(managed::String* title);

    // Engine calls (the native bridge).
    void Internal_LoadScores(managed::String* id, int32_t from, int32_t count, managed::Array* userIDs,
                             int32_t playerScope, int32_t timeScope, managed::Delegate* callback);
    bool Loading();
    void Dispose();

    // Dispose, then the base finaliser (also when Dispose raises; the exception goes on).
    void Finalize() override;

    intptr_t m_NativeBoard = 0;
    managed::Ref<Leaderboard> m_GenericLeaderboard;
};

class GameCenterPlatform : public managed::Object
{
    MANAGED_OBJECT(GameCenterPlatform)
public:
    // ---- operations for scripts
    managed::Ref<LocalUser> GetLocalUser();
    void AuthenticateWithError(LocalUser* user, managed::Delegate* callback); // (bool, string)
    void Authenticate(LocalUser* user, managed::Delegate* callback);          // (bool)
    void LoadFriends(LocalUser* user, managed::Delegate* callback);
    void LoadUsers(managed::Array* userIDs, managed::Delegate* callback);
    void LoadAchievementDescriptions(managed::Delegate* callback);
    void LoadAchievements(managed::Delegate* callback);
    void ReportProgress(managed::String* id, double progress, managed::Delegate* callback);
    void ReportScore(int64_t score, managed::String* board, managed::Delegate* callback);
    void LoadScores(managed::String* board, managed::Delegate* callback);
    // The board must be a Leaderboard (InvalidCastException otherwise).
    void LoadScoresForLeaderboard(managed::Object* board, managed::Delegate* callback);
    bool GetLoading(managed::Object* board);
    void ShowAchievementsUI();
    void ShowLeaderboardUI();
    void ShowSpecificLeaderboardUI(managed::String* board, int32_t timeScope);
    void ResetAllAchievements(managed::Delegate* callback);
    void ShowDefaultAchievementBanner(bool value);
    managed::Ref<Leaderboard> CreateLeaderboard();
    managed::Ref<Achievement> CreateAchievement();
    bool VerifyAuthentication();
    // Whether any load of the board is in flight (what Leaderboard.loading answers).
    static bool BoardLoading(const Leaderboard* board);

    // ---- called by the native layer by name
    static void AuthenticateCallbackWrapper(int32_t result, managed::String* error);
    static void PopulateLocalUser();
    static void ClearFriends(int32_t count);
    static void ClearUsers(int32_t count);
    static void SetFriends(const GcUserProfileData& data, int32_t index);
    static void SetUser(const GcUserProfileData& data, int32_t index);
    static void SetFriendImage(Texture2D* texture, int32_t index);
    static void SetUserImage(Texture2D* texture, int32_t index);
    static void SafeSetUserImage(managed::Array* list, Texture2D* texture, int32_t index);
    static void TriggerFriendsCallbackWrapper(managed::Delegate* callback, int32_t result);
    static void TriggerUsersCallbackWrapper(managed::Delegate* callback);
    static void ClearAchievementDescriptions(int32_t count);
    static void SetAchievementDescription(const GcAchievementDescriptionData& data, int32_t index);
    static void SetAchievementDescriptionImage(Texture2D* texture, int32_t index);
    static void TriggerAchievementDescriptionCallback(managed::Delegate* callback);
    static void AchievementCallbackWrapper(managed::Delegate* callback, managed::Array* achievements);
    static void ProgressCallbackWrapper(managed::Delegate* callback, int32_t result);
    static void ScoreCallbackWrapper(managed::Delegate* callback, int32_t result);
    static void LeaderboardCallbackWrapper(managed::Delegate* callback, int32_t result);
    static void ScoreLoaderCallbackWrapper(managed::Delegate* callback, managed::Array* scores);
    static void TriggerResetAchievementCallback(int32_t result);

    // The list (array of UserProfile) replaced by n empty entries unless it has that length.
    static void ResizeProfileList(managed::Ref<managed::Array>& list, int32_t count);
    static void StoreInList(const GcUserProfileData& data, managed::Array* list, int32_t index);

    // Static state, one per domain; ResetStatics brings it back to its first-use state (tests).
    static void ResetStatics();
    static inline managed::Ref<managed::Delegate> m_AuthenticateCallback;
    static inline managed::Ref<managed::Array> m_AchievementDescriptions;
    static inline managed::Ref<managed::Array> m_Friends;
    static inline managed::Ref<managed::Array> m_Users;
    static inline managed::Ref<managed::Delegate> m_ResetCallback;
    static inline managed::Ref<LocalUser> m_LocalUser;
    // The loads in flight, and those answered since the last load began (each new load lets those go).
    static inline std::vector<managed::Ref<GcLeaderboard>> m_LeaderboardLoads;
};

// Registers the records, GameCenterPlatform and GcLeaderboard (and the result classes).
void RegisterGameCenterClasses(managed::Image& image);

// The diagnostics logged through Debug.Log.
extern const char* const kNotAuthenticatedMessage;
extern const char* const kEmptyDescriptionsMessage;
extern const char* const kEmptyAchievementsMessage;
extern const char* const kDescriptionImageIndexMessage;
extern const char* const kProfileImageIndexMessage;
extern const char* const kProfileImageIndexDetailMessage;
extern const char* const kProfileIndexMessage;
} // namespace GameCenter
} // namespace SocialPlatforms
} // namespace QuarnEngine
