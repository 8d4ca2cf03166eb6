#include "platform/gamekit/GameKit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include "platform/pal/Image.h"
#include "platform/pal/MainBundle.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/PropertyList.h"

namespace gamekit
{
namespace kit_detail
{
struct PlayerRecord
{
    Text alias, id;
    bool isFriend = false;
    std::string photo;
};
struct DescriptionRecord
{
    Text id, title, achieved, unachieved;
    bool hidden = false;
    int64_t points = 0;
    std::string image;
};
struct AchievementRecord
{
    std::string id;
    double percent = 0;
    bool hidden = false;
    double date = 0;
};
struct ScoreRecord
{
    std::string playerID;
    int64_t value = 0;
    Text formatted;
    double date = 0;
};
struct BoardRecord
{
    std::string id;
    Text title;
    std::vector<ScoreRecord> scores;
};

struct KitState
{
    std::mutex lock;
    bool configured = false;
    bool loaded = false;
    int api = kNewerAPI;
    double delay = 0;
    PlayerRecord local;
    bool underage = false;
    bool authenticated = false;
    bool showsAuthenticationView = false;
    std::string authenticationError;
    std::vector<PlayerRecord> players;
    std::vector<DescriptionRecord> descriptions;
    std::vector<AchievementRecord> achievements;
    std::vector<BoardRecord> boards;
    std::map<std::string, std::string> errors;
    std::vector<std::string> reports;
    std::shared_ptr<pal::ViewController> authenticationView;
    std::function<void(std::shared_ptr<pal::ViewController>, ErrorPtr)> authenticateHandler;
};

KitState& State()
{
    static KitState* state = new KitState;
    return *state;
}
void RefreshLocalPlayer(KitState& s);

// The completion thread: runs due completions in order; in manual mode only those handed over.
struct CompletionThread
{
    struct Entry
    {
        std::chrono::steady_clock::time_point due;
        std::function<void()> run;
    };
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Entry> pending;
    std::deque<std::function<void()>> handedOver;
    uint64_t handed = 0;
    uint64_t finished = 0;
    bool manual = false;
    bool started = false;
    std::thread::id id;

    void StartLocked()
    {
        if (started)
            return;
        started = true;
        std::thread worker([this] { Loop(); });
        id = worker.get_id();
        worker.detach();
    }
    void Loop()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;)
        {
            if (!handedOver.empty())
            {
                std::function<void()> run = std::move(handedOver.front());
                handedOver.pop_front();
                hold.unlock();
                run();
                run = nullptr;
                hold.lock();
                ++finished;
                done.notify_all();
                continue;
            }
            if (!manual && !pending.empty())
            {
                const auto now = std::chrono::steady_clock::now();
                if (pending.front().due <= now)
                {
                    handedOver.push_back(std::move(pending.front().run));
                    pending.pop_front();
                    ++handed;
                    continue;
                }
                wake.wait_until(hold, pending.front().due);
                continue;
            }
            wake.wait(hold);
        }
    }
};

CompletionThread& Completions()
{
    static CompletionThread* thread = new CompletionThread;
    return *thread;
}

ErrorPtr ErrorFor(const char* operation)
{
    KitState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.errors.find(operation);
    if (it == s.errors.end())
        return nullptr;
    return std::make_shared<Error>(Error{it->second});
}

Text TextOf(const pal::PlistNode& node)
{
    std::string s;
    if (node.GetString(&s))
        return s;
    return std::nullopt;
}
bool BoolOf(const pal::PlistNode& node, bool fallback = false)
{
    bool b = fallback;
    node.GetBoolean(&b);
    return b;
}
double RealOf(const pal::PlistNode& node, double fallback = 0)
{
    double d = fallback;
    int64_t i = 0;
    if (!node.GetReal(&d) && node.GetInteger(&i))
        d = double(i);
    return d;
}
int64_t IntOf(const pal::PlistNode& node, int64_t fallback = 0)
{
    int64_t i = fallback;
    double d = 0;
    if (!node.GetInteger(&i) && node.GetReal(&d))
        i = int64_t(d);
    return i;
}
std::string StringOf(const pal::PlistNode& node)
{
    std::string s;
    node.GetString(&s);
    return s;
}

// Entries of the wrong kind are skipped: the file is outside input.
void Configure(KitState& s, const pal::PlistNode& root)
{
    s.api = IntOf(root.Get("APILevel"), kNewerAPI) == kOlderAPI ? kOlderAPI : kNewerAPI;
    s.delay = std::max(0.0, RealOf(root.Get("CompletionDelay")));
    pal::PlistNode local = root.Get("LocalPlayer");
    s.local.alias = TextOf(local.Get("Alias"));
    s.local.id = TextOf(local.Get("PlayerID"));
    s.local.photo = StringOf(local.Get("Photo"));
    s.underage = BoolOf(local.Get("Underage"));
    s.authenticated = BoolOf(local.Get("Authenticated"));
    s.showsAuthenticationView = BoolOf(local.Get("AuthenticationView"));
    s.authenticationError = StringOf(local.Get("Error"));
    pal::PlistNode players = root.Get("Players");
    for (size_t i = 0; i < players.Count(); ++i)
    {
        pal::PlistNode p = players.At(i);
        if (p.Kind() != pal::PlistKind::kDictionary)
            continue;
        s.players.push_back(PlayerRecord{TextOf(p.Get("Alias")), TextOf(p.Get("PlayerID")), BoolOf(p.Get("Friend")),
                                         StringOf(p.Get("Photo"))});
    }
    pal::PlistNode descriptions = root.Get("AchievementDescriptions");
    for (size_t i = 0; i < descriptions.Count(); ++i)
    {
        pal::PlistNode d = descriptions.At(i);
        if (d.Kind() != pal::PlistKind::kDictionary)
            continue;
        s.descriptions.push_back(DescriptionRecord{TextOf(d.Get("Identifier")), TextOf(d.Get("Title")),
                                                   TextOf(d.Get("AchievedDescription")),
                                                   TextOf(d.Get("UnachievedDescription")), BoolOf(d.Get("Hidden")),
                                                   IntOf(d.Get("Points")), StringOf(d.Get("Image"))});
    }
    pal::PlistNode achievements = root.Get("Achievements");
    for (size_t i = 0; i < achievements.Count(); ++i)
    {
        pal::PlistNode a = achievements.At(i);
        std::string id;
        if (a.Kind() != pal::PlistKind::kDictionary || !a.Get("Identifier").GetString(&id))
            continue;
        s.achievements.push_back(
            AchievementRecord{id, RealOf(a.Get("PercentComplete")), BoolOf(a.Get("Hidden")), RealOf(a.Get("LastReported"))});
    }
    pal::PlistNode boards = root.Get("Leaderboards");
    for (size_t i = 0; i < boards.Count(); ++i)
    {
        pal::PlistNode b = boards.At(i);
        std::string id;
        if (b.Kind() != pal::PlistKind::kDictionary || !b.Get("Identifier").GetString(&id))
            continue;
        BoardRecord board{id, TextOf(b.Get("Title")), {}};
        pal::PlistNode scores = b.Get("Scores");
        for (size_t j = 0; j < scores.Count(); ++j)
        {
            pal::PlistNode sc = scores.At(j);
            if (sc.Kind() != pal::PlistKind::kDictionary)
                continue;
            board.scores.push_back(ScoreRecord{StringOf(sc.Get("PlayerID")), IntOf(sc.Get("Value")),
                                               TextOf(sc.Get("FormattedValue")), RealOf(sc.Get("Date"))});
        }
        s.boards.push_back(std::move(board));
    }
    pal::PlistNode errors = root.Get("Errors");
    for (const std::string& key : errors.Keys())
    {
        std::string text;
        if (errors.Get(key.c_str()).GetString(&text))
            s.errors[key] = text;
    }
}

void Reset(KitState& s)
{
    s.configured = false;
    s.loaded = false;
    s.api = kNewerAPI;
    s.delay = 0;
    s.local = PlayerRecord();
    s.underage = s.authenticated = s.showsAuthenticationView = false;
    s.authenticationError.clear();
    s.players.clear();
    s.descriptions.clear();
    s.achievements.clear();
    s.boards.clear();
    s.errors.clear();
    s.reports.clear();
    s.authenticationView.reset();
    s.authenticateHandler = nullptr;
    RefreshLocalPlayer(s);
}

bool ApplyConfiguration(pal::PropertyList& list)
{
    KitState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Reset(s);
    if (list.Root().Kind() != pal::PlistKind::kDictionary)
        return false;
    Configure(s, list.Root());
    s.configured = true;
    RefreshLocalPlayer(s);
    return true;
}

bool EnsureConfigured()
{
    {
        KitState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.configured)
            return true;
    }
    return ReloadConfiguration();
}

ImagePtr LoadResourcePicture(const std::string& file)
{
    if (file.empty())
        return nullptr;
    const size_t dot = file.rfind('.');
    std::string name = dot == std::string::npos ? file : file.substr(0, dot);
    std::string type = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    std::optional<std::string> path = pal::GetMainBundle().PathForResource(name.c_str(), type.c_str());
    if (!path)
        return nullptr;
    return pal::Image::LoadPNGFile(*path);
}

// A picture load: the file's picture, or (nil, error) when it is missing or broken.
void DeliverPicture(const std::string& file, const char* operation, std::function<void(ImagePtr, ErrorPtr)> completion)
{
    PostCompletion([file, operation, completion = std::move(completion)] {
        ErrorPtr error = ErrorFor(operation);
        ImagePtr picture = error ? nullptr : LoadResourcePicture(file);
        if (!error && !picture)
            error = std::make_shared<Error>(Error{"The picture could not be loaded."});
        completion(picture, error);
    });
}

PlayerPtr MakePlayer(const PlayerRecord& r)
{
    auto p = std::make_shared<Player>();
    p->alias = r.alias;
    p->playerID = r.id;
    p->isFriend = r.isFriend;
    p->photoFile = r.photo;
    return p;
}

// The leaderboard a score or a leaderboard names, read as the configured kit reads it.
Text BoardName(int api, const Text& identifier, const Text& category)
{
    if (api == kOlderAPI)
        return category;
    return identifier ? identifier : category;
}

bool IsNewerOnly(const char* className, const char* selector)
{
    static const char* const kNewer[][2] = {
        {"GKLocalPlayer", "setAuthenticateHandler:"},
        {"GKLocalPlayer", "loadFriendPlayersWithCompletionHandler:"},
        {"GKPlayer", "loadPlayersForIdentifiers:withCompletionHandler:"},
        {"GKAchievement", "reportAchievements:withCompletionHandler:"},
        {"GKScore", "initWithLeaderboardIdentifier:"},
        {"GKScore", "reportScores:withCompletionHandler:"},
        {"GKScore", "player"},
        {"GKScore", "leaderboardIdentifier"},
        {"GKLeaderboard", "identifier"},
        {"GKLeaderboard", "initWithPlayers:"},
        {"GKGameCenterViewController", "leaderboardIdentifier"},
    };
    for (const auto& entry : kNewer)
        if (std::strcmp(entry[0], className) == 0 && std::strcmp(entry[1], selector) == 0)
            return true;
    return false;
}
} // namespace kit_detail

using namespace kit_detail;

bool Class::RespondsToSelector(const char* selector) const
{
    if (selector == nullptr)
        return false;
    return ApiLevel() == kNewerAPI || !IsNewerOnly(name, selector);
}

bool FrameworkExists(const char* bundlePath)
{
    if (bundlePath == nullptr || std::strcmp(bundlePath, "/System/Library/Frameworks/GameKit.framework") != 0)
        return false;
    return EnsureConfigured();
}

bool LoadFramework(const char* bundlePath)
{
    if (!FrameworkExists(bundlePath))
        return false;
    KitState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.loaded = true;
    return true;
}

const Class* ClassFromString(const char* name)
{
    static const Class kClasses[] = {
        {"GKLeaderboardViewController"}, {"GKScore"}, {"GKAchievement"}, {"GKAchievementDescription"},
        {"GKLeaderboard"}, {"GKPlayer"}, {"GKAchievementViewController"}, {"GKGameCenterViewController"},
        {"GKLocalPlayer"},
    };
    {
        KitState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.loaded || name == nullptr)
            return nullptr;
    }
    for (const Class& c : kClasses)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

int ApiLevel()
{
    KitState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.api;
}

// ---- players ------------------------------------------------------------------------------

bool Player::RespondsToSelector(const char* selector) const
{
    return Class{ClassName()}.RespondsToSelector(selector);
}

void Player::loadPhotoForSize(int32_t, std::function<void(ImagePtr, ErrorPtr)> completion)
{
    DeliverPicture(photoFile, "loadPhoto", std::move(completion));
}

void Player::loadPlayersForIdentifiers(const std::vector<std::string>& ids,
                                       std::function<void(PlayerArray, ErrorPtr)> completion)
{
    PostCompletion([ids, completion = std::move(completion)] {
        ErrorPtr error = ErrorFor("loadPlayers");
        PlayerArray found;
        if (!error)
        {
            found = std::make_shared<std::vector<PlayerPtr>>();
            KitState& s = State();
            std::lock_guard<std::mutex> hold(s.lock);
            for (const std::string& id : ids)
            {
                if (s.local.id && *s.local.id == id)
                    found->push_back(MakePlayer(s.local));
                for (const PlayerRecord& r : s.players)
                    if (r.id && *r.id == id)
                        found->push_back(MakePlayer(r));
            }
        }
        if (found && found->empty())
        {
            found.reset();
            error = std::make_shared<Error>(Error{"No player was found."});
        }
        completion(found, error);
    });
}

namespace kit_detail
{
std::shared_ptr<LocalPlayer>& LocalPlayerInstance()
{
    static std::shared_ptr<LocalPlayer>* player = new std::shared_ptr<LocalPlayer>(std::make_shared<LocalPlayer>());
    return *player;
}
// The one local player shows its alias and id once signed in (kit lock held).
void RefreshLocalPlayer(KitState& s)
{
    LocalPlayer& player = *LocalPlayerInstance();
    player.alias = s.authenticated ? s.local.alias : std::nullopt;
    player.playerID = s.authenticated ? s.local.id : std::nullopt;
    player.photoFile = s.local.photo;
}
} // namespace kit_detail

std::shared_ptr<LocalPlayer> LocalPlayer::localPlayer()
{
    return LocalPlayerInstance();
}

bool LocalPlayer::isAuthenticated() const
{
    KitState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.authenticated;
}

bool LocalPlayer::isUnderage() const
{
    KitState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.authenticated && s.underage;
}

namespace kit_detail
{
// Ends authentication: signed in without a configured error. Answers the error.
ErrorPtr FinishSignIn()
{
    KitState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.authenticationError.empty())
        return std::make_shared<Error>(Error{s.authenticationError});
    if (!s.authenticated)
    {
        s.authenticated = true;
        RefreshLocalPlayer(s);
    }
    return nullptr;
}

// The sign-in view: once shown, the window's Escape key finishes it as the player would.
class SignInViewController : public pal::ViewController
{
public:
    void ViewDidAppear(bool animated) override
    {
        pal::ViewController::ViewDidAppear(animated);
        pal::SetPresentedCloseHandler(*this, [] { FinishAuthenticationView(); });
    }
};
} // namespace kit_detail

void LocalPlayer::setAuthenticateHandler(std::function<void(std::shared_ptr<pal::ViewController>, ErrorPtr)> handler)
{
    KitState& s = State();
    bool showView = false;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.authenticateHandler = handler;
        showView = !s.authenticated && s.showsAuthenticationView && !s.authenticationView;
        if (showView)
            s.authenticationView = std::make_shared<SignInViewController>();
    }
    if (showView)
    {
        PostCompletion([handler] {
            std::shared_ptr<pal::ViewController> view = AuthenticationView();
            handler(view, nullptr);
        });
        return;
    }
    PostCompletion([handler] { handler(nullptr, FinishSignIn()); });
}

void LocalPlayer::authenticateWithCompletionHandler(std::function<void(ErrorPtr)> completion)
{
    PostCompletion([completion = std::move(completion)] { completion(FinishSignIn()); });
}

void LocalPlayer::loadFriendPlayersWithCompletionHandler(std::function<void(PlayerArray, ErrorPtr)> completion)
{
    PostCompletion([completion = std::move(completion)] {
        ErrorPtr error = ErrorFor("loadFriends");
        PlayerArray friends;
        if (!error)
        {
            friends = std::make_shared<std::vector<PlayerPtr>>();
            KitState& s = State();
            std::lock_guard<std::mutex> hold(s.lock);
            for (const PlayerRecord& r : s.players)
                if (r.isFriend)
                    friends->push_back(MakePlayer(r));
        }
        completion(friends, error);
    });
}

void LocalPlayer::loadFriendsWithCompletionHandler(std::function<void(StringArray, ErrorPtr)> completion)
{
    PostCompletion([completion = std::move(completion)] {
        ErrorPtr error = ErrorFor("loadFriends");
        StringArray ids;
        if (!error)
        {
            ids = std::make_shared<std::vector<std::string>>();
            KitState& s = State();
            std::lock_guard<std::mutex> hold(s.lock);
            for (const PlayerRecord& r : s.players)
                if (r.isFriend && r.id)
                    ids->push_back(*r.id);
        }
        completion(ids, error);
    });
}

// ---- achievements -------------------------------------------------------------------------

void AchievementDescription::loadAchievementDescriptionsWithCompletionHandler(
    std::function<void(std::shared_ptr<std::vector<std::shared_ptr<AchievementDescription>>>, ErrorPtr)> completion)
{
    PostCompletion([completion = std::move(completion)] {
        ErrorPtr error = ErrorFor("loadAchievementDescriptions");
        std::shared_ptr<std::vector<std::shared_ptr<AchievementDescription>>> list;
        if (!error)
        {
            list = std::make_shared<std::vector<std::shared_ptr<AchievementDescription>>>();
            KitState& s = State();
            std::lock_guard<std::mutex> hold(s.lock);
            for (const DescriptionRecord& r : s.descriptions)
            {
                auto d = std::make_shared<AchievementDescription>();
                d->identifier = r.id;
                d->title = r.title;
                d->achievedDescription = r.achieved;
                d->unachievedDescription = r.unachieved;
                d->isHidden = r.hidden;
                d->maximumPoints = r.points;
                d->imageFile = r.image;
                list->push_back(d);
            }
        }
        completion(list, error);
    });
}

void AchievementDescription::loadImageWithCompletionHandler(std::function<void(ImagePtr, ErrorPtr)> completion)
{
    DeliverPicture(imageFile, "loadDescriptionImage", std::move(completion));
}

bool Achievement::RespondsToSelector(const char* selector)
{
    return Class{"GKAchievement"}.RespondsToSelector(selector);
}

void Achievement::loadAchievementsWithCompletionHandler(
    std::function<void(std::shared_ptr<std::vector<AchievementPtr>>, ErrorPtr)> completion)
{
    PostCompletion([completion = std::move(completion)] {
        ErrorPtr error = ErrorFor("loadAchievements");
        std::shared_ptr<std::vector<AchievementPtr>> list;
        if (!error)
        {
            list = std::make_shared<std::vector<AchievementPtr>>();
            KitState& s = State();
            std::lock_guard<std::mutex> hold(s.lock);
            for (const AchievementRecord& r : s.achievements)
            {
                auto a = std::make_shared<Achievement>(r.id);
                a->percentComplete = r.percent;
                a->isHidden = r.hidden;
                a->lastReportedDate = r.date;
                list->push_back(a);
            }
        }
        completion(list, error);
    });
}

void Achievement::resetAchievementsWithCompletionHandler(std::function<void(ErrorPtr)> completion)
{
    PostCompletion([completion = std::move(completion)] {
        ErrorPtr error = ErrorFor("resetAchievements");
        if (!error)
        {
            KitState& s = State();
            std::lock_guard<std::mutex> hold(s.lock);
            s.achievements.clear();
            s.reports.push_back("reset");
        }
        completion(error);
    });
}

void Achievement::reportAchievements(const std::vector<AchievementPtr>& achievements, std::function<void(ErrorPtr)> completion)
{
    // What is sent is what the achievements hold now, as the kit copies them.
    std::vector<Achievement> sent;
    for (const AchievementPtr& a : achievements)
        if (a)
            sent.push_back(*a);
    PostCompletion([sent, completion = std::move(completion)] {
        ErrorPtr error = ErrorFor("reportAchievements");
        if (!error)
        {
            KitState& s = State();
            std::lock_guard<std::mutex> hold(s.lock);
            for (const Achievement& a : sent)
            {
                const std::string id = a.identifier.value_or("");
                auto it = std::find_if(s.achievements.begin(), s.achievements.end(),
                                       [&](const AchievementRecord& r) { return r.id == id; });
                if (it == s.achievements.end())
                    it = s.achievements.insert(s.achievements.end(), AchievementRecord{id, 0, false, 0});
                it->percent = a.percentComplete;
                char percent[32];
                std::snprintf(percent, sizeof percent, "%g", a.percentComplete);
                s.reports.push_back("achievement " + id + " " + percent + " banner " +
                                    (a.showsCompletionBanner ? "1" : "0"));
            }
        }
        completion(error);
    });
}

void Achievement::reportAchievementWithCompletionHandler(std::function<void(ErrorPtr)> completion)
{
    reportAchievements({std::make_shared<Achievement>(*this)}, std::move(completion));
}

// ---- scores and leaderboards --------------------------------------------------------------

bool Score::RespondsToSelector(const char* selector) const
{
    return Class{"GKScore"}.RespondsToSelector(selector);
}

namespace kit_detail
{
// One entry per player on a board: a report replaces the player's entry only when it ranks
// higher (boards rank the higher value first, as loadScores sorts them).
void KeepBestScore(BoardRecord& board, ScoreRecord record)
{
    auto it = std::find_if(board.scores.begin(), board.scores.end(),
                           [&](const ScoreRecord& r) { return r.playerID == record.playerID; });
    if (it == board.scores.end())
        board.scores.push_back(std::move(record));
    else if (record.value > it->value)
        *it = std::move(record);
}
} // namespace kit_detail

void Score::reportScores(const std::vector<ScorePtr>& scores, std::function<void(ErrorPtr)> completion)
{
    std::vector<Score> sent;
    for (const ScorePtr& score : scores)
        if (score)
            sent.push_back(*score);
    PostCompletion([sent, completion = std::move(completion)] {
        ErrorPtr error = ErrorFor("reportScores");
        if (!error)
        {
            KitState& s = State();
            std::lock_guard<std::mutex> hold(s.lock);
            for (const Score& score : sent)
            {
                const std::string board = BoardName(s.api, score.leaderboardIdentifier, score.category).value_or("");
                s.reports.push_back("score " + board + " " + std::to_string(score.value));
                const std::string player = s.local.id.value_or("");
                for (BoardRecord& b : s.boards)
                    if (b.id == board)
                        KeepBestScore(b, ScoreRecord{player, score.value, std::to_string(score.value), score.date});
            }
        }
        completion(error);
    });
}

void Score::reportScoreWithCompletionHandler(std::function<void(ErrorPtr)> completion)
{
    reportScores({std::make_shared<Score>(*this)}, std::move(completion));
}

bool Leaderboard::RespondsToSelector(const char* selector) const
{
    return Class{"GKLeaderboard"}.RespondsToSelector(selector);
}

struct LeaderboardLoadAccess
{
    static void Fill(Leaderboard& board, ScorePtr local, uint64_t maxRange, Text title)
    {
        board.m_LocalScore = std::move(local);
        board.m_MaxRange = maxRange;
        board.m_Title = std::move(title);
    }
    static std::atomic_ref<int32_t> Loads(Leaderboard& board) { return std::atomic_ref<int32_t>(board.m_Loads); }
};

bool Leaderboard::isLoading() const
{
    return LeaderboardLoadAccess::Loads(const_cast<Leaderboard&>(*this)).load() > 0;
}
ScorePtr Leaderboard::localPlayerScore() const
{
    return m_LocalScore;
}
uint64_t Leaderboard::maxRange() const
{
    return m_MaxRange;
}
Text Leaderboard::title() const
{
    return m_Title;
}

void Leaderboard::loadScoresWithCompletionHandler(
    std::function<void(std::shared_ptr<std::vector<ScorePtr>>, ErrorPtr)> completion)
{
    LeaderboardLoadAccess::Loads(*this).fetch_add(1);
    std::shared_ptr<Leaderboard> self = shared_from_this();
    PostCompletion([self, completion = std::move(completion)] {
        ErrorPtr error = ErrorFor("loadScores");
        std::shared_ptr<std::vector<ScorePtr>> list;
        ScorePtr local;
        uint64_t maxRange = 0;
        Text title;
        if (!error)
        {
            KitState& s = State();
            std::lock_guard<std::mutex> hold(s.lock);
            const BoardRecord* board = nullptr;
            const Text name = BoardName(s.api, self->identifier, self->category);
            for (const BoardRecord& b : s.boards)
                if (name && b.id == *name)
                    board = &b;
            if (board == nullptr)
                error = std::make_shared<Error>(Error{"The leaderboard does not exist."});
            else
            {
                std::vector<ScoreRecord> ranked;
                for (const ScoreRecord& r : board->scores)
                    if (!self->players ||
                        std::find(self->players->begin(), self->players->end(), r.playerID) != self->players->end())
                        ranked.push_back(r);
                std::stable_sort(ranked.begin(), ranked.end(),
                                 [](const ScoreRecord& a, const ScoreRecord& b) { return a.value > b.value; });
                list = std::make_shared<std::vector<ScorePtr>>();
                for (size_t i = 0; i < ranked.size(); ++i)
                {
                    auto score = std::make_shared<Score>();
                    score->category = board->id;
                    if (s.api == kNewerAPI)
                        score->leaderboardIdentifier = board->id;
                    score->value = ranked[i].value;
                    score->date = ranked[i].date;
                    score->formattedValue = ranked[i].formatted;
                    score->rank = int64_t(i) + 1;
                    score->playerID = ranked[i].playerID;
                    score->player = std::make_shared<Player>();
                    score->player->playerID = ranked[i].playerID;
                    const int64_t first = self->range.location - 1;
                    if (int64_t(i) >= first && int64_t(i) < first + self->range.length)
                        list->push_back(score);
                    if (s.local.id && ranked[i].playerID == *s.local.id)
                        local = score;
                }
                maxRange = ranked.size();
                title = board->title;
            }
        }
        LeaderboardLoadAccess::Fill(*self, local, maxRange, title);
        LeaderboardLoadAccess::Loads(*self).fetch_sub(1);
        completion(list, error);
    });
}

// ---- views --------------------------------------------------------------------------------

std::shared_ptr<GameCenterViewController> GameCenterViewController::Create()
{
    if (ClassFromString("GKGameCenterViewController") == nullptr)
        return nullptr;
    return std::make_shared<GameCenterViewController>();
}

bool GameCenterViewController::RespondsToSelector(const char* selector) const
{
    return Class{"GKGameCenterViewController"}.RespondsToSelector(selector);
}

void GameCenterViewController::Finish()
{
    if (delegate != nullptr)
        delegate->gameCenterViewControllerDidFinish(this);
}

void GameCenterViewController::ViewDidAppear(bool animated)
{
    pal::ViewController::ViewDidAppear(animated);
    pal::SetPresentedCloseHandler(*this, [this] {
        if (delegate != nullptr)
            Finish();
        else
            pal::DismissPresented(*this, true);
    });
}

// ---- controls -----------------------------------------------------------------------------

bool ReloadConfiguration()
{
    pal::PropertyList list;
    if (!pal::LoadPropertyListResource(pal::GetMainBundle(), "GameKit", "plist", &list))
    {
        KitState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        Reset(s);
        return false;
    }
    return ApplyConfiguration(list);
}

bool LoadConfigurationText(const std::string& plistText)
{
    pal::PropertyList list;
    if (!list.Parse(plistText.data(), plistText.size()))
    {
        KitState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        Reset(s);
        return false;
    }
    return ApplyConfiguration(list);
}

void Unload()
{
    KitState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Reset(s);
}

void SetManualCompletions(bool manual)
{
    CompletionThread& t = Completions();
    std::lock_guard<std::mutex> hold(t.lock);
    t.manual = manual;
    t.wake.notify_all();
}

size_t PendingCompletionCount()
{
    CompletionThread& t = Completions();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.pending.size();
}

bool RunCompletion(size_t index)
{
    CompletionThread& t = Completions();
    std::unique_lock<std::mutex> hold(t.lock);
    if (index >= t.pending.size())
        return false;
    t.StartLocked();
    t.handedOver.push_back(std::move(t.pending[index].run));
    t.pending.erase(t.pending.begin() + std::ptrdiff_t(index));
    const uint64_t ticket = ++t.handed;
    t.wake.notify_all();
    t.done.wait(hold, [&] { return t.finished >= ticket; });
    return true;
}

size_t RunCompletions()
{
    size_t ran = 0;
    while (RunCompletion(0))
        ++ran;
    return ran;
}

void PostCompletion(std::function<void()> completion)
{
    double delay = 0;
    {
        KitState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        delay = s.delay;
    }
    CompletionThread& t = Completions();
    std::lock_guard<std::mutex> hold(t.lock);
    t.StartLocked();
    const auto due = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(delay));
    t.pending.push_back(CompletionThread::Entry{due, std::move(completion)});
    t.wake.notify_all();
}

bool OnCompletionThread()
{
    CompletionThread& t = Completions();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.started && std::this_thread::get_id() == t.id;
}

std::shared_ptr<pal::ViewController> AuthenticationView()
{
    KitState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.authenticationView;
}

void FinishAuthenticationView()
{
    std::function<void(std::shared_ptr<pal::ViewController>, ErrorPtr)> handler;
    {
        KitState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.authenticationView)
            return;
        s.authenticationView.reset();
        s.showsAuthenticationView = false;
        handler = s.authenticateHandler;
    }
    if (handler)
        PostCompletion([handler] { handler(nullptr, FinishSignIn()); });
}

std::vector<std::string> Reports()
{
    KitState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.reports;
}

double AchievementPercent(const std::string& id)
{
    KitState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    for (const AchievementRecord& r : s.achievements)
        if (r.id == id)
            return r.percent;
    return -1;
}
} // namespace gamekit
