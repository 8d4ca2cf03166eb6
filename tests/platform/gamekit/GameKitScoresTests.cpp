// The kit's leaderboards keep one entry per player: reports of the local player replace its
// entry when they rank higher and leave it otherwise, on each board apart.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/gamekit/GameKit.h"

namespace gamekitscores_tests
{
const char* const kConfiguration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
    "<key>LocalPlayer</key><dict><key>PlayerID</key><string>P1</string><key>Authenticated</key><true/></dict>"
    "<key>Leaderboards</key><array>"
    "<dict><key>Identifier</key><string>high</string><key>Scores</key><array>"
    "<dict><key>PlayerID</key><string>P2</string><key>Value</key><integer>50</integer></dict>"
    "</array></dict>"
    "<dict><key>Identifier</key><string>other</string></dict>"
    "</array></dict></plist>\n";

struct Entry
{
    std::string player;
    int64_t value;
    bool operator==(const Entry&) const = default;
};

void Report(const std::string& board, int64_t value)
{
    auto score = std::make_shared<gamekit::Score>();
    score->leaderboardIdentifier = board;
    score->value = value;
    gamekit::Score::reportScores({score}, [](gamekit::ErrorPtr) {});
    gamekit::RunCompletions();
}

std::vector<Entry> Load(const std::string& board)
{
    auto leaderboard = std::make_shared<gamekit::Leaderboard>();
    leaderboard->identifier = board;
    leaderboard->range = gamekit::ScoreRange{1, 100};
    std::vector<Entry> entries;
    leaderboard->loadScoresWithCompletionHandler(
        [&](std::shared_ptr<std::vector<gamekit::ScorePtr>> list, gamekit::ErrorPtr) {
            if (list)
                for (const gamekit::ScorePtr& s : *list)
                    entries.push_back(Entry{s->playerID.value_or(""), s->value});
        });
    gamekit::RunCompletions();
    return entries;
}

class GameKitScores : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gamekit::SetManualCompletions(true);
        ASSERT_TRUE(gamekit::LoadConfigurationText(kConfiguration));
    }
    void TearDown() override
    {
        gamekit::RunCompletions();
        gamekit::Unload();
    }
};

TEST_F(GameKitScores, ReportsKeepOneEntryPerPlayerWithTheBestScore)
{
    struct Case
    {
        const char* name;
        std::vector<int64_t> reports;
        std::vector<Entry> high;
    };
    const Case cases[] = {
        {"one report", {10}, {{"P2", 50}, {"P1", 10}}},
        {"the same score again (a restarted game reports it once more)", {10, 10}, {{"P2", 50}, {"P1", 10}}},
        {"a better score replaces the entry", {10, 30}, {{"P2", 50}, {"P1", 30}}},
        {"a worse score leaves it", {30, 20}, {{"P2", 50}, {"P1", 30}}},
        {"above the other player", {30, 80, 60}, {{"P1", 80}, {"P2", 50}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(gamekit::LoadConfigurationText(kConfiguration));
        for (int64_t value : c.reports)
            Report("high", value);
        EXPECT_EQ(Load("high"), c.high);
        EXPECT_TRUE(Load("other").empty()) << "a board not reported to stays empty";
    }
}

TEST_F(GameKitScores, EachBoardKeepsItsOwnEntry)
{
    Report("high", 40);
    Report("other", 5);
    Report("other", 7);
    EXPECT_EQ(Load("high"), (std::vector<Entry>{{"P2", 50}, {"P1", 40}}));
    EXPECT_EQ(Load("other"), (std::vector<Entry>{{"P1", 7}}));
    // Every report is still sent, whatever the board keeps.
    EXPECT_EQ(gamekit::Reports(), (std::vector<std::string>{"score high 40", "score other 5", "score other 7"}));
}
} // namespace gamekitscores_tests
