// LuaHostBehaviour, LuaPaths, the LuaSocket openers and TargetYawBehaviour.
#include "lua/host/LuaHostBehaviour.h"
#include <cstdio>
#include <string>
#include <string_view>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Transform.h"
#include "lua/clib/vlua.h"
#include "lua/host/CoroutineBridge.h"
#include "lua/reflection/LuaReflector.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaEventTable.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/ScriptLoader.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"

// LuaSocket 3.0-rc1 and MIME 1.0.3, linked from their static archives.
extern "C" int luaopen_socket_core(lua_State* L);
extern "C" int luaopen_mime_core(lua_State* L);

namespace VelmoraLua
{
LuaHostHooks& GetLuaHostHooks()
{
    static LuaHostHooks hooks;
    return hooks;
}

// ---- LuaPaths ----
const char LuaPaths::kProjectSuffix[] = "/Lua";
const char LuaPaths::kBridgeSuffix[] = "/VelmoraLua/Lua";
const char LuaPaths::kPlatformFolder[] = "Linux";
const char LuaPaths::kPersistentFormat[] = "%s/%s/Lua";
const char LuaPaths::kDebuggerSuffix[] = "/debugger";
bool LuaPaths::s_SocketsOpened = false;
bool LuaPaths::s_RemoteDebugger = false;

namespace luahost_detail
{
struct PathSet
{
    managed::Ref<managed::String> project, bridge, platform, persistent, debugger;
    bool made = false;
};
PathSet& Paths()
{
    static PathSet* paths = new PathSet();
    return *paths;
}
managed::Ref<managed::String>& DebuggerHost()
{
    static managed::Ref<managed::String>* host = new managed::Ref<managed::String>(managed::String::NewUTF8("127.0.0.1"));
    return *host;
}

std::string Utf8(const managed::String* s)
{
    Utf8Arg a(s);
    return a.c_str() != nullptr ? std::string(a.c_str(), size_t(a.size())) : std::string();
}

// An application folder through its internal call; empty when the engine has not registered it.
std::string ApplicationFolder(const char* callName)
{
    if (managed::FindInternalCall(callName) == nullptr)
        return std::string();
    managed::InternalCall<managed::String* (*)()> call(callName);
    managed::Ref<managed::String> s(call());
    return Utf8(s.Get());
}

void MakePaths()
{
    PathSet& p = Paths();
    if (p.made)
        return;
    std::string data = ApplicationFolder("QuarnEngine.Application::get_dataPath");
    std::string persistent = ApplicationFolder("QuarnEngine.Application::get_persistentDataPath");
    // Without the application's folders the paths stay empty rather than becoming rooted
    // folders of their own.
    p.project = managed::String::NewUTF8(data.empty() ? "" : (data + LuaPaths::kProjectSuffix).c_str());
    p.bridge = managed::String::NewUTF8(data.empty() ? "" : (data + LuaPaths::kBridgeSuffix).c_str());
    p.platform = managed::String::NewUTF8(LuaPaths::kPlatformFolder);
    std::string persistentScripts;
    if (!persistent.empty())
    {
        char buffer[4096];
        std::snprintf(buffer, sizeof(buffer), LuaPaths::kPersistentFormat, persistent.c_str(), LuaPaths::kPlatformFolder);
        persistentScripts = buffer;
    }
    p.persistent = managed::String::NewUTF8(persistentScripts.c_str());
    p.debugger = managed::String::NewUTF8(persistentScripts.empty() ? "" : (persistentScripts + LuaPaths::kDebuggerSuffix).c_str());
    p.made = true;
    LuaState::set_PersistentScriptFolder(p.persistent.Get());
}

// A host name or address: letters, digits, dots, colons and dashes only, so it can sit in
// the debugger chunk's string literal.
bool IsPlainHost(const std::string& host)
{
    if (host.empty() || host.size() > 255)
        return false;
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ':' ||
              c == '-'))
            return false;
    return true;
}

bool FolderExists(const std::string& path);
} // namespace luahost_detail

managed::String* LuaPaths::ProjectScriptFolder()
{
    luahost_detail::MakePaths();
    return luahost_detail::Paths().project.Get();
}
managed::String* LuaPaths::BridgeScriptFolder()
{
    luahost_detail::MakePaths();
    return luahost_detail::Paths().bridge.Get();
}
managed::String* LuaPaths::PlatformFolderName()
{
    luahost_detail::MakePaths();
    return luahost_detail::Paths().platform.Get();
}
managed::String* LuaPaths::PersistentScriptFolder()
{
    luahost_detail::MakePaths();
    return luahost_detail::Paths().persistent.Get();
}
managed::String* LuaPaths::DebuggerFolder()
{
    luahost_detail::MakePaths();
    return luahost_detail::Paths().debugger.Get();
}
managed::String* LuaPaths::get_DebuggerHost()
{
    return luahost_detail::DebuggerHost().Get();
}
void LuaPaths::set_DebuggerHost(managed::String* host)
{
    luahost_detail::DebuggerHost() = managed::Ref<managed::String>(host);
}
bool LuaPaths::DevelopmentBuild()
{
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}
void LuaPaths::Reset()
{
    luahost_detail::Paths() = luahost_detail::PathSet();
}

// ---- socket openers ----
const char LuaSocketOpeners::kSocketModule[] = "socket.core";
const char LuaSocketOpeners::kMimeModule[] = "mime.core";
int LuaSocketOpeners::OpenSocketCore(lua_State* L)
{
    const int results = luaopen_socket_core(L);
    // Its classes' metatables (kept in the registry by name) keep their collectors.
    vlua_protect_library_metatables(L);
    return results;
}
int LuaSocketOpeners::OpenMimeCore(lua_State* L)
{
    return luaopen_mime_core(L);
}

// ---- LuaHostBehaviour ----
const char LuaHostBehaviour::kMainScript[] = "Main";
const char LuaHostBehaviour::kMainFunction[] = "Main";
const char LuaHostBehaviour::kSceneLoadedFunction[] = "OnLevelWasLoaded";
const char LuaHostBehaviour::kQuitFunction[] = "OnApplicationQuit";
const char LuaHostBehaviour::kDebuggerFormat[] = "local debugger = require('mobdebug') debugger.start('%s')";
const char LuaHostBehaviour::kDebuggerChunkName[] = "RemoteDebugger";
const char LuaHostBehaviour::kDebuggerMissingWarning[] = "Remote debugger folder not found; the debugger stays closed";

namespace luahost_detail
{
LuaHostBehaviour*& InstanceSlot()
{
    static LuaHostBehaviour* instance = nullptr;
    return instance;
}

managed::Ref<managed::String> Text(const char* s)
{
    return managed::String::NewUTF8(s);
}
} // namespace luahost_detail

LuaHostBehaviour::LuaHostBehaviour()
{
    RegisterClass();
}

LuaHostBehaviour::~LuaHostBehaviour()
{
    if (luahost_detail::InstanceSlot() == this)
        luahost_detail::InstanceSlot() = nullptr;
}

LuaHostBehaviour* LuaHostBehaviour::get_Instance()
{
    return luahost_detail::InstanceSlot();
}
void LuaHostBehaviour::set_Instance(LuaHostBehaviour* host)
{
    luahost_detail::InstanceSlot() = host;
}
LuaState* LuaHostBehaviour::GetCurrentState()
{
    LuaHostBehaviour* host = get_Instance();
    return host != nullptr ? host->GetState() : nullptr;
}

void LuaHostBehaviour::Awake()
{
    set_Instance(this);
    Initialise();
    // The event holds the handler's target weakly: the host owns its subscription.
    managed::Method* method = managed::FindMethod(GetClass(), "OnSceneLoaded", 2);
    if (method != nullptr)
    {
        m_SceneHandler = managed::Delegate::Create(managed::Ref<managed::Object>(this), method,
                                                   QuarnEngine::SceneManager::LoadedHandlerClass(),
                                                   managed::kDelegateTargetWeak);
        QuarnEngine::SceneManager::add_sceneLoaded(m_SceneHandler.Get());
    }
}

void LuaHostBehaviour::Initialise()
{
    PrepareLoader();
    // The reflection module joins every state this host makes.
    LuaReflector::Install();
    m_State = managed::New<LuaState>();
    OpenLibraries();
    m_State->LuaSetTop(0);
    Bind();
    LoadScripts();
}

ScriptLoader* LuaHostBehaviour::PrepareLoader()
{
    return ScriptLoader::get_Instance();
}

void LuaHostBehaviour::OpenLibraries()
{
    m_State->OpenLibrary(&LuaNative::luaopen_pb);
    m_State->OpenLibrary(&LuaNative::luaopen_struct);
    m_State->OpenLibrary(&LuaNative::luaopen_lpeg);
    if (LuaPaths::s_SocketsOpened)
        OpenSocketLibraries();
    // Development only: the debugger runs what its peer sends.
    if (LuaPaths::s_RemoteDebugger && LuaPaths::DevelopmentBuild())
        OpenDebugger(LuaPaths::get_DebuggerHost());
}

void LuaHostBehaviour::Bind()
{
    LuaHostHooks& hooks = GetLuaHostHooks();
    if (hooks.bindWrappers != nullptr)
        hooks.bindWrappers(m_State.Get());
    if (hooks.initDelegateFactory != nullptr)
        hooks.initDelegateFactory();
    CoroutineBridge::Register(m_State.Get(), this);
}

void LuaHostBehaviour::LoadScripts()
{
    LoadFinished();
}

void LuaHostBehaviour::LoadFinished()
{
    m_State->StartScripts();
    StartLooper();
    StartMain();
}

void LuaHostBehaviour::StartMain()
{
    m_State->RunFile(luahost_detail::Text(kMainScript).Get());
    m_SceneLoaded = m_State->FindFunction(luahost_detail::Text(kSceneLoadedFunction).Get(), true);
    CallMain();
}

void LuaHostBehaviour::CallMain()
{
    managed::Ref<LuaFunction> main = m_State->FindFunction(luahost_detail::Text(kMainFunction).Get(), true);
    // A missing main was logged by the look-up; there is nothing to call.
    if (!main)
        return;
    main->CallOnce();
    main->Dispose();
}

void LuaHostBehaviour::StartLooper()
{
    LuaHostHooks& hooks = GetLuaHostHooks();
    if (hooks.attachLooper != nullptr)
        m_Looper = hooks.attachLooper(this, m_State.Get());
}

void LuaHostBehaviour::OnSceneLoaded(QuarnEngine::Scene scene, QuarnEngine::LoadSceneMode)
{
    int32_t level = -1;
    const char* callName = "QuarnEngine.SceneManagement.Scene::GetBuildIndexInternal";
    if (managed::FindInternalCall(callName) != nullptr)
    {
        managed::InternalCall<int32_t (*)(int32_t)> call(callName);
        level = call(scene.m_Handle);
    }
    OnLevelLoaded(level);
}

void LuaHostBehaviour::OnLevelLoaded(int32_t level)
{
    if (m_SceneLoaded)
    {
        // Held for the call: the handler may start the scripts again, which replaces it.
        managed::Ref<LuaFunction> f = m_SceneLoaded;
        f->BeginCall();
        f->PushInt(level);
        f->Call();
        f->EndCall();
    }
    if (m_State)
        m_State->PruneDelegateCache();
}

void LuaHostBehaviour::OpenSocketLibraries()
{
    LuaPaths::s_SocketsOpened = true;
    m_State->OpenPreloadList();
    m_State->AddFunction(LuaSocketOpeners::kSocketModule, &LuaSocketOpeners::OpenSocketCore);
    m_State->AddFunction(LuaSocketOpeners::kMimeModule, &LuaSocketOpeners::OpenMimeCore);
    m_State->ClosePreloadList();
}

void LuaHostBehaviour::OpenLoadedModules()
{
    lua_State* L = m_State->GetNative();
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    const lua_CFunction openers[2] = {&LuaNative::luaopen_cjson, &LuaNative::luaopen_cjson_safe};
    const char* names[2] = {"cjson", "cjson.safe"};
    for (int i = 0; i < 2; ++i)
    {
        lua_pushcfunction(L, openers[i]);
        if (vlua_pcall_bounded(L, 0, 1, 0) != 0)
        {
            managed::Ref<managed::String> message = LuaNative::ToString(L, -1);
            lua_pop(L, 1);
            LuaBridgeException::Raise(message.Get());
        }
        lua_setfield(L, -2, names[i]);
    }
}

void LuaHostBehaviour::OpenDebugger(const managed::String* host)
{
    namespace d = luahost_detail;
    std::string folder = d::Utf8(LuaPaths::DebuggerFolder());
    if (folder.empty() || !d::FolderExists(folder))
    {
        Debugger::LogWarning(d::Text(kDebuggerMissingWarning).Get());
        return;
    }
    std::string address = d::Utf8(host);
    if (!d::IsPlainHost(address))
    {
        Debugger::LogWarning(d::Text("Remote debugger address refused").Get());
        return;
    }
    if (!LuaPaths::s_SocketsOpened)
        OpenSocketLibraries();
    m_State->AddScriptPath(LuaPaths::DebuggerFolder());
    // The address put in the format's one "%s" by appending the pieces (an in-place replace's
    // inlined copy is a false -Wrestrict of GCC 12 at -O3).
    const std::string_view format = kDebuggerFormat;
    const size_t at = format.find("%s");
    std::string chunk;
    chunk.reserve(format.size() + address.size());
    chunk.append(format.substr(0, at));
    chunk.append(address);
    chunk.append(format.substr(at + 2));
    m_State->RunChunk(d::Text(chunk.c_str()).Get(), d::Text(kDebuggerChunkName).Get());
}

void LuaHostBehaviour::DestroyHandler()
{
    // A closed state counts as missing.
    if (LuaState::Equals(m_State.Get(), nullptr))
        return;
    if (m_SceneHandler)
    {
        QuarnEngine::SceneManager::remove_sceneLoaded(m_SceneHandler.Get());
        m_SceneHandler = nullptr;
    }
    managed::Ref<LuaState> state = m_State;
    state->CallFunction(luahost_detail::Text(kQuitFunction).Get(), false);
    m_State = nullptr;
    if (m_SceneLoaded)
    {
        m_SceneLoaded->Dispose();
        m_SceneLoaded = nullptr;
    }
    if (m_Looper)
    {
        if (GetLuaHostHooks().destroyLooper != nullptr)
            GetLuaHostHooks().destroyLooper(m_Looper.Get());
        else if (auto* looper = dynamic_cast<LuaLooper*>(m_Looper.Get()))
            looper->Destroy();
        m_Looper = nullptr;
    }
    state->Close();
    if (get_Instance() == this)
        set_Instance(nullptr);
}

managed::Class* LuaHostBehaviour::RegisterClass()
{
    static managed::Class* klass = [] {
        QuarnEngine::RegisterSceneManager();
        InstallLuaLooperHooks();
        managed::Image* image = GetBridgeImage();
        managed::ClassBuilder<LuaHostBehaviour> b(*image, "VelmoraLua", "LuaHostBehaviour");
        b.Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Method("Awake", &LuaHostBehaviour::Awake)
            .Method("OnDestroy", &LuaHostBehaviour::OnDestroy)
            .Method("OnApplicationQuit", &LuaHostBehaviour::OnApplicationQuit)
            .Method("OnSceneLoaded", &LuaHostBehaviour::OnSceneLoaded)
            .Method("OnLevelLoaded", &LuaHostBehaviour::OnLevelLoaded);
        return b.Get();
    }();
    return klass;
}

// ---- TargetYawBehaviour ----
void TargetYawBehaviour::SetTarget(QuarnEngine::Object* target)
{
    m_Target = managed::Ref<QuarnEngine::Object>(target);
}

void TargetYawBehaviour::Update()
{
    auto* target = dynamic_cast<QuarnEngine::Transform*>(m_Target.Get());
    // A missing or destroyed target leaves the rotation as it is.
    if (target == nullptr || !QuarnEngine::ObjectIdentity::IsAlive(target))
        return;
    managed::Ref<QuarnEngine::Transform> own = QuarnEngine::ComponentAccess::GetTransform(this);
    if (!own)
        return;
    QuarnEngine::Quaternion targetRotation = target->get_rotation();
    own->set_rotation(QuarnEngine::Quaternion::Euler(0.0f, m_AngleOffset - targetRotation.y, 0.0f));
}

managed::Class* TargetYawBehaviour::RegisterClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = GetBridgeImage();
        managed::ClassBuilder<TargetYawBehaviour> b(*image, "VelmoraLua", "TargetYawBehaviour");
        b.Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("target", &TargetYawBehaviour::m_Target, managed::kFieldPrivate)
            .Field("angleOffset", &TargetYawBehaviour::m_AngleOffset, managed::kFieldPrivate)
            .Method("SetTarget", &TargetYawBehaviour::SetTarget)
            .Method("SetAngleOffset", &TargetYawBehaviour::SetAngleOffset)
            .Method("Update", &TargetYawBehaviour::Update);
        return b.Get();
    }();
    return klass;
}
} // namespace VelmoraLua
