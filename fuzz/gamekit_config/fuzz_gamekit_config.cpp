// Reads the bytes as the kit's configuration and runs every load and report the bridge makes
// over it in manual mode (completions on the kit's thread, handed over one at a time).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "platform/gamekit/GameKit.h"
#include "platform/pal/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader takes lists up to the property-list bound (and refuses one byte past it).
    if (size > pal::kPlistMaxBytes + 1)
        return 0;
    gamekit::SetManualCompletions(true);
    if (!gamekit::LoadConfigurationText(std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    if (gamekit::ApiLevel() != gamekit::kOlderAPI && gamekit::ApiLevel() != gamekit::kNewerAPI)
        abort();
    std::shared_ptr<gamekit::LocalPlayer> local = gamekit::LocalPlayer::localPlayer();
    local->setAuthenticateHandler([](std::shared_ptr<pal::ViewController>, gamekit::ErrorPtr) {});
    gamekit::FinishAuthenticationView();
    local->loadFriendPlayersWithCompletionHandler([](gamekit::PlayerArray friends, gamekit::ErrorPtr) {
        if (friends)
            for (const gamekit::PlayerPtr& p : *friends)
                p->loadPhotoForSize(0, [](gamekit::ImagePtr, gamekit::ErrorPtr) {});
    });
    gamekit::AchievementDescription::loadAchievementDescriptionsWithCompletionHandler(
        [](std::shared_ptr<std::vector<std::shared_ptr<gamekit::AchievementDescription>>> list, gamekit::ErrorPtr) {
            if (list)
                for (const auto& d : *list)
                    d->loadImageWithCompletionHandler([](gamekit::ImagePtr, gamekit::ErrorPtr) {});
        });
    gamekit::Achievement::loadAchievementsWithCompletionHandler(
        [](std::shared_ptr<std::vector<gamekit::AchievementPtr>> list, gamekit::ErrorPtr) {
            if (list)
                for (const gamekit::AchievementPtr& a : *list)
                {
                    a->percentComplete += 1;
                    gamekit::Achievement::reportAchievements({a}, [](gamekit::ErrorPtr) {});
                }
        });
    auto board = std::make_shared<gamekit::Leaderboard>();
    board->identifier = std::string("hi");
    board->category = std::string("hi"); // what an older kit reads
    board->range = gamekit::ScoreRange{1, 3};
    board->loadScoresWithCompletionHandler([board](std::shared_ptr<std::vector<gamekit::ScorePtr>> scores,
                                                   gamekit::ErrorPtr error) {
        if (scores && scores->size() > 3)
            abort();
        if (!error && board->maxRange() < (scores ? scores->size() : 0))
            abort();
    });
    auto score = std::make_shared<gamekit::Score>();
    score->leaderboardIdentifier = std::string("hi");
    score->category = std::string("hi");
    score->value = 5;
    gamekit::Score::reportScores({score}, [](gamekit::ErrorPtr) {});
    gamekit::RunCompletions();
    return 0;
}
