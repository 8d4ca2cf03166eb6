#include "engine/social/GameCenterBridge.h"

#include <cmath>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/textures/ImageLoading.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/Object.h"
#include "engine/object/Type.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/social/GameCenterPlatform.h"
#include "platform/gamekit/GameKit.h"
#include "platform/managed/Class.h"
#include "platform/pal/Image.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/Window.h"

namespace QuarnEngine
{
namespace SocialPlatforms
{
namespace GameCenter
{
namespace gcbridge_detail
{
// ---- the kit's classes --------------------------------------------------------------------
struct KitClasses
{
    std::mutex lock;
    bool attempted = false;
    const gamekit::Class* classes[9] = {};
};
KitClasses& Kit()
{
    static KitClasses* kit = new KitClasses;
    return *kit;
}
const char* const kKitClassNames[9] = {
    "GKLeaderboardViewController", "GKScore", "GKAchievement", "GKAchievementDescription", "GKLeaderboard",
    "GKPlayer", "GKAchievementViewController", "GKGameCenterViewController", "GKLocalPlayer",
};
const gamekit::Class* Getter(int index)
{
    KitClasses& kit = Kit();
    {
        std::lock_guard<std::mutex> hold(kit.lock);
        if (kit.classes[index] != nullptr)
            return kit.classes[index];
    }
    LoadGameKit();
    std::lock_guard<std::mutex> hold(kit.lock);
    return kit.classes[index];
}

// ---- state --------------------------------------------------------------------------------
struct BridgeState
{
    std::once_flag made;
    GameCenterState state;
    ScriptingDomainPtr domain = nullptr;
    std::mutex imageLock;
    ScriptingGCHandle localUserImage; // strong
    // Shared by the main thread and completion threads.
    std::atomic<bool> authenticationViewShown{false};
    std::atomic<bool> defaultAchievementBanner{false};
    std::atomic<int32_t> batchesInFlight{0};
    GameCenterRootViewControllerFunc rootFunc = nullptr;
};
BridgeState& Bridge()
{
    static BridgeState* state = new BridgeState;
    return *state;
}

// The achievement cache: identifier -> achievement, null until first filled. Used under its lock
// by the main thread and completion threads; a load replaces the dictionary whole.
struct AchievementCacheRecord
{
    std::mutex lock;
    std::shared_ptr<std::map<std::string, gamekit::AchievementPtr>> entries;
};
AchievementCacheRecord& AchievementCache()
{
    static AchievementCacheRecord* cache = new AchievementCacheRecord;
    return *cache;
}

// ---- the class cache ----------------------------------------------------------------------
struct GameCenterClassCache
{
    ScriptingClassPtr platform = nullptr;
    ScriptingMethodPtr methods[21] = {};
    ScriptingClassPtr records[4] = {};
};
const char* const kCachedMethods[21] = {
    "AchievementCallbackWrapper", "AuthenticateCallbackWrapper", "ClearAchievementDescriptions", "ClearFriends",
    "ClearUsers", "LeaderboardCallbackWrapper", "PopulateLocalUser", "ProgressCallbackWrapper", "SafeSetUserImage",
    "ScoreCallbackWrapper", "ScoreLoaderCallbackWrapper", "SetAchievementDescription",
    "SetAchievementDescriptionImage", "SetFriendImage", "SetFriends", "SetUser", "SetUserImage",
    "TriggerAchievementDescriptionCallback", "TriggerFriendsCallbackWrapper", "TriggerResetAchievementCallback",
    "TriggerUsersCallbackWrapper",
};
const char* const kNamespace = "QuarnEngine.SocialPlatforms.GameCenter";

std::mutex& ClassCacheLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}
GameCenterClassCache*& ClassCachePtr()
{
    static GameCenterClassCache* cache = nullptr;
    return cache;
}
// The platform's class and its records are registered by this module, so the cache reads them
// from the registry directly; a method missing by name is logged, as a by-name lookup logs it.
void BuildClassCache()
{
    auto* cache = new GameCenterClassCache;
    cache->platform = GameCenterPlatform::StaticClass();
    if (cache->platform == nullptr)
        cache->platform = LookupCacheClass(true, "QuarnEngine.dll", kNamespace, "GameCenterPlatform");
    for (int i = 0; i < 21; ++i)
    {
        cache->methods[i] = cache->platform != nullptr ? managed::FindMethod(cache->platform, kCachedMethods[i], -1) : nullptr;
        if (cache->methods[i] == nullptr)
            LogStringMsg("Unable to find method %s in [QuarnEngine.dll]%s.GameCenterPlatform", kCachedMethods[i],
                         kNamespace);
    }
    cache->records[0] = managed::ClassOf<GcAchievementData>();
    cache->records[1] = managed::ClassOf<GcAchievementDescriptionData>();
    cache->records[2] = managed::ClassOf<GcScoreData>();
    cache->records[3] = managed::ClassOf<GcUserProfileData>();
    std::lock_guard<std::mutex> hold(ClassCacheLock());
    delete ClassCachePtr();
    ClassCachePtr() = cache;
}
void CleanupClassCache()
{
    std::lock_guard<std::mutex> hold(ClassCacheLock());
    delete ClassCachePtr();
    ClassCachePtr() = nullptr;
}
const GameCenterClassCache& ClassCache()
{
    {
        std::lock_guard<std::mutex> hold(ClassCacheLock());
        if (ClassCachePtr() != nullptr)
            return *ClassCachePtr();
    }
    static std::once_flag registered;
    std::call_once(registered, [] { RegisterScriptingClassCache(&BuildClassCache, &CleanupClassCache); });
    {
        std::lock_guard<std::mutex> hold(ClassCacheLock());
        if (ClassCachePtr() != nullptr)
            return *ClassCachePtr();
    }
    BuildClassCache();
    std::lock_guard<std::mutex> hold(ClassCacheLock());
    return *ClassCachePtr();
}

// ---- the callback queue -------------------------------------------------------------------
struct GameCenterPendingCall
{
    const char* method = nullptr;
    ScriptingGCHandle callback;
    ScriptingArguments arguments;
    // Managed arguments stay alive until the call is delivered.
    std::vector<managed::Ref<managed::Object>> keep;
    std::function<void()> native;
};
struct GameCenterCallbackQueue
{
    std::recursive_mutex mutex;
    // Work of completion threads that makes textures (the GL device is the main thread's):
    // every pump runs all of it, in order, before its one call.
    std::deque<std::function<void()>> mainSteps;
    std::deque<GameCenterPendingCall> calls;
};
GameCenterCallbackQueue& Queue()
{
    static GameCenterCallbackQueue* queue = new GameCenterCallbackQueue;
    return *queue;
}

// Arguments with the managed objects they reference kept alive.
struct Args
{
    ScriptingArguments arguments;
    std::vector<managed::Ref<managed::Object>> keep;
    Args& Int(int32_t v)
    {
        arguments.AddInt(v);
        return *this;
    }
    Args& UInt(uint32_t v)
    {
        arguments.AddInt(int32_t(v));
        return *this;
    }
    Args& Object(managed::Object* o)
    {
        keep.emplace_back(o);
        arguments.AddObject(o);
        return *this;
    }
    Args& Array(managed::Array* a)
    {
        keep.emplace_back(a);
        arguments.AddArray(a);
        return *this;
    }
    Args& String(const char* utf8)
    {
        managed::Ref<managed::String> s = utf8 != nullptr ? managed::String::NewUTF8(utf8) : nullptr;
        keep.emplace_back(s.Get());
        arguments.AddString(s.Get());
        return *this;
    }
    Args& Struct(void* record)
    {
        arguments.AddStruct(record);
        return *this;
    }
};

void Invoke(const char* method, const Args& args)
{
    InvokeGameCenterMethod(method, args.arguments);
}
void PushCall(const char* method, const ScriptingGCHandle* callback, const ScriptingArguments& arguments,
              std::vector<managed::Ref<managed::Object>> keep);
void Queue(const char* method, const ScriptingGCHandle* callback, Args args)
{
    PushCall(method, callback, args.arguments, std::move(args.keep));
}

// Runs `step` now on the main thread, else at the next pump, before any call queued after it.
void OnMainThread(std::function<void()> step)
{
    if (CurrentThreadIsMainThread())
    {
        step();
        return;
    }
    GameCenterCallbackQueue& q = Queue();
    std::lock_guard<std::recursive_mutex> hold(q.mutex);
    q.mainSteps.push_back(std::move(step));
}

// Managed work on a completion thread: attached, with its temporaries in a scope.
struct AttachedScope
{
    AttachedScope()
    {
        if (!CurrentThreadIsMainThread())
            ScriptingThreadAttach(Bridge().domain != nullptr ? Bridge().domain : ScriptingDomainGet());
    }
    managed::LocalScope scope;
};

ScriptingGCHandle HoldCallback(managed::Delegate* callback)
{
    ScriptingGCHandle handle;
    handle.AcquireStrong(callback);
    return handle;
}

managed::Ref<managed::String> ManagedText(const gamekit::Text& text)
{
    return text ? managed::String::NewUTF8(text->c_str()) : nullptr;
}

std::string Utf8(managed::String* s)
{
    return s != nullptr ? std::string(ScriptingStringToCoreString(s).c_str()) : std::string();
}

std::vector<std::string> StringsOf(managed::Array* array)
{
    std::vector<std::string> out;
    if (array == nullptr)
        return out;
    auto** items = static_cast<managed::String**>(array->GetData());
    for (uint64_t i = 0; i < array->GetLength(); ++i)
        out.push_back(Utf8(items[i]));
    return out;
}

void LogError(const char* format, const gamekit::ErrorPtr& error)
{
    LogStringMsg(format, error ? error->localizedDescription.c_str() : "(null)");
}

// ---- textures -----------------------------------------------------------------------------
managed::Object* NewTexture(int32_t width, int32_t height, ::Texture2D** nativeOut)
{
    ::Object* object = ::Object::Produce(TypeOf<::Texture2D>(), 0, kMemBaseObject, kCreateObjectDefault);
    auto* texture = static_cast<::Texture2D*>(object);
    *nativeOut = nullptr;
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    const bool made = texture->InitTexture(width, height, 5, 0, 1, -1, 0);
    texture->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (made)
        *nativeOut = texture;
    return static_cast<managed::Object*>(GetScriptingWrapperForObject(texture));
}
} // namespace gcbridge_detail

using namespace gcbridge_detail;

managed::Object* CreatePlaceholderUserImage()
{
    ::Texture2D* native = nullptr;
    return NewTexture(76, 76, &native);
}

managed::Object* TextureFromUIImage(const gamekit::ImagePtr& image)
{
    const int32_t width = image ? int32_t(image->PointSize().width) : 0;
    const int32_t height = image ? int32_t(image->PointSize().height) : 0;
    ::Texture2D* native = nullptr;
    managed::Object* texture = NewTexture(width, height, &native);
    if (native != nullptr && image)
    {
        std::vector<uint8_t> png;
        if (pal::EncodePNG(image->Pixels().data(), image->PixelWidth(), image->PixelHeight(), &png))
            LoadImageAndApply(*native, png.data(), png.size(), 0, false);
    }
    return texture;
}

managed::Object* TextureFromPhotoResult(const gamekit::ImagePtr& photo, const gamekit::ErrorPtr& error)
{
    if (error)
        return photo ? TextureFromUIImage(photo) : CreatePlaceholderUserImage();
    return TextureFromUIImage(photo);
}

// ---- loading, state, routes -----------------------------------------------------------------

void LoadGameKit()
{
    KitClasses& kit = Kit();
    std::lock_guard<std::mutex> hold(kit.lock);
    if (kit.attempted)
        return;
    const char* path = "/System/Library/Frameworks/GameKit.framework";
    if (gamekit::FrameworkExists(path) && gamekit::LoadFramework(path))
        for (int i = 0; i < 9; ++i)
            kit.classes[i] = gamekit::ClassFromString(kKitClassNames[i]);
    kit.attempted = true;
}

const gamekit::Class* GKLeaderboardViewControllerClass() { return Getter(0); }
const gamekit::Class* GKScoreClass() { return Getter(1); }
const gamekit::Class* GKAchievementClass() { return Getter(2); }
const gamekit::Class* GKAchievementDescriptionClass() { return Getter(3); }
const gamekit::Class* GKLeaderboardClass() { return Getter(4); }
const gamekit::Class* GKPlayerClass() { return Getter(5); }
const gamekit::Class* GKAchievementViewControllerClass() { return Getter(6); }
const gamekit::Class* GKGameCenterViewControllerClass() { return Getter(7); }
const gamekit::Class* GKLocalPlayerClass() { return Getter(8); }

GameCenterState& GetGameCenterState()
{
    BridgeState& b = Bridge();
    std::call_once(b.made, [&] {
        b.state.supported = GKLocalPlayerClass() != nullptr;
        if (b.domain == nullptr)
            b.domain = ScriptingDomainGet();
    });
    return b.state;
}

void InvokeGameCenterMethod(const char* method, const ScriptingArguments& arguments)
{
    if (!CurrentThreadIsMainThread())
        ScriptingThreadAttach(Bridge().domain != nullptr ? Bridge().domain : ScriptingDomainGet());
    managed::LocalScope scope;
    ScriptingInvocation invocation(ClassCache().platform, method);
    static_cast<ScriptingArguments&>(invocation) = arguments;
    ScriptingExceptionPtr exception = nullptr;
    if (invocation.method != nullptr)
        invocation.Invoke(&exception, false);
}

namespace gcbridge_detail
{
// The whole entry is made before it is pushed: the pump may take it the moment it is in.
void PushCall(const char* method, const ScriptingGCHandle* callback, const ScriptingArguments& arguments,
              std::vector<managed::Ref<managed::Object>> keep)
{
    GameCenterPendingCall call;
    call.method = method;
    call.keep = std::move(keep);
    if (callback != nullptr)
    {
        call.callback = *callback;
        call.arguments.AddObject(ScriptingGCHandleGetTarget(*callback));
    }
    for (int i = 0; i < arguments.count; ++i)
    {
        switch (arguments.kinds[i])
        {
        case kScriptingArgInt:
            call.arguments.AddInt(*static_cast<const int32_t*>(arguments.arguments[i]));
            break;
        case kScriptingArgBoolean:
            call.arguments.AddBoolean(*static_cast<const bool*>(arguments.arguments[i]));
            break;
        case kScriptingArgString:
            call.arguments.AddString(static_cast<ScriptingStringPtr>(arguments.arguments[i]));
            break;
        case kScriptingArgArray:
            call.arguments.AddArray(static_cast<ScriptingArrayPtr>(arguments.arguments[i]));
            break;
        default:
            call.arguments.AddObject(arguments.arguments[i]);
            break;
        }
    }
    GameCenterCallbackQueue& q = gcbridge_detail::Queue();
    std::lock_guard<std::recursive_mutex> hold(q.mutex);
    q.calls.push_back(std::move(call));
}
} // namespace gcbridge_detail

void QueueGameCenterMethod(const char* method, const ScriptingGCHandle* callback, const ScriptingArguments& arguments)
{
    PushCall(method, callback, arguments, {});
}

void QueueGameCenterNativeStep(std::function<void()> step)
{
    GameCenterPendingCall call;
    call.native = std::move(step);
    GameCenterCallbackQueue& q = gcbridge_detail::Queue();
    std::lock_guard<std::recursive_mutex> hold(q.mutex);
    q.calls.push_back(std::move(call));
}

void RunGameCenterMainThreadSteps()
{
    GameCenterCallbackQueue& q = gcbridge_detail::Queue();
    std::lock_guard<std::recursive_mutex> hold(q.mutex);
    while (!q.mainSteps.empty())
    {
        std::function<void()> step = std::move(q.mainSteps.front());
        q.mainSteps.pop_front();
        step();
    }
}

void PumpGameCenterCallbacks()
{
    GameCenterCallbackQueue& q = gcbridge_detail::Queue();
    std::lock_guard<std::recursive_mutex> hold(q.mutex);
    RunGameCenterMainThreadSteps();
    if (q.calls.empty())
        return;
    GameCenterPendingCall call = q.calls.front();
    if (call.native)
        call.native();
    else
        InvokeGameCenterMethod(call.method, call.arguments);
    call.callback.Release();
    q.calls.pop_front();
}

size_t GetGameCenterQueuedCallCount()
{
    GameCenterCallbackQueue& q = gcbridge_detail::Queue();
    std::lock_guard<std::recursive_mutex> hold(q.mutex);
    return q.calls.size();
}

void SetGameCenterRootViewControllerFunction(GameCenterRootViewControllerFunc func)
{
    Bridge().rootFunc = func;
}

int32_t GetGameCenterBatchesInFlight()
{
    return Bridge().batchesInFlight.load();
}

namespace gcbridge_detail
{
pal::ViewController* RootViewController()
{
    if (Bridge().rootFunc != nullptr)
        return Bridge().rootFunc();
    pal::Window* window = pal::Window::KeyWindow();
    return window != nullptr ? window->RootViewController() : nullptr;
}

void Present(std::shared_ptr<pal::ViewController> controller)
{
    if (pal::ViewController* root = RootViewController())
        pal::PresentModally(*root, std::move(controller), true);
    SetApplicationFocus(false);
}

// ---- authentication -----------------------------------------------------------------------
void HandleAuthentication(const std::shared_ptr<gamekit::LocalPlayer>& player,
                          const std::shared_ptr<pal::ViewController>& view, const gamekit::ErrorPtr& error)
{
    if (view)
    {
        Bridge().authenticationViewShown.store(true);
        QueueGameCenterNativeStep([view] { Present(view); });
        return;
    }
    if (Bridge().authenticationViewShown.exchange(false))
        QueueGameCenterNativeStep([] {
            if (pal::ViewController* root = RootViewController())
                pal::DismissModally(*root, true);
            SetApplicationFocus(true);
        });
    if (player && player->isAuthenticated())
    {
        player->loadPhotoForSize(0, [](gamekit::ImagePtr photo, gamekit::ErrorPtr photoError) {
            OnMainThread([photo, photoError] {
                managed::LocalScope scope;
                managed::Object* texture = TextureFromPhotoResult(photo, photoError);
                std::lock_guard<std::mutex> hold(Bridge().imageLock);
                Bridge().localUserImage.Release();
                Bridge().localUserImage.AcquireStrong(texture);
            });
            Args args;
            args.Int(1).String(nullptr);
            Queue("AuthenticateCallbackWrapper", nullptr, std::move(args));
        });
        return;
    }
    Args args;
    args.Int(0).String(error ? error->localizedDescription.c_str() : nullptr);
    Queue("AuthenticateCallbackWrapper", nullptr, std::move(args));
}

void Internal_Authenticate()
{
    if (!GetGameCenterState().supported)
    {
        Args args;
        args.Int(0).String("GameCenter is not supported");
        Invoke("AuthenticateCallbackWrapper", args);
        return;
    }
    std::shared_ptr<gamekit::LocalPlayer> player = gamekit::LocalPlayer::localPlayer();
    if (player->isAuthenticated())
    {
        Args args;
        args.Int(1).String(nullptr);
        Invoke("AuthenticateCallbackWrapper", args);
        return;
    }
    std::weak_ptr<gamekit::LocalPlayer> weak = player;
    if (player->RespondsToSelector("setAuthenticateHandler:"))
        player->setAuthenticateHandler(
            [weak](std::shared_ptr<pal::ViewController> view, gamekit::ErrorPtr error) {
                HandleAuthentication(weak.lock(), view, error);
            });
    else
        player->authenticateWithCompletionHandler(
            [weak](gamekit::ErrorPtr error) { HandleAuthentication(weak.lock(), nullptr, error); });
}

bool Internal_Authenticated()
{
    return GetGameCenterState().supported && gamekit::LocalPlayer::localPlayer()->isAuthenticated();
}

managed::String* NewManagedString(const gamekit::Text& text)
{
    return static_cast<managed::String*>(ScriptingStringNew(text ? text->c_str() : ""));
}

managed::String* Internal_UserName()
{
    if (!GetGameCenterState().supported)
        return NewManagedString(std::nullopt);
    return NewManagedString(gamekit::LocalPlayer::localPlayer()->alias);
}

managed::String* Internal_UserID()
{
    if (!GetGameCenterState().supported)
        return NewManagedString(std::nullopt);
    return NewManagedString(gamekit::LocalPlayer::localPlayer()->playerID);
}

bool Internal_Underage()
{
    return GetGameCenterState().supported && gamekit::LocalPlayer::localPlayer()->isUnderage();
}

managed::Object* Internal_UserImage()
{
    BridgeState& b = Bridge();
    std::lock_guard<std::mutex> hold(b.imageLock);
    if (Internal_Authenticated() && b.localUserImage.HasTarget())
        return static_cast<managed::Object*>(ScriptingGCHandleGetTarget(b.localUserImage));
    managed::Object* placeholder = CreatePlaceholderUserImage();
    b.localUserImage.Release();
    b.localUserImage.AcquireStrong(placeholder);
    return placeholder;
}

// ---- players and friends -----------------------------------------------------------------
// One batch of photo (or description image) loads: its own atomic count of finished loads, so
// overlapping batches never share a counter.
struct LoadBatch
{
    explicit LoadBatch(int32_t n, std::function<void()> done) : total(n), completion(std::move(done))
    {
        Bridge().batchesInFlight.fetch_add(1);
    }
    // True for the load that finishes the batch.
    bool Finish()
    {
        if (finished.fetch_add(1) + 1 != total)
            return false;
        Bridge().batchesInFlight.fetch_sub(1);
        return true;
    }
    const int32_t total;
    std::atomic<int32_t> finished{0};
    std::function<void()> completion;
};

typedef std::function<bool(const gamekit::PlayerPtr&)> FriendTest;

void LoadGameCenterUserPhoto(const gamekit::PlayerPtr& player, bool friends, int32_t index,
                             const std::shared_ptr<LoadBatch>& batch)
{
    player->loadPhotoForSize(0, [friends, index, batch](gamekit::ImagePtr photo, gamekit::ErrorPtr error) {
        OnMainThread([friends, index, photo, error] {
            managed::LocalScope scope;
            Args args;
            args.Object(TextureFromPhotoResult(photo, error)).Int(index);
            Invoke(friends ? "SetFriendImage" : "SetUserImage", args);
        });
        if (batch->Finish())
            batch->completion();
    });
}

void ProcessUsers(const gamekit::PlayerArray& players, bool friends, const std::function<void()>& completion,
                  const FriendTest& isFriend)
{
    const int32_t n = players ? int32_t(players->size()) : 0;
    std::shared_ptr<LoadBatch> batch = n > 0 ? std::make_shared<LoadBatch>(n, completion) : nullptr;
    // The records carry placeholder textures: made on the main thread, before any photo.
    std::vector<int32_t> friendFlags(size_t(n), 0);
    for (int32_t i = 0; i < n; ++i)
        friendFlags[size_t(i)] = isFriend((*players)[size_t(i)]) ? 1 : 0;
    OnMainThread([players, friends, n, friendFlags] {
        managed::LocalScope scope;
        Args clear;
        clear.Int(n);
        Invoke(friends ? "ClearFriends" : "ClearUsers", clear);
        for (int32_t i = 0; i < n; ++i)
        {
            const gamekit::PlayerPtr& player = (*players)[size_t(i)];
            GcUserProfileData record;
            record.userName = ManagedText(player->alias);
            record.userID = ManagedText(player->playerID);
            record.isFriend = friendFlags[size_t(i)];
            managed::Ref<managed::Object> placeholder(CreatePlaceholderUserImage());
            record.image = static_cast<Texture2D*>(placeholder.Get());
            Args set;
            set.Struct(&record).Int(i);
            Invoke(friends ? "SetFriends" : "SetUser", set);
        }
    });
    for (int32_t i = 0; i < n; ++i)
        LoadGameCenterUserPhoto((*players)[size_t(i)], friends, i, batch);
    if (n == 0)
        completion();
}

// Player ids ordered bytewise over the shorter length, the shorter first on a tie; no
// duplicates.
class FriendIDSet
{
public:
    static bool Less(const std::string& a, const std::string& b)
    {
        const size_t n = std::min(a.size(), b.size());
        const int c = n != 0 ? std::memcmp(a.data(), b.data(), n) : 0;
        return c != 0 ? c < 0 : a.size() < b.size();
    }
    void Insert(const std::string& id)
    {
        auto it = std::lower_bound(m_IDs.begin(), m_IDs.end(), id, &Less);
        if (it == m_IDs.end() || *it != id)
            m_IDs.insert(it, id);
    }
    bool Contains(const std::string& id) const
    {
        auto it = std::lower_bound(m_IDs.begin(), m_IDs.end(), id, &Less);
        return it != m_IDs.end() && *it == id;
    }
    size_t Size() const { return m_IDs.size(); }

private:
    std::vector<std::string> m_IDs;
};

void ProcessNonFriendUsersUsingNewAPI(const gamekit::PlayerArray& players, const std::function<void()>& completion,
                                      const gamekit::PlayerArray& friends)
{
    auto set = std::make_shared<FriendIDSet>();
    if (friends)
        for (const gamekit::PlayerPtr& f : *friends)
            if (f->playerID)
                set->Insert(*f->playerID);
    ProcessUsers(players, false, completion,
                 [set](const gamekit::PlayerPtr& p) { return p->playerID && set->Contains(*p->playerID); });
}

void LoadUserIds(const gamekit::StringArray& ids, bool friends, const std::function<void()>& completion)
{
    if (!ids || ids->empty())
    {
        completion();
        return;
    }
    gamekit::Player::loadPlayersForIdentifiers(
        *ids, [friends, completion](gamekit::PlayerArray players, gamekit::ErrorPtr error) {
            if (!players || error)
            {
                completion();
                return;
            }
            if (friends)
            {
                ProcessUsers(players, true, completion, [](const gamekit::PlayerPtr&) { return true; });
                return;
            }
            std::shared_ptr<gamekit::LocalPlayer> local = gamekit::LocalPlayer::localPlayer();
            if (local->RespondsToSelector("loadFriendPlayersWithCompletionHandler:"))
                local->loadFriendPlayersWithCompletionHandler(
                    [players, completion](gamekit::PlayerArray friendList, gamekit::ErrorPtr) {
                        ProcessNonFriendUsersUsingNewAPI(players, completion, friendList);
                    });
            else
                ProcessUsers(players, false, completion, [](const gamekit::PlayerPtr& p) { return p->isFriend; });
        });
}

void LoadFriends(const std::function<void()>& completion)
{
    std::shared_ptr<gamekit::LocalPlayer> local = gamekit::LocalPlayer::localPlayer();
    if (GKLocalPlayerClass() == nullptr)
        return;
    if (local->RespondsToSelector("loadFriendPlayersWithCompletionHandler:"))
        local->loadFriendPlayersWithCompletionHandler([completion](gamekit::PlayerArray friends, gamekit::ErrorPtr) {
            ProcessUsers(friends, true, completion, [](const gamekit::PlayerPtr&) { return true; });
        });
    else
        local->loadFriendsWithCompletionHandler([completion](gamekit::StringArray ids, gamekit::ErrorPtr) {
            LoadUserIds(ids, true, completion);
        });
}

void Internal_LoadFriends(managed::Delegate* callback)
{
    ScriptingGCHandle handle = HoldCallback(callback);
    LoadFriends([handle] {
        Args args;
        args.Int(1);
        Queue("TriggerFriendsCallbackWrapper", &handle, std::move(args));
    });
}

void Internal_LoadUsers(managed::Array* userIDs, managed::Delegate* callback)
{
    auto ids = std::make_shared<std::vector<std::string>>(StringsOf(userIDs));
    ScriptingGCHandle handle = HoldCallback(callback);
    std::function<void()> completion = [handle] { Queue("TriggerUsersCallbackWrapper", &handle, Args()); };
    if (GKPlayerClass() == nullptr)
        return;
    LoadUserIds(ids, false, completion);
}

// ---- achievements ---------------------------------------------------------------------------
void Internal_LoadAchievementDescriptions(managed::Delegate* callback)
{
    if (GKAchievementDescriptionClass() == nullptr)
        return;
    ScriptingGCHandle handle = HoldCallback(callback);
    gamekit::AchievementDescription::loadAchievementDescriptionsWithCompletionHandler(
        [handle](std::shared_ptr<std::vector<std::shared_ptr<gamekit::AchievementDescription>>> list,
                 gamekit::ErrorPtr error) {
            if (error)
            {
                LogError("Failed to load achievement descriptions %s\n", error);
                Args clear;
                clear.Int(0);
                Queue("ClearAchievementDescriptions", nullptr, std::move(clear));
                Queue("TriggerAchievementDescriptionCallback", &handle, Args());
                return;
            }
            const int32_t n = list ? int32_t(list->size()) : 0;
            {
                AttachedScope attached;
                Args clear;
                clear.Int(n);
                Invoke("ClearAchievementDescriptions", clear);
            }
            if (n == 0)
            {
                Queue("TriggerAchievementDescriptionCallback", &handle, Args());
                return;
            }
            auto batch = std::make_shared<LoadBatch>(
                n, [handle] { Queue("TriggerAchievementDescriptionCallback", &handle, Args()); });
            for (int32_t i = 0; i < n; ++i)
            {
                const std::shared_ptr<gamekit::AchievementDescription>& d = (*list)[size_t(i)];
                {
                    AttachedScope attached;
                    GcAchievementDescriptionData record;
                    record.m_Identifier = ManagedText(d->identifier);
                    record.m_Title = ManagedText(d->title);
                    record.m_AchievedDescription = ManagedText(d->achievedDescription);
                    record.m_UnachievedDescription = ManagedText(d->unachievedDescription);
                    record.m_Hidden = d->isHidden ? 1 : 0;
                    record.m_Points = int32_t(d->maximumPoints);
                    Args set;
                    set.Struct(&record).Int(i);
                    Invoke("SetAchievementDescription", set);
                }
                d->loadImageWithCompletionHandler([i, batch](gamekit::ImagePtr image, gamekit::ErrorPtr imageError) {
                    if (!imageError)
                        OnMainThread([i, image] {
                            managed::LocalScope scope;
                            Args set;
                            set.Object(TextureFromUIImage(image)).Int(i);
                            Invoke("SetAchievementDescriptionImage", set);
                        });
                    if (batch->Finish())
                        batch->completion();
                });
            }
        });
}

void Internal_LoadAchievements(managed::Delegate* callback)
{
    if (GKAchievementClass() == nullptr)
        return;
    ScriptingGCHandle handle = HoldCallback(callback);
    gamekit::Achievement::loadAchievementsWithCompletionHandler(
        [handle](std::shared_ptr<std::vector<gamekit::AchievementPtr>> list, gamekit::ErrorPtr error) mutable {
            AttachedScope attached;
            managed::Class* element = ClassCache().records[0];
            managed::Ref<managed::Array> array;
            if (error)
            {
                LogError("Failed to load achievements %s\n", error);
                array = managed::Array::New(element, 0);
            }
            else
            {
                const size_t n = list ? list->size() : 0;
                array = managed::Array::New(element, n);
                auto fresh = std::make_shared<std::map<std::string, gamekit::AchievementPtr>>();
                auto* records = static_cast<GcAchievementData*>(array->GetData());
                // One line for the report, each entry on it (an empty field named, not "(null)").
                std::string line = "GameCenter: achievements loaded, " + std::to_string(n);
                for (size_t i = 0; i < n; ++i)
                {
                    const gamekit::AchievementPtr& a = (*list)[i];
                    const std::string date =
                        Utf8(managed::DateTime::FromParts(1970, 1, 1).AddSeconds(a->lastReportedDate).ToString().Get());
                    line += std::string(i == 0 ? ": " : "; ") + a->identifier.value_or("(no identifier)") +
                            (a->isCompleted() ? " completed" : " not completed") + " reported " + date;
                    (*fresh)[a->identifier.value_or("")] = a;
                    records[i].m_Identifier = ManagedText(a->identifier);
                    records[i].m_PercentCompleted = a->percentComplete;
                    records[i].m_Completed = a->isCompleted() ? 1 : 0;
                    records[i].m_Hidden = a->isHidden ? 1 : 0;
                    records[i].m_LastReportedDate = int32_t(int64_t(a->lastReportedDate));
                }
                LogStringMsg("%s", line.c_str());
                std::lock_guard<std::mutex> hold(AchievementCache().lock);
                AchievementCache().entries = fresh;
            }
            // The script's callback runs on the main thread (scripts are not thread-safe): the
            // arguments keep the delegate and the records alive until the pump delivers them.
            Args args;
            args.Object(static_cast<managed::Object*>(ScriptingGCHandleGetTarget(handle))).Array(array.Get());
            Queue("AchievementCallbackWrapper", nullptr, std::move(args));
            handle.Release();
        });
}

void ReportSingleAchievement(const gamekit::AchievementPtr& achievement, std::function<void(gamekit::ErrorPtr)> done)
{
    if (gamekit::Achievement::RespondsToSelector("reportAchievements:withCompletionHandler:"))
        gamekit::Achievement::reportAchievements({achievement}, std::move(done));
    else
        achievement->reportAchievementWithCompletionHandler(std::move(done));
}

void ReportProgressWithCache(double progress, const std::string& id, const std::function<void(int32_t)>& done)
{
    // A NaN (a game's ratio of zero over zero) is no progress: sent, it would stay the
    // achievement's percentage, which no later report could pass.
    if (std::isnan(progress))
    {
        done(0);
        return;
    }
    gamekit::AchievementPtr toSend;
    AchievementCacheRecord& cache = AchievementCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    if (!cache.entries)
        cache.entries = std::make_shared<std::map<std::string, gamekit::AchievementPtr>>();
    auto it = cache.entries->find(id);
    if (it != cache.entries->end())
    {
        gamekit::AchievementPtr& found = it->second;
        if (!(found->percentComplete >= 100.0 || !(found->percentComplete < progress)))
        {
            found->showsCompletionBanner = Bridge().defaultAchievementBanner.load();
            found->percentComplete = progress;
            toSend = found;
        }
    }
    else
    {
        auto made = std::make_shared<gamekit::Achievement>(id);
        made->percentComplete = progress;
        made->showsCompletionBanner = Bridge().defaultAchievementBanner.load();
        (*cache.entries)[made->identifier.value_or("")] = made;
        toSend = made;
    }
    if (!toSend)
    {
        done(0);
        return;
    }
    // Sent under the cache's lock: the kit copies the achievement now, so no other thread
    // changes it halfway.
    ReportSingleAchievement(toSend, [done](gamekit::ErrorPtr error) { done(error ? 0 : 1); });
}

void Internal_ReportProgress(managed::String* identifier, double progress, managed::Delegate* callback)
{
    if (GKAchievementClass() == nullptr)
        return;
    const std::string id = Utf8(identifier);
    ScriptingGCHandle handle = HoldCallback(callback);
    std::function<void(int32_t)> done = [handle](int32_t result) {
        Args args;
        args.Int(result);
        Queue("ProgressCallbackWrapper", &handle, std::move(args));
    };
    bool cached = false;
    {
        std::lock_guard<std::mutex> hold(AchievementCache().lock);
        cached = AchievementCache().entries != nullptr;
    }
    if (cached)
    {
        ReportProgressWithCache(progress, id, done);
        return;
    }
    gamekit::Achievement::loadAchievementsWithCompletionHandler(
        [progress, id, done](std::shared_ptr<std::vector<gamekit::AchievementPtr>> list, gamekit::ErrorPtr error) {
            if (error)
            {
                done(0);
                return;
            }
            {
                std::lock_guard<std::mutex> hold(AchievementCache().lock);
                if (!AchievementCache().entries)
                {
                    auto fresh = std::make_shared<std::map<std::string, gamekit::AchievementPtr>>();
                    if (list)
                        for (const gamekit::AchievementPtr& a : *list)
                            (*fresh)[a->identifier.value_or("")] = a;
                    AchievementCache().entries = fresh;
                }
            }
            ReportProgressWithCache(progress, id, done);
        });
}

void Internal_ResetAllAchievements()
{
    if (GKAchievementClass() == nullptr)
        return;
    gamekit::Achievement::resetAchievementsWithCompletionHandler([](gamekit::ErrorPtr error) {
        Args args;
        args.Int(error ? 0 : 1);
        Queue("TriggerResetAchievementCallback", nullptr, std::move(args));
    });
}

void Internal_ShowDefaultAchievementBanner(bool value)
{
    Bridge().defaultAchievementBanner.store(value);
}

// ---- scores and leaderboards ---------------------------------------------------------------
gamekit::Text ScorePlayerID(const gamekit::Score& score)
{
    if (score.RespondsToSelector("player"))
        return score.player ? score.player->playerID : std::nullopt;
    return score.playerID;
}
gamekit::Text ScoreLeaderboardID(const gamekit::Score& score)
{
    return score.RespondsToSelector("leaderboardIdentifier") ? score.leaderboardIdentifier : score.category;
}
void SetLeaderboardID(gamekit::Leaderboard& board, const std::string& id)
{
    if (board.RespondsToSelector("identifier"))
        board.identifier = id;
    else
        board.category = id;
}

void Internal_ReportScore(int64_t value, managed::String* identifier, managed::Delegate* callback)
{
    if (GKScoreClass() == nullptr)
        return;
    auto score = std::make_shared<gamekit::Score>();
    if (score->RespondsToSelector("initWithLeaderboardIdentifier:"))
        score->leaderboardIdentifier = Utf8(identifier);
    else
        score->category = Utf8(identifier);
    score->value = value;
    ScriptingGCHandle handle = HoldCallback(callback);
    auto done = [handle](gamekit::ErrorPtr error) {
        Args args;
        args.Int(error ? 0 : 1);
        Queue("ScoreCallbackWrapper", &handle, std::move(args));
    };
    if (score->RespondsToSelector("reportScores:withCompletionHandler:"))
        gamekit::Score::reportScores({score}, done);
    else
        score->reportScoreWithCompletionHandler(done);
}

void FillGcScoreData(const gamekit::Score& score, GcScoreData& record)
{
    record.m_Category = ManagedText(ScoreLeaderboardID(score));
    record.m_ValueLow = int32_t(uint32_t(uint64_t(score.value)));
    record.m_ValueHigh = int32_t(uint32_t(uint64_t(score.value) >> 32));
    record.m_Date = int32_t(int64_t(score.date));
    record.m_FormattedValue = ManagedText(score.formattedValue);
    record.m_PlayerID = ManagedText(ScorePlayerID(score));
    record.m_Rank = int32_t(score.rank);
}

// The native part of one GcLeaderboard. A load holds it (shared), so Dispose never frees what a
// load in flight still writes to; once disposed, results are dropped.
struct GcLeaderboardNative
{
    std::mutex lock;
    gamekit::LeaderboardPtr leaderboard;
    ScriptingGCHandle owner; // weak
    bool disposed = false;
    // Loads started on it and not yet answered: the kit's own flag is false while the players of
    // a filter are looked up, and again from its count's drop until the results are stored.
    int32_t pending = 0;
};
typedef std::shared_ptr<GcLeaderboardNative> NativeBoardRef;

NativeBoardRef* NativeOf(managed::Object* self)
{
    return reinterpret_cast<NativeBoardRef*>(static_cast<GcLeaderboard*>(self)->m_NativeBoard);
}

void ApplyLeaderboardInfo(managed::Object* owner, const gamekit::Leaderboard& board)
{
    if (gamekit::ScorePtr local = board.localPlayerScore())
    {
        GcScoreData record;
        FillGcScoreData(*local, record);
        ScriptingInvocation set(owner, "SetLocalScore");
        set.AddStruct(&record);
        set.Invoke();
    }
    ScriptingInvocation range(owner, "SetMaxRange");
    range.AddInt(int32_t(uint32_t(board.maxRange())));
    range.Invoke();
    ScriptingInvocation title(owner, "SetTitle");
    title.AddString(board.title() ? board.title()->c_str() : "");
    title.Invoke();
}

void LoadScores(const gamekit::LeaderboardPtr& board, const NativeBoardRef& native, managed::Delegate* callback)
{
    ScriptingGCHandle handle = HoldCallback(callback);
    board->loadScoresWithCompletionHandler([board, native, handle](std::shared_ptr<std::vector<gamekit::ScorePtr>> scores,
                                                                    gamekit::ErrorPtr error) mutable {
        AttachedScope attached;
        const size_t n = scores ? scores->size() : 0;
        managed::Ref<managed::Array> array = managed::Array::New(ClassCache().records[2], error ? 0 : n);
        if (error)
        {
            LogError("Failed to load scores %s\n", error);
            if (native)
            {
                {
                    std::lock_guard<std::mutex> hold(native->lock);
                    --native->pending;
                }
                Args args;
                args.Int(0);
                Queue("LeaderboardCallbackWrapper", &handle, std::move(args));
            }
        }
        else
        {
            auto* records = static_cast<GcScoreData*>(array->GetData());
            // One line for the report, each entry on it (an empty field named, not "(null)").
            std::string line = "GameCenter: scores loaded, " + std::to_string(n);
            for (size_t i = 0; i < n; ++i)
            {
                const gamekit::Score& score = *(*scores)[i];
                line += std::string(i == 0 ? ": " : "; ") + ScorePlayerID(score).value_or("(no player)") + " " +
                        score.formattedValue.value_or("(no value)");
                FillGcScoreData(score, records[i]);
            }
            LogStringMsg("%s", line.c_str());
            if (native)
            {
                int32_t result = 0;
                {
                    std::lock_guard<std::mutex> hold(native->lock);
                    managed::Ref<managed::Object> owner(
                        native->disposed ? nullptr : static_cast<managed::Object*>(ScriptingGCHandleGetTarget(native->owner)));
                    if (owner)
                    {
                        ScriptingInvocation set(owner.Get(), "SetScores");
                        if (set.method != nullptr && ScriptingMethodGetParamCount(set.method) == 1)
                        {
                            set.AddArray(array.Get());
                            set.Invoke();
                        }
                        ApplyLeaderboardInfo(owner.Get(), *board);
                        result = 1;
                    }
                    --native->pending;
                }
                Args args;
                args.Int(result);
                Queue("LeaderboardCallbackWrapper", &handle, std::move(args));
            }
        }
        if (!native)
        {
            // On the main thread, as the achievements' callback.
            Args args;
            args.Object(static_cast<managed::Object*>(ScriptingGCHandleGetTarget(handle))).Array(array.Get());
            Queue("ScoreLoaderCallbackWrapper", nullptr, std::move(args));
            handle.Release();
        }
    });
}

void Internal_LoadScores(managed::String* identifier, managed::Delegate* callback)
{
    if (GKLeaderboardClass() == nullptr)
        return;
    auto board = std::make_shared<gamekit::Leaderboard>();
    SetLeaderboardID(*board, Utf8(identifier));
    board->timeScope = 2;
    board->range = gamekit::ScoreRange{1, 1};
    LoadScores(board, nullptr, callback);
}

void PerformCreateLeaderboard(managed::Array* userIDs, std::function<void(gamekit::LeaderboardPtr)> done)
{
    if (userIDs == nullptr)
    {
        done(std::make_shared<gamekit::Leaderboard>());
        return;
    }
    std::vector<std::string> ids = StringsOf(userIDs);
    const gamekit::Class* player = GKPlayerClass();
    if (player != nullptr && player->RespondsToSelector("loadPlayersForIdentifiers:withCompletionHandler:"))
    {
        gamekit::Player::loadPlayersForIdentifiers(ids, [done](gamekit::PlayerArray players, gamekit::ErrorPtr error) {
            if (error || !players)
            {
                LogError("Failed to init leaderboard with player ids %s\n", error);
                done(std::make_shared<gamekit::Leaderboard>());
                return;
            }
            std::vector<std::string> found;
            for (const gamekit::PlayerPtr& p : *players)
                found.push_back(p->playerID.value_or(""));
            done(std::make_shared<gamekit::Leaderboard>(std::move(found)));
        });
        return;
    }
    done(std::make_shared<gamekit::Leaderboard>(std::move(ids)));
}

void GcLeaderboardInternalLoadScores(managed::Object* self, managed::String* identifier, int32_t from, int32_t count,
                                     managed::Array* userIDs, int32_t playerScope, int32_t timeScope,
                                     managed::Delegate* callback)
{
    if (self == nullptr)
        managed::ThrowNullReference();
    if (GKLeaderboardClass() == nullptr)
        return;
    auto* owner = static_cast<GcLeaderboard*>(self);
    NativeBoardRef native;
    if (NativeBoardRef* existing = NativeOf(self))
        native = *existing;
    else
    {
        native = std::make_shared<GcLeaderboardNative>();
        native->owner.Acquire(self, kGCHandleWeak);
        owner->m_NativeBoard = reinterpret_cast<intptr_t>(new NativeBoardRef(native));
    }
    {
        std::lock_guard<std::mutex> hold(native->lock);
        ++native->pending;
    }
    const std::string id = Utf8(identifier);
    ScriptingGCHandle handle = HoldCallback(callback);
    PerformCreateLeaderboard(userIDs, [native, id, from, count, playerScope, timeScope,
                                       handle](gamekit::LeaderboardPtr board) mutable {
        {
            std::lock_guard<std::mutex> hold(native->lock);
            native->leaderboard = board;
        }
        SetLeaderboardID(*board, id);
        board->timeScope = timeScope;
        board->playerScope = playerScope;
        board->range = gamekit::ScoreRange{from, count};
        AttachedScope attached;
        LoadScores(board, native, static_cast<managed::Delegate*>(ScriptingGCHandleGetTarget(handle)));
        handle.Release();
    });
}

bool GcLeaderboardLoading(managed::Object* self)
{
    if (self == nullptr)
        managed::ThrowNullReference();
    NativeBoardRef* native = NativeOf(self);
    if (native == nullptr)
        return false;
    std::lock_guard<std::mutex> hold((*native)->lock);
    return (*native)->pending > 0;
}

void GcLeaderboardDispose(managed::Object* self)
{
    if (self == nullptr)
        managed::ThrowNullReference();
    NativeBoardRef* native = NativeOf(self);
    if (native == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold((*native)->lock);
        (*native)->disposed = true;
        (*native)->leaderboard.reset();
        (*native)->owner.Release();
    }
    delete native;
    static_cast<GcLeaderboard*>(self)->m_NativeBoard = 0;
}

// ---- views --------------------------------------------------------------------------------
class ViewWrapper : public gamekit::GameCenterViewControllerDelegate
{
public:
    std::shared_ptr<gamekit::GameCenterViewController> controller;
    void gameCenterViewControllerDidFinish(gamekit::GameCenterViewController* finished) override;
};
std::unique_ptr<ViewWrapper>& SharedAchievementWrapper()
{
    static std::unique_ptr<ViewWrapper>* wrapper = new std::unique_ptr<ViewWrapper>;
    return *wrapper;
}
std::unique_ptr<ViewWrapper>& SharedLeaderboardWrapper()
{
    static std::unique_ptr<ViewWrapper>* wrapper = new std::unique_ptr<ViewWrapper>;
    return *wrapper;
}

void ViewWrapper::gameCenterViewControllerDidFinish(gamekit::GameCenterViewController* finished)
{
    // Dropping the wrapper drops its controller: keep the finished one alive for the dismissal.
    std::shared_ptr<gamekit::GameCenterViewController> keep = controller;
    std::unique_ptr<ViewWrapper> dropped;
    if (SharedAchievementWrapper().get() == this)
        dropped = std::move(SharedAchievementWrapper());
    else if (SharedLeaderboardWrapper().get() == this)
        dropped = std::move(SharedLeaderboardWrapper());
    if (finished != nullptr)
        pal::DismissPresented(*finished, true);
    SetApplicationFocus(true);
}

// A new Game Center view on the shared wrapper (made when there is none), delegate set; null
// when the kit has no view controller.
gamekit::GameCenterViewController* OpenView(std::unique_ptr<ViewWrapper>& wrapper, int64_t viewState)
{
    if (!wrapper)
        wrapper = std::make_unique<ViewWrapper>();
    wrapper->controller = gamekit::GameCenterViewController::Create();
    if (!wrapper->controller)
        return nullptr;
    wrapper->controller->setGameCenterDelegate(wrapper.get());
    wrapper->controller->setViewState(viewState);
    return wrapper->controller.get();
}

void Internal_ShowAchievementsUI()
{
    std::unique_ptr<ViewWrapper>& wrapper = SharedAchievementWrapper();
    if (OpenView(wrapper, 1) != nullptr)
        Present(wrapper->controller);
}

void ShowLeaderboardUI(const gamekit::Text& identifier, int32_t timeScope)
{
    std::unique_ptr<ViewWrapper>& wrapper = SharedLeaderboardWrapper();
    gamekit::GameCenterViewController* view = OpenView(wrapper, 0);
    if (view == nullptr)
        return;
    if (identifier)
    {
        if (view->RespondsToSelector("leaderboardIdentifier"))
            view->setLeaderboardIdentifier(identifier);
        else
            view->setLeaderboardCategory(identifier);
        view->setLeaderboardTimeScope(timeScope);
    }
    Present(wrapper->controller);
}

void Internal_ShowLeaderboardUI()
{
    ShowLeaderboardUI(std::nullopt, 2);
}

void Internal_ShowSpecificLeaderboardUI(managed::String* identifier, int32_t timeScope)
{
    ShowLeaderboardUI(identifier != nullptr ? gamekit::Text(Utf8(identifier)) : std::nullopt, timeScope);
}
} // namespace gcbridge_detail

void InstallGameCenterPump()
{
    PlayerLoopCallbacks[kGameCenterUpdate] = &PumpGameCenterCallbacks;
}

void RegisterGameCenterBindingsCalls()
{
    using managed::RegisterTypedInternalCall;
    namespace d = gcbridge_detail;
#define QUARN_GC_REGISTER(cls, name, fn)                                                                              \
    RegisterTypedInternalCall("QuarnEngine.SocialPlatforms.GameCenter." cls "::" name, &fn)
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_Authenticate", d::Internal_Authenticate);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_Authenticated", d::Internal_Authenticated);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_UserName", d::Internal_UserName);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_UserID", d::Internal_UserID);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_Underage", d::Internal_Underage);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_UserImage", d::Internal_UserImage);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_LoadFriends", d::Internal_LoadFriends);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_LoadUsers", d::Internal_LoadUsers);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_LoadAchievementDescriptions",
                      d::Internal_LoadAchievementDescriptions);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_LoadAchievements", d::Internal_LoadAchievements);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_ReportProgress", d::Internal_ReportProgress);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_ResetAllAchievements", d::Internal_ResetAllAchievements);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_ShowDefaultAchievementBanner",
                      d::Internal_ShowDefaultAchievementBanner);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_ReportScore", d::Internal_ReportScore);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_LoadScores", d::Internal_LoadScores);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_ShowAchievementsUI", d::Internal_ShowAchievementsUI);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_ShowLeaderboardUI", d::Internal_ShowLeaderboardUI);
    QUARN_GC_REGISTER("GameCenterPlatform", "Internal_ShowSpecificLeaderboardUI", d::Internal_ShowSpecificLeaderboardUI);
    QUARN_GC_REGISTER("GcLeaderboard", "Internal_LoadScores", d::GcLeaderboardInternalLoadScores);
    QUARN_GC_REGISTER("GcLeaderboard", "Loading", d::GcLeaderboardLoading);
    QUARN_GC_REGISTER("GcLeaderboard", "Dispose", d::GcLeaderboardDispose);
#undef QUARN_GC_REGISTER
}

void RegisterGameCenterBindings()
{
    RegisterGameCenterBindingsCalls();
    RegisterGameCenterClasses(*managed::GetOrCreateImage("QuarnEngine.dll"));
}

namespace gcbridge_detail
{
void RegisterClasses(managed::Image& image)
{
    RegisterGameCenterClasses(image);
}
void ModuleInitialize()
{
    InstallGameCenterPump();
}
void ModuleNoOp() {}
} // namespace gcbridge_detail

void ResetGameCenterBridgeForTests()
{
    {
        KitClasses& kit = Kit();
        std::lock_guard<std::mutex> hold(kit.lock);
        kit.attempted = false;
        for (const gamekit::Class*& c : kit.classes)
            c = nullptr;
    }
    BridgeState& b = Bridge();
    b.made.~once_flag();
    new (&b.made) std::once_flag;
    b.state = GameCenterState();
    {
        std::lock_guard<std::mutex> hold(b.imageLock);
        b.localUserImage.Release();
    }
    b.authenticationViewShown.store(false);
    b.defaultAchievementBanner.store(false);
    {
        std::lock_guard<std::mutex> hold(AchievementCache().lock);
        AchievementCache().entries.reset();
    }
    GameCenterCallbackQueue& q = gcbridge_detail::Queue();
    std::lock_guard<std::recursive_mutex> hold(q.mutex);
    for (GameCenterPendingCall& call : q.calls)
        call.callback.Release();
    q.calls.clear();
    SharedAchievementWrapper().reset();
    SharedLeaderboardWrapper().reset();
}
} // namespace GameCenter
} // namespace SocialPlatforms
} // namespace QuarnEngine

void RegisterSocialModule(ModuleCallbacks& callbacks)
{
    namespace d = QuarnEngine::SocialPlatforms::GameCenter::gcbridge_detail;
    QuarnEngine::SocialPlatforms::GameCenter::RegisterGameCenterBindingsCalls();
    managed::AddAssemblyRegistration("QuarnEngine.dll", &d::RegisterClasses);
    callbacks.initializeLate.Register(&d::ModuleNoOp);
    callbacks.initialize.Register(&d::ModuleInitialize);
    callbacks.cleanup.Register(&d::ModuleNoOp);
}
