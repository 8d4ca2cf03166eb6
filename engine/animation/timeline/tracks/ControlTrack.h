#pragma once
// Control clips: for the length of a clip the timeline takes charge of other time-driven things
// in the scene (the clip's object shown, its directors driven, its particle systems simulated, a
// prefab instance spawned, scripts given the time), each through a behaviour of its own under one
// plain mixer; the control track holds such clips.
#include <cstdint>
#include <vector>
#include "engine/animation/director/bindings/ManagedPlayables.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/animation/director/component/bindings/PlayableDirectorBindings.h"
#include "engine/animation/timeline/SequenceClip.h"
#include "engine/animation/timeline/SequenceTrack.h"
#include "engine/animation/timeline/tracks/ActivationTrack.h"
#include "engine/scripting/api/GameObject.h"

namespace QuarnEngine
{
class ParticleSystem;

namespace Timeline
{
// Script components whose time a control clip drives.
class TimeHookTarget
{
public:
    virtual ~TimeHookTarget() = default;
    virtual void SetTime(double seconds) = 0;
    virtual void OnControlStart() = 0;
    virtual void OnControlStop() = 0;
};

class NestedDirectorBehaviour : public Playables::PlayableBehaviour
{
    MANAGED_OBJECT(NestedDirectorBehaviour)
public:
    static constexpr double kMinAssetLength = 0.1;
    managed::Ref<Playables::PlayableDirector> m_Director;

    // The null playable for a null director.
    static Playables::ScriptPlayable<NestedDirectorBehaviour> Create(PlayableGraphHandle graph,
                                                                     Playables::PlayableDirector* director);
    void PrepareFrame(PlayableHandle playable, ScriptFrameInfo info);
    void OnBehaviourPlay(PlayableHandle playable, ScriptFrameInfo info);
    void OnBehaviourPause(PlayableHandle playable, ScriptFrameInfo info);
    // The director's time for local time `t` by its wrap mode (the asset lasting at least 0.1 s).
    void SyncDirectorTime(double t);

private:
    // Evaluates the director unless its graph is already being evaluated further up the call
    // chain (control clips of two timelines driving each other's directors).
    void EvaluateDirector(PlayableHandle playable);
    bool m_LoggedRecursion = false;
};

class ParticleDriveBehaviour : public Playables::PlayableBehaviour
{
    MANAGED_OBJECT(ParticleDriveBehaviour)
public:
    float m_LastTime = -1.0f;
    float m_LastParticleTime = -1.0f;
    uint32_t m_RandomSeed = 1;
    managed::Ref<QuarnEngine::ParticleSystem> m_ParticleSystem;

    // The null playable for a null system; the seed is at least 1.
    static Playables::ScriptPlayable<ParticleDriveBehaviour> Create(PlayableGraphHandle graph,
                                                                    QuarnEngine::ParticleSystem* system, uint32_t seed);
    void PrepareFrame(PlayableHandle playable, ScriptFrameInfo info);
    void OnBehaviourPlay(PlayableHandle playable, ScriptFrameInfo info);
    void OnBehaviourPause(PlayableHandle playable, ScriptFrameInfo info);
};

class PrefabSpawnBehaviour : public Playables::PlayableBehaviour
{
    MANAGED_OBJECT(PrefabSpawnBehaviour)
public:
    static const char* const kInstanceSuffix;
    managed::Ref<managed::Object> m_Instance;

    // A missing prefab raises ArgumentNullException.
    static Playables::ScriptPlayable<PrefabSpawnBehaviour> Create(PlayableGraphHandle graph, managed::Object* prefab,
                                                                  managed::Object* parentTransform);
    void Instantiate(managed::Object* prefab, managed::Object* parentTransform);
    void OnPlayableDestroy(PlayableHandle playable);
    void OnBehaviourPlay(PlayableHandle playable, ScriptFrameInfo info);
    void OnBehaviourPause(PlayableHandle playable, ScriptFrameInfo info);
};

class TimeHookBehaviour : public Playables::PlayableBehaviour
{
    MANAGED_OBJECT(TimeHookBehaviour)
public:
    // The component implementing TimeHookTarget (kept as the engine object it is).
    managed::Ref<managed::Object> m_Component;
    TimeHookTarget* m_Target = nullptr;
    bool m_Started = false;

    static Playables::ScriptPlayable<TimeHookBehaviour> Create(PlayableGraphHandle graph, managed::Object* component);
    void PrepareFrame(PlayableHandle playable, ScriptFrameInfo info);
    void OnBehaviourPlay(PlayableHandle playable, ScriptFrameInfo info);
    void OnBehaviourPause(PlayableHandle playable, ScriptFrameInfo info);
};

class ControlClipAsset : public Playables::PlayableAsset, public ClipFeatureSource, public PropertyPreviewSource
{
    MANAGED_OBJECT(ControlClipAsset)
public:
    static const uint32_t kMaxRandomSeed = 10000;

    ExposedReference<QuarnEngine::GameObject> m_SourceGameObject;
    managed::Ref<managed::Object> m_PrefabGameObject;
    bool m_UpdateParticle = true;
    uint32_t m_ParticleRandomSeed = 0;
    bool m_UpdateDirector = true;
    bool m_UpdateITimeControl = true;
    bool m_SearchHierarchy = true;
    bool m_Active = true;
    int32_t m_PostPlayback = kAfterPlaybackRevert;
    // Not stored.
    managed::Ref<managed::Object> m_ControlDirectorAsset;
    double m_Duration = Playables::PlayableBinding::DefaultDuration;
    bool m_SupportLoop = false;

    void OnEnable();
    double GetDuration() override { return m_Duration; }
    int32_t GetClipFeatures() override;
    PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object* owner) override;
    void GatherProperties(managed::Object* director, PropertyCollector* collector) override;

    // The collections the asset drives (empty for a null object).
    std::vector<managed::Ref<Playables::PlayableDirector>> GetControlableDirectors(managed::Object* gameObject);
    std::vector<managed::Ref<QuarnEngine::ParticleSystem>> GetControlableParticleSystems(managed::Object* gameObject);
    std::vector<managed::Ref<managed::Object>> GetTimeHookComponents(managed::Object* gameObject);

    static const char* const kParticleSeedProperty;
    static const char* const kParticleAutoSeedProperty;

private:
    void CollectParticleSystems(managed::Object* gameObject,
                                std::vector<managed::Ref<QuarnEngine::ParticleSystem>>& out);
    void UpdateDurationAndLoop(const std::vector<managed::Ref<Playables::PlayableDirector>>& directors,
                               const std::vector<managed::Ref<QuarnEngine::ParticleSystem>>& systems);
};

class ControlSequenceTrack : public SequenceTrack
{
    MANAGED_OBJECT(ControlSequenceTrack)
};

void RegisterControlTrackClasses(managed::Image& image);
} // namespace Timeline
} // namespace QuarnEngine
