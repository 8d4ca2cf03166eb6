#include "framework/scene/AmbianceAudio.h"

#include <limits>
#include <string>
#include "engine/scripting/api/Assert.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Transform.h"
#include "framework/assets/AssetClasses.h"
#include "framework/audio/AudioAssets.h"
#include "framework/audio/AudioService.h"
#include "framework/logging/LogChannel.h"
#include "framework/pools/AssetCache.h"
#include "framework/scene/SceneAttributes.h"
#include "framework/scene/SceneCalls.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Collections.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace
{
using QuarnEngine::Vector3;

const AmbiancePlayCalls* g_AmbianceCalls = nullptr;
managed::Class* g_AreaReferenceClass = nullptr;
bool g_AreaReferenceSet = false;
managed::Class* g_AreaColliderClass = nullptr;
bool g_AreaColliderSet = false;

AudioPlaybackPtr AmbiancePlay(AudioItem* item)
{
    return g_AmbianceCalls != nullptr ? g_AmbianceCalls->play(item) : AudioService::Play(item);
}
AudioPlaybackPtr AmbiancePlayAttached(AudioItem* item, int32_t gameObject)
{
    return g_AmbianceCalls != nullptr ? g_AmbianceCalls->playAttached(item, gameObject)
                                      : AudioService::PlayAttached(item, gameObject);
}

managed::Class* AreaReferenceClass()
{
    if (g_AreaReferenceSet)
        return g_AreaReferenceClass;
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    return engine != nullptr ? engine->FindClass("QuarnEngine", "AudioListener") : nullptr;
}

managed::Ref<QuarnEngine::Object> AreaFindFirst(managed::Class* klass)
{
    if (klass == nullptr)
        return managed::Ref<QuarnEngine::Object>();
    static managed::InternalCall<managed::Array* (*)(managed::TypeObject*)> call("QuarnEngine.Object::FindObjectsOfType");
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(klass);
    managed::Ref<managed::Array> found(call(type.Get()));
    if (!found || found->GetLength() == 0)
        return managed::Ref<QuarnEngine::Object>();
    return managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(found->GetRef(0)));
}

std::vector<managed::Ref<QuarnEngine::Object>> AreaColliders(managed::Object* component)
{
    std::vector<managed::Ref<QuarnEngine::Object>> out;
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Class* collider = g_AreaColliderSet ? g_AreaColliderClass
                               : engine != nullptr ? engine->FindClass("QuarnEngine", "Collider")
                                                   : nullptr;
    if (collider == nullptr)
        return out;
    managed::Ref<QuarnEngine::Object> go = SceneCalls::GameObjectOf(component);
    managed::Ref<managed::Array> found(QuarnEngine::GenericLookupCalls::GetComponentsInternal(
        static_cast<QuarnEngine::GameObject*>(go.Get()), collider, false, false, true, false, nullptr));
    for (uint64_t i = 0; found && i < found->GetLength(); ++i)
        out.push_back(managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(found->GetRef(int64_t(i)))));
    return out;
}
} // namespace

void SetAmbiancePlayCalls(const AmbiancePlayCalls* calls)
{
    g_AmbianceCalls = calls;
}

const char* const AmbianceAudio::kLogName = "AmbianceAudio";
const char* const AreaAudio::kLogName = "AreaAudio";
const char* const AreaAudio::kEmitterName = "AreaAudioEmitter";

void AmbianceAudioBase::OnEnable()
{
    if (started || audioAsset.IsEmpty() || playback)
        return;
    managed::Enumerator routine = PlayRoutine();
    EngineCalls::StartCoroutine(this, routine.Get());
}

void AmbianceAudioBase::OnDisable()
{
    Stop();
}

void AmbianceAudioBase::Stop()
{
    started = false;
    static managed::InternalCall<void (*)(managed::Object*)> stopAll("QuarnEngine.ManagedBehaviour::StopAllCoroutines");
    stopAll(this);
    if (playback)
    {
        AudioPlaybackPtr p = std::move(playback);
        playback = nullptr;
        p->Stop();
    }
    if (loaded)
    {
        managed::Ref<QuarnEngine::Object> item = std::move(loaded);
        loaded = nullptr;
        AssetCache::Instance()->Release(item.Get(), false);
    }
}

managed::Enumerator AmbianceAudioBase::PlayRoutine()
{
    started = true;
    managed::Ref<WaitForRequest> request = AssetCache::Instance()->Load(audioAsset, false);
    // Polled once a frame: the cache's request object is no yield instruction of its own.
    while (request->KeepWaiting())
        co_yield nullptr;
    if (!request->GetError().empty())
    {
        Log()->LogText(LogLevel::Error, "Failed to load the audio " + CacheSupport::IdText(audioAsset) + ": " + request->GetError(),
                       this);
        co_return;
    }
    BeforePlay();
    loaded = request->GetResult();
    AudioItem* item = AudioItemOf(loaded.Get());
    playback = StartSound(item);
    if (!playback)
        playback = NullAudioPlayback::Instance();
    // The null playback has no wait: its item goes back in the next frame.
    AudioWaitPtr wait = playback->WaitFinish();
    do
        co_yield nullptr;
    while (wait && wait->KeepWaiting());
    if (loaded)
    {
        managed::Ref<QuarnEngine::Object> done = std::move(loaded);
        loaded = nullptr;
        AssetCache::Instance()->Release(done.Get(), false);
    }
    playback = nullptr;
}

AudioPlaybackPtr AmbianceAudio::StartSound(AudioItem* item)
{
    return item != nullptr ? AmbiancePlay(item) : NullAudioPlayback::Instance();
}

LogChannel* AmbianceAudio::Log()
{
    static managed::Ref<LogChannel> channel = LogChannel::Get(kLogName);
    return channel.Get();
}

void AreaAudio::SetReferenceClass(managed::Class* klass)
{
    g_AreaReferenceClass = klass;
    g_AreaReferenceSet = true;
}

void AreaAudio::SetColliderClass(managed::Class* klass)
{
    g_AreaColliderClass = klass;
    g_AreaColliderSet = true;
}

void AreaAudio::BeforePlay()
{
    reference = AreaFindFirst(AreaReferenceClass());
    QuarnEngine::Assertions::Assert::IsTrue(static_cast<bool>(reference));
    colliders = AreaColliders(this);
    if (!emitter || !SceneCalls::IsAlive(emitter.Get()))
    {
        managed::Ref<QuarnEngine::Object> go = EngineCalls::CreateGameObject(kEmitterName);
        emitter = SceneCalls::GameObjectTransform(go.Get());
        SceneCalls::SetParent(emitter.Get(), SceneCalls::TransformOf(this).Get(), true);
    }
}

AudioPlaybackPtr AreaAudio::StartSound(AudioItem* item)
{
    if (item == nullptr)
        return NullAudioPlayback::Instance();
    managed::Ref<QuarnEngine::Object> go = SceneCalls::GameObjectOf(emitter.Get());
    return AmbiancePlayAttached(item, QuarnEngine::ObjectIdentity::GetInstanceID(go.Get()));
}

LogChannel* AreaAudio::Log()
{
    static managed::Ref<LogChannel> channel = LogChannel::Get(kLogName);
    return channel.Get();
}

void AreaAudio::Update()
{
    if (!SceneCalls::IsAlive(reference.Get()) || !emitter || !SceneCalls::IsAlive(emitter.Get()))
        return;
    const Vector3 p = SceneCalls::TransformOf(reference.Get())->get_position();
    float best = std::numeric_limits<float>::infinity();
    Vector3 nearest(0, 0, 0);
    for (const managed::Ref<QuarnEngine::Object>& c : colliders)
    {
        if (!SceneCalls::IsAlive(c.Get()))
            continue;
        const Vector3 q = SceneCalls::ClosestPointOnBounds(c.Get(), p);
        const Vector3 d = Vector3::Subtract(q, p);
        const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
        if (squared < best)
        {
            best = squared;
            nearest = q;
        }
    }
    emitter->set_position(nearest);
}

managed::Class* RegisterAmbianceAudioClasses()
{
    static managed::Class* const klass = [] {
        RegisterAssetClasses();
        RegisterAudioAssetClasses();
        managed::Image& image = *managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<AmbianceAudioBase> base(image, "VelmoraRuntime", "AmbianceAudioBase");
        base.Parent(QuarnEngine::RegisterManagedBehaviourClass());
        base.Field("audioAsset", &AmbianceAudioBase::audioAsset);
        base.Method("OnEnable", &AmbianceAudioBase::OnEnable).Method("OnDisable", &AmbianceAudioBase::OnDisable);
        managed::ClassBuilder<AmbianceAudio> ambiance(image, "VelmoraRuntime", "AmbianceAudio");
        ambiance.Parent(AmbianceAudioBase::StaticClass());
        SceneAttributes::Menu(ambiance, "Velmora/Audio/Ambiance Audio");
        managed::ClassBuilder<AreaAudio> area(image, "VelmoraRuntime", "AreaAudio");
        area.Parent(AmbianceAudioBase::StaticClass());
        SceneAttributes::Menu(area, "Velmora/Audio/Area Audio");
        area.Method("Update", &AreaAudio::Update);
        return AmbianceAudio::StaticClass();
    }();
    return klass;
}
} // namespace VelmoraRuntime
