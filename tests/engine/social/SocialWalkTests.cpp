// The social platform walked as a game uses it: scores reported and read back over the whole
// 64-bit range, achievement progress reported in the orders and with the values a game's
// arithmetic gives, boards loaded again and many times, several loads at once. The references are
// small models of the rules written here: the kit's best-score ranking, the progress rule (sent
// when the achievement is new, or below 100 and below the new value), a board's loading state.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <gtest/gtest.h>
#include "engine/social/GameCenterBridge.h"
#include "platform/gamekit/GameKit.h"
#include "tests/engine/social/GameCenterTestSupport.h"
#include "tests/engine/social/SocialTestSupport.h"

namespace socialwalk_tests
{
using namespace QuarnEngine::SocialPlatforms;
using namespace QuarnEngine::SocialPlatforms::GameCenter;
using gctest::GameCenterWorld;
using socialtest::Str;
using socialtest::Utf8;

const char* const kSignedIn =
    "<key>LocalPlayer</key><dict><key>Alias</key><string>Ada</string><key>PlayerID</key><string>P1</string>"
    "<key>Authenticated</key><true/></dict>"
    "<key>Players</key><array>"
    "<dict><key>PlayerID</key><string>P2</string><key>Alias</key><string>Bo</string></dict>"
    "<dict><key>PlayerID</key><string>P3</string><key>Alias</key><string>Cy</string></dict></array>";

const char* const kBoards =
    "<key>Leaderboards</key><array>"
    "<dict><key>Identifier</key><string>hi</string><key>Title</key><string>High</string><key>Scores</key><array>"
    "<dict><key>PlayerID</key><string>P2</string><key>Value</key><integer>50</integer></dict>"
    "<dict><key>PlayerID</key><string>P3</string><key>Value</key><integer>-7</integer></dict></array></dict>"
    "<dict><key>Identifier</key><string>lo</string><key>Title</key><string>Low</string><key>Scores</key><array>"
    "<dict><key>PlayerID</key><string>P3</string><key>Value</key><integer>3</integer></dict></array></dict>"
    "</array>";

using SocialWalk = GameCenterWorld;

Score* ScoreAt(Leaderboard* board, size_t i)
{
    return static_cast<Score*>(static_cast<managed::Object**>(board->get_scores()->GetData())[i]);
}

// A score the local player reports comes back from the board with its exact value, ranked among
// the others by value as the kit ranks them (highest first), over the whole 64-bit range.
TEST_F(SocialWalk, ReportedScoresComeBackExactlyAndRankedAcrossTheWholeRange)
{
    const int64_t cases[] = {0,
                             1,
                             -1,
                             49,
                             51,
                             INT32_MAX,
                             int64_t(INT32_MAX) + 1,
                             int64_t(1) << 32,
                             -(int64_t(1) << 32) - 1,
                             std::numeric_limits<int64_t>::max(),
                             std::numeric_limits<int64_t>::min()};
    for (int64_t value : cases)
    {
        SCOPED_TRACE(std::to_string(value));
        Configure(std::string(kSignedIn) + kBoards);
        SignIn();
        recorder->calls.clear();
        managed::Ref<managed::Delegate> cb = BoolCallback();
        Platform().ReportScore(value, Str("hi").Get(), cb.Get());
        RunKit();
        Frames(1);
        ASSERT_EQ(Calls(), "bool:true");
        managed::Ref<Leaderboard> board = Platform().CreateLeaderboard();
        board->set_id(Str("hi").Get());
        board->set_range(Range{1, 100});
        Platform().LoadScoresForLeaderboard(board.Get(), cb.Get());
        RunKit();
        Frames(1);
        ASSERT_EQ(board->get_scores()->GetLength(), 3u);
        // The model: the three values sorted highest first, ranks from 1.
        std::vector<std::pair<int64_t, std::string>> model = {{50, "P2"}, {-7, "P3"}, {value, "P1"}};
        std::stable_sort(model.begin(), model.end(), [](auto& a, auto& b) { return a.first > b.first; });
        for (size_t i = 0; i < model.size(); ++i)
        {
            EXPECT_EQ(ScoreAt(board.Get(), i)->get_value(), model[i].first);
            EXPECT_EQ(Utf8(ScoreAt(board.Get(), i)->get_userID()), model[i].second);
            EXPECT_EQ(ScoreAt(board.Get(), i)->get_rank(), int32_t(i + 1));
        }
        EXPECT_EQ(board->get_localUserScore()->get_value(), value);
    }
}

// Progress as a game's arithmetic gives it: each row is a sequence of reports for one achievement
// (the first when nothing is cached), and what the kit holds after each one. The model: a report
// is sent when the achievement is new or its cached percentage is below 100 and below the new
// value; a NaN (a ratio of zero over zero) is no progress and is never sent.
TEST_F(SocialWalk, ProgressReportsFollowTheRuleAndANaNNeverPoisonsTheAchievement)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        const char* name;
        std::vector<double> reports;
    } rows[] = {
        {"rising", {10, 50, 100}},
        {"falling", {60, 20}},
        {"over a hundred", {150, 160}},
        {"negative then up", {-5, 5}},
        {"NaN first", {nan, 30, 80}},
        {"NaN later", {30, nan, 80}},
        {"infinite", {inf, 50}},
        {"tiny", {1e-300, 1e-200}},
    };
    Configure(kSignedIn);
    SignIn();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string id = row.name; // an achievement of its own for each row
        recorder->calls.clear();
        bool known = false;
        double held = 0;
        std::string expected;
        managed::Ref<managed::Delegate> cb = BoolCallback();
        for (double p : row.reports)
        {
            Platform().ReportProgress(Str(id.c_str()).Get(), p, cb.Get());
            RunKit();
            Frames(2);
            const bool sent = !std::isnan(p) && (!known || (held < 100.0 && held < p));
            if (sent)
            {
                known = true;
                held = p;
            }
            expected += std::string(expected.empty() ? "" : " ") + (sent ? "bool:true" : "bool:false");
            if (known)
            {
                EXPECT_EQ(gamekit::AchievementPercent(id), held) << "after " << p;
            }
        }
        EXPECT_EQ(Calls(), expected);
    }
}

// A board loaded again while its first load has answered is loading until the second answers;
// a filtered board is loading while its players are looked up.
TEST_F(SocialWalk, ABoardIsLoadingWhileAnyOfItsLoadsIsInFlight)
{
    Configure(std::string(kSignedIn) + kBoards);
    SignIn();
    managed::Ref<managed::Delegate> cb = BoolCallback();
    managed::Ref<Leaderboard> board = Platform().CreateLeaderboard();
    board->set_id(Str("hi").Get());
    Platform().LoadScoresForLeaderboard(board.Get(), cb.Get());
    RunKit();
    Frames(1);
    EXPECT_FALSE(Platform().GetLoading(board.Get()));
    EXPECT_FALSE(board->get_loading());

    // The refresh a game makes: loading again, true until its answer.
    Platform().LoadScoresForLeaderboard(board.Get(), cb.Get());
    EXPECT_TRUE(Platform().GetLoading(board.Get()));
    EXPECT_TRUE(board->get_loading());
    RunKit();
    EXPECT_FALSE(Platform().GetLoading(board.Get()));
    Frames(1);
    EXPECT_EQ(Calls(), "bool:true bool:true");

    // Two loads of one board at once: loading until both answered.
    Platform().LoadScoresForLeaderboard(board.Get(), cb.Get());
    Platform().LoadScoresForLeaderboard(board.Get(), cb.Get());
    ASSERT_EQ(gamekit::PendingCompletionCount(), 2u);
    ASSERT_TRUE(gamekit::RunCompletion(0));
    EXPECT_TRUE(Platform().GetLoading(board.Get()));
    RunKit();
    EXPECT_FALSE(Platform().GetLoading(board.Get()));

    // A filter: the players are looked up first, the scores after; loading throughout.
    managed::Ref<Leaderboard> friends = Platform().CreateLeaderboard();
    friends->set_id(Str("hi").Get());
    managed::Ref<managed::Array> filter = Strings({"P3"});
    friends->SetUserFilter(filter.Get());
    Platform().LoadScoresForLeaderboard(friends.Get(), cb.Get());
    EXPECT_TRUE(Platform().GetLoading(friends.Get()));
    ASSERT_TRUE(gamekit::RunCompletion(0)); // the players
    EXPECT_TRUE(Platform().GetLoading(friends.Get()));
    RunKit();
    EXPECT_FALSE(Platform().GetLoading(friends.Get()));
    Frames(3);
    EXPECT_EQ(friends->get_scores()->GetLength(), 1u);
}

// A game refreshing its boards (the same one, or a new Leaderboard each time) keeps no more
// loads than are in flight: each answered load's native part goes at the next load.
TEST_F(SocialWalk, RefreshingBoardsKeepsOnlyTheLoadsInFlight)
{
    Configure(std::string(kSignedIn) + kBoards);
    SignIn();
    managed::Ref<managed::Delegate> cb = BoolCallback();
    managed::Ref<Leaderboard> same = Platform().CreateLeaderboard();
    same->set_id(Str("hi").Get());
    for (int i = 0; i < 500; ++i)
    {
        Platform().LoadScoresForLeaderboard(same.Get(), cb.Get());
        RunKit();
        Frames(1);
    }
    EXPECT_LE(GameCenterPlatform::m_LeaderboardLoads.size(), 1u);
    EXPECT_EQ(same->get_scores()->GetLength(), 2u);
    for (int i = 0; i < 500; ++i)
    {
        managed::Ref<Leaderboard> fresh = Platform().CreateLeaderboard();
        fresh->set_id(Str(i % 2 ? "hi" : "lo").Get());
        Platform().LoadScoresForLeaderboard(fresh.Get(), cb.Get());
        RunKit();
        Frames(1);
        EXPECT_EQ(fresh->get_scores()->GetLength(), i % 2 ? 2u : 1u);
    }
    EXPECT_LE(GameCenterPlatform::m_LeaderboardLoads.size(), 1u);

    // Loads in flight are kept, and each still delivers its board's own scores.
    recorder->calls.clear();
    managed::Ref<Leaderboard> a = Platform().CreateLeaderboard();
    a->set_id(Str("hi").Get());
    managed::Ref<Leaderboard> b = Platform().CreateLeaderboard();
    b->set_id(Str("lo").Get());
    Platform().LoadScoresForLeaderboard(a.Get(), cb.Get());
    Platform().LoadScoresForLeaderboard(b.Get(), cb.Get());
    Platform().LoadScoresForLeaderboard(a.Get(), cb.Get());
    EXPECT_EQ(GameCenterPlatform::m_LeaderboardLoads.size(), 3u);
    RunKit();
    Frames(3);
    EXPECT_EQ(Calls(), "bool:true bool:true bool:true");
    EXPECT_EQ(a->get_scores()->GetLength(), 2u);
    EXPECT_EQ(b->get_scores()->GetLength(), 1u);
    EXPECT_EQ(Utf8(b->get_title()), "Low");
}
} // namespace socialwalk_tests

namespace socialwalk_tests
{
// What a script can hand the platform by mistake: no board name, no achievement id, no callback,
// user lists with missing entries, a view's time scope out of range. Each is answered (its
// callback once, or nothing when there is none) and the platform goes on working.
TEST_F(SocialWalk, MissingNamesCallbacksAndEntriesFromScriptsAreAnsweredAndTheKitGoesOn)
{
    Configure(std::string(kSignedIn) + kBoards);
    SignIn();
    managed::Ref<managed::Delegate> cb = BoolCallback();
    managed::Ref<managed::Delegate> list = ArrayCallback();
    Platform().ReportScore(5, nullptr, cb.Get());
    Platform().ReportScore(5, Str("hi").Get(), nullptr);
    Platform().LoadScores(nullptr, list.Get());
    Platform().ReportProgress(nullptr, 5, cb.Get());
    Platform().ReportProgress(Str("x").Get(), 5, nullptr);
    managed::Ref<managed::Array> ids = managed::Array::New(managed::Corlib().string, 3);
    static_cast<managed::String**>(ids->GetData())[1] = nullptr;
    Platform().LoadUsers(ids.Get(), list.Get());
    managed::Ref<Leaderboard> board = Platform().CreateLeaderboard();
    board->set_id(nullptr);
    board->SetUserFilter(ids.Get());
    Platform().LoadScoresForLeaderboard(board.Get(), cb.Get());
    Platform().ShowSpecificLeaderboardUI(nullptr, 99);
    Platform().ShowSpecificLeaderboardUI(Str("hi").Get(), -1);
    for (int i = 0; i < 20 && (RunKit() > 0 || Frame()); ++i)
    {
    }
    RunKit();
    Frames(10);
    // Three callbacks of the boolean kind and two of the array kind were given; each heard once.
    const std::string calls = Calls();
    size_t bools = 0, arrays = 0;
    for (size_t at = calls.find("bool:"); at != std::string::npos; at = calls.find("bool:", at + 1))
        ++bools;
    for (size_t at = calls.find("array:"); at != std::string::npos; at = calls.find("array:", at + 1))
        ++arrays;
    EXPECT_EQ(bools, 3u) << calls;
    EXPECT_EQ(arrays, 2u) << calls;
    EXPECT_FALSE(Platform().GetLoading(board.Get()));

    // The platform still works: a real board loads.
    recorder->calls.clear();
    managed::Ref<Leaderboard> real = Platform().CreateLeaderboard();
    real->set_id(Str("lo").Get());
    Platform().LoadScoresForLeaderboard(real.Get(), cb.Get());
    RunKit();
    Frames(2);
    EXPECT_EQ(Calls(), "bool:true");
    EXPECT_EQ(real->get_scores()->GetLength(), 1u);
}
} // namespace socialwalk_tests
