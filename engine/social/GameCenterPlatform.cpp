#include "engine/social/GameCenterPlatform.h"

#include "engine/scripting/api/Debug.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
namespace SocialPlatforms
{
namespace GameCenter
{
const char* const kNotAuthenticatedMessage = "Game Center: the local user is not authenticated";
const char* const kEmptyDescriptionsMessage = "Game Center: no achievement descriptions were loaded";
const char* const kEmptyAchievementsMessage = "Game Center: no achievements were loaded";
const char* const kDescriptionImageIndexMessage = "Game Center: achievement description image index out of range";
const char* const kProfileImageIndexMessage = "Game Center: user image index out of range";
const char* const kProfileImageIndexDetailMessage = "Game Center: the image is not stored";
const char* const kProfileIndexMessage = "Game Center: user index out of range";

namespace gcplatform_detail
{
void Log(const char* message)
{
    Debug::Log(managed::String::NewUTF8(message).Get());
}

template <typename... A>
void Call(managed::Delegate* callback, A... values)
{
    if (callback == nullptr)
        return;
    void* args[sizeof...(A) + 1] = {values...};
    callback->Call(args);
}
void CallBool(managed::Delegate* callback, bool value)
{
    Call(callback, static_cast<void*>(&value));
}
void CallArray(managed::Delegate* callback, managed::Array* array)
{
    Call(callback, static_cast<void*>(array));
}
bool IsA(const managed::Object* object, const managed::Class* klass)
{
    return object != nullptr && klass != nullptr &&
           (object->GetClass() == klass || object->GetClass()->IsSubclassOf(klass, false));
}
managed::Ref<managed::Array> Empty(managed::Class* element)
{
    return managed::Array::New(element, 0);
}

// The engine calls of the platform, registered by the native bridge.
bool Authenticated()
{
    static managed::InternalCall<bool (*)()> call(
        "QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_Authenticated");
    return call();
}
} // namespace gcplatform_detail

managed::DateTime DateFromSeconds(int32_t seconds)
{
    return managed::DateTime::FromParts(1970, 1, 1).AddSeconds(double(seconds));
}

managed::Ref<UserProfile> ToUserProfile(const GcUserProfileData& data)
{
    return managed::New<UserProfile>(data.userName.Get(), data.userID.Get(), data.isFriend == 1, kUserStateDefault,
                                     data.image.Get());
}

managed::Ref<Achievement> ToAchievement(const GcAchievementData& data)
{
    return managed::New<Achievement>(data.m_Identifier.Get(), data.m_PercentCompleted, data.m_Completed != 0,
                                     data.m_Hidden != 0, DateFromSeconds(data.m_LastReportedDate));
}

managed::Ref<AchievementDescription> ToAchievementDescription(const GcAchievementDescriptionData& data)
{
    return managed::New<AchievementDescription>(data.m_Identifier.Get(), data.m_Title.Get(), data.m_Image.Get(),
                                                data.m_AchievedDescription.Get(), data.m_UnachievedDescription.Get(),
                                                data.m_Hidden != 0, data.m_Points);
}

managed::Ref<Score> ToScore(const GcScoreData& data)
{
    const int64_t value = int64_t((uint64_t(uint32_t(data.m_ValueHigh)) << 32) + uint64_t(uint32_t(data.m_ValueLow)));
    return managed::New<Score>(data.m_Category.Get(), value, data.m_PlayerID.Get(), DateFromSeconds(data.m_Date),
                               data.m_FormattedValue.Get(), data.m_Rank);
}

// ---- GcLeaderboard ------------------------------------------------------------------------

void GcLeaderboard::SetScores(managed::Array* scoreData)
{
    if (!m_GenericLeaderboard)
        return;
    const uint64_t n = scoreData != nullptr ? scoreData->GetLength() : 0;
    managed::Ref<managed::Array> scores = managed::Array::New(Score::StaticClass(), n);
    const GcScoreData* data = n != 0 ? static_cast<const GcScoreData*>(scoreData->GetData()) : nullptr;
    for (uint64_t i = 0; i < n; ++i)
    {
        managed::Ref<Score> s = ToScore(data[i]);
        static_cast<managed::Object**>(scores->GetData())[i] = s.Detach();
    }
    m_GenericLeaderboard->SetScores(scores.Get());
}

void GcLeaderboard::SetLocalScore(const GcScoreData& data)
{
    if (m_GenericLeaderboard)
        m_GenericLeaderboard->SetLocalUserScore(ToScore(data).Get());
}

void GcLeaderboard::SetMaxRange(uint32_t maxRange)
{
    if (m_GenericLeaderboard)
        m_GenericLeaderboard->SetMaxRange(maxRange);
}

void GcLeaderboard::SetTitle(managed::String* title)
{
    if (m_GenericLeaderboard)
        m_GenericLeaderboard->SetTitle(title);
}

void GcLeaderboard::Internal_LoadScores(managed::String* id, int32_t from, int32_t count, managed::Array* userIDs,
                                        int32_t playerScope, int32_t timeScope, managed::Delegate* callback)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::String*, int32_t, int32_t, managed::Array*, int32_t,
                                          int32_t, managed::Delegate*)>
        call("QuarnEngine.SocialPlatforms.GameCenter.GcLeaderboard::Internal_LoadScores");
    call(this, id, from, count, userIDs, playerScope, timeScope, callback);
}

bool GcLeaderboard::Loading()
{
    static managed::InternalCall<bool (*)(managed::Object*)> call(
        "QuarnEngine.SocialPlatforms.GameCenter.GcLeaderboard::Loading");
    return call(this);
}

void GcLeaderboard::Dispose()
{
    static managed::InternalCall<void (*)(managed::Object*)> call(
        "QuarnEngine.SocialPlatforms.GameCenter.GcLeaderboard::Dispose");
    call(this);
}

void GcLeaderboard::Finalize()
{
    // Nothing native to free: no engine call (a board that never loaded needs no bridge).
    if (m_NativeBoard == 0)
        return;
    try
    {
        Dispose();
    }
    catch (...)
    {
        managed::Object::Finalize();
        throw;
    }
    managed::Object::Finalize();
}

// ---- GameCenterPlatform: operations ---------------------------------------------------------

#define QUARN_GC_CALL(signature, method)                                                                              \
    static managed::InternalCall<signature> call("QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform::" method)

managed::Ref<LocalUser> GameCenterPlatform::GetLocalUser()
{
    if (!m_LocalUser)
        m_LocalUser = managed::New<LocalUser>();
    if (gcplatform_detail::Authenticated())
    {
        managed::Ref<managed::String> defaultID = managed::String::NewUTF8(kDefaultUserID);
        managed::String* id = m_LocalUser->get_id();
        if (id != nullptr && id->Equals(defaultID.Get()))
            PopulateLocalUser();
    }
    return m_LocalUser;
}

void GameCenterPlatform::AuthenticateWithError(LocalUser*, managed::Delegate* callback)
{
    m_AuthenticateCallback = callback;
    QUARN_GC_CALL(void (*)(), "Internal_Authenticate");
    call();
}

namespace gcplatform_detail
{
// The adapter that drops the error text of a two-argument answer.
class SuccessOnly : public managed::Object
{
    MANAGED_OBJECT(SuccessOnly)
public:
    managed::Ref<managed::Delegate> callback;
    void Invoke(bool success, managed::String*) { CallBool(callback.Get(), success); }
};
} // namespace gcplatform_detail

void GameCenterPlatform::Authenticate(LocalUser* user, managed::Delegate* callback)
{
    managed::Ref<managed::Delegate> adapter;
    if (callback != nullptr)
    {
        managed::Ref<gcplatform_detail::SuccessOnly> target = managed::New<gcplatform_detail::SuccessOnly>();
        target->callback = callback;
        adapter = managed::Delegate::Create(managed::Ref<managed::Object>(target.Get()),
                                            managed::FindMethod(gcplatform_detail::SuccessOnly::StaticClass(), "Invoke", 2));
    }
    AuthenticateWithError(user, adapter.Get());
}

void GameCenterPlatform::LoadFriends(LocalUser*, managed::Delegate* callback)
{
    if (!VerifyAuthentication())
        return gcplatform_detail::CallBool(callback, false);
    QUARN_GC_CALL(void (*)(managed::Delegate*), "Internal_LoadFriends");
    call(callback);
}

void GameCenterPlatform::LoadUsers(managed::Array* userIDs, managed::Delegate* callback)
{
    if (!VerifyAuthentication())
        return gcplatform_detail::CallArray(callback, gcplatform_detail::Empty(UserProfile::StaticClass()).Get());
    QUARN_GC_CALL(void (*)(managed::Array*, managed::Delegate*), "Internal_LoadUsers");
    call(userIDs, callback);
}

void GameCenterPlatform::LoadAchievementDescriptions(managed::Delegate* callback)
{
    if (!VerifyAuthentication())
        return gcplatform_detail::CallArray(callback,
                                            gcplatform_detail::Empty(AchievementDescription::StaticClass()).Get());
    QUARN_GC_CALL(void (*)(managed::Delegate*), "Internal_LoadAchievementDescriptions");
    call(callback);
}

void GameCenterPlatform::LoadAchievements(managed::Delegate* callback)
{
    if (!VerifyAuthentication())
        return gcplatform_detail::CallArray(callback, gcplatform_detail::Empty(Achievement::StaticClass()).Get());
    QUARN_GC_CALL(void (*)(managed::Delegate*), "Internal_LoadAchievements");
    call(callback);
}

void GameCenterPlatform::ReportProgress(managed::String* id, double progress, managed::Delegate* callback)
{
    if (!VerifyAuthentication())
        return gcplatform_detail::CallBool(callback, false);
    QUARN_GC_CALL(void (*)(managed::String*, double, managed::Delegate*), "Internal_ReportProgress");
    call(id, progress, callback);
}

void GameCenterPlatform::ReportScore(int64_t score, managed::String* board, managed::Delegate* callback)
{
    if (!VerifyAuthentication())
        return gcplatform_detail::CallBool(callback, false);
    QUARN_GC_CALL(void (*)(int64_t, managed::String*, managed::Delegate*), "Internal_ReportScore");
    call(score, board, callback);
}

void GameCenterPlatform::LoadScores(managed::String* board, managed::Delegate* callback)
{
    if (!VerifyAuthentication())
        return gcplatform_detail::CallArray(callback, gcplatform_detail::Empty(Score::StaticClass()).Get());
    QUARN_GC_CALL(void (*)(managed::String*, managed::Delegate*), "Internal_LoadScores");
    call(board, callback);
}

namespace gcplatform_detail
{
Leaderboard* AsLeaderboard(managed::Object* board)
{
    if (board == nullptr)
        managed::ThrowNullReference();
    if (!IsA(board, Leaderboard::StaticClass()))
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    return static_cast<Leaderboard*>(board);
}
} // namespace gcplatform_detail

void GameCenterPlatform::LoadScoresForLeaderboard(managed::Object* object, managed::Delegate* callback)
{
    if (!VerifyAuthentication())
        return gcplatform_detail::CallBool(callback, false);
    Leaderboard* board = gcplatform_detail::AsLeaderboard(object);
    // A load that has answered has handed its scores to its board: its native part is let go, so
    // a game that reloads its boards keeps an entry per load in flight, not per load ever made.
    std::erase_if(m_LeaderboardLoads, [](const managed::Ref<GcLeaderboard>& earlier) {
        if (earlier->Loading())
            return false;
        earlier->Dispose();
        return true;
    });
    managed::Ref<GcLeaderboard> load = managed::New<GcLeaderboard>(board);
    m_LeaderboardLoads.push_back(load);
    managed::Array* filter = board->GetUserFilter();
    if (filter != nullptr && filter->GetLength() == 0)
        filter = nullptr;
    load->Internal_LoadScores(board->get_id(), board->get_range().from, board->get_range().count, filter,
                              board->get_userScope(), board->get_timeScope(), callback);
}

bool GameCenterPlatform::GetLoading(managed::Object* object)
{
    if (!VerifyAuthentication())
        return false;
    // The object's class is checked when there is a load to compare it with.
    if (m_LeaderboardLoads.empty())
        return false;
    return BoardLoading(gcplatform_detail::AsLeaderboard(object));
}

bool GameCenterPlatform::BoardLoading(const Leaderboard* board)
{
    // Any load of the board: a board loaded again after an earlier load of it answered is loading.
    for (const managed::Ref<GcLeaderboard>& load : m_LeaderboardLoads)
        if (load->Contains(const_cast<Leaderboard*>(board)) && load->Loading())
            return true;
    return false;
}

void GameCenterPlatform::ShowAchievementsUI()
{
    if (!VerifyAuthentication())
        return;
    QUARN_GC_CALL(void (*)(), "Internal_ShowAchievementsUI");
    call();
}

void GameCenterPlatform::ShowLeaderboardUI()
{
    if (!VerifyAuthentication())
        return;
    QUARN_GC_CALL(void (*)(), "Internal_ShowLeaderboardUI");
    call();
}

void GameCenterPlatform::ShowSpecificLeaderboardUI(managed::String* board, int32_t timeScope)
{
    QUARN_GC_CALL(void (*)(managed::String*, int32_t), "Internal_ShowSpecificLeaderboardUI");
    call(board, timeScope);
}

void GameCenterPlatform::ResetAllAchievements(managed::Delegate* callback)
{
    m_ResetCallback = callback;
    QUARN_GC_CALL(void (*)(), "Internal_ResetAllAchievements");
    call();
}

void GameCenterPlatform::ShowDefaultAchievementBanner(bool value)
{
    QUARN_GC_CALL(void (*)(bool), "Internal_ShowDefaultAchievementBanner");
    call(value);
}

managed::Ref<Leaderboard> GameCenterPlatform::CreateLeaderboard()
{
    return managed::New<Leaderboard>();
}

managed::Ref<Achievement> GameCenterPlatform::CreateAchievement()
{
    return managed::New<Achievement>();
}

bool GameCenterPlatform::VerifyAuthentication()
{
    if (GetLocalUser()->get_authenticated())
        return true;
    gcplatform_detail::Log(kNotAuthenticatedMessage);
    return false;
}

// ---- GameCenterPlatform: results from the native layer ------------------------------------

void GameCenterPlatform::AuthenticateCallbackWrapper(int32_t result, managed::String* error)
{
    PopulateLocalUser();
    if (!m_AuthenticateCallback)
        return;
    managed::Ref<managed::Delegate> callback = std::move(m_AuthenticateCallback);
    m_AuthenticateCallback = nullptr;
    bool success = result == 1;
    gcplatform_detail::Call(callback.Get(), static_cast<void*>(&success), static_cast<void*>(error));
}

void GameCenterPlatform::PopulateLocalUser()
{
    if (!m_LocalUser)
        m_LocalUser = managed::New<LocalUser>();
    QUARN_GC_CALL(bool (*)(), "Internal_Authenticated");
    static managed::InternalCall<managed::String* (*)()> userName(
        "QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_UserName");
    static managed::InternalCall<managed::String* (*)()> userID(
        "QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_UserID");
    static managed::InternalCall<bool (*)()> underage(
        "QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_Underage");
    static managed::InternalCall<managed::Object* (*)()> userImage(
        "QuarnEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_UserImage");
    managed::Ref<LocalUser> user = m_LocalUser;
    user->SetAuthenticated(call());
    user->SetUserName(userName());
    user->SetUserID(userID());
    user->SetUnderage(underage());
    managed::Object* image = userImage();
    user->SetImage(gcplatform_detail::IsA(image, Texture2D::StaticClass()) ? static_cast<Texture2D*>(image)
                                                                                              : nullptr);
}

void GameCenterPlatform::ResizeProfileList(managed::Ref<managed::Array>& list, int32_t count)
{
    const uint64_t n = count < 0 ? 0 : uint64_t(count);
    if (!list || list->GetLength() != n)
        list = managed::Array::New(UserProfile::StaticClass(), n);
}

void GameCenterPlatform::StoreInList(const GcUserProfileData& data, managed::Array* list, int32_t index)
{
    if (list == nullptr || index < 0 || uint64_t(index) >= list->GetLength())
    {
        gcplatform_detail::Log(kProfileIndexMessage);
        return;
    }
    managed::Object*& slot = static_cast<managed::Object**>(list->GetData())[index];
    managed::Object* old = slot;
    slot = ToUserProfile(data).Detach();
    if (old != nullptr)
        managed::Ref<managed::Object>::Adopt(old);
}

void GameCenterPlatform::ClearFriends(int32_t count)
{
    ResizeProfileList(m_Friends, count);
}
void GameCenterPlatform::ClearUsers(int32_t count)
{
    ResizeProfileList(m_Users, count);
}
void GameCenterPlatform::SetFriends(const GcUserProfileData& data, int32_t index)
{
    StoreInList(data, m_Friends.Get(), index);
}
void GameCenterPlatform::SetUser(const GcUserProfileData& data, int32_t index)
{
    StoreInList(data, m_Users.Get(), index);
}
void GameCenterPlatform::SetFriendImage(Texture2D* texture, int32_t index)
{
    SafeSetUserImage(m_Friends.Get(), texture, index);
}
void GameCenterPlatform::SetUserImage(Texture2D* texture, int32_t index)
{
    SafeSetUserImage(m_Users.Get(), texture, index);
}

void GameCenterPlatform::SafeSetUserImage(managed::Array* list, Texture2D* texture, int32_t index)
{
    if (list == nullptr)
        managed::ThrowNullReference();
    if (index < 0 || uint64_t(index) >= list->GetLength())
    {
        gcplatform_detail::Log(kProfileImageIndexMessage);
        gcplatform_detail::Log(kProfileImageIndexDetailMessage);
        return;
    }
    auto* profile = static_cast<UserProfile*>(static_cast<managed::Object**>(list->GetData())[index]);
    if (profile == nullptr)
        managed::ThrowNullReference();
    profile->SetImage(texture);
}

void GameCenterPlatform::TriggerFriendsCallbackWrapper(managed::Delegate* callback, int32_t result)
{
    if (m_Friends)
    {
        if (!m_LocalUser)
            m_LocalUser = managed::New<LocalUser>();
        m_LocalUser->SetFriends(m_Friends.Get());
    }
    gcplatform_detail::CallBool(callback, result == 1);
}

void GameCenterPlatform::TriggerUsersCallbackWrapper(managed::Delegate* callback)
{
    gcplatform_detail::CallArray(callback, m_Users.Get());
}

void GameCenterPlatform::ClearAchievementDescriptions(int32_t count)
{
    const uint64_t n = count < 0 ? 0 : uint64_t(count);
    if (!m_AchievementDescriptions || m_AchievementDescriptions->GetLength() != n)
        m_AchievementDescriptions = managed::Array::New(AchievementDescription::StaticClass(), n);
}

void GameCenterPlatform::SetAchievementDescription(const GcAchievementDescriptionData& data, int32_t index)
{
    managed::Array* list = m_AchievementDescriptions.Get();
    if (list == nullptr)
        managed::ThrowNullReference();
    if (index < 0 || uint64_t(index) >= list->GetLength())
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    managed::Object*& slot = static_cast<managed::Object**>(list->GetData())[index];
    managed::Object* old = slot;
    slot = ToAchievementDescription(data).Detach();
    if (old != nullptr)
        managed::Ref<managed::Object>::Adopt(old);
}

void GameCenterPlatform::SetAchievementDescriptionImage(Texture2D* texture, int32_t index)
{
    managed::Array* list = m_AchievementDescriptions.Get();
    if (list == nullptr || index < 0 || uint64_t(index) >= list->GetLength())
    {
        gcplatform_detail::Log(kDescriptionImageIndexMessage);
        return;
    }
    auto* description = static_cast<AchievementDescription*>(static_cast<managed::Object**>(list->GetData())[index]);
    if (description == nullptr)
        managed::ThrowNullReference();
    description->SetImage(texture);
}

void GameCenterPlatform::TriggerAchievementDescriptionCallback(managed::Delegate* callback)
{
    if (callback == nullptr || !m_AchievementDescriptions)
        return;
    if (m_AchievementDescriptions->GetLength() == 0)
        gcplatform_detail::Log(kEmptyDescriptionsMessage);
    gcplatform_detail::CallArray(callback, m_AchievementDescriptions.Get());
}

void GameCenterPlatform::AchievementCallbackWrapper(managed::Delegate* callback, managed::Array* achievements)
{
    if (callback == nullptr)
        return;
    const uint64_t n = achievements != nullptr ? achievements->GetLength() : 0;
    if (n == 0)
        gcplatform_detail::Log(kEmptyAchievementsMessage);
    managed::Ref<managed::Array> result = managed::Array::New(Achievement::StaticClass(), n);
    const GcAchievementData* data = n != 0 ? static_cast<const GcAchievementData*>(achievements->GetData()) : nullptr;
    for (uint64_t i = 0; i < n; ++i)
        static_cast<managed::Object**>(result->GetData())[i] = ToAchievement(data[i]).Detach();
    gcplatform_detail::CallArray(callback, result.Get());
}

void GameCenterPlatform::ProgressCallbackWrapper(managed::Delegate* callback, int32_t result)
{
    gcplatform_detail::CallBool(callback, result != 0);
}
void GameCenterPlatform::ScoreCallbackWrapper(managed::Delegate* callback, int32_t result)
{
    gcplatform_detail::CallBool(callback, result != 0);
}
void GameCenterPlatform::LeaderboardCallbackWrapper(managed::Delegate* callback, int32_t result)
{
    gcplatform_detail::CallBool(callback, result != 0);
}

void GameCenterPlatform::ScoreLoaderCallbackWrapper(managed::Delegate* callback, managed::Array* scores)
{
    if (callback == nullptr)
        return;
    const uint64_t n = scores != nullptr ? scores->GetLength() : 0;
    managed::Ref<managed::Array> result = managed::Array::New(Score::StaticClass(), n);
    const GcScoreData* data = n != 0 ? static_cast<const GcScoreData*>(scores->GetData()) : nullptr;
    for (uint64_t i = 0; i < n; ++i)
        static_cast<managed::Object**>(result->GetData())[i] = ToScore(data[i]).Detach();
    gcplatform_detail::CallArray(callback, result.Get());
}

void GameCenterPlatform::TriggerResetAchievementCallback(int32_t result)
{
    if (m_ResetCallback)
        gcplatform_detail::CallBool(m_ResetCallback.Get(), result != 0);
}

void GameCenterPlatform::ResetStatics()
{
    m_AuthenticateCallback = nullptr;
    m_AchievementDescriptions = managed::Array::New(AchievementDescription::StaticClass(), 0);
    m_Friends = managed::Array::New(UserProfile::StaticClass(), 0);
    m_Users = managed::Array::New(UserProfile::StaticClass(), 0);
    m_ResetCallback = nullptr;
    m_LocalUser = nullptr;
    m_LeaderboardLoads.clear();
}

#undef QUARN_GC_CALL

void RegisterGameCenterClasses(managed::Image& image)
{
    RegisterSocialResultClasses(image);
    Leaderboard::s_ActiveLoading = &GameCenterPlatform::BoardLoading;
    if (GameCenterPlatform::StaticClass() != nullptr)
        return;
    using managed::ClassBuilder;
    const char* ns = "QuarnEngine.SocialPlatforms.GameCenter";
    const uint32_t kStatic = managed::kMethodPublic | managed::kMethodStatic;

    ClassBuilder<GcUserProfileData>(image, ns, "GcUserProfileData")
        .Field("userName", &GcUserProfileData::userName)
        .Field("userID", &GcUserProfileData::userID)
        .Field("isFriend", &GcUserProfileData::isFriend)
        .Field("image", &GcUserProfileData::image);
    ClassBuilder<GcAchievementData>(image, ns, "GcAchievementData")
        .Field("m_Identifier", &GcAchievementData::m_Identifier)
        .Field("m_PercentCompleted", &GcAchievementData::m_PercentCompleted)
        .Field("m_Completed", &GcAchievementData::m_Completed)
        .Field("m_Hidden", &GcAchievementData::m_Hidden)
        .Field("m_LastReportedDate", &GcAchievementData::m_LastReportedDate);
    ClassBuilder<GcAchievementDescriptionData>(image, ns, "GcAchievementDescriptionData")
        .Field("m_Identifier", &GcAchievementDescriptionData::m_Identifier)
        .Field("m_Title", &GcAchievementDescriptionData::m_Title)
        .Field("m_Image", &GcAchievementDescriptionData::m_Image)
        .Field("m_AchievedDescription", &GcAchievementDescriptionData::m_AchievedDescription)
        .Field("m_UnachievedDescription", &GcAchievementDescriptionData::m_UnachievedDescription)
        .Field("m_Hidden", &GcAchievementDescriptionData::m_Hidden)
        .Field("m_Points", &GcAchievementDescriptionData::m_Points);
    ClassBuilder<GcScoreData>(image, ns, "GcScoreData")
        .Field("m_Category", &GcScoreData::m_Category)
        .Field("m_ValueLow", &GcScoreData::m_ValueLow)
        .Field("m_ValueHigh", &GcScoreData::m_ValueHigh)
        .Field("m_Date", &GcScoreData::m_Date)
        .Field("m_FormattedValue", &GcScoreData::m_FormattedValue)
        .Field("m_PlayerID", &GcScoreData::m_PlayerID)
        .Field("m_Rank", &GcScoreData::m_Rank);

    ClassBuilder<gcplatform_detail::SuccessOnly>(image, ns, "GameCenterAuthenticateAdapter")
        .Method("Invoke", &gcplatform_detail::SuccessOnly::Invoke);

    ClassBuilder<GcLeaderboard>(image, ns, "GcLeaderboard")
        .Field("m_NativeBoard", &GcLeaderboard::m_NativeBoard, managed::kFieldPrivate)
        .Field("m_GenericLeaderboard", &GcLeaderboard::m_GenericLeaderboard, managed::kFieldPrivate)
        .Constructor<Leaderboard*>()
        .Method("Contains", &GcLeaderboard::Contains)
        .Method("SetScores", &GcLeaderboard::SetScores)
        .Method("SetLocalScore", &GcLeaderboard::SetLocalScore)
        .Method("SetMaxRange", &GcLeaderboard::SetMaxRange)
        .Method("SetTitle", &GcLeaderboard::SetTitle)
        .Method("Internal_LoadScores", &GcLeaderboard::Internal_LoadScores)
        .Method("Loading", &GcLeaderboard::Loading)
        .Method("Dispose", &GcLeaderboard::Dispose);

    ClassBuilder<GameCenterPlatform>(image, ns, "GameCenterPlatform")
        .Constructor<>()
        .Method("GetLocalUser", &GameCenterPlatform::GetLocalUser)
        .Method("Authenticate", &GameCenterPlatform::AuthenticateWithError)
        .Method("Authenticate", &GameCenterPlatform::Authenticate)
        .Method("LoadFriends", &GameCenterPlatform::LoadFriends)
        .Method("LoadUsers", &GameCenterPlatform::LoadUsers)
        .Method("LoadAchievementDescriptions", &GameCenterPlatform::LoadAchievementDescriptions)
        .Method("LoadAchievements", &GameCenterPlatform::LoadAchievements)
        .Method("ReportProgress", &GameCenterPlatform::ReportProgress)
        .Method("ReportScore", &GameCenterPlatform::ReportScore)
        .Method("LoadScores", &GameCenterPlatform::LoadScores)
        .Method("LoadScores", &GameCenterPlatform::LoadScoresForLeaderboard)
        .Method("GetLoading", &GameCenterPlatform::GetLoading)
        .Method("ShowAchievementsUI", &GameCenterPlatform::ShowAchievementsUI)
        .Method("ShowLeaderboardUI", &GameCenterPlatform::ShowLeaderboardUI)
        .Method("ShowSpecificLeaderboardUI", &GameCenterPlatform::ShowSpecificLeaderboardUI)
        .Method("ResetAllAchievements", &GameCenterPlatform::ResetAllAchievements)
        .Method("ShowDefaultAchievementBanner", &GameCenterPlatform::ShowDefaultAchievementBanner)
        .Method("CreateLeaderboard", &GameCenterPlatform::CreateLeaderboard)
        .Method("CreateAchievement", &GameCenterPlatform::CreateAchievement)
        .Method("VerifyAuthentication", &GameCenterPlatform::VerifyAuthentication)
        .Method("AuthenticateCallbackWrapper", &GameCenterPlatform::AuthenticateCallbackWrapper, kStatic)
        .Method("PopulateLocalUser", &GameCenterPlatform::PopulateLocalUser, kStatic)
        .Method("ClearFriends", &GameCenterPlatform::ClearFriends, kStatic)
        .Method("ClearUsers", &GameCenterPlatform::ClearUsers, kStatic)
        .Method("SetFriends", &GameCenterPlatform::SetFriends, kStatic)
        .Method("SetUser", &GameCenterPlatform::SetUser, kStatic)
        .Method("SetFriendImage", &GameCenterPlatform::SetFriendImage, kStatic)
        .Method("SetUserImage", &GameCenterPlatform::SetUserImage, kStatic)
        .Method("SafeSetUserImage", &GameCenterPlatform::SafeSetUserImage, kStatic)
        .Method("TriggerFriendsCallbackWrapper", &GameCenterPlatform::TriggerFriendsCallbackWrapper, kStatic)
        .Method("TriggerUsersCallbackWrapper", &GameCenterPlatform::TriggerUsersCallbackWrapper, kStatic)
        .Method("ClearAchievementDescriptions", &GameCenterPlatform::ClearAchievementDescriptions, kStatic)
        .Method("SetAchievementDescription", &GameCenterPlatform::SetAchievementDescription, kStatic)
        .Method("SetAchievementDescriptionImage", &GameCenterPlatform::SetAchievementDescriptionImage, kStatic)
        .Method("TriggerAchievementDescriptionCallback", &GameCenterPlatform::TriggerAchievementDescriptionCallback,
                kStatic)
        .Method("AchievementCallbackWrapper", &GameCenterPlatform::AchievementCallbackWrapper, kStatic)
        .Method("ProgressCallbackWrapper", &GameCenterPlatform::ProgressCallbackWrapper, kStatic)
        .Method("ScoreCallbackWrapper", &GameCenterPlatform::ScoreCallbackWrapper, kStatic)
        .Method("LeaderboardCallbackWrapper", &GameCenterPlatform::LeaderboardCallbackWrapper, kStatic)
        .Method("ScoreLoaderCallbackWrapper", &GameCenterPlatform::ScoreLoaderCallbackWrapper, kStatic)
        .Method("TriggerResetAchievementCallback", &GameCenterPlatform::TriggerResetAchievementCallback, kStatic);
    GameCenterPlatform::ResetStatics();
}
} // namespace GameCenter
} // namespace SocialPlatforms
} // namespace QuarnEngine
