#pragma once
// The Game Center kit stand-in: the kit classes and selectors the social bridge calls, configured
// by "GameKit.plist" among the bundle resources (no file: the framework does not exist). Every
// completion runs on the kit's own completion thread, after the configured delay, or, in manual
// mode, when a test hands the pending completions over (RunCompletions). Reports change the kit's
// state and are recorded; views are pal view controllers finished by a test call.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "platform/pal/View.h"

namespace pal
{
class Image;
class PlistNode;
} // namespace pal

namespace gamekit
{
struct Error
{
    std::string localizedDescription;
};
typedef std::shared_ptr<const Error> ErrorPtr;
typedef std::shared_ptr<pal::Image> ImagePtr;
typedef std::optional<std::string> Text; // nullopt stands for nil

// Selector levels: 1 answers only the older selectors, 2 (the default) the newer ones too.
constexpr int kOlderAPI = 1;
constexpr int kNewerAPI = 2;

class Player;
class Achievement;
class Score;
class Leaderboard;
typedef std::shared_ptr<Player> PlayerPtr;
typedef std::shared_ptr<Achievement> AchievementPtr;
typedef std::shared_ptr<Score> ScorePtr;
typedef std::shared_ptr<Leaderboard> LeaderboardPtr;
// Arrays that may be nil.
typedef std::shared_ptr<std::vector<PlayerPtr>> PlayerArray;
typedef std::shared_ptr<std::vector<std::string>> StringArray;

// A class found by name: its name and the selectors it answers at the configured level.
struct Class
{
    const char* name;
    bool RespondsToSelector(const char* selector) const;
};

// The framework's bundle: exists only when "GameKit.plist" is among the bundle resources.
// LoadFramework answers the loaded framework (reading the file at the first load), or null.
bool FrameworkExists(const char* bundlePath);
bool LoadFramework(const char* bundlePath);
// The class of that name once the framework is loaded; null otherwise.
const Class* ClassFromString(const char* name);

class Player
{
public:
    virtual ~Player() = default;
    Text alias;
    Text playerID;
    bool isFriend = false;
    std::string photoFile; // bundle resource; empty: no photo
    virtual const char* ClassName() const { return "GKPlayer"; }
    bool RespondsToSelector(const char* selector) const;

    // (photo, error); a missing or unreadable photo gives (nil, error).
    void loadPhotoForSize(int32_t size, std::function<void(ImagePtr, ErrorPtr)> completion);
    static void loadPlayersForIdentifiers(const std::vector<std::string>& ids,
                                          std::function<void(PlayerArray, ErrorPtr)> completion);
};

class LocalPlayer : public Player
{
public:
    static std::shared_ptr<LocalPlayer> localPlayer();
    const char* ClassName() const override { return "GKLocalPlayer"; }
    bool isAuthenticated() const;
    bool isUnderage() const;
    // Newer: the handler gets (view controller, error); a configured authentication view comes
    // first, then (nil, nil) once it is finished, or (nil, error) for a configured error.
    void setAuthenticateHandler(std::function<void(std::shared_ptr<pal::ViewController>, ErrorPtr)> handler);
    // Older: (error) once authentication is over.
    void authenticateWithCompletionHandler(std::function<void(ErrorPtr)> completion);
    void loadFriendPlayersWithCompletionHandler(std::function<void(PlayerArray, ErrorPtr)> completion);
    void loadFriendsWithCompletionHandler(std::function<void(StringArray, ErrorPtr)> completion);
};

class AchievementDescription
{
public:
    Text identifier, title, achievedDescription, unachievedDescription;
    bool isHidden = false;
    int64_t maximumPoints = 0;
    std::string imageFile;
    static void loadAchievementDescriptionsWithCompletionHandler(
        std::function<void(std::shared_ptr<std::vector<std::shared_ptr<AchievementDescription>>>, ErrorPtr)> completion);
    void loadImageWithCompletionHandler(std::function<void(ImagePtr, ErrorPtr)> completion);
};

class Achievement
{
public:
    explicit Achievement(Text id) : identifier(std::move(id)) {}
    Text identifier;
    double percentComplete = 0;
    bool isHidden = false;
    double lastReportedDate = 0; // seconds since 1970
    bool showsCompletionBanner = false;
    bool isCompleted() const { return percentComplete >= 100.0; }
    static bool RespondsToSelector(const char* selector);

    static void loadAchievementsWithCompletionHandler(
        std::function<void(std::shared_ptr<std::vector<AchievementPtr>>, ErrorPtr)> completion);
    static void resetAchievementsWithCompletionHandler(std::function<void(ErrorPtr)> completion);
    static void reportAchievements(const std::vector<AchievementPtr>& achievements,
                                   std::function<void(ErrorPtr)> completion);
    void reportAchievementWithCompletionHandler(std::function<void(ErrorPtr)> completion);
};

class Score
{
public:
    Score() = default;
    // The leaderboard: older kits know only `category`; newer ones read `leaderboardIdentifier`
    // and fall back on `category`.
    Text leaderboardIdentifier;
    Text category;
    int64_t value = 0;
    double date = 0;
    Text formattedValue;
    int64_t rank = 0;
    PlayerPtr player;
    Text playerID;
    bool RespondsToSelector(const char* selector) const;
    static void reportScores(const std::vector<ScorePtr>& scores, std::function<void(ErrorPtr)> completion);
    void reportScoreWithCompletionHandler(std::function<void(ErrorPtr)> completion);
};

struct ScoreRange
{
    int64_t location = 1;
    int64_t length = 10;
};

class Leaderboard : public std::enable_shared_from_this<Leaderboard>
{
public:
    Leaderboard() = default;
    explicit Leaderboard(std::vector<std::string> playerIDs) : players(std::move(playerIDs)) {}
    // As for scores: older kits know only `category`, newer ones prefer `identifier`.
    Text identifier;
    Text category;
    int64_t timeScope = 2;
    int64_t playerScope = 0;
    ScoreRange range;
    std::optional<std::vector<std::string>> players;
    bool RespondsToSelector(const char* selector) const;
    bool isLoading() const;
    ScorePtr localPlayerScore() const;
    uint64_t maxRange() const;
    Text title() const;
    // Ranked scores of the range (and of the players when given); an unknown leaderboard gives
    // an error.
    void loadScoresWithCompletionHandler(std::function<void(std::shared_ptr<std::vector<ScorePtr>>, ErrorPtr)> completion);

private:
    friend struct LeaderboardLoadAccess;
    int32_t m_Loads = 0;
    ScorePtr m_LocalScore;
    uint64_t m_MaxRange = 0;
    Text m_Title;
};

class GameCenterViewControllerDelegate;

class GameCenterViewController : public pal::ViewController
{
public:
    // Null when the framework is not loaded.
    static std::shared_ptr<GameCenterViewController> Create();
    void setGameCenterDelegate(GameCenterViewControllerDelegate* d) { delegate = d; }
    void setViewState(int64_t state) { viewState = state; }
    void setLeaderboardIdentifier(const Text& id) { leaderboardIdentifier = id; }
    void setLeaderboardCategory(const Text& id) { leaderboardCategory = id; }
    void setLeaderboardTimeScope(int64_t scope) { leaderboardTimeScope = scope; }
    bool RespondsToSelector(const char* selector) const;
    // The player closes the view: the delegate hears it.
    void Finish();
    // Once shown, the window's Escape key closes it as the player would (without a delegate,
    // it dismisses itself).
    void ViewDidAppear(bool animated) override;

    GameCenterViewControllerDelegate* delegate = nullptr;
    int64_t viewState = -1;
    Text leaderboardIdentifier;
    Text leaderboardCategory; // the older name
    int64_t leaderboardTimeScope = -1;
};

class GameCenterViewControllerDelegate
{
public:
    virtual ~GameCenterViewControllerDelegate() = default;
    virtual void gameCenterViewControllerDidFinish(GameCenterViewController* controller) = 0;
};

// ---- the stand-in's own controls (tests, the sample) --------------------------------------
// Reads the configuration again from the file (or from the given text) and forgets all state.
// False when the file is missing or malformed (the framework then does not exist).
bool ReloadConfiguration();
bool LoadConfigurationText(const std::string& plistText);
// Drops the configuration: the framework does not exist.
void Unload();
int ApiLevel();

// Manual mode keeps completions pending until RunCompletions.
void SetManualCompletions(bool manual);
size_t PendingCompletionCount();
// Runs the pending completion at `index` (0 the oldest) on the completion thread and waits for
// it; false when there is none.
bool RunCompletion(size_t index);
// Runs pending completions on the completion thread, oldest first, including those they post,
// until none is left; answers how many ran.
size_t RunCompletions();
// Runs a function on the completion thread (manual mode: when it is run), as completions run.
void PostCompletion(std::function<void()> completion);
// True on the kit's completion thread.
bool OnCompletionThread();

// The authentication view on screen, if any; finishing it ends authentication.
std::shared_ptr<pal::ViewController> AuthenticationView();
void FinishAuthenticationView();

// "achievement <id> <percent> banner <0|1>", "score <leaderboard> <value>", "reset".
std::vector<std::string> Reports();
double AchievementPercent(const std::string& id); // -1 when unknown
} // namespace gamekit
