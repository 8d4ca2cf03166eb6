// Scripts' Game Center calls against kit stand-in files, over frames of the pump: authentication
// in its four cases, the two routes, players, friends and photos, achievements and progress,
// scores and leaderboards, and the views.
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include "engine/player/PlayerLoop.h"
#include "engine/social/GameCenterBridge.h"
#include "platform/gamekit/GameKit.h"
#include "platform/pal/Presentation.h"
#include "tests/engine/social/GameCenterTestSupport.h"
#include "tests/engine/social/SocialTestSupport.h"

namespace gamecenterbridge_tests
{
using namespace QuarnEngine::SocialPlatforms;
using namespace QuarnEngine::SocialPlatforms::GameCenter;
using gctest::GameCenterWorld;
using socialtest::Str;
using socialtest::Utf8;

const char* const kSignedIn =
    "<key>LocalPlayer</key><dict><key>Alias</key><string>Ada</string><key>PlayerID</key><string>P1</string>"
    "<key>Authenticated</key><true/></dict>";

const char* const kThreePlayers =
    "<key>Players</key><array>"
    "<dict><key>PlayerID</key><string>P2</string><key>Alias</key><string>Bo</string><key>Friend</key><true/>"
    "<key>Photo</key><string>bo.png</string></dict>"
    "<dict><key>PlayerID</key><string>P3</string><key>Alias</key><string>Cy</string>"
    "<key>Photo</key><string>missing.png</string></dict>"
    "<dict><key>PlayerID</key><string>P4</string><key>Alias</key><string>Di</string><key>Friend</key><true/>"
    "<key>Photo</key><string>broken.png</string></dict>"
    "</array>";

using GameCenterBridge = GameCenterWorld;

TEST_F(GameCenterBridge, WithoutTheKitAuthenticationFailsBeforeItReturns)
{
    // No configuration: the framework does not exist.
    managed::Ref<managed::Delegate> cb = BoolTextCallback();
    Platform().AuthenticateWithError(Platform().GetLocalUser().Get(), cb.Get());
    EXPECT_EQ(Calls(), "auth:false:GameCenter is not supported");
    EXPECT_EQ(GetGameCenterQueuedCallCount(), 0u);
    managed::Ref<LocalUser> user = Platform().GetLocalUser();
    EXPECT_FALSE(user->get_authenticated());
    EXPECT_EQ(Utf8(user->get_userName()), "");
    EXPECT_EQ(Utf8(user->get_id()), "");
    EXPECT_EQ(gctest::NativeWidth(user->get_image()), 76);

    // Not authenticated: answered at once, nothing started.
    recorder->calls.clear();
    managed::Ref<managed::Array> ids = Strings({"P2"});
    managed::Ref<managed::Delegate> users = ArrayCallback();
    Platform().LoadUsers(ids.Get(), users.Get());
    managed::Ref<managed::Delegate> score = BoolCallback();
    Platform().ReportScore(5, Str("board").Get(), score.Get());
    Platform().LoadUsers(ids.Get(), nullptr);
    EXPECT_EQ(Calls(), "array:0 bool:false");
    EXPECT_EQ(recorder->lastArray->GetClass()->elementClass, UserProfile::StaticClass());
    EXPECT_EQ(gamekit::PendingCompletionCount(), 0u);
    EXPECT_FALSE(Platform().GetLoading(Platform().CreateLeaderboard().Get()));
}

// The kit exists only when "GameKit.plist" among the bundle resources is a property-list
// dictionary: a broken file, or one of another kind, leaves Game Center unsupported.
TEST_F(GameCenterBridge, TheKitIsConfiguredByTheBundlesFile)
{
    const struct
    {
        const char* text;
        const char* answer;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>LocalPlayer</key><dict><key>Alias</key><string>Ada</string><key>PlayerID</key><string>P1</string>"
         "<key>Authenticated</key><true/></dict></dict></plist>\n",
         "auth:true:<null>"},
        {"<plist version=\"1.0\"><dict><key>LocalPlayer</key>", "auth:false:GameCenter is not supported"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array/></plist>\n",
         "auth:false:GameCenter is not supported"},
    };
    const std::string path = folder + "/GameKit.plist";
    bundle.resources["GameKit.plist"] = path;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::ofstream(path, std::ios::binary) << c.text;
        gamekit::Unload();
        ResetGameCenterBridgeForTests();
        GameCenterPlatform::ResetStatics();
        recorder->calls.clear();
        managed::Ref<managed::Delegate> cb = BoolTextCallback();
        Platform().AuthenticateWithError(Platform().GetLocalUser().Get(), cb.Get());
        EXPECT_EQ(Calls(), c.answer);
        const bool signedIn = std::string(c.answer) == "auth:true:<null>";
        EXPECT_EQ(Utf8(Platform().GetLocalUser()->get_userName()), signedIn ? "Ada" : "");
        EXPECT_EQ(GKLocalPlayerClass() != nullptr, signedIn);
    }
}

TEST_F(GameCenterBridge, AnAuthenticatedPlayerIsAnsweredAtOnceWithoutTheKit)
{
    Configure(kSignedIn);
    managed::Ref<managed::Delegate> cb = BoolTextCallback();
    Platform().AuthenticateWithError(Platform().GetLocalUser().Get(), cb.Get());
    EXPECT_EQ(Calls(), "auth:true:<null>");
    EXPECT_EQ(gamekit::PendingCompletionCount(), 0u); // no handler, no photo request
    managed::Ref<LocalUser> user = Platform().GetLocalUser();
    EXPECT_TRUE(user->get_authenticated());
    EXPECT_EQ(Utf8(user->get_userName()), "Ada");
    EXPECT_EQ(Utf8(user->get_id()), "P1");
}

TEST_F(GameCenterBridge, SignInThroughTheViewReachesScriptsAfterThePhotoAtTheNextFrame)
{
    AddPhoto("ada.png", 8, 4);
    Configure("<key>LocalPlayer</key><dict><key>Alias</key><string>Ada</string><key>PlayerID</key>"
              "<string>P1</string><key>Underage</key><true/><key>AuthenticationView</key><true/>"
              "<key>Photo</key><string>ada.png</string></dict>");
    managed::Ref<managed::Delegate> cb = BoolTextCallback();
    Platform().AuthenticateWithError(Platform().GetLocalUser().Get(), cb.Get());
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(RunKit(), 1u); // the handler gets the view
    EXPECT_EQ(root.PresentedViewController(), nullptr);
    EXPECT_TRUE(Frame()); // presented on the main thread
    ASSERT_NE(root.PresentedViewController(), nullptr);
    EXPECT_EQ(root.PresentedViewController(), gamekit::AuthenticationView().get());

    gamekit::FinishAuthenticationView();
    EXPECT_EQ(RunKit(), 2u); // the handler again, then the photo
    EXPECT_EQ(Calls(), "");
    EXPECT_TRUE(Frame()); // the view goes, focus comes back
    EXPECT_EQ(root.PresentedViewController(), nullptr);
    EXPECT_EQ(Calls(), "");
    EXPECT_TRUE(Frame());
    EXPECT_EQ(Calls(), "auth:true:<null>");
    managed::Ref<LocalUser> user = Platform().GetLocalUser();
    EXPECT_TRUE(user->get_authenticated());
    EXPECT_TRUE(user->get_underage());
    EXPECT_EQ(Utf8(user->get_userName()), "Ada");
    EXPECT_EQ(gctest::NativeWidth(user->get_image()), 8);
}

TEST_F(GameCenterBridge, FailedSignInPassesTheErrorTextAndSecondRequestReplacesTheFirst)
{
    Configure("<key>APILevel</key><integer>1</integer><key>LocalPlayer</key><dict><key>Error</key>"
              "<string>The player cancelled.</string></dict>");
    managed::Ref<managed::Delegate> first = BoolCallback();
    Platform().Authenticate(Platform().GetLocalUser().Get(), first.Get());
    managed::Ref<managed::Delegate> second = BoolTextCallback();
    Platform().AuthenticateWithError(Platform().GetLocalUser().Get(), second.Get());
    EXPECT_EQ(RunKit(), 2u); // the older selector: one completion per request
    Frames(3);
    EXPECT_EQ(Calls(), "auth:false:The player cancelled.");
    EXPECT_FALSE(Platform().GetLocalUser()->get_authenticated());
}

TEST_F(GameCenterBridge, TheSlotRunsThePumpOneQueuedCallPerFrame)
{
    InstallGameCenterPump();
    EXPECT_EQ(PlayerLoopCallbacks[kGameCenterUpdate], &PumpGameCenterCallbacks);
    Configure(std::string(kSignedIn) + "<key>Errors</key><dict><key>loadAchievementDescriptions</key>"
                                       "<string>offline</string></dict>");
    SignIn();
    managed::Ref<managed::Delegate> cb = ArrayCallback();
    Platform().LoadAchievementDescriptions(cb.Get());
    RunKit();
    EXPECT_EQ(GetGameCenterQueuedCallCount(), 2u);
    CallPlayerLoopSlot(kGameCenterUpdate);
    EXPECT_EQ(Calls(), ""); // the clear
    EXPECT_EQ(GetGameCenterQueuedCallCount(), 1u);
    CallPlayerLoopSlot(kGameCenterUpdate);
    EXPECT_EQ(Calls(), "array:0");
    EXPECT_EQ(recorder->lastArray.Get(), GameCenterPlatform::m_AchievementDescriptions.Get());
}

TEST_F(GameCenterBridge, ThreePlayersGiveThreeUsersAndOneTriggerAfterTheThirdPhoto)
{
    AddPhoto("bo.png", 6, 6);
    bundle.resources["broken.png"] = folder + "/broken.png";
    std::FILE* f = std::fopen((folder + "/broken.png").c_str(), "wb");
    std::fputs("not a picture", f);
    std::fclose(f);
    Configure(std::string(kSignedIn) + kThreePlayers);
    SignIn();
    managed::Ref<managed::Array> ids = Strings({"P2", "P3", "P4"});
    managed::Ref<managed::Delegate> cb = ArrayCallback();
    Platform().LoadUsers(ids.Get(), cb.Get());
    ASSERT_EQ(gamekit::PendingCompletionCount(), 1u);
    ASSERT_TRUE(gamekit::RunCompletion(0)); // the lookup
    ASSERT_TRUE(gamekit::RunCompletion(0)); // the friend list (newer kit)
    // The records and their placeholder textures are made on the main thread.
    RunGameCenterMainThreadSteps();
    // Three users at once, each with a placeholder; friends by membership of the friend set.
    EXPECT_EQ(gctest::Profiles(GameCenterPlatform::m_Users.Get()), "P2/Bo/friend P3/Cy/other P4/Di/friend");
    for (uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(gctest::NativeWidth(
                      static_cast<UserProfile*>(static_cast<managed::Object**>(GameCenterPlatform::m_Users->GetData())[i])
                          ->get_image()),
                  76);
    // Photos in reverse order: the trigger waits for the last one.
    ASSERT_EQ(gamekit::PendingCompletionCount(), 3u);
    ASSERT_TRUE(gamekit::RunCompletion(2));
    ASSERT_TRUE(gamekit::RunCompletion(1));
    EXPECT_EQ(GetGameCenterQueuedCallCount(), 0u);
    ASSERT_TRUE(gamekit::RunCompletion(0));
    EXPECT_EQ(GetGameCenterQueuedCallCount(), 1u);
    EXPECT_EQ(GetGameCenterBatchesInFlight(), 0);
    Frames(2);
    EXPECT_EQ(Calls(), "array:3");
    EXPECT_EQ(recorder->lastArray.Get(), GameCenterPlatform::m_Users.Get());
    auto* first = static_cast<UserProfile*>(static_cast<managed::Object**>(recorder->lastArray->GetData())[0]);
    EXPECT_EQ(gctest::NativeWidth(first->get_image()), 6);   // its photo
    auto* third = static_cast<UserProfile*>(static_cast<managed::Object**>(recorder->lastArray->GetData())[2]);
    EXPECT_EQ(gctest::NativeWidth(third->get_image()), 76); // a broken photo: the placeholder
    EXPECT_EQ(gctest::NativeFormat(third->get_image()), 5);
    EXPECT_EQ(gctest::NativeMipCount(third->get_image()), 1);
}

TEST_F(GameCenterBridge, OverlappingPhotoBatchesEachEndOnce)
{
    Configure(std::string(kSignedIn) + kThreePlayers);
    SignIn();
    managed::Ref<managed::Array> two = Strings({"P2", "P3"});
    managed::Ref<managed::Array> one = Strings({"P4"});
    managed::Ref<managed::Delegate> cb = ArrayCallback();
    Platform().LoadUsers(two.Get(), cb.Get());
    Platform().LoadUsers(one.Get(), cb.Get());
    // Both lookups and friend lists first, so both batches' photos are in flight together.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(gamekit::RunCompletion(0));
    EXPECT_EQ(GetGameCenterBatchesInFlight(), 2);
    ASSERT_EQ(gamekit::PendingCompletionCount(), 3u);
    ASSERT_TRUE(gamekit::RunCompletion(0)); // first batch, photo 1 of 2
    ASSERT_TRUE(gamekit::RunCompletion(1)); // second batch, its only photo
    EXPECT_EQ(GetGameCenterQueuedCallCount(), 1u);
    ASSERT_TRUE(gamekit::RunCompletion(0)); // first batch, photo 2 of 2
    EXPECT_EQ(GetGameCenterQueuedCallCount(), 2u);
    EXPECT_EQ(GetGameCenterBatchesInFlight(), 0);
    Frames(2);
    EXPECT_EQ(Calls(), "array:1 array:1");
}

TEST_F(GameCenterBridge, FriendsAndEmptyLists)
{
    Configure(std::string(kSignedIn) + kThreePlayers);
    SignIn();
    managed::Ref<managed::Delegate> cb = BoolCallback();
    Platform().LoadFriends(Platform().GetLocalUser().Get(), cb.Get());
    RunKit();
    Frames(1);
    EXPECT_EQ(Calls(), "bool:true");
    managed::Ref<LocalUser> user = Platform().GetLocalUser();
    EXPECT_EQ(user->get_friends(), GameCenterPlatform::m_Friends.Get());
    EXPECT_EQ(gctest::Profiles(user->get_friends()), "P2/Bo/friend P4/Di/friend");
    // The same count again keeps the same list object, every entry replaced.
    managed::Array* before = GameCenterPlatform::m_Friends.Get();
    managed::Ref<managed::Object> firstEntry(static_cast<managed::Object**>(before->GetData())[0]);
    Platform().LoadFriends(user.Get(), cb.Get());
    RunKit();
    Frames(1);
    EXPECT_EQ(GameCenterPlatform::m_Friends.Get(), before);
    EXPECT_NE(static_cast<managed::Object**>(before->GetData())[0], firstEntry.Get());

    // No ids: the trigger is queued without asking the kit.
    recorder->calls.clear();
    managed::Ref<managed::Array> none = Strings({});
    managed::Ref<managed::Delegate> users = ArrayCallback();
    Platform().LoadUsers(none.Get(), users.Get());
    EXPECT_EQ(gamekit::PendingCompletionCount(), 0u);
    EXPECT_EQ(GetGameCenterQueuedCallCount(), 1u);
    Frames(1);
    EXPECT_EQ(Calls(), "array:0");
    // A null id array is no ids.
    recorder->calls.clear();
    Platform().LoadUsers(nullptr, users.Get());
    EXPECT_EQ(gamekit::PendingCompletionCount(), 0u);
    Frames(1);
    EXPECT_EQ(Calls(), "array:0");
    // An unknown id: the lookup fails and the earlier list stays.
    recorder->calls.clear();
    managed::Ref<managed::Array> unknown = Strings({"P99"});
    Platform().LoadUsers(unknown.Get(), users.Get());
    RunKit();
    Frames(1);
    EXPECT_EQ(Calls(), "array:0");
    // Null callbacks: every answer still arrives and goes nowhere.
    managed::Ref<managed::Array> one = Strings({"P2"});
    Platform().LoadUsers(one.Get(), nullptr);
    Platform().LoadFriends(user.Get(), nullptr);
    Platform().ReportScore(3, Str("hi").Get(), nullptr);
    Platform().ReportProgress(Str("a").Get(), 10, nullptr);
    Platform().LoadAchievements(nullptr);
    Platform().LoadAchievementDescriptions(nullptr);
    Platform().LoadScores(Str("hi").Get(), nullptr);
    RunKit();
    Frames(8);
    EXPECT_EQ(GetGameCenterQueuedCallCount(), 0u);
    EXPECT_EQ(Calls(), "array:0"); // nothing more reached the recorder
    EXPECT_EQ(gctest::Profiles(GameCenterPlatform::m_Users.Get()), "P2/Bo/friend");
    const std::vector<std::string>& reports = gamekit::Reports();
    EXPECT_NE(std::find(reports.begin(), reports.end(), "score hi 3"), reports.end());
    EXPECT_NE(std::find(reports.begin(), reports.end(), "achievement a 10 banner 0"), reports.end());
}

TEST_F(GameCenterBridge, ProgressGoesThroughTheCache)
{
    Configure(std::string(kSignedIn) +
              "<key>Achievements</key><array><dict><key>Identifier</key><string>a</string>"
              "<key>PercentComplete</key><real>60</real><key>LastReported</key><integer>86400</integer></dict>"
              "<dict><key>Identifier</key><string>done</string><key>PercentComplete</key><real>100</real></dict>"
              "</array>");
    SignIn();
    managed::Ref<managed::Delegate> cb = BoolCallback();
    // No cache yet: the achievements load first.
    Platform().ReportProgress(Str("a").Get(), 50, cb.Get());
    RunKit();
    Frames(1);
    EXPECT_EQ(Calls(), "bool:false");
    Platform().ReportProgress(Str("done").Get(), 100, cb.Get());
    Frames(1);
    EXPECT_EQ(Calls(), "bool:false bool:false");
    EXPECT_TRUE(gamekit::Reports().empty());

    Platform().ShowDefaultAchievementBanner(true);
    Platform().ReportProgress(Str("a").Get(), 70, cb.Get());
    ASSERT_EQ(gamekit::PendingCompletionCount(), 1u);
    // The cache holds 70 before the kit answers: a second 65 sends nothing.
    Platform().ReportProgress(Str("a").Get(), 65, cb.Get());
    Platform().ReportProgress(Str("new").Get(), 10, cb.Get());
    RunKit();
    Frames(3);
    EXPECT_EQ(Calls(), "bool:false bool:false bool:false bool:true bool:true");
    ASSERT_EQ(gamekit::Reports().size(), 2u);
    EXPECT_EQ(gamekit::Reports()[0], "achievement a 70 banner 1");
    EXPECT_EQ(gamekit::Reports()[1], "achievement new 10 banner 1");
    EXPECT_EQ(gamekit::AchievementPercent("a"), 70);

    // The achievements load hands over records converted to Achievement objects.
    recorder->calls.clear();
    managed::Ref<managed::Delegate> list = ArrayCallback();
    Platform().LoadAchievements(list.Get());
    RunKit();
    // The script's callback waits for the main thread's pump, never runs on the kit's thread.
    EXPECT_EQ(Calls(), "");
    Frames(1);
    EXPECT_EQ(Calls(), "array:3");
    auto* a = static_cast<Achievement*>(static_cast<managed::Object**>(recorder->lastArray->GetData())[0]);
    EXPECT_EQ(Utf8(a->get_id()), "a");
    EXPECT_EQ(a->get_percentCompleted(), 70);
    EXPECT_EQ(a->get_lastReportedDate().get_Day(), 2);
    auto* done = static_cast<Achievement*>(static_cast<managed::Object**>(recorder->lastArray->GetData())[1]);
    EXPECT_TRUE(done->get_completed());
}

TEST_F(GameCenterBridge, AFailedFirstLoadAnswersZeroAndLeavesNoCache)
{
    Configure(std::string(kSignedIn) + "<key>Errors</key><dict><key>loadAchievements</key><string>offline</string>"
                                       "</dict>");
    SignIn();
    managed::Ref<managed::Delegate> cb = BoolCallback();
    Platform().ReportProgress(Str("a").Get(), 50, cb.Get());
    RunKit();
    Frames(1);
    EXPECT_EQ(Calls(), "bool:false");
    // Still no cache: the next report loads again.
    Platform().ReportProgress(Str("a").Get(), 50, cb.Get());
    EXPECT_EQ(gamekit::PendingCompletionCount(), 1u);
    RunKit();
    Frames(1);
    EXPECT_TRUE(gamekit::Reports().empty());
}

TEST_F(GameCenterBridge, DescriptionsWithImagesAndResets)
{
    AddPhoto("star.png", 5, 5);
    Configure(std::string(kSignedIn) +
              "<key>AchievementDescriptions</key><array>"
              "<dict><key>Identifier</key><string>a</string><key>Title</key><string>First</string>"
              "<key>Points</key><integer>10</integer><key>Image</key><string>star.png</string></dict>"
              "<dict><key>Identifier</key><string>b</string><key>Hidden</key><true/></dict>"
              "<string>not a dictionary</string></array>");
    SignIn();
    managed::Ref<managed::Delegate> cb = ArrayCallback();
    Platform().LoadAchievementDescriptions(cb.Get());
    ASSERT_TRUE(gamekit::RunCompletion(0));
    EXPECT_EQ(gamekit::PendingCompletionCount(), 2u);
    RunKit();
    Frames(1);
    EXPECT_EQ(Calls(), "array:2");
    auto* a = static_cast<AchievementDescription*>(static_cast<managed::Object**>(recorder->lastArray->GetData())[0]);
    EXPECT_EQ(Utf8(a->get_title()), "First");
    EXPECT_EQ(a->get_points(), 10);
    EXPECT_EQ(gctest::NativeWidth(a->get_image()), 5);
    auto* b = static_cast<AchievementDescription*>(static_cast<managed::Object**>(recorder->lastArray->GetData())[1]);
    EXPECT_TRUE(b->get_hidden());
    EXPECT_EQ(b->get_image(), nullptr); // its image failed: none set

    recorder->calls.clear();
    managed::Ref<managed::Delegate> reset = BoolCallback();
    Platform().ResetAllAchievements(reset.Get());
    RunKit();
    Frames(1);
    EXPECT_EQ(Calls(), "bool:true");
    EXPECT_EQ(gamekit::Reports().back(), "reset");
}

const char* const kBoard =
    "<key>Leaderboards</key><array><dict><key>Identifier</key><string>hi</string><key>Title</key>"
    "<string>High scores</string><key>Scores</key><array>"
    "<dict><key>PlayerID</key><string>P2</string><key>Value</key><integer>8589934593</integer>"
    "<key>FormattedValue</key><string>lots</string><key>Date</key><integer>86400</integer></dict>"
    "<dict><key>PlayerID</key><string>P1</string><key>Value</key><integer>40</integer></dict>"
    "<dict><key>PlayerID</key><string>P3</string><key>Value</key><integer>7</integer></dict>"
    "</array></dict></array>";

TEST_F(GameCenterBridge, ScoresReportAndLoadByIdentifier)
{
    Configure(std::string(kSignedIn) + kThreePlayers + kBoard);
    SignIn();
    managed::Ref<managed::Delegate> cb = BoolCallback();
    Platform().ReportScore(42, Str("hi").Get(), cb.Get());
    RunKit();
    Frames(1);
    EXPECT_EQ(Calls(), "bool:true");
    EXPECT_EQ(gamekit::Reports().back(), "score hi 42");

    // By identifier: one entry starting at rank 1.
    recorder->calls.clear();
    managed::Ref<managed::Delegate> scores = ArrayCallback();
    Platform().LoadScores(Str("hi").Get(), scores.Get());
    RunKit();
    EXPECT_EQ(Calls(), "");
    Frames(1);
    EXPECT_EQ(Calls(), "array:1");
    auto* top = static_cast<Score*>(static_cast<managed::Object**>(recorder->lastArray->GetData())[0]);
    EXPECT_EQ(top->get_value(), 8589934593LL);
    EXPECT_EQ(top->get_rank(), 1);
    EXPECT_EQ(Utf8(top->get_userID()), "P2");
    EXPECT_EQ(Utf8(top->get_leaderboardID()), "hi");
    EXPECT_EQ(Utf8(top->get_formattedValue()), "lots");
    EXPECT_EQ(top->get_date().get_Ticks(), managed::DateTime::FromParts(1970, 1, 2).get_Ticks());

    // An unknown board: an empty array.
    Platform().LoadScores(Str("nope").Get(), scores.Get());
    RunKit();
    Frames(1);
    EXPECT_EQ(Calls(), "array:1 array:0");
}

TEST_F(GameCenterBridge, LeaderboardLoadFillsTheBoardAndDisposeDropsALateResult)
{
    Configure(std::string(kSignedIn) + kThreePlayers + kBoard);
    SignIn();
    managed::Ref<Leaderboard> board = Platform().CreateLeaderboard();
    board->set_id(Str("hi").Get());
    EXPECT_FALSE(Platform().GetLoading(board.Get()));
    managed::Ref<managed::Delegate> cb = BoolCallback();
    Platform().LoadScoresForLeaderboard(board.Get(), cb.Get());
    EXPECT_TRUE(Platform().GetLoading(board.Get()));
    RunKit();
    EXPECT_FALSE(Platform().GetLoading(board.Get()));
    Frames(1);
    EXPECT_EQ(Calls(), "bool:true");
    EXPECT_EQ(board->get_scores()->GetLength(), 3u);
    EXPECT_EQ(Utf8(board->get_title()), "High scores");
    EXPECT_EQ(board->get_maxRange(), 3u);
    EXPECT_EQ(board->get_localUserScore()->get_value(), 40);
    EXPECT_EQ(board->get_localUserScore()->get_rank(), 2);

    // Player filter: the lookup finds two of them.
    managed::Ref<Leaderboard> friends = Platform().CreateLeaderboard();
    friends->set_id(Str("hi").Get());
    managed::Ref<managed::Array> filter = Strings({"P3", "P1"});
    friends->SetUserFilter(filter.Get());
    Platform().LoadScoresForLeaderboard(friends.Get(), cb.Get());
    RunKit();
    Frames(1);
    EXPECT_EQ(friends->get_scores()->GetLength(), 2u);

    // Disposed while its load is in flight: the result is dropped, the callback hears 0.
    managed::Ref<Leaderboard> late = Platform().CreateLeaderboard();
    late->set_id(Str("hi").Get());
    Platform().LoadScoresForLeaderboard(late.Get(), cb.Get());
    GcLeaderboard* load = GameCenterPlatform::m_LeaderboardLoads.back().Get();
    ASSERT_NE(load->m_NativeBoard, 0);
    load->Dispose();
    EXPECT_EQ(load->m_NativeBoard, 0);
    EXPECT_FALSE(load->Loading());
    RunKit();
    Frames(1);
    EXPECT_EQ(Calls(), "bool:true bool:true bool:false");
    EXPECT_EQ(late->get_scores()->GetLength(), 0u);
    // The two loads that had answered were let go when the third began.
    EXPECT_EQ(GameCenterPlatform::m_LeaderboardLoads.size(), 1u);

    // Anything but a Leaderboard: the invalid-cast error.
    managed::Ref<Score> notABoard = managed::New<Score>();
    EXPECT_THROW(Platform().GetLoading(notABoard.Get()), managed::ManagedExceptionThrow);
}

// Ranges from scripts reach the kit as they are: entries outside the board's three scores, or a
// negative start or count, give fewer or no entries, never a fault; the board's other answers stay.
TEST_F(GameCenterBridge, LeaderboardRangesFromScriptsAreTakenAsTheyAre)
{
    Configure(std::string(kSignedIn) + kThreePlayers + kBoard);
    SignIn();
    const struct
    {
        int32_t from, count;
        uint64_t entries;
        int64_t firstValue;
    } cases[] = {
        {2, 5, 2, 40}, {3, 1, 1, 7}, {4, 10, 0, 0}, {-3, 2, 0, 0}, {-1, 4, 2, 8589934593LL},
        {1, -2, 0, 0}, {0, 0, 0, 0}, {INT32_MAX, INT32_MAX, 0, 0}, {INT32_MIN, INT32_MIN, 0, 0},
    };
    managed::Ref<managed::Delegate> cb = BoolCallback();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + "," + std::to_string(c.count));
        recorder->calls.clear();
        managed::Ref<Leaderboard> board = Platform().CreateLeaderboard();
        board->set_id(Str("hi").Get());
        board->set_range(Range{c.from, c.count});
        Platform().LoadScoresForLeaderboard(board.Get(), cb.Get());
        RunKit();
        Frames(1);
        EXPECT_EQ(Calls(), "bool:true");
        ASSERT_EQ(board->get_scores()->GetLength(), c.entries);
        if (c.entries > 0)
        {
            EXPECT_EQ(static_cast<Score*>(static_cast<managed::Object**>(board->get_scores()->GetData())[0])->get_value(),
                      c.firstValue);
        }
        EXPECT_EQ(board->get_maxRange(), 3u);
        EXPECT_EQ(Utf8(board->get_title()), "High scores");
    }
}

TEST_F(GameCenterBridge, ALeaderboardWhosePlayerLookupFailsStillLoads)
{
    Configure(std::string(kSignedIn) + kBoard + "<key>Errors</key><dict><key>loadPlayers</key><string>x</string></dict>");
    SignIn();
    managed::Ref<Leaderboard> board = Platform().CreateLeaderboard();
    board->set_id(Str("hi").Get());
    managed::Ref<managed::Array> filter = Strings({"P3"});
    board->SetUserFilter(filter.Get());
    managed::Ref<managed::Delegate> cb = BoolCallback();
    Platform().LoadScoresForLeaderboard(board.Get(), cb.Get());
    RunKit();
    Frames(1);
    EXPECT_EQ(Calls(), "bool:true");
    EXPECT_EQ(board->get_scores()->GetLength(), 3u); // no players: everyone
}

TEST_F(GameCenterBridge, ViewsArePresentedAndFinished)
{
    Configure(kSignedIn);
    SignIn();
    Platform().ShowAchievementsUI();
    auto* shown = dynamic_cast<gamekit::GameCenterViewController*>(root.PresentedViewController());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->viewState, 1);
    shown->Finish();
    EXPECT_EQ(root.PresentedViewController(), nullptr);

    Platform().ShowSpecificLeaderboardUI(Str("hi").Get(), 1);
    shown = dynamic_cast<gamekit::GameCenterViewController*>(root.PresentedViewController());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->viewState, 0);
    EXPECT_EQ(shown->leaderboardIdentifier.value_or(""), "hi");
    EXPECT_EQ(shown->leaderboardTimeScope, 1);
    shown->Finish();
    EXPECT_EQ(root.PresentedViewController(), nullptr);
}
// The player closes the views in the window (its Escape key): the sign-in view finishes
// authentication, the Game Center views finish as by the kit's close.
TEST_F(GameCenterBridge, TheWindowClosesTheSignInAndGameCenterViews)
{
    Configure("<key>LocalPlayer</key><dict><key>Alias</key><string>Ada</string><key>PlayerID</key>"
              "<string>P1</string><key>AuthenticationView</key><true/></dict>");
    managed::Ref<managed::Delegate> cb = BoolTextCallback();
    Platform().AuthenticateWithError(Platform().GetLocalUser().Get(), cb.Get());
    RunKit();
    EXPECT_TRUE(Frame());
    ASSERT_NE(root.PresentedViewController(), nullptr);
    EXPECT_TRUE(pal::ClosePresentedFromWindow());
    RunKit();
    Frames(3);
    EXPECT_EQ(root.PresentedViewController(), nullptr);
    EXPECT_EQ(Calls(), "auth:true:<null>");
    EXPECT_FALSE(pal::ClosePresentedFromWindow()); // nothing left to close

    Platform().ShowAchievementsUI();
    Platform().ShowSpecificLeaderboardUI(Str("hi").Get(), 1); // refused: a view is up
    auto* shown = dynamic_cast<gamekit::GameCenterViewController*>(root.PresentedViewController());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->viewState, 1);
    EXPECT_TRUE(pal::ClosePresentedFromWindow());
    EXPECT_EQ(root.PresentedViewController(), nullptr);
    Platform().ShowLeaderboardUI();
    ASSERT_NE(root.PresentedViewController(), nullptr);
    EXPECT_TRUE(pal::ClosePresentedFromWindow());
    EXPECT_EQ(root.PresentedViewController(), nullptr);
    EXPECT_EQ(pal::ModallyPresentedCount(), 0u);
}

TEST_F(GameCenterBridge, TheOlderSelectorsServeTheSameLoadsAndReports)
{
    Configure(std::string("<key>APILevel</key><integer>1</integer>") + kSignedIn + kThreePlayers + kBoard);
    SignIn();
    // Friends by their ids, then looked up: all friends.
    managed::Ref<managed::Delegate> done = BoolCallback();
    Platform().LoadFriends(Platform().GetLocalUser().Get(), done.Get());
    RunKit();
    Frames(1);
    EXPECT_EQ(gctest::Profiles(GameCenterPlatform::m_Friends.Get()), "P2/Bo/friend P4/Di/friend");
    // Players by id: each one's own friend flag, no friend list asked for.
    managed::Ref<managed::Array> ids = Strings({"P3", "P4"});
    managed::Ref<managed::Delegate> users = ArrayCallback();
    Platform().LoadUsers(ids.Get(), users.Get());
    ASSERT_TRUE(gamekit::RunCompletion(0));
    EXPECT_EQ(gamekit::PendingCompletionCount(), 2u); // the two photos only
    RunKit();
    Frames(1);
    EXPECT_EQ(gctest::Profiles(GameCenterPlatform::m_Users.Get()), "P3/Cy/other P4/Di/friend");
    // Reports one at a time.
    Platform().ReportScore(9, Str("hi").Get(), done.Get());
    Platform().ReportProgress(Str("x").Get(), 30, done.Get());
    RunKit();
    Frames(2);
    EXPECT_EQ(Calls(), "bool:true array:2 bool:true bool:true");
    ASSERT_EQ(gamekit::Reports().size(), 2u);
    EXPECT_EQ(gamekit::Reports()[0], "score hi 9");
    EXPECT_EQ(gamekit::Reports()[1], "achievement x 30 banner 0");
    // A leaderboard for players is made from their ids at once.
    managed::Ref<Leaderboard> board = Platform().CreateLeaderboard();
    board->set_id(Str("hi").Get());
    managed::Ref<managed::Array> filter = Strings({"P3"});
    board->SetUserFilter(filter.Get());
    Platform().LoadScoresForLeaderboard(board.Get(), done.Get());
    EXPECT_EQ(gamekit::PendingCompletionCount(), 1u); // the score load, no player lookup
    RunKit();
    Frames(1);
    ASSERT_EQ(board->get_scores()->GetLength(), 1u);
    auto* only = static_cast<Score*>(static_cast<managed::Object**>(board->get_scores()->GetData())[0]);
    EXPECT_EQ(Utf8(only->get_userID()), "P3");
    // The older kit names leaderboards by category only: the scores still carry "hi".
    EXPECT_EQ(Utf8(only->get_leaderboardID()), "hi");
    // A load by identifier finds the board through its category.
    managed::Ref<managed::Delegate> scores = ArrayCallback();
    Platform().LoadScores(Str("hi").Get(), scores.Get());
    RunKit();
    Frames(1);
    ASSERT_NE(recorder->lastArray.Get(), nullptr);
    ASSERT_EQ(recorder->lastArray->GetLength(), 1u);
    EXPECT_EQ(Utf8(static_cast<Score*>(static_cast<managed::Object**>(recorder->lastArray->GetData())[0])->get_leaderboardID()),
              "hi");
    // The leaderboard view is given the category.
    Platform().ShowSpecificLeaderboardUI(Str("hi").Get(), 0);
    auto* shown = dynamic_cast<gamekit::GameCenterViewController*>(root.PresentedViewController());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->leaderboardCategory.value_or(""), "hi");
    EXPECT_FALSE(shown->leaderboardIdentifier.has_value());
    shown->Finish();
}
} // namespace gamecenterbridge_tests
