#include "tests/framework/support/FoundationTestSupport.h"

#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "framework/logging/LogChannel.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/LinkedListHandle.h"
#include "platform/managed/Format.h"

namespace fwtest
{
FakeEngine& Engine()
{
    static FakeEngine* engine = new FakeEngine();
    return *engine;
}

std::vector<EngineLogEntry>& EngineLog()
{
    static std::vector<EngineLogEntry>* log = new std::vector<EngineLogEntry>();
    return *log;
}

namespace fake_detail
{
int g_Alive = 0;
float Time() { return Engine().time; }
float DeltaTime() { return Engine().deltaTime; }
float Realtime() { return Engine().realtime; }
bool IsPlaying() { return Engine().playing; }
int32_t Platform() { return Engine().platform; }
managed::String* Keep(const std::string& text)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(text.c_str());
    Engine().objects.push_back(s);
    return s.Get();
}
managed::String* DataPath() { return Keep(Engine().dataPath); }
managed::String* StreamingPath() { return Keep(Engine().streamingAssetsPath); }
managed::String* PersistentPath() { return Keep(Engine().persistentDataPath); }

managed::Object* g_LastGameObject = nullptr;
managed::Object* g_LastComponent = nullptr;
void CreateGameObject(managed::Object* self, managed::String* name)
{
    static_cast<QuarnEngine::Object*>(self)->m_CachedPtr = &g_Alive;
    Engine().calls.push_back("create:" + Utf8(name));
    g_LastGameObject = self;
}
managed::Object* AddComponent(managed::Object* go, managed::TypeObject*)
{
    Engine().calls.push_back("add");
    managed::Ref<VelmoraRuntime::Scheduler> component = managed::New<VelmoraRuntime::Scheduler>();
    component->m_CachedPtr = &g_Alive;
    Engine().objects.push_back(component);
    g_LastComponent = go == g_LastGameObject ? component.Get() : nullptr;
    return component.Get();
}
managed::Object* GetComponent(managed::Object* go, managed::TypeObject*)
{
    return go == g_LastGameObject ? g_LastComponent : nullptr;
}
void DontDestroyOnLoad(managed::Object*) { Engine().calls.push_back("dontDestroy"); }
managed::Object* StartCoroutine(managed::Object*, managed::Object*)
{
    Engine().calls.push_back("start");
    managed::Ref<managed::Object> coroutine = managed::New<managed::Object>();
    Engine().objects.push_back(coroutine);
    return coroutine.Get();
}
void StopCoroutine(managed::Object*, managed::Object*) { Engine().calls.push_back("stop"); }

void InternalLog(QuarnEngine::LogType t, managed::String* message, QuarnEngine::Object* context)
{
    EngineLog().push_back({int32_t(t), Utf8(message), context});
}
void InternalLogException(managed::Exception* e, QuarnEngine::Object* context)
{
    EngineLog().push_back({4, e != nullptr ? Utf8(e->m_Message.Get()) : "", context});
}
} // namespace fake_detail

void Start()
{
    static bool started = [] {
        namespace f = fake_detail;
        managed::Initialize("Velmora Tests");
        QuarnEngine::RegisterScriptingApiFoundations();
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("QuarnEngine.Time::get_time", &f::Time);
        RegisterTypedInternalCall("QuarnEngine.Time::get_deltaTime", &f::DeltaTime);
        RegisterTypedInternalCall("QuarnEngine.Time::get_realtimeSinceStartup", &f::Realtime);
        RegisterTypedInternalCall("QuarnEngine.Application::get_isPlaying", &f::IsPlaying);
        RegisterTypedInternalCall("QuarnEngine.Application::get_platform", &f::Platform);
        RegisterTypedInternalCall("QuarnEngine.Application::get_dataPath", &f::DataPath);
        RegisterTypedInternalCall("QuarnEngine.Application::get_streamingAssetsPath", &f::StreamingPath);
        RegisterTypedInternalCall("QuarnEngine.Application::get_persistentDataPath", &f::PersistentPath);
        RegisterTypedInternalCall("QuarnEngine.GameObject::Internal_CreateGameObject", &f::CreateGameObject);
        RegisterTypedInternalCall("QuarnEngine.GameObject::Internal_AddComponentWithType", &f::AddComponent);
        RegisterTypedInternalCall("QuarnEngine.GameObject::GetComponent", &f::GetComponent);
        RegisterTypedInternalCall("QuarnEngine.Object::DontDestroyOnLoad", &f::DontDestroyOnLoad);
        RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal", &f::StartCoroutine);
        RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StopCoroutine_Auto", &f::StopCoroutine);
        RegisterTypedInternalCall("QuarnEngine.DebugLogHandler::Internal_Log", &f::InternalLog);
        RegisterTypedInternalCall("QuarnEngine.DebugLogHandler::Internal_LogException", &f::InternalLogException);
        VelmoraRuntime::RegisterLogClasses();
        VelmoraRuntime::RegisterSchedulerClass();
        return true;
    }();
    (void)started;
    FakeEngine& e = Engine();
    e.time = e.deltaTime = e.realtime = 0;
    e.playing = true;
    e.platform = 8;
    e.calls.clear();
    EngineLog().clear();
}

void DestroyWrapper(QuarnEngine::Object* wrapper)
{
    wrapper->m_CachedPtr = nullptr;
}

std::string Utf8(const managed::String* s)
{
    return s == nullptr ? std::string("<null>") : managed::Utf8Of(managed::ViewOf(s));
}

managed::Ref<managed::String> Str(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}
} // namespace fwtest
