#include "engine/animation/timeline/tracks/ControlTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include "engine/animation/timeline/TimelineCalls.h"
#include "engine/animation/timeline/tracks/TrackCalls.h"
#include "engine/particles/bindings/ParticleSystemBindings.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/Random.h"
#include "engine/scripting/api/Transform.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace Timeline
{
namespace ops = Playables::PlayableOps;
using Playables::PlayableDirector;

namespace controltrack_detail
{
// The graphs whose evaluation a nested director behaviour is inside of, outermost first.
std::vector<PlayableGraphHandle>& EvaluatingGraphs()
{
    static thread_local std::vector<PlayableGraphHandle> graphs;
    return graphs;
}

bool IsActiveAndEnabled(managed::Object* behaviour)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.Behaviour::get_isActiveAndEnabled");
    return IsAlive(behaviour) && call(behaviour);
}

managed::Object* ResolverOf(PlayableGraphHandle graph)
{
    static managed::InternalCall<managed::Object* (*)(PlayableGraphHandle&)> call(
        "QuarnEngine.Playables.PlayableGraph::INTERNAL_CALL_GetResolverInternal");
    return call(graph);
}

double AssetDuration(managed::Object* asset)
{
    Playables::PlayableAssetOperations* operations = dynamic_cast<Playables::PlayableAssetOperations*>(asset);
    return operations != nullptr ? operations->GetDuration() : 0.0;
}

// ---- the particle system's calls ----
#define QUARN_PARTICLE_CALL(NAME) "QuarnEngine.ParticleSystem::" NAME
uint32_t RandomSeed(managed::Object* system)
{
    static managed::InternalCall<uint32_t (*)(managed::Object*)> call(QUARN_PARTICLE_CALL("get_randomSeed"));
    return call(system);
}
void SetRandomSeed(managed::Object* system, uint32_t seed)
{
    static managed::InternalCall<void (*)(managed::Object*, uint32_t)> call(QUARN_PARTICLE_CALL("set_randomSeed"));
    call(system, seed);
}
void SetAutoRandomSeed(managed::Object* system, bool value)
{
    static managed::InternalCall<void (*)(managed::Object*, bool)> call(QUARN_PARTICLE_CALL("set_useAutoRandomSeed"));
    call(system, value);
}
void Stop(managed::Object* system, bool withChildren, int32_t stopBehaviour)
{
    static managed::InternalCall<void (*)(managed::Object*, bool, int32_t)> call(QUARN_PARTICLE_CALL("Stop"));
    call(system, withChildren, stopBehaviour);
}
void Simulate(managed::Object* system, float t, bool withChildren, bool restart, bool fixedTimeStep)
{
    static managed::InternalCall<void (*)(managed::Object*, float, bool, bool, bool)> call(QUARN_PARTICLE_CALL("Simulate"));
    call(system, t, withChildren, restart, fixedTimeStep);
}
float SystemTime(managed::Object* system)
{
    static managed::InternalCall<float (*)(managed::Object*)> call(QUARN_PARTICLE_CALL("get_time"));
    return call(system);
}
float MainDuration(managed::Object* system)
{
    static managed::InternalCall<float (*)(managed::Object*)> call("QuarnEngine.ParticleSystem/MainModule::GetDuration");
    return call(system);
}
bool MainLoop(managed::Object* system)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.ParticleSystem/MainModule::GetLoop");
    return call(system);
}
#undef QUARN_PARTICLE_CALL

void SetHideFlagsRecursive(managed::Object* gameObject, int32_t flags)
{
    if (IsNull(gameObject))
        return;
    SetHideFlags(gameObject, flags);
    managed::Ref<QuarnEngine::Transform> transform(
        static_cast<QuarnEngine::Transform*>(TrackCalls::TransformOf(gameObject)));
    if (!transform)
        return;
    const int32_t count = transform->get_childCount();
    for (int32_t i = 0; i < count; ++i)
    {
        managed::Ref<QuarnEngine::Transform> child = transform->GetChild(i);
        if (child)
            SetHideFlagsRecursive(TrackCalls::GameObjectOf(child.Get()), flags);
    }
}
} // namespace controltrack_detail

namespace d = controltrack_detail;

// ---- NestedDirectorBehaviour --------------------------------------------------------------

Playables::ScriptPlayable<NestedDirectorBehaviour> NestedDirectorBehaviour::Create(PlayableGraphHandle graph,
                                                                                   PlayableDirector* director)
{
    if (IsNull(director))
        return Playables::ScriptPlayable<NestedDirectorBehaviour>::Null();
    Playables::ScriptPlayable<NestedDirectorBehaviour> playable =
        Playables::ScriptPlayable<NestedDirectorBehaviour>::Create(graph, 0);
    if (managed::Ref<NestedDirectorBehaviour> behaviour = playable.GetBehaviour())
        behaviour->m_Director = director;
    return playable;
}

void NestedDirectorBehaviour::SyncDirectorTime(double t)
{
    const double length = std::max(kMinAssetLength, d::AssetDuration(m_Director->GetPlayableAsset()));
    switch (m_Director->GetExtrapolationMode())
    {
        case 0: // hold
            m_Director->SetTime(std::min(std::max(t, 0.0), length));
            break;
        case 1: // loop
            m_Director->SetTime(std::max(0.0, std::fmod(t, length)));
            break;
        case 2: // none
            m_Director->SetTime(t);
            break;
        default:
            break;
    }
}

void NestedDirectorBehaviour::EvaluateDirector(PlayableHandle playable)
{
    std::vector<PlayableGraphHandle>& evaluating = d::EvaluatingGraphs();
    const PlayableGraphHandle outer = TrackCalls::GetGraph(playable);
    const PlayableGraphHandle own = m_Director->GetPlayableGraph();
    if (IsPlayableGraphHandleValid(own) &&
        (own == outer || std::find(evaluating.begin(), evaluating.end(), own) != evaluating.end()))
    {
        if (!m_LoggedRecursion)
        {
            m_LoggedRecursion = true;
            LogError("The director on '" + GetObjectName(TrackCalls::GameObjectOf(m_Director.Get())) +
                     "' is already being evaluated by a timeline that it drives; it is not evaluated again");
        }
        return;
    }
    evaluating.push_back(outer);
    struct Pop
    {
        std::vector<PlayableGraphHandle>& list;
        ~Pop() { list.pop_back(); }
    } pop{evaluating};
    m_Director->Evaluate();
}

void NestedDirectorBehaviour::PrepareFrame(PlayableHandle playable, ScriptFrameInfo info)
{
    if (IsNull(m_Director.Get()) || !d::IsActiveAndEnabled(m_Director.Get()) || IsNull(m_Director->GetPlayableAsset()))
        return;
    const PlayableGraphHandle graph = m_Director->GetPlayableGraph();
    if (IsPlayableGraphHandleValid(graph))
    {
        const int32_t roots = TrackCalls::GetRootPlayableCount(graph);
        for (int32_t i = 0; i < roots; ++i)
        {
            const PlayableHandle root = TrackCalls::GetRootPlayable(graph, i);
            if (ops::IsValid(root))
                ops::SetSpeed(root, double(info.effectiveSpeed));
        }
    }
    if ((info.flags & kFrameInfoManualEvaluation) == 0)
    {
        if (TrackCalls::IsApplicationPlaying())
        {
            if (ops::GetTime(playable) < m_Director->GetTime())
                SyncDirectorTime(ops::GetTime(playable));
            m_Director->Play();
        }
        return;
    }
    if (TrackCalls::IsApplicationPlaying())
        m_Director->Pause();
    SyncDirectorTime(ops::GetTime(playable));
    EvaluateDirector(playable);
}

void NestedDirectorBehaviour::OnBehaviourPlay(PlayableHandle playable, ScriptFrameInfo)
{
    if (IsNull(m_Director.Get()) || IsNull(m_Director->GetPlayableAsset()))
        return;
    SyncDirectorTime(ops::GetTime(playable));
    EvaluateDirector(playable);
    m_Director->Play();
}

void NestedDirectorBehaviour::OnBehaviourPause(PlayableHandle, ScriptFrameInfo)
{
    if (IsNull(m_Director.Get()) || IsNull(m_Director->GetPlayableAsset()))
        return;
    m_Director->Stop();
}

// ---- ParticleDriveBehaviour ---------------------------------------------------------------

Playables::ScriptPlayable<ParticleDriveBehaviour> ParticleDriveBehaviour::Create(PlayableGraphHandle graph,
                                                                                 QuarnEngine::ParticleSystem* system,
                                                                                 uint32_t seed)
{
    if (IsNull(system))
        return Playables::ScriptPlayable<ParticleDriveBehaviour>::Null();
    Playables::ScriptPlayable<ParticleDriveBehaviour> playable =
        Playables::ScriptPlayable<ParticleDriveBehaviour>::Create(graph, 0);
    if (managed::Ref<ParticleDriveBehaviour> behaviour = playable.GetBehaviour())
    {
        behaviour->m_ParticleSystem = system;
        behaviour->m_RandomSeed = std::max(1u, seed);
    }
    return playable;
}

void ParticleDriveBehaviour::PrepareFrame(PlayableHandle playable, ScriptFrameInfo)
{
    managed::Object* system = m_ParticleSystem.Get();
    if (IsNull(system) || !TrackCalls::IsActiveInHierarchy(TrackCalls::GameObjectOf(system)))
        return;
    if (m_RandomSeed != d::RandomSeed(system))
    {
        d::Stop(system, true, 1);
        d::SetAutoRandomSeed(system, false);
        d::SetRandomSeed(system, m_RandomSeed);
    }
    const float t = float(ops::GetTime(playable));
    const bool lastSet = !Mathf::Approximately(m_LastTime, -1.0f);
    if (lastSet && Mathf::Approximately(t, m_LastTime))
        return;
    const float halfStep = TrackCalls::FixedDeltaTime() * 0.5f;
    const float duration = d::MainDuration(system);
    const bool incremental = t >= m_LastTime && t >= halfStep && lastSet && t - m_LastTime <= duration &&
                             Mathf::Approximately(m_LastParticleTime, d::SystemTime(system));
    if (incremental)
    {
        const float cycle = std::fmod(t, duration);
        float delta = cycle - d::SystemTime(system);
        if (delta < -halfStep) // the cycle wrapped
            delta = cycle + duration - d::SystemTime(system);
        d::Simulate(system, delta, true, false, true);
    }
    else
    {
        d::Simulate(system, 0.0f, true, true, true);
        d::Simulate(system, t, true, false, true);
    }
    m_LastTime = t;
    m_LastParticleTime = d::SystemTime(system);
}

void ParticleDriveBehaviour::OnBehaviourPlay(PlayableHandle, ScriptFrameInfo)
{
    m_LastTime = -1.0f;
}

void ParticleDriveBehaviour::OnBehaviourPause(PlayableHandle, ScriptFrameInfo)
{
    m_LastTime = -1.0f;
}

// ---- PrefabSpawnBehaviour -----------------------------------------------------------------

const char* const PrefabSpawnBehaviour::kInstanceSuffix = " (Timeline)";

Playables::ScriptPlayable<PrefabSpawnBehaviour> PrefabSpawnBehaviour::Create(PlayableGraphHandle graph,
                                                                             managed::Object* prefab,
                                                                             managed::Object* parentTransform)
{
    if (IsNull(prefab))
        RaiseArgumentNullException("prefab");
    Playables::ScriptPlayable<PrefabSpawnBehaviour> playable =
        Playables::ScriptPlayable<PrefabSpawnBehaviour>::Create(graph, 0);
    if (managed::Ref<PrefabSpawnBehaviour> behaviour = playable.GetBehaviour())
        behaviour->Instantiate(prefab, parentTransform);
    return playable;
}

void PrefabSpawnBehaviour::Instantiate(managed::Object* prefab, managed::Object* parentTransform)
{
    if (IsNull(prefab))
        RaiseArgumentNullException("prefab");
    if (!IsNull(m_Instance.Get()))
    {
        LogWarning("The prefab '" + GetObjectName(prefab) + "' already has the instance '" +
                   GetObjectName(m_Instance.Get()) + "'; no other is made");
        return;
    }
    QuarnEngine::Object* source = dynamic_cast<QuarnEngine::Object*>(prefab);
    QuarnEngine::Object* parent = IsNull(parentTransform) ? nullptr : dynamic_cast<QuarnEngine::Object*>(parentTransform);
    if (source == nullptr)
        RaiseArgumentNullException("prefab");
    m_Instance = ObjectLookups::InstantiateUnderUntyped(source, parent, false);
    if (IsNull(m_Instance.Get()))
        return;
    SetObjectName(m_Instance.Get(), GetObjectName(prefab) + kInstanceSuffix);
    TrackCalls::SetActive(m_Instance.Get(), false);
    d::SetHideFlagsRecursive(m_Instance.Get(), 20 | (TrackCalls::IsApplicationPlaying() ? 0 : 1));
}

void PrefabSpawnBehaviour::OnPlayableDestroy(PlayableHandle)
{
    if (IsNull(m_Instance.Get()))
        return;
    if (TrackCalls::IsApplicationPlaying())
        DestroyDeferred(m_Instance.Get());
    else
        TrackCalls::DestroyImmediate(m_Instance.Get());
}

void PrefabSpawnBehaviour::OnBehaviourPlay(PlayableHandle, ScriptFrameInfo)
{
    if (!IsNull(m_Instance.Get()))
        TrackCalls::SetActive(m_Instance.Get(), true);
}

void PrefabSpawnBehaviour::OnBehaviourPause(PlayableHandle, ScriptFrameInfo)
{
    if (!IsNull(m_Instance.Get()))
        TrackCalls::SetActive(m_Instance.Get(), false);
}

// ---- TimeHookBehaviour --------------------------------------------------------------------

Playables::ScriptPlayable<TimeHookBehaviour> TimeHookBehaviour::Create(PlayableGraphHandle graph,
                                                                       managed::Object* component)
{
    TimeHookTarget* target = dynamic_cast<TimeHookTarget*>(component);
    if (target == nullptr || IsNull(component))
        return Playables::ScriptPlayable<TimeHookBehaviour>::Null();
    Playables::ScriptPlayable<TimeHookBehaviour> playable = Playables::ScriptPlayable<TimeHookBehaviour>::Create(graph, 0);
    if (managed::Ref<TimeHookBehaviour> behaviour = playable.GetBehaviour())
    {
        behaviour->m_Component = component;
        behaviour->m_Target = target;
    }
    return playable;
}

void TimeHookBehaviour::PrepareFrame(PlayableHandle playable, ScriptFrameInfo)
{
    if (m_Target != nullptr && IsAlive(m_Component.Get()))
        m_Target->SetTime(ops::GetTime(playable));
}

void TimeHookBehaviour::OnBehaviourPlay(PlayableHandle, ScriptFrameInfo)
{
    if (m_Target == nullptr || !IsAlive(m_Component.Get()) || m_Started)
        return;
    m_Target->OnControlStart();
    m_Started = true;
}

void TimeHookBehaviour::OnBehaviourPause(PlayableHandle, ScriptFrameInfo)
{
    if (m_Target == nullptr || !IsAlive(m_Component.Get()) || !m_Started)
        return;
    m_Target->OnControlStop();
    m_Started = false;
}

// ---- ControlClipAsset ---------------------------------------------------------------------

const char* const ControlClipAsset::kParticleSeedProperty = "randomSeed";
const char* const ControlClipAsset::kParticleAutoSeedProperty = "autoRandomSeed";

void ControlClipAsset::OnEnable()
{
    if (m_ParticleRandomSeed == 0)
        m_ParticleRandomSeed = uint32_t(Random::Range(1, int32_t(kMaxRandomSeed)));
}

int32_t ControlClipAsset::GetClipFeatures()
{
    return (m_SupportLoop ? kClipFeatureLooping : 0) | kClipFeatureClipIn | kClipFeatureSpeedMultiplier;
}

std::vector<managed::Ref<PlayableDirector>> ControlClipAsset::GetControlableDirectors(managed::Object* gameObject)
{
    std::vector<managed::Ref<PlayableDirector>> directors;
    if (!TrackCalls::IsGameObject(gameObject))
        return directors;
    QuarnEngine::GameObject* go = static_cast<QuarnEngine::GameObject*>(gameObject);
    if (m_SearchHierarchy)
    {
        managed::Ref<managed::Array> found = GameObjectLookups::GetComponentsInChildren<PlayableDirector>(go, true);
        for (uint64_t i = 0; found && i < found->GetLength(); ++i)
            directors.push_back(managed::DynamicCast<PlayableDirector>(managed::Ref<managed::Object>(found->GetRef(i))));
        return directors;
    }
    managed::Ref<PlayableDirector> own = GameObjectLookups::GetComponent<PlayableDirector>(go);
    if (own && IsAlive(own.Get()))
        directors.push_back(own);
    return directors;
}

void ControlClipAsset::CollectParticleSystems(managed::Object* gameObject,
                                              std::vector<managed::Ref<QuarnEngine::ParticleSystem>>& out)
{
    if (!TrackCalls::IsGameObject(gameObject))
        return;
    managed::Ref<QuarnEngine::ParticleSystem> own =
        GameObjectLookups::GetComponent<QuarnEngine::ParticleSystem>(static_cast<QuarnEngine::GameObject*>(gameObject));
    if (own && IsAlive(own.Get()))
    {
        out.push_back(own); // a system's sub-systems follow it
        return;
    }
    if (!m_SearchHierarchy)
        return;
    managed::Ref<QuarnEngine::Transform> transform(
        static_cast<QuarnEngine::Transform*>(TrackCalls::TransformOf(gameObject)));
    if (!transform)
        return;
    const int32_t count = transform->get_childCount();
    for (int32_t i = 0; i < count; ++i)
        if (managed::Ref<QuarnEngine::Transform> child = transform->GetChild(i))
            CollectParticleSystems(TrackCalls::GameObjectOf(child.Get()), out);
}

std::vector<managed::Ref<QuarnEngine::ParticleSystem>> ControlClipAsset::GetControlableParticleSystems(
    managed::Object* gameObject)
{
    std::vector<managed::Ref<QuarnEngine::ParticleSystem>> systems;
    CollectParticleSystems(gameObject, systems);
    return systems;
}

std::vector<managed::Ref<managed::Object>> ControlClipAsset::GetTimeHookComponents(managed::Object* gameObject)
{
    std::vector<managed::Ref<managed::Object>> components;
    if (!TrackCalls::IsGameObject(gameObject))
        return components;
    managed::Ref<managed::Array> found = GameObjectLookups::GetComponentsInChildren<QuarnEngine::ManagedBehaviour>(
        static_cast<QuarnEngine::GameObject*>(gameObject), false);
    for (uint64_t i = 0; found && i < found->GetLength(); ++i)
    {
        managed::Ref<managed::Object> component(found->GetRef(i));
        if (dynamic_cast<TimeHookTarget*>(component.Get()) != nullptr)
            components.push_back(component);
    }
    return components;
}

void ControlClipAsset::UpdateDurationAndLoop(const std::vector<managed::Ref<PlayableDirector>>& directors,
                                             const std::vector<managed::Ref<QuarnEngine::ParticleSystem>>& systems)
{
    if (directors.size() == 1 && systems.empty())
    {
        PlayableDirector* director = directors[0].Get();
        managed::Object* asset = IsNull(director) ? nullptr : director->GetPlayableAsset();
        if (!IsNull(asset))
        {
            m_Duration = d::AssetDuration(asset);
            m_SupportLoop = director->GetExtrapolationMode() == 1;
        }
    }
    else if (systems.size() == 1 && directors.empty() && !IsNull(systems[0].Get()))
    {
        m_Duration = double(d::MainDuration(systems[0].Get()));
        m_SupportLoop = d::MainLoop(systems[0].Get());
    }
}

PlayableHandle ControlClipAsset::CreatePlayable(PlayableGraphHandle graph, managed::Object* owner)
{
    std::vector<PlayableHandle> playables;
    managed::Ref<QuarnEngine::GameObject> controlled = m_SourceGameObject.Resolve(d::ResolverOf(graph));
    if (controlled && IsNull(controlled.Get()))
        controlled = nullptr;
    if (!IsNull(m_PrefabGameObject.Get()))
    {
        managed::Object* parent = controlled ? TrackCalls::TransformOf(controlled.Get()) : nullptr;
        Playables::ScriptPlayable<PrefabSpawnBehaviour> spawn =
            PrefabSpawnBehaviour::Create(graph, m_PrefabGameObject.Get(), parent);
        managed::Ref<PrefabSpawnBehaviour> behaviour = spawn.GetBehaviour();
        controlled = behaviour ? managed::DynamicCast<QuarnEngine::GameObject>(behaviour->m_Instance) : nullptr;
        playables.push_back(spawn.GetHandle());
    }
    m_Duration = Playables::PlayableBinding::DefaultDuration;
    m_SupportLoop = false;
    if (!controlled)
        return ops::Create(graph, 0);
    const std::vector<managed::Ref<PlayableDirector>> directors = GetControlableDirectors(controlled.Get());
    const std::vector<managed::Ref<QuarnEngine::ParticleSystem>> systems = GetControlableParticleSystems(controlled.Get());
    UpdateDurationAndLoop(directors, systems);
    if (IsNull(owner))
        RaiseArgumentNullException("owner");
    QuarnEngine::GameObject* ownerObject = dynamic_cast<QuarnEngine::GameObject*>(owner);
    // The director playing this graph is its resolver; the owner's first director stands in for a
    // graph without one. An object may carry several directors: the first need not be this one.
    managed::Ref<PlayableDirector> ownerDirector(dynamic_cast<PlayableDirector*>(d::ResolverOf(graph)));
    if (!ownerDirector || !IsAlive(ownerDirector.Get()))
        ownerDirector =
            ownerObject != nullptr ? GameObjectLookups::GetComponent<PlayableDirector>(ownerObject) : nullptr;
    // Only this owner's timeline is kept out of the nested directors, never an earlier owner's.
    m_ControlDirectorAsset = nullptr;
    if (ownerDirector && IsAlive(ownerDirector.Get()))
        m_ControlDirectorAsset = ownerDirector->GetPlayableAsset();
    if (owner == controlled.Get() && IsNull(m_PrefabGameObject.Get()))
    {
        // Driving the timeline's own object would drive this timeline: the clip is made harmless.
        LogWarning("The control clip '" + GetObjectName(this) +
                   "' controls the object that plays its timeline; it no longer activates it" +
                   (m_SearchHierarchy ? std::string() : std::string(" or drives its director")));
        m_Active = false;
        if (!m_SearchHierarchy)
            m_UpdateDirector = false;
    }
    if (m_Active)
    {
        const PlayableHandle activation =
            ActivationSwitchBehaviour::Create(graph, controlled.Get(), m_PostPlayback).GetHandle();
        if (ops::IsValid(activation))
            playables.push_back(activation);
    }
    if (m_UpdateDirector)
        for (const managed::Ref<PlayableDirector>& director : directors)
            if (!IsNull(director.Get()) && director.Get() != ownerDirector.Get() &&
                director->GetPlayableAsset() != m_ControlDirectorAsset.Get())
                playables.push_back(NestedDirectorBehaviour::Create(graph, director.Get()).GetHandle());
    if (m_UpdateParticle)
        for (const managed::Ref<QuarnEngine::ParticleSystem>& system : systems)
            if (!IsNull(system.Get()))
                playables.push_back(ParticleDriveBehaviour::Create(graph, system.Get(), m_ParticleRandomSeed).GetHandle());
    if (m_UpdateITimeControl)
        for (const managed::Ref<managed::Object>& component : GetTimeHookComponents(controlled.Get()))
            playables.push_back(TimeHookBehaviour::Create(graph, component.Get()).GetHandle());
    const PlayableHandle mixer = ops::Create(graph, int32_t(playables.size()));
    for (size_t i = 0; i < playables.size(); ++i)
    {
        ops::Connect(graph, playables[i], 0, mixer, int32_t(i));
        ops::SetInputWeight(mixer, int32_t(i), 1.0f);
    }
    ops::SetPropagateSetTime(mixer, true);
    return mixer;
}

void ControlClipAsset::GatherProperties(managed::Object* director, PropertyCollector* collector)
{
    if (collector == nullptr)
        return;
    managed::Ref<QuarnEngine::GameObject> source = m_SourceGameObject.Resolve(director);
    if (!source || IsNull(source.Get()))
        return;
    if (m_UpdateParticle)
        for (const managed::Ref<QuarnEngine::ParticleSystem>& system : GetControlableParticleSystems(source.Get()))
        {
            collector->PushActiveGameObject(TrackCalls::GameObjectOf(system.Get()));
            collector->AddFromName(kParticleSeedProperty);
            collector->AddFromName(kParticleAutoSeedProperty);
            collector->PopActiveGameObject();
        }
    if (m_Active)
    {
        collector->PushActiveGameObject(source.Get());
        collector->AddFromName(ActivationSequenceTrack::kActivePropertyName);
        collector->PopActiveGameObject();
    }
    if (m_UpdateITimeControl)
        for (const managed::Ref<managed::Object>& component : GetTimeHookComponents(source.Get()))
        {
            if (PropertyPreviewSource* preview = dynamic_cast<PropertyPreviewSource*>(component.Get()))
                preview->GatherProperties(director, collector);
            else
                collector->AddFromComponent(TrackCalls::GameObjectOf(component.Get()), component.Get());
        }
}

void RegisterControlTrackClasses(managed::Image& image)
{
    using managed::ClassBuilder;
    const managed::CorlibClasses& c = managed::Corlib();
    const uint32_t kStored = managed::kFieldPublic;
    managed::Class* behaviour = Playables::RegisterPlayableScriptingClasses();
    ClassBuilder<NestedDirectorBehaviour>(image, "QuarnEngine.Timeline", "NestedDirectorBehaviour")
        .Parent(behaviour)
        .Method("PrepareFrame", &NestedDirectorBehaviour::PrepareFrame)
        .Method("OnBehaviourPlay", &NestedDirectorBehaviour::OnBehaviourPlay)
        .Method("OnBehaviourPause", &NestedDirectorBehaviour::OnBehaviourPause);
    ClassBuilder<ParticleDriveBehaviour>(image, "QuarnEngine.Timeline", "ParticleDriveBehaviour")
        .Parent(behaviour)
        .Method("PrepareFrame", &ParticleDriveBehaviour::PrepareFrame)
        .Method("OnBehaviourPlay", &ParticleDriveBehaviour::OnBehaviourPlay)
        .Method("OnBehaviourPause", &ParticleDriveBehaviour::OnBehaviourPause);
    ClassBuilder<PrefabSpawnBehaviour>(image, "QuarnEngine.Timeline", "PrefabSpawnBehaviour")
        .Parent(behaviour)
        .Method("OnPlayableDestroy", &PrefabSpawnBehaviour::OnPlayableDestroy)
        .Method("OnBehaviourPlay", &PrefabSpawnBehaviour::OnBehaviourPlay)
        .Method("OnBehaviourPause", &PrefabSpawnBehaviour::OnBehaviourPause);
    ClassBuilder<TimeHookBehaviour>(image, "QuarnEngine.Timeline", "TimeHookBehaviour")
        .Parent(behaviour)
        .Method("PrepareFrame", &TimeHookBehaviour::PrepareFrame)
        .Method("OnBehaviourPlay", &TimeHookBehaviour::OnBehaviourPlay)
        .Method("OnBehaviourPause", &TimeHookBehaviour::OnBehaviourPause);
    ClassBuilder<ControlClipAsset>(image, "QuarnEngine.Timeline", "ControlClipAsset")
        .Parent(Playables::PlayableAsset::StaticClass())
        .Field("sourceGameObject", &ControlClipAsset::m_SourceGameObject,
               ExposedReferenceClass(QuarnEngine::RegisterGameObjectClass()), kStored)
        .Field("prefabGameObject", &ControlClipAsset::m_PrefabGameObject, QuarnEngine::RegisterGameObjectClass(), kStored)
        .Field("updateParticle", &ControlClipAsset::m_UpdateParticle, c.boolean, kStored)
        .Field("particleRandomSeed", &ControlClipAsset::m_ParticleRandomSeed, c.uint32, kStored)
        .Field("updateDirector", &ControlClipAsset::m_UpdateDirector, c.boolean, kStored)
        .Field("updateITimeControl", &ControlClipAsset::m_UpdateITimeControl, c.boolean, kStored)
        .Field("searchHierarchy", &ControlClipAsset::m_SearchHierarchy, c.boolean, kStored)
        .Field("active", &ControlClipAsset::m_Active, c.boolean, kStored)
        .Field("postPlayback", &ControlClipAsset::m_PostPlayback, c.int32, kStored)
        .Method("OnEnable", &ControlClipAsset::OnEnable, managed::kMethodPrivate);
    ClassBuilder<ControlSequenceTrack>(image, "QuarnEngine.Timeline", "ControlSequenceTrack")
        .Parent(SequenceTrack::StaticClass());
    TrackAttributes attributes;
    attributes.clipTypes.push_back(ControlClipAsset::StaticClass());
    attributes.hasMediaKind = true;
    attributes.mediaKind = kMediaScript;
    SetTrackAttributes(ControlSequenceTrack::StaticClass(), attributes);
}
} // namespace Timeline
} // namespace QuarnEngine
