#pragma once
// GameBootstrap: the behaviour on the first scene that starts the game. Awake keeps it (and
// the companion services object) across scene loads; Start runs first-launch extraction, whose
// completion runs the start-up routine on the framework's scheduler: asset manager, the
// start-up bundle, the script loader, the one Lua state with its modules, logging functions,
// bindings and coroutine helpers, then the main script and six kept global functions. After
// that it forwards frames, pause, focus, console commands and memory requests to Lua, and owns
// the restart of the whole game. Main thread only.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "framework/scheduling/Action.h"
#include "platform/managed/Enumerator.h"

struct lua_State;

namespace managed
{
class Image;
}
namespace QuarnEngine
{
class GameObject;
}
namespace VelmoraLua
{
class LuaState;
class LuaFunction;
class BundleScriptLoader;
class ScriptAssetManager;
}
namespace VelmoraRuntime
{
class LoadObjectRequest;
}

namespace VelmoraGame
{
// What the bootstrap asks of the engine, the asset manager, the pools and the bindings. The
// default answers through the real modules; a module not built yet takes its absent path
// (noted per operation). Tests install a subclass.
class GameBootstrapServices
{
public:
    virtual ~GameBootstrapServices() = default;
    // Engine objects.
    virtual managed::Ref<QuarnEngine::Object> FindGameObject(const std::string& name);
    virtual managed::Ref<QuarnEngine::Object> Instantiate(QuarnEngine::Object* prefab);
    virtual std::string GetName(QuarnEngine::Object* object);
    virtual void SetName(QuarnEngine::Object* object, const std::string& name);
    virtual void DontDestroyOnLoad(QuarnEngine::Object* object);
    virtual void DestroyGameObjectOf(QuarnEngine::ManagedBehaviour* behaviour);
    // The scene of build index 0, single mode.
    virtual void LoadFirstScene();
    virtual void UnloadUnusedAssets();
    virtual void CollectGarbage();
    // The engine's low-memory event (Application.LowMemoryEvent).
    virtual void SubscribeLowMemory(void (*handler)());
    virtual void UnsubscribeLowMemory(void (*handler)());
    // The scheduler.
    virtual managed::Ref<managed::Object> RunCoroutine(managed::IEnumerator* routine);
    virtual void PostNextFrame(VelmoraRuntime::Action action);
    // Asset manager. Initialise answers what to wait on until the manager is ready (its
    // manifest installed, or the manifest's load failed).
    virtual managed::Ref<managed::Object> InitializeAssets();
    // The start-up bundle's waitable request (null: the manager logged why it cannot load it).
    virtual managed::Ref<VelmoraRuntime::LoadObjectRequest> LoadAssetBundle(const std::string& name);
    virtual void SetPathMode(bool value);
    virtual void UnloadUnusedBundles();
    virtual managed::Ref<VelmoraLua::ScriptAssetManager> ScriptAssets();
    // Crash reporting's defaults: the native bridge's channel identifier (its first call;
    // empty while no program installed the source) and the engine's application version.
    virtual std::string ChannelId();
    virtual std::string ApplicationVersion();
    // The per-frame looper that drives the bridge start-up script's update, late update and
    // fixed update events: a LuaUpdateForwarder on the bootstrap's game object (null: none).
    virtual managed::Ref<managed::Object> AttachLooper(QuarnEngine::ManagedBehaviour* host, VelmoraLua::LuaState* state);
    // Lets the looper drop its events while the state is still open.
    virtual void ReleaseLooper(managed::Object* looper);
    // Pools: the object pool, then the asset caches (of the three, only the asset cache exists
    // yet; the sprite and texture caches join when they are built). Trim drops what is unused;
    // clear forgets everything. A pool or cache not made yet holds nothing and is not made.
    virtual void TrimPools();
    virtual void ClearPools();
    // The framework's font rebuild relay: switched on at awake, checked every frame.
    virtual void SwitchOnFontRelay();
    virtual void CheckFontRelay();
    // The audio service host's per-frame update (its playbacks fade, follow and leave).
    virtual void UpdateAudio();
    // Kills every running tween of the tween kit without completing it.
    virtual void KillTweens();
    // The framework's audio service stops what it plays (when its host exists).
    virtual void StopAllAudio();
    // Every wrapped class, then every wrapped delegate type; then the native bridge's
    // wrappers when a program that links the bridge has installed their binder.
    virtual void BindWrappers(VelmoraLua::LuaState* state);
};
// The native bridge's binder (LuaNativeBinder::Bind): set by programs that link the bridge
// library; null (the default) binds no native wrappers.
void SetNativeWrapperBinder(void (*bind)(VelmoraLua::LuaState* state));
// The native bridge's channel identifier (NativeChannelAgent.GetChannelID): set by programs
// that link the bridge library; null (the default) answers the empty text.
void SetNativeChannelIdSource(std::string (*source)());
GameBootstrapServices& GetGameBootstrapServices();
// Null restores the default.
void SetGameBootstrapServices(GameBootstrapServices* services);

class GameBootstrap : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(GameBootstrap)
public:
    static const char kStartLog[];
    static const char kBundleReadyLog[];
    static const char kBundleErrorPrefix[];
    static const char kMissingFunctionLog[];
    static const char kMemoryRequest[];
    // The scripts' table of the bootstrap's operations (on the current instance).
    static const char kLuaTableName[];
    static const char* const kKeptFunctionNames[6];

    GameBootstrap();
    ~GameBootstrap() override;

    managed::Ref<QuarnEngine::GameObject> companionPrefab;

    static GameBootstrap* get_Instance();

    // Engine messages.
    void Awake();
    void Start();
    void Update();
    void OnApplicationPause(bool paused);
    void OnApplicationFocus(bool focused);
    void OnDestroy();

    void OnExtractionDone();
    // The crash-reporting client: defaults, initialisation with the service's application
    // identifier, exception handling on (the engine's error entries and exceptions reach it;
    // those logged on other threads at the main thread's next frame or entry).
    static void InitCrashReporting();
    // Ignored by the client until it has been initialised.
    static void SetCrashUser(const std::string& user);
    static void SetCrashScene(int32_t scene);
    // The script loader's PreloadAll (nothing before start-up made the loader).
    void PreloadScripts();
    static void OnLowMemory();
    void ReleaseMemory(bool deep);
    void RequestLuaMemoryRelease();
    // Calls the global Lua function without arguments; true with its number when it returned one.
    bool CallNumberFunction(const char* name, double& result);
    void SendConsoleCommand(const std::string& text);
    void Restart();

    // Restarting: raised by Restart while Lua exists. Answers an id for removal.
    int32_t AddRestarting(VelmoraRuntime::Action handler);
    void RemoveRestarting(int32_t id);

    // Start-up steps on an existing state.
    static void OpenSocketModules(VelmoraLua::LuaState* state);
    // The scripts' operations: Restart(), ReleaseMemory([deep]), PreloadScripts(),
    // SetCrashUser(text) and SetCrashScene(integer).
    static void RegisterLuaFunctions(VelmoraLua::LuaState* state);
    static void OpenJsonModules(VelmoraLua::LuaState* state);
    static int OpenSocketCore(lua_State* L);
    static int OpenMimeCore(lua_State* L);

    // The start-up routine's step after the bundle: builds Lua. Public for the routine.
    void StartLua();

    VelmoraLua::LuaState* GetLuaState() const { return m_LuaState.Get(); }
    VelmoraLua::BundleScriptLoader* GetScriptLoader() const { return m_ScriptLoader.Get(); }
    VelmoraLua::LuaFunction* GetKeptFunction(int32_t which) const { return m_Kept[which].Get(); }
    managed::Object* GetExtractor() const { return m_Extractor.Get(); }
    managed::Object* GetLooper() const { return m_Looper.Get(); }

private:
    void CallKept(int32_t which, const char* what);

    managed::Ref<VelmoraLua::LuaState> m_LuaState;
    managed::Ref<VelmoraLua::BundleScriptLoader> m_ScriptLoader;
    managed::Ref<VelmoraLua::LuaFunction> m_Kept[6];
    managed::Ref<managed::Object> m_Extractor;
    managed::Ref<managed::Object> m_Looper;
    std::vector<std::pair<int32_t, VelmoraRuntime::Action>> m_Restarting;
    int32_t m_NextRestartingId = 1;
};

// The start-up routine: state 0 initialises the asset manager, 1 requests the start-up
// bundle, 2 checks it and builds Lua.
class GameStartUp : public managed::IEnumerator
{
    MANAGED_OBJECT(GameStartUp)
public:
    managed::Ref<VelmoraRuntime::LoadObjectRequest> request;
    managed::Ref<GameBootstrap> owner;
    managed::Ref<managed::Object> current;
    bool disposing = false;
    int32_t state = 0;

    bool MoveNext() override;
    // What the engine waits on: null for a waitable the routine polls itself.
    managed::Ref<managed::Object> get_Current() override;
    void Reset() override;
    void Dispose()
    {
        disposing = true;
        state = -1;
    }
};

// Registers the bootstrap's classes into the game's assembly image (once); the player's
// assembly registration for "VelmoraGame.dll".
void RegisterGameAssembly(managed::Image& image);
// The same through the image lookup; answers the bootstrap's class.
managed::Class* RegisterGameBootstrapClass();
// Assembly registrations for programs that load the sample's scripts by name: the framework's
// scheduler ("VelmoraRuntime.dll") and the Lua bridge's per-frame looper ("VelmoraLua.dll").
void RegisterFrameworkScripts(managed::Image& image);
void RegisterLuaScripts(managed::Image& image);
} // namespace VelmoraGame
