#include "engine/scripting/api/SceneManager.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"

namespace QuarnEngine
{
namespace scenemanager_detail
{
struct Events
{
    managed::EventField loaded;
    managed::EventField unloaded;
    managed::EventField activeChanged;
};
// Never destroyed: handlers may still be removed while the process ends.
Events& GetEvents()
{
    static Events* events = new Events();
    return *events;
}

managed::Class* g_Loaded = nullptr;
managed::Class* g_Unloaded = nullptr;
managed::Class* g_ActiveChanged = nullptr;

// The generic delegate definition "EventAction`N" of QuarnEngine.Events (made when missing).
managed::Class* ActionDefinition(managed::Image& image, const char* name, int32_t parameterCount)
{
    if (managed::Class* existing = image.FindClass("QuarnEngine.Events", name))
        return existing;
    managed::Class* d = managed::CreateClass(&image, "QuarnEngine.Events", name);
    d->parent = managed::Corlib().multicastDelegate;
    d->flags = managed::kClassGenericDefinition | managed::kClassSealed;
    d->genericParameterCount = parameterCount;
    return d;
}

// The constructed delegate class of the definition over the arguments.
managed::Class* ConstructedAction(managed::Class* definition, managed::Class* a, managed::Class* b)
{
    const managed::Class* arguments[2] = {a, b};
    int count = b != nullptr ? 2 : 1;
    if (managed::Class* existing = managed::FindGenericInstance(definition, arguments, count))
        return existing;
    managed::Class* k = managed::CreateClass(managed::GetCorlib(), definition->nameSpace, definition->name);
    k->kind = managed::kClassKindGenericInstance;
    k->typeCode = managed::kTypeGenericInst;
    k->parent = managed::Corlib().multicastDelegate;
    k->flags = managed::kClassSealed;
    k->genericDefinition = definition;
    for (int i = 0; i < count; ++i)
        k->genericArguments.push_back(const_cast<managed::Class*>(arguments[i]));
    managed::AddGenericInstance(k);
    return k;
}

// The stored list must stay of the event's delegate class, as the cast of the combined
// delegate checks.
void CheckHandlerClass(const managed::Delegate* handler, const managed::Class* expected)
{
    if (handler != nullptr && handler->GetClass() != expected)
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
}

void Add(managed::EventField& field, managed::Delegate* handler, const managed::Class* expected)
{
    CheckHandlerClass(handler, expected);
    field.Add(managed::Ref<managed::Delegate>(handler));
}

void Remove(managed::EventField& field, managed::Delegate* handler, const managed::Class* expected)
{
    CheckHandlerClass(handler, expected);
    field.Remove(managed::Ref<managed::Delegate>(handler));
}
} // namespace scenemanager_detail

managed::EventField& SceneManager::LoadedEvent() { return scenemanager_detail::GetEvents().loaded; }
managed::EventField& SceneManager::UnloadedEvent() { return scenemanager_detail::GetEvents().unloaded; }
managed::EventField& SceneManager::ActiveChangedEvent() { return scenemanager_detail::GetEvents().activeChanged; }

managed::Class* SceneManager::LoadedHandlerClass()
{
    RegisterSceneManager();
    return scenemanager_detail::g_Loaded;
}
managed::Class* SceneManager::UnloadedHandlerClass()
{
    RegisterSceneManager();
    return scenemanager_detail::g_Unloaded;
}
managed::Class* SceneManager::ActiveChangedHandlerClass()
{
    RegisterSceneManager();
    return scenemanager_detail::g_ActiveChanged;
}

void SceneManager::add_sceneLoaded(managed::Delegate* handler)
{
    scenemanager_detail::Add(LoadedEvent(), handler, LoadedHandlerClass());
}
void SceneManager::remove_sceneLoaded(managed::Delegate* handler)
{
    scenemanager_detail::Remove(LoadedEvent(), handler, LoadedHandlerClass());
}
void SceneManager::add_sceneUnloaded(managed::Delegate* handler)
{
    scenemanager_detail::Add(UnloadedEvent(), handler, UnloadedHandlerClass());
}
void SceneManager::remove_sceneUnloaded(managed::Delegate* handler)
{
    scenemanager_detail::Remove(UnloadedEvent(), handler, UnloadedHandlerClass());
}
void SceneManager::add_activeSceneChanged(managed::Delegate* handler)
{
    scenemanager_detail::Add(ActiveChangedEvent(), handler, ActiveChangedHandlerClass());
}
void SceneManager::remove_activeSceneChanged(managed::Delegate* handler)
{
    scenemanager_detail::Remove(ActiveChangedEvent(), handler, ActiveChangedHandlerClass());
}

void SceneManager::Internal_SceneLoaded(Scene scene, LoadSceneMode mode)
{
    managed::Ref<managed::Delegate> handlers = LoadedEvent().Get();
    if (!handlers)
        return;
    void* args[2] = {&scene, &mode};
    handlers->Call(args);
}

void SceneManager::Internal_SceneUnloaded(Scene scene)
{
    managed::Ref<managed::Delegate> handlers = UnloadedEvent().Get();
    if (!handlers)
        return;
    void* args[1] = {&scene};
    handlers->Call(args);
}

void SceneManager::Internal_ActiveSceneChanged(Scene previousActiveScene, Scene newActiveScene)
{
    managed::Ref<managed::Delegate> handlers = ActiveChangedEvent().Get();
    if (!handlers)
        return;
    void* args[2] = {&previousActiveScene, &newActiveScene};
    handlers->Call(args);
}

void RegisterSceneManager()
{
    static const bool registered = [] {
        namespace d = scenemanager_detail;
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        managed::Class* scene = managed::ClassBuilder<Scene>(image, "QuarnEngine.SceneManagement", "Scene")
                                    .Field("m_Handle", &Scene::m_Handle, managed::kFieldPrivate)
                                    .SelfMethod("get_handle", +[](Scene* self) { return self->get_handle(); })
                                    .Get();
        managed::Class* mode = managed::ClassBuilder<LoadSceneMode>(image, "QuarnEngine.SceneManagement",
                                                                     "LoadSceneMode")
                                   .Literal("Single", LoadSceneMode::Single)
                                   .Literal("Additive", LoadSceneMode::Additive)
                                   .Get();
        managed::Class* action1 = d::ActionDefinition(image, "EventAction`1", 1);
        managed::Class* action2 = d::ActionDefinition(image, "EventAction`2", 2);
        d::g_Loaded = d::ConstructedAction(action2, scene, mode);
        d::g_Unloaded = d::ConstructedAction(action1, scene, nullptr);
        d::g_ActiveChanged = d::ConstructedAction(action2, scene, scene);

        managed::Class* c = MakeStaticClass(image, "QuarnEngine.SceneManagement", "SceneManager");
        struct Accessor
        {
            const char* name;
            void (*function)(managed::Delegate*);
            managed::Class* handlerClass;
        };
        const Accessor accessors[] = {
            {"add_sceneLoaded", &SceneManager::add_sceneLoaded, d::g_Loaded},
            {"remove_sceneLoaded", &SceneManager::remove_sceneLoaded, d::g_Loaded},
            {"add_sceneUnloaded", &SceneManager::add_sceneUnloaded, d::g_Unloaded},
            {"remove_sceneUnloaded", &SceneManager::remove_sceneUnloaded, d::g_Unloaded},
            {"add_activeSceneChanged", &SceneManager::add_activeSceneChanged, d::g_ActiveChanged},
            {"remove_activeSceneChanged", &SceneManager::remove_activeSceneChanged, d::g_ActiveChanged},
        };
        for (const Accessor& a : accessors)
            managed::AddMethod(c, a.name, a.function)->parameters[0] = a.handlerClass;
        managed::AddMethod(c, "Internal_SceneLoaded", &SceneManager::Internal_SceneLoaded, managed::kMethodPrivate);
        managed::AddMethod(c, "Internal_SceneUnloaded", &SceneManager::Internal_SceneUnloaded,
                           managed::kMethodPrivate);
        managed::AddMethod(c, "Internal_ActiveSceneChanged", &SceneManager::Internal_ActiveSceneChanged,
                           managed::kMethodPrivate);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine
