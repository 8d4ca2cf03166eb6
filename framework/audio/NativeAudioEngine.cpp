#include <chrono>
#include <random>
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/log/Log.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"
#include "framework/audio/AudioEngineCalls.h"
#include "framework/audio/AudioService.h"
#include "framework/logging/LogChannel.h"

namespace VelmoraRuntime
{
namespace
{
template <typename T>
T* NativeAudioObject(int32_t id)
{
    if (id == 0)
        return nullptr;
    Object* o = FindObjectInInstanceIDMap(id);
    return o != nullptr && o->IsDerivedFrom(TypeOf<T>()) ? static_cast<T*>(o) : nullptr;
}
Transform* NativeAudioTransform(int32_t gameObject)
{
    GameObject* go = NativeAudioObject<GameObject>(gameObject);
    return go != nullptr ? go->QueryComponent<Transform>() : nullptr;
}

bool NativeAlive(int32_t id) { return id != 0 && FindObjectInInstanceIDMap(id) != nullptr; }

int32_t NativeCreateGameObject(const char* name)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, 0));
    go->Reset();
    go->SetName(name);
    Transform* t = static_cast<Transform*>(Object::Produce(TypeOf<Transform>(), 0, kMemBaseObject, 0));
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    return go->GetInstanceID();
}

int32_t NativeAddAudioSource(int32_t gameObject)
{
    GameObject* go = NativeAudioObject<GameObject>(gameObject);
    if (go == nullptr)
        return 0;
    AudioSource* source = static_cast<AudioSource*>(Object::Produce(TypeOf<AudioSource>(), 0, kMemAudio, 0));
    source->Reset();
    source->m_PlayOnAwake = false;
    go->AddComponentInternal(source);
    source->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    source->UpdateManagerState(go->IsActive());
    return source->GetInstanceID();
}

int32_t NativeGameObjectOf(int32_t component)
{
    Component* c = NativeAudioObject<Component>(component);
    return c != nullptr ? c->GetGameObject().GetInstanceID() : 0;
}

void NativeSetName(int32_t gameObject, const char* name)
{
    if (GameObject* go = NativeAudioObject<GameObject>(gameObject))
        go->SetName(name);
}

void NativeSetParent(int32_t gameObject, int32_t parent)
{
    Transform* t = NativeAudioTransform(gameObject);
    if (t != nullptr)
        t->SetParent(NativeAudioTransform(parent));
}

void NativeSetActive(int32_t gameObject, bool active)
{
    if (GameObject* go = NativeAudioObject<GameObject>(gameObject))
        go->SetActive(active);
}

void NativeDontDestroyOnLoad(int32_t gameObject)
{
    RuntimeSceneManager* scenes = GetRuntimeSceneManagerPtr();
    Object* o = NativeAudioObject<GameObject>(gameObject);
    if (scenes != nullptr && o != nullptr)
        scenes->DontDestroyOnLoad(o);
}

Vector3f NativeVector(const AudioVector3& v) { return Vector3f(v.x, v.y, v.z); }

void NativeSetPose(int32_t gameObject, const AudioVector3& position, const AudioRotation& rotation,
                   const AudioVector3& scale)
{
    if (Transform* t = NativeAudioTransform(gameObject))
    {
        t->SetPositionAndRotation(NativeVector(position), Quaternionf(rotation.x, rotation.y, rotation.z, rotation.w));
        t->SetLocalScale(NativeVector(scale));
    }
}

void NativeSetPosition(int32_t gameObject, const AudioVector3& position)
{
    if (Transform* t = NativeAudioTransform(gameObject))
        t->SetPosition(NativeVector(position));
}

void NativeGetPose(int32_t gameObject, AudioVector3* position, AudioRotation* rotation, AudioVector3* scale)
{
    Transform* t = NativeAudioTransform(gameObject);
    if (t == nullptr)
        return;
    Vector3f p = t->GetPosition();
    Quaternionf q = t->GetRotation();
    Vector3f s = t->GetLocalScale();
    *position = AudioVector3{p.x, p.y, p.z};
    *rotation = AudioRotation{q.x, q.y, q.z, q.w};
    *scale = AudioVector3{s.x, s.y, s.z};
}

#define QUARN_NATIVE_SOURCE(source) AudioSource* s = NativeAudioObject<AudioSource>(source)
void NativePlay(int32_t source)
{
    if (QUARN_NATIVE_SOURCE(source))
        s->Play(0.0);
}
void NativePlayDelayed(int32_t source, float delay)
{
    if (QUARN_NATIVE_SOURCE(source))
        s->Play(-double(delay));
}
void NativeStop(int32_t source)
{
    if (QUARN_NATIVE_SOURCE(source))
        s->Stop(true);
}
bool NativeIsPlaying(int32_t source)
{
    QUARN_NATIVE_SOURCE(source);
    return s != nullptr && s->IsPlaying();
}
float NativeGetVolume(int32_t source)
{
    QUARN_NATIVE_SOURCE(source);
    return s != nullptr ? s->GetVolume() : 0.0f;
}
void NativeSetVolume(int32_t source, float volume)
{
    if (QUARN_NATIVE_SOURCE(source))
        s->SetVolume(volume);
}
void NativeSetPitch(int32_t source, float pitch)
{
    if (QUARN_NATIVE_SOURCE(source))
        s->SetPitch(pitch);
}
float NativeGetTime(int32_t source)
{
    QUARN_NATIVE_SOURCE(source);
    return s != nullptr ? s->GetTime() : 0.0f;
}
void NativeSetTime(int32_t source, float seconds)
{
    if (QUARN_NATIVE_SOURCE(source))
        s->SetTime(seconds);
}
void NativeSetClip(int32_t source, int32_t clip)
{
    if (QUARN_NATIVE_SOURCE(source))
        s->SetAudioClip(NativeAudioObject<AudioClip>(clip));
}
void NativeSetOutputMixerGroup(int32_t source, int32_t group)
{
    if (QUARN_NATIVE_SOURCE(source))
        s->SetOutputMixerGroupID(group);
}
void NativeSetSpatialBlend(int32_t source, float blend)
{
    if (QUARN_NATIVE_SOURCE(source))
    {
        Keyframe key(0.0f, blend < 0.0f ? 0.0f : (blend > 1.0f ? 1.0f : blend));
        s->m_PanLevelCustomCurve.Assign(&key, &key + 1);
    }
}
void NativeSetLoop(int32_t source, bool loop)
{
    if (QUARN_NATIVE_SOURCE(source))
        s->SetLoop(loop);
}
#undef QUARN_NATIVE_SOURCE
float NativeClipLength(int32_t clip)
{
    AudioClip* c = NativeAudioObject<AudioClip>(clip);
    return c != nullptr ? c->GetLengthSeconds() : 0.0f;
}

double NativeNow()
{
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
std::mt19937& NativeRandom()
{
    static std::mt19937 engine(std::random_device{}());
    return engine;
}
float NativeRandomRange(float min, float max)
{
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(NativeRandom()) * (max - min) + min;
}
int32_t NativeRandomInt(int32_t min, int32_t max)
{
    if (max <= min)
        return min;
    return std::uniform_int_distribution<int32_t>(min, max - 1)(NativeRandom());
}
void NativeAssertFailed(const char* message) { WriteLogEntry(message, 0, __FILE__, __LINE__, kLogModeError, 0); }
// The service's own channel, taken once.
void NativeLogError(const char* message)
{
    static managed::Ref<LogChannel> channel = LogChannel::Get(AudioService::kLogChannel);
    channel->LogText(LogLevel::Error, message);
}

bool NativeIsHeld(int32_t source)
{
    AudioSource* s = NativeAudioObject<AudioSource>(source);
    return s != nullptr && s->IsHeldByListenerPause();
}

const AudioEngineCalls kNativeAudioCalls = {
    NativeAlive,      NativeCreateGameObject, NativeAddAudioSource, NativeGameObjectOf, NativeSetName,
    NativeSetParent,  NativeSetActive,        NativeDontDestroyOnLoad, NativeSetPose, NativeSetPosition,
    NativeGetPose,    NativePlay,             NativePlayDelayed,    NativeStop,         NativeIsPlaying,
    NativeGetVolume,  NativeSetVolume,        NativeSetPitch,       NativeGetTime,      NativeSetTime,
    NativeSetClip,    NativeSetOutputMixerGroup, NativeSetSpatialBlend, NativeSetLoop,  NativeClipLength,
    NativeNow,        NativeRandomRange,      NativeRandomInt,      NativeAssertFailed, NativeLogError,
    NativeIsHeld,
};
const AudioEngineCalls* gAudioCalls = nullptr;
} // namespace

const AudioEngineCalls& NativeAudioEngineCalls() { return kNativeAudioCalls; }
const AudioEngineCalls& GetAudioEngineCalls() { return gAudioCalls != nullptr ? *gAudioCalls : kNativeAudioCalls; }
void SetAudioEngineCalls(const AudioEngineCalls* calls) { gAudioCalls = calls; }
} // namespace VelmoraRuntime
