#pragma once
// The engine services the framework's foundation calls, reached by their internal-call names
// as the scripting API's own classes reach them (the registry is the seam; a name that is not
// registered raises System.MissingMethodException). Main thread unless stated.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class String;
class TypeObject;
} // namespace managed

namespace QuarnEngine
{
class Object;
}

namespace VelmoraRuntime
{
namespace EngineCalls
{
// Time.time, Time.deltaTime (scaled) and Time.realtimeSinceStartup.
float Time();
float DeltaTime();
float RealtimeSinceStartup();
// Application.isPlaying and Application.platform (the RuntimePlatform number).
bool IsPlaying();
int32_t Platform();
// Application.dataPath, streamingAssetsPath and persistentDataPath.
managed::Ref<managed::String> DataPath();
managed::Ref<managed::String> StreamingAssetsPath();
managed::Ref<managed::String> PersistentDataPath();

// new GameObject(name): a wrapper with a live game object behind it (with a transform).
managed::Ref<QuarnEngine::Object> CreateGameObject(const char* name);
// GameObject.AddComponent(type) and GameObject.GetComponent(type).
managed::Ref<QuarnEngine::Object> AddComponent(QuarnEngine::Object* gameObject, managed::TypeObject* type);
managed::Ref<QuarnEngine::Object> GetComponent(QuarnEngine::Object* gameObject, managed::TypeObject* type);
// Object.DontDestroyOnLoad(target).
void DontDestroyOnLoad(QuarnEngine::Object* target);
// ManagedBehaviour.StartCoroutine(enumerator) and StopCoroutine(coroutine).
managed::Ref<managed::Object> StartCoroutine(QuarnEngine::Object* behaviour, managed::Object* enumerator);
void StopCoroutine(QuarnEngine::Object* behaviour, managed::Object* coroutine);

// RuntimePlatform numbers the framework distinguishes.
enum : int32_t
{
    kPlatformOSXEditor = 0,
    kPlatformWindowsPlayer = 2,
    kPlatformWindowsEditor = 7,
    kPlatformIPhonePlayer = 8,
    kPlatformAndroid = 11,
};
} // namespace EngineCalls
} // namespace VelmoraRuntime
