#include "game/GameBootstrap.h"
#include "platform/tween/Tween.h"
#include "game/DevConsole.h"
#include "game/world/GameWorld.h"
#include "framework/scene/generated/LuaSceneBinder.h"
#include "game/world/generated/LuaGameWorldBinder.h"

#include "framework/I18N.h"
#include "framework/audio/AudioAssets.h"
#include "framework/audio/AudioService.h"
#include "framework/ui/UIBindRegistration.h"
#include "framework/pools/FontRebuildRelay.h"
#include "framework/render/VelmoraRenderer.h"
#include "game/world/RendererGroup.h"
#include "game/ClickLogger.h"
#include "game/ScriptUtility.h"
#include "game/ScriptWatchdog.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/scripting/api/Application.h"
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "framework/assets/AssetManager.h"
#include "framework/assets/AssetManagerScripts.h"
#include "framework/assets/AssetRequests.h"
#include "framework/assets/BundleTable.h"
#include "framework/logging/ConsoleLogListener.h"
#include "framework/logging/LogChannel.h"
#include "framework/pools/AssetCache.h"
#include "framework/pools/PoolManager.h"
#include "framework/pools/Singleton.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "game/ExtractionView.h"
#include "game/ResourceExtractor.h"
#include "game/ui/SafeAreaAdapter.h"
#include "lua/bind/DelegateFactory.h"
#include "lua/bind/generated/LuaBinder.h"
#include "lua/host/CoroutineBridge.h"
#include "lua/host/LuaHostBehaviour.h"
#include "lua/runtime/BundleScriptLoader.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaLogFunctions.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypedCalls.h"
#include "lua/runtime/LuaUpdateForwarder.h"
#include "lua/runtime/LuaWrapper.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/GC.h"
#include "platform/pal/CrashReporter.h"
#include "game/GameNames.h"

namespace QuarnEngine
{
class AsyncOperation;
}

namespace VelmoraGame
{
const char GameBootstrap::kStartLog[] = "Game start-up: initialising the asset manager";
const char GameBootstrap::kBundleReadyLog[] = "Game start-up: start-up bundle loaded, starting Lua";
const char GameBootstrap::kBundleErrorPrefix[] = "Game start-up: cannot load the start-up bundle: ";
const char GameBootstrap::kMissingFunctionLog[] = "Game start-up: Lua global missing: ";
const char GameBootstrap::kMemoryRequest[] = "release";
const char GameBootstrap::kLuaTableName[] = "GameBootstrap";
const char* const GameBootstrap::kKeptFunctionNames[6] = {
    gamenames::kUpdateFunction, gamenames::kRestartFunction, gamenames::kPauseFunction,
    gamenames::kFocusFunction,  gamenames::kCommandFunction, gamenames::kMemoryFunction};

namespace gamebootstrap_detail
{
GameBootstrapServices*& Installed()
{
    static GameBootstrapServices* installed = nullptr;
    return installed;
}

using NativeBinderFunc = void (*)(VelmoraLua::LuaState*);
NativeBinderFunc& NativeBinder()
{
    static NativeBinderFunc bind = nullptr;
    return bind;
}

using ChannelIdSource = std::string (*)();
ChannelIdSource& ChannelSource()
{
    static ChannelIdSource source = nullptr;
    return source;
}

// Crash entries logged off the main thread wait here for the main thread: a worker's stack
// is small and its entry may come from deep inside a load or an allocation, no place for
// file work. Bounded, so that a flood of worker errors cannot grow without limit.
struct PendingCrashEntry
{
    bool exception;
    std::string message;
    std::string trace;
};
constexpr size_t kMaxPendingCrashEntries = 64;
std::mutex g_PendingCrashMutex;
std::vector<PendingCrashEntry> g_PendingCrashEntries;
std::atomic<size_t> g_PendingCrashCount{0};

void ReportCrashEntry(bool exception, const std::string& message, const std::string& trace)
{
    if (exception)
        pal::GetCrashReporter().ReportException(message, trace);
    else
        pal::GetCrashReporter().ReportError(message, trace);
}

// Main thread: hands the waiting entries over in the order they were logged.
void FlushPendingCrashEntries()
{
    if (g_PendingCrashCount.load(std::memory_order_acquire) == 0)
        return;
    std::vector<PendingCrashEntry> entries;
    {
        std::lock_guard<std::mutex> lock(g_PendingCrashMutex);
        entries.swap(g_PendingCrashEntries);
        g_PendingCrashCount.store(0, std::memory_order_release);
    }
    for (const PendingCrashEntry& e : entries)
        ReportCrashEntry(e.exception, e.message, e.trace);
}

// The engine's log entries reach the crash-reporting client: errors and assertions as error
// entries, exceptions as unhandled exceptions (the client drops them until it is enabled).
void ForwardLogEntryToCrashReporter(const LogEntry& entry, LogType type, bool onMainThread)
{
    if (type != LogType_Error && type != LogType_Assert && type != LogType_Exception)
        return;
    const bool exception = type == LogType_Exception;
    if (!onMainThread)
    {
        std::lock_guard<std::mutex> lock(g_PendingCrashMutex);
        if (g_PendingCrashEntries.size() >= kMaxPendingCrashEntries)
            return;
        g_PendingCrashEntries.push_back({exception, std::string(entry.message.c_str(), entry.message.size()),
                                         std::string(entry.stackTrace.c_str(), entry.stackTrace.size())});
        g_PendingCrashCount.store(g_PendingCrashEntries.size(), std::memory_order_release);
        return;
    }
    FlushPendingCrashEntries();
    ReportCrashEntry(exception, std::string(entry.message.c_str(), entry.message.size()),
                     std::string(entry.stackTrace.c_str(), entry.stackTrace.size()));
}

managed::Ref<GameBootstrap>& Instance()
{
    static managed::Ref<GameBootstrap> instance;
    return instance;
}

managed::Ref<managed::String> Str(const std::string& text) { return managed::String::NewUTF8(text.c_str(), text.size()); }

std::string Utf8(const managed::String* s) { return s == nullptr ? std::string() : managed::Utf8Of(managed::ViewOf(s)); }

void BridgeLog(const std::string& text) { VelmoraLua::Debugger::Log(Str(text).Get()); }

void EngineLogError(const std::string& text) { QuarnEngine::Debug::LogError(Str(text).Get()); }

// A Lua error of a forwarded call: logged, the game goes on (engine messages do not throw).
void LogLuaFailure(const managed::ManagedExceptionThrow& t)
{
    EngineLogError(Utf8(managed::GetExceptionMessage(t.exception.Get()).Get()));
}

// Keeps the Lua-held opener pointers' targets fixed for the process (plain functions here).
const lua_CFunction kSocketOpener = &GameBootstrap::OpenSocketCore;
const lua_CFunction kMimeOpener = &GameBootstrap::OpenMimeCore;

// A kept script function called with its arguments, held for the call: the function may restart
// the game, which lets go of every kept function, this one too, while it still runs.
template <typename... Args>
void CallHeld(const managed::Ref<VelmoraLua::LuaFunction>& kept, Args... args)
{
    const managed::Ref<VelmoraLua::LuaFunction> function = kept;
    try
    {
        function->Call(args...);
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        LogLuaFailure(t);
    }
}
} // namespace gamebootstrap_detail

// ---- default services ----

managed::Ref<QuarnEngine::Object> GameBootstrapServices::FindGameObject(const std::string& name)
{
    static managed::InternalCall<managed::Object* (*)(managed::String*)> find("QuarnEngine.GameObject::Find");
    managed::Ref<managed::String> text = gamebootstrap_detail::Str(name);
    return managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(find(text.Get())));
}

managed::Ref<QuarnEngine::Object> GameBootstrapServices::Instantiate(QuarnEngine::Object* prefab)
{
    return QuarnEngine::ObjectIdentity::Instantiate(prefab);
}

std::string GameBootstrapServices::GetName(QuarnEngine::Object* object)
{
    static managed::InternalCall<managed::String* (*)(managed::Object*)> getName("QuarnEngine.Object::get_name");
    return gamebootstrap_detail::Utf8(getName(object));
}

void GameBootstrapServices::SetName(QuarnEngine::Object* object, const std::string& name)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::String*)> setName("QuarnEngine.Object::set_name");
    managed::Ref<managed::String> text = gamebootstrap_detail::Str(name);
    setName(object, text.Get());
}

void GameBootstrapServices::DontDestroyOnLoad(QuarnEngine::Object* object) { VelmoraRuntime::EngineCalls::DontDestroyOnLoad(object); }

void GameBootstrapServices::DestroyGameObjectOf(QuarnEngine::ManagedBehaviour* behaviour)
{
    static managed::InternalCall<void (*)(QuarnEngine::Object*, float)> destroy("QuarnEngine.Object::Destroy");
    managed::Ref<QuarnEngine::GameObject> owner = QuarnEngine::ComponentAccess::GetGameObject(behaviour);
    destroy(owner.Get(), 0.0f);
}

void GameBootstrapServices::LoadFirstScene()
{
    // SceneManager.LoadScene(0): single mode, completed on the next frame.
    static managed::InternalCall<void* (*)(managed::String*, int32_t, bool, bool)> load(
        "QuarnEngine.SceneManagement.SceneManager::LoadSceneAsyncNameIndexInternal");
    (void)load(nullptr, 0, false, true);
}

void GameBootstrapServices::UnloadUnusedAssets()
{
    // Started; the engine finishes it on its loading thread.
    static managed::InternalCall<QuarnEngine::AsyncOperation* (*)()> unload("QuarnEngine.Resources::UnloadUnusedAssets()");
    (void)unload();
}

void GameBootstrapServices::CollectGarbage() { managed::GC::Collect(); }

managed::Ref<managed::Object> GameBootstrapServices::RunCoroutine(managed::IEnumerator* routine)
{
    return VelmoraRuntime::Scheduler::RunCoroutine(routine);
}

void GameBootstrapServices::PostNextFrame(VelmoraRuntime::Action action) { VelmoraRuntime::Scheduler::Delay(std::move(action)); }

managed::Ref<managed::Object> GameBootstrapServices::InitializeAssets()
{
    return VelmoraRuntime::AssetManager::Initialize();
}

managed::Ref<VelmoraRuntime::LoadObjectRequest> GameBootstrapServices::LoadAssetBundle(const std::string& name)
{
    return VelmoraRuntime::AssetManager::LoadAssetBundle(name);
}

void GameBootstrapServices::SetPathMode(bool value) { VelmoraRuntime::AssetManager::SetPathMode(value); }

void GameBootstrapServices::SubscribeLowMemory(void (*handler)()) { (void)QuarnEngine::Application::SubscribeLowMemory(handler); }

void GameBootstrapServices::UnsubscribeLowMemory(void (*handler)())
{
    (void)QuarnEngine::Application::UnsubscribeLowMemory(handler);
}

void GameBootstrapServices::TrimPools()
{
    using VelmoraRuntime::Singleton;
    if (Singleton<VelmoraRuntime::PoolManager>::HasInstance())
        VelmoraRuntime::PoolManager::Instance()->ReleaseUnused();
    if (Singleton<VelmoraRuntime::AssetCache>::HasInstance())
        VelmoraRuntime::AssetCache::Instance()->ClearUnused();
}

void GameBootstrapServices::ClearPools()
{
    using VelmoraRuntime::Singleton;
    if (Singleton<VelmoraRuntime::PoolManager>::HasInstance())
        VelmoraRuntime::PoolManager::Instance()->Clear();
    if (Singleton<VelmoraRuntime::AssetCache>::HasInstance())
        VelmoraRuntime::AssetCache::Instance()->Clear();
}

void GameBootstrapServices::SwitchOnFontRelay()
{
    // The relay lives with the bootstrap, which is active while the game runs.
    VelmoraRuntime::FontRebuildRelay* relay = VelmoraRuntime::FontRebuildRelay::Instance();
    relay->enabled = true;
    relay->active = true;
}

void GameBootstrapServices::CheckFontRelay() { VelmoraRuntime::FontRebuildRelay::Instance()->Check(); }

void GameBootstrapServices::UpdateAudio()
{
    if (VelmoraRuntime::AudioServiceHost::HasInstance())
        VelmoraRuntime::AudioServiceHost::Instance()->Update();
}

// Every running tween of the kit goes without completing: a restarted game must not see the
// old game's callbacks.
void GameBootstrapServices::KillTweens() { DG::Tweening::DOTween::KillAll(); }

void GameBootstrapServices::StopAllAudio() { VelmoraRuntime::AudioService::StopAll(); }

void GameBootstrapServices::UnloadUnusedBundles() { VelmoraRuntime::AssetManager::UnloadUnusedBundles(); }

managed::Ref<VelmoraLua::ScriptAssetManager> GameBootstrapServices::ScriptAssets()
{
    return managed::New<VelmoraRuntime::AssetManagerScripts>();
}

void SetNativeWrapperBinder(void (*bind)(VelmoraLua::LuaState* state)) { gamebootstrap_detail::NativeBinder() = bind; }

void GameBootstrapServices::BindWrappers(VelmoraLua::LuaState* state)
{
    LuaBinder::Bind(state);
    LuaSceneBinder::Bind(state);
    LuaGameWorldBinder::Bind(state);
    VelmoraLua::DelegateFactory::Init();
    LuaGameWorldBinder::InitDelegates();
    if (gamebootstrap_detail::NativeBinder() != nullptr)
        gamebootstrap_detail::NativeBinder()(state);
}

void SetNativeChannelIdSource(std::string (*source)()) { gamebootstrap_detail::ChannelSource() = source; }

std::string GameBootstrapServices::ChannelId()
{
    gamebootstrap_detail::ChannelIdSource source = gamebootstrap_detail::ChannelSource();
    return source != nullptr ? source() : std::string();
}

std::string GameBootstrapServices::ApplicationVersion()
{
    // Empty while the engine has not registered the call.
    const char kCall[] = "QuarnEngine.Application::get_version";
    if (managed::FindInternalCall(kCall) == nullptr)
        return std::string();
    static managed::InternalCall<managed::String* (*)()> version(kCall);
    return gamebootstrap_detail::Utf8(version());
}

managed::Ref<managed::Object> GameBootstrapServices::AttachLooper(QuarnEngine::ManagedBehaviour* host,
                                                                 VelmoraLua::LuaState* state)
{
    managed::Ref<QuarnEngine::GameObject> owner = QuarnEngine::ComponentAccess::GetGameObject(host);
    if (!owner)
        return nullptr;
    managed::Object* added =
        QuarnEngine::GenericLookupCalls::AddComponent(owner.Get(), VelmoraLua::LuaUpdateForwarder::RegisterClass());
    auto* forwarder = dynamic_cast<VelmoraLua::LuaUpdateForwarder*>(added);
    if (forwarder == nullptr)
        return nullptr;
    forwarder->SetState(state);
    return managed::Ref<managed::Object>(forwarder);
}

void GameBootstrapServices::ReleaseLooper(managed::Object* looper)
{
    if (auto* forwarder = dynamic_cast<VelmoraLua::LuaUpdateForwarder*>(looper))
        forwarder->ReleaseEvents();
}

GameBootstrapServices& GetGameBootstrapServices()
{
    static GameBootstrapServices defaults;
    GameBootstrapServices* installed = gamebootstrap_detail::Installed();
    return installed != nullptr ? *installed : defaults;
}

void SetGameBootstrapServices(GameBootstrapServices* services) { gamebootstrap_detail::Installed() = services; }

// ---- the behaviour ----

GameBootstrap::GameBootstrap() = default;
GameBootstrap::~GameBootstrap() = default;

GameBootstrap* GameBootstrap::get_Instance() { return gamebootstrap_detail::Instance().Get(); }

void GameBootstrap::Awake()
{
    GameBootstrapServices& services = GetGameBootstrapServices();
    if (!services.FindGameObject(gamenames::kCompanionObjectName) && companionPrefab)
    {
        managed::Ref<QuarnEngine::Object> copy = services.Instantiate(companionPrefab.Get());
        if (copy)
        {
            std::string name = services.GetName(copy.Get());
            const std::string suffix = gamenames::kCompanionSuffix;
            for (size_t at = name.find(suffix); at != std::string::npos; at = name.find(suffix, at))
                name.erase(at, suffix.size());
            services.SetName(copy.Get(), name);
            services.DontDestroyOnLoad(copy.Get());
        }
    }
    InitCrashReporting();
    gamebootstrap_detail::Instance() = managed::Ref<GameBootstrap>(this);
    services.DontDestroyOnLoad(this);
    // Framework records reach the engine log. Once per process: a bootstrap that wakes again
    // after a restart would otherwise write every record twice.
    static managed::Ref<VelmoraRuntime::ConsoleLogListener> engineSink = managed::New<VelmoraRuntime::ConsoleLogListener>();
    VelmoraRuntime::LogChannel::RemoveListener(engineSink.Get());
    VelmoraRuntime::LogChannel::AddListener(engineSink.Get());
    // Exactly once, however often a bootstrap wakes.
    services.UnsubscribeLowMemory(&GameBootstrap::OnLowMemory);
    services.SubscribeLowMemory(&GameBootstrap::OnLowMemory);
    services.SwitchOnFontRelay();
}

void GameBootstrap::InitCrashReporting()
{
    GameBootstrapServices& services = GetGameBootstrapServices();
    pal::CrashReporterDefaults defaults;
    defaults.channel = services.ChannelId();
    defaults.appVersion = services.ApplicationVersion();
    defaults.user = std::string();
    defaults.delay = 0;
    pal::CrashReporter& reporter = pal::GetCrashReporter();
    reporter.ConfigureDefaults(defaults);
    reporter.Initialize(gamenames::kCrashServiceAppId);
    reporter.EnableExceptionHandling();
    // Once per process: a bootstrap that wakes again after a restart would report twice.
    static const bool forwarding =
        EngineCallbacks::Get()[kLogEntryCallbacks].Register(&gamebootstrap_detail::ForwardLogEntryToCrashReporter);
    (void)forwarding;
}

void GameBootstrap::SetCrashUser(const std::string& user) { pal::GetCrashReporter().SetUser(user); }

void GameBootstrap::SetCrashScene(int32_t scene) { pal::GetCrashReporter().SetSceneTag(scene); }

void GameBootstrap::PreloadScripts()
{
    if (m_ScriptLoader)
        (void)m_ScriptLoader->PreloadAll();
}

void GameBootstrap::Start()
{
    managed::Ref<ResourceExtractor> extractor = managed::New<ResourceExtractor>();
    m_Extractor = extractor;
    managed::Ref<GameBootstrap> self(this);
    extractor->Start([self]() { self->OnExtractionDone(); });
}

void GameBootstrap::OnExtractionDone()
{
    managed::Ref<GameStartUp> routine = managed::New<GameStartUp>();
    routine->owner = managed::Ref<GameBootstrap>(this);
    GetGameBootstrapServices().RunCoroutine(routine.Get());
}

void GameBootstrap::StartLua()
{
    GameBootstrapServices& services = GetGameBootstrapServices();
    services.SetPathMode(true);
    managed::Ref<VelmoraLua::ScriptAssetManager> assets = services.ScriptAssets();
    m_ScriptLoader = managed::New<VelmoraLua::BundleScriptLoader>(assets.Get());
    m_ScriptLoader->BuildIndex();
    InstallScriptWatchdog();
    m_LuaState = managed::New<VelmoraLua::LuaState>();
    VelmoraLua::LuaState* state = m_LuaState.Get();
    state->StartScripts();
    state->OpenLibrary(&VelmoraLua::LuaNative::luaopen_pb);
    OpenSocketModules(state);
    OpenJsonModules(state);
    VelmoraLua::LuaLogFunctions::Register(state);
    state->LuaSetTop(0);
    services.BindWrappers(state);
    RegisterLuaFunctions(state);
    VelmoraLua::CoroutineBridge::Register(state, this);
    m_Looper = services.AttachLooper(this, state);
    try
    {
        managed::Ref<managed::String> main = gamebootstrap_detail::Str(gamenames::kMainScript);
        state->RunFile(main.Get());
        for (int32_t i = 0; i < 6; ++i)
        {
            managed::Ref<managed::String> name = gamebootstrap_detail::Str(kKeptFunctionNames[i]);
            m_Kept[i] = state->FindFunction(name.Get(), false);
            if (!m_Kept[i])
                gamebootstrap_detail::BridgeLog(std::string(kMissingFunctionLog) + kKeptFunctionNames[i]);
        }
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        if (dynamic_cast<VelmoraLua::LuaBridgeException*>(t.exception.Get()) == nullptr)
            throw;
        gamebootstrap_detail::LogLuaFailure(t);
    }
}

void GameBootstrap::OpenSocketModules(VelmoraLua::LuaState* state)
{
    VelmoraLua::LuaPaths::s_SocketsOpened = true;
    state->OpenPreloadList();
    state->AddFunction(VelmoraLua::LuaSocketOpeners::kSocketModule, gamebootstrap_detail::kSocketOpener);
    state->AddFunction(VelmoraLua::LuaSocketOpeners::kMimeModule, gamebootstrap_detail::kMimeOpener);
    state->ClosePreloadList();
}

void GameBootstrap::OpenJsonModules(VelmoraLua::LuaState* state)
{
    // The loaded-modules table stays on the stack; start-up clears the stack afterwards.
    lua_State* L = state->GetNative();
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    const lua_CFunction openers[2] = {&VelmoraLua::LuaNative::luaopen_cjson, &VelmoraLua::LuaNative::luaopen_cjson_safe};
    const char* const names[2] = {"cjson", "cjson.safe"};
    for (int i = 0; i < 2; ++i)
    {
        lua_pushcfunction(L, openers[i]);
        if (vlua_pcall_bounded(L, 0, 1, 0) != 0)
        {
            managed::Ref<managed::String> message = VelmoraLua::LuaNative::ToString(L, -1);
            lua_pop(L, 1);
            VelmoraLua::LuaBridgeException::Raise(message.Get());
        }
        lua_setfield(L, -2, names[i]);
    }
    vlua_protect_library_metatables(L);
}

namespace gamebootstrap_detail
{
[[noreturn]] void RaiseInvalidArguments(lua_State* L, const char* method)
{
    const std::string text = std::string("invalid arguments to method: ") + GameBootstrap::kLuaTableName + "." + method;
    VelmoraLua::LuaNative::RaiseWithTraceback(L, Str(text).Get());
}

int LuaPreloadScripts(lua_State* L)
{
    if (lua_gettop(L) != 0)
        RaiseInvalidArguments(L, "PreloadScripts");
    if (GameBootstrap* self = GameBootstrap::get_Instance())
        self->PreloadScripts();
    return 0;
}

int LuaSetCrashUser(lua_State* L)
{
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING)
        RaiseInvalidArguments(L, "SetCrashUser");
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    GameBootstrap::SetCrashUser(std::string(text, length));
    return 0;
}

// An integer: a number with a fraction or out of the 32-bit range is an argument error.
int LuaSetCrashScene(lua_State* L)
{
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TNUMBER)
        RaiseInvalidArguments(L, "SetCrashScene");
    const lua_Number n = lua_tonumber(L, 1);
    if (!(n >= -2147483648.0 && n <= 2147483647.0) || n != lua_Number(int32_t(n)))
        RaiseInvalidArguments(L, "SetCrashScene");
    GameBootstrap::SetCrashScene(int32_t(n));
    return 0;
}

int LuaRestart(lua_State* L)
{
    if (lua_gettop(L) != 0)
        RaiseInvalidArguments(L, "Restart");
    if (GameBootstrap* self = GameBootstrap::get_Instance())
        self->Restart();
    return 0;
}

// No argument: not deep; one boolean decides; anything else is an argument error.
int LuaReleaseMemory(lua_State* L)
{
    const int n = lua_gettop(L);
    if (n > 1 || (n == 1 && !lua_isboolean(L, 1)))
        RaiseInvalidArguments(L, "ReleaseMemory");
    const bool deep = n == 1 && lua_toboolean(L, 1) != 0;
    if (GameBootstrap* self = GameBootstrap::get_Instance())
        self->ReleaseMemory(deep);
    return 0;
}
} // namespace gamebootstrap_detail

void GameBootstrap::RegisterLuaFunctions(VelmoraLua::LuaState* state)
{
    lua_State* L = state->GetNative();
    // Through the bridge's method entry: a raised error becomes a Lua error.
    static const lua_CFunction restart = &VelmoraLua::LuaMethodEntry<&gamebootstrap_detail::LuaRestart>;
    static const lua_CFunction release = &VelmoraLua::LuaMethodEntry<&gamebootstrap_detail::LuaReleaseMemory>;
    static const lua_CFunction preload = &VelmoraLua::LuaMethodEntry<&gamebootstrap_detail::LuaPreloadScripts>;
    static const lua_CFunction crashUser = &VelmoraLua::LuaMethodEntry<&gamebootstrap_detail::LuaSetCrashUser>;
    static const lua_CFunction crashScene = &VelmoraLua::LuaMethodEntry<&gamebootstrap_detail::LuaSetCrashScene>;
    lua_newtable(L);
    vlua_push_guarded(L, restart);
    lua_setfield(L, -2, "Restart");
    vlua_push_guarded(L, release);
    lua_setfield(L, -2, "ReleaseMemory");
    vlua_push_guarded(L, preload);
    lua_setfield(L, -2, "PreloadScripts");
    vlua_push_guarded(L, crashUser);
    lua_setfield(L, -2, "SetCrashUser");
    vlua_push_guarded(L, crashScene);
    lua_setfield(L, -2, "SetCrashScene");
    lua_setglobal(L, kLuaTableName);
}

int GameBootstrap::OpenSocketCore(lua_State* L) { return VelmoraLua::LuaSocketOpeners::OpenSocketCore(L); }

int GameBootstrap::OpenMimeCore(lua_State* L) { return VelmoraLua::LuaSocketOpeners::OpenMimeCore(L); }

void GameBootstrap::CallKept(int32_t which, const char* what)
{
    (void)what;
    if (!m_LuaState || !m_Kept[which])
        return;
    // Held for the call: the function may restart the game, which lets go of every kept function.
    managed::Ref<VelmoraLua::LuaFunction> function = m_Kept[which];
    try
    {
        function->CallOnce();
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        gamebootstrap_detail::LogLuaFailure(t);
    }
}

void GameBootstrap::Update()
{
    // Crash entries that other threads logged since the last frame.
    gamebootstrap_detail::FlushPendingCrashEntries();
    if (m_LuaState)
    {
        m_LuaState->Collect();
        CallKept(0, "update");
    }
    // Whether or not Lua runs: texts refresh after font rebuilds either way.
    GetGameBootstrapServices().CheckFontRelay();
    GetGameBootstrapServices().UpdateAudio();
}

void GameBootstrap::OnApplicationPause(bool paused)
{
    if (!m_LuaState || !m_Kept[2])
        return;
    gamebootstrap_detail::CallHeld(m_Kept[2], paused);
}

void GameBootstrap::OnApplicationFocus(bool focused)
{
    if (!m_LuaState || !m_Kept[3])
        return;
    gamebootstrap_detail::CallHeld(m_Kept[3], focused);
}

void GameBootstrap::OnDestroy()
{
    gamebootstrap_detail::FlushPendingCrashEntries();
    if (gamebootstrap_detail::Instance().Get() == this)
        gamebootstrap_detail::Instance() = nullptr;
    // Going with Lua still running (the application quits; a restart has handed its state on
    // already): the looper lets go and the state closes. Left open, the state and the objects
    // it holds (this bootstrap as its coroutine host, the looper) would keep each other alive
    // for the process and Lua's own finalizers would never run.
    if (m_LuaState)
    {
        if (m_Looper)
            GetGameBootstrapServices().ReleaseLooper(m_Looper.Get());
        for (managed::Ref<VelmoraLua::LuaFunction>& f : m_Kept)
            f = nullptr;
        managed::Ref<VelmoraLua::LuaState> state = std::move(m_LuaState);
        m_LuaState = nullptr;
        state->Close();
    }
    m_Looper = nullptr;
    m_ScriptLoader = nullptr;
    m_Extractor = nullptr;
}

void GameBootstrap::SendConsoleCommand(const std::string& text)
{
    if (!m_LuaState || !m_Kept[4])
        return;
    managed::Ref<managed::String> arg = gamebootstrap_detail::Str(text);
    gamebootstrap_detail::CallHeld(m_Kept[4], arg);
}

void GameBootstrap::RequestLuaMemoryRelease()
{
    if (!m_LuaState || !m_Kept[5])
        return;
    managed::Ref<managed::String> arg = gamebootstrap_detail::Str(kMemoryRequest);
    gamebootstrap_detail::CallHeld(m_Kept[5], arg);
}

bool GameBootstrap::CallNumberFunction(const char* name, double& result)
{
    lua_State* L = m_LuaState ? m_LuaState->GetNative() : nullptr;
    if (L == nullptr)
        return false;
    const int top = lua_gettop(L);
    lua_getglobal(L, name);
    bool ok = false;
    if (lua_isfunction(L, -1))
    {
        if (vlua_pcall_bounded(L, 0, 1, 0) != 0)
            gamebootstrap_detail::BridgeLog(std::string("Lua call failed: ") + name);
        else if (lua_type(L, -1) == LUA_TNUMBER)
        {
            result = lua_tonumber(L, -1);
            ok = true;
        }
    }
    lua_settop(L, top);
    return ok;
}

void GameBootstrap::OnLowMemory()
{
    GameBootstrapServices& services = GetGameBootstrapServices();
    services.TrimPools();
    GameBootstrap* self = get_Instance();
    if (self != nullptr)
    {
        self->RequestLuaMemoryRelease();
        if (self->m_LuaState)
            self->m_LuaState->Collect();
    }
    services.UnloadUnusedAssets();
    services.CollectGarbage();
}

void GameBootstrap::ReleaseMemory(bool deep)
{
    GameBootstrapServices& services = GetGameBootstrapServices();
    if (deep)
    {
        services.TrimPools();
        services.UnloadUnusedBundles();
    }
    RequestLuaMemoryRelease();
    if (m_LuaState)
        m_LuaState->Collect();
    // Collected first so that what the collection frees is unloaded too.
    services.CollectGarbage();
    services.UnloadUnusedAssets();
}

int32_t GameBootstrap::AddRestarting(VelmoraRuntime::Action handler)
{
    const int32_t id = m_NextRestartingId++;
    m_Restarting.emplace_back(id, std::move(handler));
    return id;
}

void GameBootstrap::RemoveRestarting(int32_t id)
{
    for (size_t i = 0; i < m_Restarting.size(); ++i)
        if (m_Restarting[i].first == id)
        {
            m_Restarting.erase(m_Restarting.begin() + long(i));
            return;
        }
}

void GameBootstrap::Restart()
{
    GameBootstrapServices& services = GetGameBootstrapServices();
    if (m_LuaState)
    {
        CallKept(1, "restart");
        // By id: a handler may unsubscribe itself while the event runs.
        std::vector<int32_t> ids;
        for (const auto& h : m_Restarting)
            ids.push_back(h.first);
        for (int32_t id : ids)
            for (auto& h : m_Restarting)
                if (h.first == id && h.second)
                {
                    // Moved out for the call: the handler may unsubscribe itself, which erases
                    // its entry; put back after unless it did.
                    VelmoraRuntime::Action handler = std::move(h.second);
                    handler();
                    for (auto& again : m_Restarting)
                        if (again.first == id)
                        {
                            again.second = std::move(handler);
                            break;
                        }
                    break;
                }
        if (m_Looper)
            services.ReleaseLooper(m_Looper.Get());
        m_Looper = nullptr;
        managed::Ref<VelmoraLua::LuaState> old = std::move(m_LuaState);
        m_LuaState = nullptr;
        for (managed::Ref<VelmoraLua::LuaFunction>& f : m_Kept)
            f = nullptr;
        // Not now: the restart function's own call may still be on the old state's stack.
        services.PostNextFrame([old]() { old->Close(); });
        m_ScriptLoader = nullptr;
    }
    services.KillTweens();
    services.ClearPools();
    services.StopAllAudio();
    services.UnloadUnusedAssets();
    services.CollectGarbage();
    services.DestroyGameObjectOf(this);
    services.LoadFirstScene();
}

// ---- the start-up routine ----

bool GameStartUp::MoveNext()
{
    // The routine polls what it waits on itself, one frame at a time: the engine's coroutine
    // runner does not resume on every waitable object the asset manager answers.
    if (state > 0 && !disposing)
        if (auto* waitable = dynamic_cast<QuarnEngine::ConditionalYield*>(current.Get()))
            if (waitable->KeepWaiting())
                return true;
    const int32_t at = state;
    state = -1;
    GameBootstrapServices& services = GetGameBootstrapServices();
    switch (at)
    {
    case 0:
        gamebootstrap_detail::BridgeLog(GameBootstrap::kStartLog);
        current = services.InitializeAssets();
        if (!disposing)
            state = 1;
        return true;
    case 1:
        request = services.LoadAssetBundle(gamenames::kStartupBundle);
        current = request;
        if (!disposing)
            state = 2;
        return true;
    case 2:
        // No request: the asset manager has logged why.
        if (!request)
            return false;
        if (!request->Error.empty())
        {
            gamebootstrap_detail::EngineLogError(std::string(GameBootstrap::kBundleErrorPrefix) + request->Error);
            return false;
        }
        gamebootstrap_detail::BridgeLog(GameBootstrap::kBundleReadyLog);
        owner->StartLua();
        return false;
    default:
        return false;
    }
}

managed::Ref<managed::Object> GameStartUp::get_Current()
{
    if (dynamic_cast<QuarnEngine::ConditionalYield*>(current.Get()) != nullptr)
        return nullptr;
    return current;
}

void GameStartUp::Reset() { managed::RaiseException("System", "NotSupportedException", "Specified method is not supported."); }

// ---- registration ----

void RegisterGameAssembly(managed::Image& image)
{
    if (GameBootstrap::StaticClass() != nullptr)
        return;
    managed::ClassBuilder<GameStartUp>(image, gamenames::kGameNamespace, "GameStartUp").Interface(managed::Corlib().enumerator);
    managed::ClassBuilder<GameBootstrap>(image, gamenames::kGameNamespace, gamenames::kBootstrapClass)
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field(gamenames::kBootstrapCompanionField, &GameBootstrap::companionPrefab, QuarnEngine::RegisterGameObjectClass(),
               managed::kFieldPublic)
        .Method("Awake", &GameBootstrap::Awake)
        .Method("Start", &GameBootstrap::Start)
        .Method("Update", &GameBootstrap::Update)
        .Method("OnApplicationPause", &GameBootstrap::OnApplicationPause)
        .Method("OnApplicationFocus", &GameBootstrap::OnApplicationFocus)
        .Method("OnDestroy", &GameBootstrap::OnDestroy);
    RegisterGameUIClasses(image);
    RegisterScriptUtilityClasses(image);
    RegisterDevConsoleCalls();
    RegisterClickLoggerClass(image);
    RegisterGameWorldClasses(image);
}

void RegisterFrameworkScripts(managed::Image& image)
{
    (void)image;
    VelmoraRuntime::RegisterSchedulerClass();
    // The UI binding's tables and binds (scenes and Lua reach them by name).
    VelmoraRuntime::RegisterUIBindClasses();
    // Audio items and groups read from bundles, and the service's by-name plays loading them.
    VelmoraRuntime::RegisterAudioAssetClasses();
    VelmoraRuntime::InstallAudioAssetLoader();
    // The render helpers' components, and the world's renderer groups reaching the framework
    // renderer through their services.
    VelmoraRuntime::RegisterFrameworkRenderClasses();
    InstallRendererGroupServices();
    // Translation: the device language, catalogues loaded from bundles, the I18N channel.
    VelmoraRuntime::InstallI18NServices();
    // The extraction's loading view, its background through the framework's URL image loader.
    InstallExtractionView();
}

void RegisterLuaScripts(managed::Image& image)
{
    (void)image;
    VelmoraLua::LuaUpdateForwarder::RegisterClass();
}

managed::Class* RegisterGameBootstrapClass()
{
    if (GameBootstrap::StaticClass() == nullptr)
        RegisterGameAssembly(*managed::GetOrCreateImage(gamenames::kGameAssembly));
    return GameBootstrap::StaticClass();
}
} // namespace VelmoraGame
