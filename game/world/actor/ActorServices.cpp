#include "game/world/actor/ActorServices.h"

#include "engine/scripting/api/Component.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/MaterialPropertyBlock.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Transform.h"
#include "framework/animation/AnimatorCalls.h"
#include "framework/animation/AnimatorStateBehaviours.h"
#include "framework/animation/EffectControl.h"
#include "framework/utility/EngineCalls.h"
#include "framework/audio/AudioService.h"
#include "framework/pools/LayerUtility.h"
#include "framework/pools/PoolManager.h"
#include "framework/render/VelmoraRenderer.h"
#include "framework/scene/Footprint.h"
#include "framework/scheduling/Scheduler.h"
#include "game/world/RendererGroup.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraGame
{
namespace actorservices_detail
{
using VelmoraRuntime::AnimatorCalls::M;

managed::Ref<QuarnEngine::Object> Find(managed::Object* component)
{
    return VelmoraRuntime::AnimatorCalls::FindAnimatorBeside(component);
}
bool Alive(QuarnEngine::Object* a) { return VelmoraRuntime::AnimatorCalls::IsAlive(a); }
bool ActiveAndEnabled(QuarnEngine::Object* a)
{
    static managed::InternalCall<bool (*)(M*)> call("QuarnEngine.Behaviour::get_isActiveAndEnabled");
    return call(a);
}
int32_t LayerCount(QuarnEngine::Object* a)
{
    static managed::InternalCall<int32_t (*)(M*)> call("QuarnEngine.Animator::get_layerCount");
    return call(a);
}
void SetLayerWeight(QuarnEngine::Object* a, int32_t layer, float weight)
{
    static managed::InternalCall<void (*)(M*, int32_t, float)> call("QuarnEngine.Animator::SetLayerWeight");
    call(a, layer, weight);
}
void SetBool(QuarnEngine::Object* a, int32_t h, bool v) { VelmoraRuntime::AnimatorCalls::SetBool(a, h, v); }
void SetTrigger(QuarnEngine::Object* a, int32_t h) { VelmoraRuntime::AnimatorCalls::SetTrigger(a, h); }
int32_t GetInteger(QuarnEngine::Object* a, int32_t h) { return VelmoraRuntime::AnimatorCalls::GetInteger(a, h); }
void SetInteger(QuarnEngine::Object* a, int32_t h, int32_t v) { VelmoraRuntime::AnimatorCalls::SetInteger(a, h, v); }
float GetFloat(QuarnEngine::Object* a, int32_t h) { return VelmoraRuntime::AnimatorCalls::GetFloat(a, h); }
void SetFloat(QuarnEngine::Object* a, int32_t h, float v) { VelmoraRuntime::AnimatorCalls::SetFloat(a, h, v); }
bool HasController(QuarnEngine::Object* a)
{
    static managed::InternalCall<M* (*)(M*)> call("QuarnEngine.Animator::get_runtimeAnimatorController");
    return call(a) != nullptr;
}

// The timeline behaviours' events of the Animator's controller (its own instances).
void TimedEvents(QuarnEngine::Object* a, std::vector<TimedEventRef>& out)
{
    std::vector<managed::Ref<VelmoraRuntime::AnimatorTimelineEventRecord>> records;
    VelmoraRuntime::CollectTimelineEvents(a, records);
    for (managed::Ref<VelmoraRuntime::AnimatorTimelineEventRecord>& r : records)
    {
        TimedEventRef e;
        e.name = managed::Utf8Of(r->action->eventName.Get());
        e.setTime = [r](float t) { r->normalizedTime = t; };
        out.push_back(std::move(e));
    }
}

const ActorAnimatorCalls kEngineAnimator = {&Find,       &Alive,      &ActiveAndEnabled, &LayerCount, &SetLayerWeight,
                                            &SetBool,    &SetTrigger, &GetInteger,       &SetInteger, &GetFloat,
                                            &SetFloat,   &HasController, &TimedEvents};
const ActorAnimatorCalls* g_Animator = &kEngineAnimator;
// The framework renderer's flags, block and origin materials (the renderers handed in are found
// by its class, so the cast holds).
VelmoraRuntime::VelmoraRenderer* Framework(QuarnEngine::Object* renderer)
{
    return static_cast<VelmoraRuntime::VelmoraRenderer*>(static_cast<managed::Object*>(renderer));
}
} // namespace actorservices_detail

ActorRendererServices FrameworkActorRendererServices()
{
    using actorservices_detail::Framework;
    ActorRendererServices s;
    s.enableFlag = [](QuarnEngine::Object* r, int32_t bit) { Framework(r)->EnableKeyword(bit); };
    s.disableFlag = [](QuarnEngine::Object* r, int32_t bit) { Framework(r)->DisableKeyword(bit); };
    s.setFloat = [](QuarnEngine::Object* r, int32_t id, float v) { Framework(r)->GetPropertyBlock()->SetFloat(id, v); };
    s.setColor = [](QuarnEngine::Object* r, int32_t id, const QuarnEngine::Color& v) {
        Framework(r)->GetPropertyBlock()->SetColor(id, v);
    };
    s.dropPropertyBlock = [](QuarnEngine::Object* r) { Framework(r)->ClearPropertyBlock(); };
    s.getMaterials = [](QuarnEngine::Object* r) { return Framework(r)->GetOriginMaterials(); };
    s.setMaterials = [](QuarnEngine::Object* r, managed::Array* m) { Framework(r)->SetOriginMaterials(m); };
    return s;
}
// The framework's footprint manager (a footprint that is none or has no material adds nothing).
FootprintServices FrameworkFootprintServices()
{
    FootprintServices s;
    s.addFootprint = [](managed::Object* footprint, const QuarnEngine::Vector3& point, const QuarnEngine::Vector3& forward,
                        const QuarnEngine::Vector3& right) {
        VelmoraRuntime::FootprintManager::Instance()->Add(dynamic_cast<VelmoraRuntime::Footprint*>(footprint), point,
                                                           forward, right);
    };
    return s;
}
namespace actorservices_detail
{
ActorRendererServices g_Renderer = FrameworkActorRendererServices();
FootprintServices g_Footprints = FrameworkFootprintServices();

std::string Text(const managed::String* s) { return managed::Utf8Of(s); }

void PlayAt(const VelmoraRuntime::AssetID& sound, QuarnEngine::Transform* at)
{
    if (!WorldCalls::IsAlive(at))
        return;
    const QuarnEngine::Vector3 p = at->get_position();
    VelmoraRuntime::AudioService::PlayAt(Text(sound.BundleName.Get()), Text(sound.AssetName.Get()), p.x, p.y, p.z);
}

managed::Enumerator WaitPlayback(VelmoraRuntime::AudioWaitPtr wait, std::function<void()> finished)
{
    while (wait && wait->KeepWaiting())
        co_yield managed::Ref<managed::Object>();
    finished();
}

void PlayCounted(const VelmoraRuntime::AssetID& sound, QuarnEngine::Transform* at,
                 std::function<void(const char* error)> loaded, std::function<void()> finished)
{
    const VelmoraRuntime::AudioItemLoader& loader = VelmoraRuntime::GetAudioItemLoader();
    if (loader.load == nullptr)
    {
        loaded("no audio item loader");
        return;
    }
    managed::Ref<QuarnEngine::Transform> place(at);
    loader.load(Text(sound.BundleName.Get()), Text(sound.AssetName.Get()),
                [place, loaded, finished](VelmoraRuntime::AudioItem* item, const std::string& error) {
                    if (!error.empty())
                    {
                        loaded("the sound did not load");
                        return;
                    }
                    if (item == nullptr)
                    {
                        loaded("the sound is not an audio item");
                        return;
                    }
                    QuarnEngine::Vector3 p{0, 0, 0};
                    if (WorldCalls::IsAlive(place.Get()))
                        p = place->get_position();
                    VelmoraRuntime::AudioPlaybackPtr playback = VelmoraRuntime::AudioService::PlayAt(item, p.x, p.y, p.z);
                    loaded(nullptr);
                    VelmoraRuntime::AudioWaitPtr wait = playback ? playback->WaitFinish() : nullptr;
                    managed::Ref<managed::IEnumerator> routine = WaitPlayback(wait, finished);
                    VelmoraRuntime::Scheduler::RunCoroutine(routine.Get());
                });
}

const ActorSoundServices kAudioService = {&PlayAt, &PlayCounted};

managed::Ref<QuarnEngine::Object> Instantiate(QuarnEngine::Object* prefab)
{
    static managed::InternalCall<M* (*)(M*)> call("QuarnEngine.Object::Internal_CloneSingle");
    if (prefab == nullptr)
        return managed::Ref<QuarnEngine::Object>();
    return managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(call(prefab)));
}
managed::Ref<QuarnEngine::Object> SkinnedMeshOf(managed::Object* component)
{
    managed::Class* klass = managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("QuarnEngine", "SkinnedMeshRenderer");
    if (klass == nullptr || component == nullptr)
        return managed::Ref<QuarnEngine::Object>();
    managed::Ref<QuarnEngine::Object> go = WorldCalls::GameObjectOf(static_cast<QuarnEngine::Component*>(component));
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(klass);
    return VelmoraRuntime::EngineCalls::GetComponent(go.Get(), type.Get());
}
void ParticlesOf(QuarnEngine::Object* gameObject, std::vector<managed::Ref<QuarnEngine::Object>>& out)
{
    VelmoraRuntime::CollectComponentsInChildren(gameObject, "ParticleSystem", true, out);
}
void SetShapeSkinnedMesh(QuarnEngine::Object* system, QuarnEngine::Object* mesh)
{
    static managed::InternalCall<void (*)(M*, M*)> call("QuarnEngine.ParticleSystem/ShapeModule::SetSkinnedMeshRenderer");
    call(system, mesh);
}
void StopEmitting(QuarnEngine::Object* system)
{
    static managed::InternalCall<void (*)(M*, bool, int32_t)> call("QuarnEngine.ParticleSystem::Stop");
    call(system, true, 1);
}
void DestroyLater(QuarnEngine::Object* object, float seconds)
{
    static managed::InternalCall<void (*)(M*, float)> call("QuarnEngine.Object::Destroy");
    call(object, seconds);
}
int32_t RandomRangeInt(int32_t min, int32_t max)
{
    static managed::InternalCall<int32_t (*)(int32_t, int32_t)> call("QuarnEngine.Random::RandomRangeInt");
    return call(min, max);
}
const ActorEngineCalls kEngineCalls = {&Instantiate,  &SkinnedMeshOf, &ParticlesOf,   &SetShapeSkinnedMesh,
                                       &StopEmitting, &DestroyLater,  &RandomRangeInt};
const ActorEngineCalls* g_Engine = &kEngineCalls;

ActorPoolRequest PoolLoad(const VelmoraRuntime::AssetID& id)
{
    managed::Ref<VelmoraRuntime::PoolHandle> handle = VelmoraRuntime::PoolManager::Instance()->LoadAsync(id);
    ActorPoolRequest r;
    r.wait = managed::Ref<managed::Object>(handle.Get());
    r.error = [handle] { return handle->GetError(); };
    r.instance = [handle] { return handle->GetInstance(); };
    return r;
}
void PoolRelease(QuarnEngine::Object* instance) { VelmoraRuntime::PoolManager::Instance()->Release(instance, false); }
managed::Ref<QuarnEngine::Object> PoolSpawnComponent(QuarnEngine::Object* prefab, managed::Class* type)
{
    managed::Ref<managed::TypeObject> t = managed::TypeObject::Of(type);
    return VelmoraRuntime::PoolManager::Instance()->SpawnComponent(prefab, t.Get(), nullptr);
}
const ActorPoolServices kPool = {&PoolLoad, &PoolRelease, &PoolSpawnComponent};
const ActorPoolServices* g_Pool = &kPool;
const ActorSoundServices* g_Sound = &kAudioService;
} // namespace actorservices_detail

const ActorAnimatorCalls& EngineActorAnimatorCalls() { return actorservices_detail::kEngineAnimator; }
void SetActorAnimatorCalls(const ActorAnimatorCalls* calls)
{
    actorservices_detail::g_Animator = calls != nullptr ? calls : &actorservices_detail::kEngineAnimator;
}
const ActorAnimatorCalls& GetActorAnimatorCalls() { return *actorservices_detail::g_Animator; }
int32_t AnimatorHash(const char* name) { return VelmoraRuntime::AnimatorCalls::StringToHash(name); }

void SetActorRendererServices(const ActorRendererServices& services) { actorservices_detail::g_Renderer = services; }
const ActorRendererServices& GetActorRendererServices() { return actorservices_detail::g_Renderer; }

void FindRenderers(managed::Object* component, bool includeInactive, std::vector<managed::Ref<QuarnEngine::Object>>& out)
{
    managed::Class* klass = VelmoraRendererClass();
    if (klass == nullptr || component == nullptr)
        return;
    managed::Ref<QuarnEngine::GameObject> go =
        QuarnEngine::ComponentAccess::GetGameObject(static_cast<QuarnEngine::Component*>(component));
    if (!go)
        return;
    managed::Ref<managed::Array> found(QuarnEngine::GenericLookupCalls::GetComponentsInternal(
        go.Get(), klass, true, true, includeInactive, false, nullptr));
    if (!found)
        return;
    for (int64_t i = 0; i < int64_t(found->GetLength()); ++i)
        if (managed::Object* o = found->GetRef(i))
            out.push_back(managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(o)));
}

void SetFootprintServices(const FootprintServices& services) { actorservices_detail::g_Footprints = services; }
const FootprintServices& GetFootprintServices() { return actorservices_detail::g_Footprints; }

void SetActorSoundServices(const ActorSoundServices* services)
{
    actorservices_detail::g_Sound = services != nullptr ? services : &actorservices_detail::kAudioService;
}
const ActorSoundServices& GetActorSoundServices() { return *actorservices_detail::g_Sound; }

void SetActorEngineCalls(const ActorEngineCalls* calls)
{
    actorservices_detail::g_Engine = calls != nullptr ? calls : &actorservices_detail::kEngineCalls;
}
const ActorEngineCalls& GetActorEngineCalls() { return *actorservices_detail::g_Engine; }

void SetActorPoolServices(const ActorPoolServices* services)
{
    actorservices_detail::g_Pool = services != nullptr ? services : &actorservices_detail::kPool;
}
const ActorPoolServices& GetActorPoolServices() { return *actorservices_detail::g_Pool; }

namespace ActorTransforms
{
void SetParent(QuarnEngine::Transform* t, QuarnEngine::Transform* parent, bool worldPositionStays)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*, bool)> call("QuarnEngine.Transform::SetParent");
    if (t == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    call(t, parent, worldPositionStays);
}
managed::Ref<QuarnEngine::Transform> Find(QuarnEngine::Transform* t, const char* name)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::String*)> call("QuarnEngine.Transform::Find");
    if (t == nullptr)
        return managed::Ref<QuarnEngine::Transform>();
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return managed::Ref<QuarnEngine::Transform>(static_cast<QuarnEngine::Transform*>(call(t, text.Get())));
}
managed::Ref<QuarnEngine::Transform> FindRecursive(QuarnEngine::Transform* t, const char* name)
{
    static managed::InternalCall<managed::String* (*)(managed::Object*)> nameOf("QuarnEngine.Object::get_name");
    if (!WorldCalls::IsAlive(t))
        return managed::Ref<QuarnEngine::Transform>();
    managed::Ref<QuarnEngine::Object> go = WorldCalls::GameObjectOf(t);
    managed::Ref<managed::String> own(nameOf(go.Get()));
    if (own && actorservices_detail::Text(own.Get()) == name)
        return managed::Ref<QuarnEngine::Transform>(t);
    const int32_t n = t->get_childCount();
    for (int32_t i = 0; i < n; ++i)
    {
        managed::Ref<QuarnEngine::Transform> child = t->GetChild(i);
        managed::Ref<QuarnEngine::Transform> found = FindRecursive(child.Get(), name);
        if (found)
            return found;
    }
    return managed::Ref<QuarnEngine::Transform>();
}
void SetLayerRecursively(QuarnEngine::Object* gameObject, int32_t layer)
{
    VelmoraRuntime::LayerUtility::SetLayerRecursively(gameObject, layer);
}
} // namespace ActorTransforms
} // namespace VelmoraGame
