#pragma once
// LuaHostBehaviour: a behaviour that owns a LuaState for its scene object: creates it, opens
// the extra C libraries, binds the wrappers, runs the main script, attaches the per-frame
// looper, forwards scene loads to Lua and tears everything down when it is destroyed. Derived
// behaviours replace its steps. LuaPaths holds the bridge's folders and switches;
// LuaSocketOpeners the LuaSocket core and MIME core openers.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/SceneManager.h"

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace managed
{
class Delegate;
}

namespace VelmoraLua
{
class LuaState;
class LuaFunction;
class ScriptLoader;
class LuaHostBehaviour;

// Steps of modules built elsewhere; a null entry takes the absent path.
struct LuaHostHooks
{
    // The generated binder: registers every wrapped class into the state.
    void (*bindWrappers)(LuaState* state) = nullptr;
    // The delegate factory's initialisation.
    void (*initDelegateFactory)() = nullptr;
    // Adds the per-frame looper component to the host's game object, gives it the state and
    // answers it (null: no looper).
    managed::Ref<managed::Object> (*attachLooper)(LuaHostBehaviour* host, LuaState* state) = nullptr;
    // The looper's destroy step.
    void (*destroyLooper)(managed::Object* looper) = nullptr;
};
LuaHostHooks& GetLuaHostHooks();
// Fills attachLooper/destroyLooper with the LuaUpdateForwarder when no looper is installed.
void InstallLuaLooperHooks();

struct LuaPaths
{
    static const char kProjectSuffix[];
    static const char kBridgeSuffix[];
    static const char kPlatformFolder[];
    static const char kPersistentFormat[];
    static const char kDebuggerSuffix[];
    // The folders, made from the application's data and persistent folders on first use.
    static managed::String* ProjectScriptFolder();
    static managed::String* BridgeScriptFolder();
    static managed::String* PlatformFolderName();
    static managed::String* PersistentScriptFolder();
    static managed::String* DebuggerFolder();
    // Set once the socket libraries are registered.
    static bool s_SocketsOpened;
    // Development switch (off by default; refused in release builds): chunk names carry full
    // paths and the host opens the remote debugger.
    static bool s_RemoteDebugger;
    // The debugger peer's address, a setting (loopback by default).
    static managed::String* get_DebuggerHost();
    static void set_DebuggerHost(managed::String* host);
    static bool DevelopmentBuild();
    // Forgets the folders (they are made again on the next use).
    static void Reset();
};

struct LuaSocketOpeners
{
    static const char kSocketModule[];
    static const char kMimeModule[];
    // Lua-callable: each leaves the module table and answers 1.
    static int OpenSocketCore(lua_State* L);
    static int OpenMimeCore(lua_State* L);
};

class LuaHostBehaviour : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(LuaHostBehaviour)
public:
    static const char kMainScript[];
    static const char kMainFunction[];
    static const char kSceneLoadedFunction[];
    static const char kQuitFunction[];
    static const char kDebuggerFormat[];
    static const char kDebuggerChunkName[];
    static const char kDebuggerMissingWarning[];

    LuaHostBehaviour();
    ~LuaHostBehaviour() override;

    // Engine messages.
    void Awake();
    void OnDestroy() { DestroyHandler(); }
    void OnApplicationQuit() { DestroyHandler(); }

    // The steps, in slot order.
    virtual ScriptLoader* PrepareLoader();
    virtual void LoadScripts();
    virtual void OpenLibraries();
    virtual void CallMain();
    virtual void StartMain();
    virtual void Bind();
    virtual void LoadFinished();
    virtual void DestroyHandler();

    void Initialise();
    void StartLooper();
    void OnSceneLoaded(QuarnEngine::Scene scene, QuarnEngine::LoadSceneMode mode);
    void OnLevelLoaded(int32_t level);
    void OpenSocketLibraries();
    void OpenDebugger(const managed::String* host);
    // Opens the two cjson modules into package.loaded; the table stays on the stack.
    void OpenLoadedModules();

    LuaState* GetState() const { return m_State.Get(); }
    managed::Object* GetLooper() const { return m_Looper.Get(); }
    LuaFunction* GetSceneLoadedFunction() const { return m_SceneLoaded.Get(); }
    static LuaHostBehaviour* get_Instance();
    static void set_Instance(LuaHostBehaviour* host);
    static LuaState* GetCurrentState();

    static managed::Class* RegisterClass();

private:
    managed::Ref<LuaState> m_State;
    managed::Ref<managed::Object> m_Looper;
    managed::Ref<LuaFunction> m_SceneLoaded;
    managed::Ref<managed::Delegate> m_SceneHandler;
};

// Turns its object about the vertical axis after a target's rotation and an angle offset.
class TargetYawBehaviour : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(TargetYawBehaviour)
public:
    TargetYawBehaviour() = default;
    void SetTarget(QuarnEngine::Object* target);
    void SetAngleOffset(float degrees) { m_AngleOffset = degrees; }
    void Update();
    static managed::Class* RegisterClass();

private:
    managed::Ref<QuarnEngine::Object> m_Target;
    float m_AngleOffset = 0;
};
} // namespace VelmoraLua
