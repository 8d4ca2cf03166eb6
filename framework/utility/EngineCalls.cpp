#include "framework/utility/EngineCalls.h"

#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace EngineCalls
{
float Time()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_time");
    return call();
}
float DeltaTime()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_deltaTime");
    return call();
}
float RealtimeSinceStartup()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_realtimeSinceStartup");
    return call();
}
bool IsPlaying()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.Application::get_isPlaying");
    return call();
}
int32_t Platform()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Application::get_platform");
    return call();
}
managed::Ref<managed::String> DataPath()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.Application::get_dataPath");
    return call();
}
managed::Ref<managed::String> StreamingAssetsPath()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.Application::get_streamingAssetsPath");
    return call();
}
managed::Ref<managed::String> PersistentDataPath()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.Application::get_persistentDataPath");
    return call();
}

managed::Ref<QuarnEngine::Object> CreateGameObject(const char* name)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::String*)> call(
        "QuarnEngine.GameObject::Internal_CreateGameObject");
    managed::Ref<QuarnEngine::GameObject> wrapper = managed::New<QuarnEngine::GameObject>();
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    call(wrapper.Get(), text.Get());
    return wrapper;
}
managed::Ref<QuarnEngine::Object> AddComponent(QuarnEngine::Object* gameObject, managed::TypeObject* type)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::TypeObject*)> call(
        "QuarnEngine.GameObject::Internal_AddComponentWithType");
    return managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(call(gameObject, type)));
}
managed::Ref<QuarnEngine::Object> GetComponent(QuarnEngine::Object* gameObject, managed::TypeObject* type)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::TypeObject*)> call(
        "QuarnEngine.GameObject::GetComponent");
    return managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(call(gameObject, type)));
}
void DontDestroyOnLoad(QuarnEngine::Object* target)
{
    static managed::InternalCall<void (*)(managed::Object*)> call("QuarnEngine.Object::DontDestroyOnLoad");
    call(target);
}
managed::Ref<managed::Object> StartCoroutine(QuarnEngine::Object* behaviour, managed::Object* enumerator)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::Object*)> call(
        "QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal");
    return call(behaviour, enumerator);
}
void StopCoroutine(QuarnEngine::Object* behaviour, managed::Object* coroutine)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> call(
        "QuarnEngine.ManagedBehaviour::StopCoroutine_Auto");
    call(behaviour, coroutine);
}
} // namespace EngineCalls
} // namespace VelmoraRuntime
