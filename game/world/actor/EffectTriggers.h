#pragma once
// EffectTrigger: on its event spawns a pooled effect prefab at a node of the actor or at its
// target (attached or placed), keeps the effects it started until they finish and stops them
// all on its stop event. FootstepTrigger: a footstep sound at the foot, a pooled dust effect and
// a footprint on the ground under the foot. Main thread only.
#include <cstdint>
#include <list>
#include "engine/scripting/api/Vector3.h"
#include "framework/assets/AssetID.h"
#include "game/world/actor/ActorTrigger.h"

namespace managed
{
class IEnumerator;
}

namespace VelmoraRuntime
{
class EffectControl;
}

namespace VelmoraGame
{
// Where non-attached effects of an actor go. The default looks for the framework's
// `ActorPresentationRoot` among the actor's parents and answers its root's child named
// `EffectTrigger::kRootChildName`, or null (effects stay at the top). Tests may replace it.
struct ActorPresentationServices
{
    managed::Ref<QuarnEngine::Transform> (*effectParent)(QuarnEngine::Transform* actor);
    ActorPresentationServices();
};
void SetActorPresentationServices(const ActorPresentationServices& services);
const ActorPresentationServices& GetActorPresentationServices();

class EffectTrigger : public ActorTrigger
{
    MANAGED_OBJECT(EffectTrigger)
public:
    static const char* const kLogChannel;
    // The presentation root's child that non-attached effects go under (the root's own name).
    static const char* const kRootChildName;
    // How many effect loads all effect triggers run at once (scripts set it through
    // `ScriptUtility.SetEffectLimit`); a spawn beyond it waits a frame at a time for a free
    // slot. Below 1: no limit (the default).
    static int32_t MaxConcurrent;
    // The loads running now (spawns between their load request and its answer).
    static int32_t RunningLoads();
    VelmoraRuntime::AssetID effect;
    bool playAtTarget = false;
    managed::Ref<QuarnEngine::Transform> node;
    bool attach = false;
    bool aimFromNode = false;
    QuarnEngine::Vector3 position{0, 0, 0};
    QuarnEngine::Vector3 rotation{0, 0, 0};
    QuarnEngine::Vector3 scale{1, 1, 1};
    managed::Ref<managed::String> stopEventName;

    managed::Ref<VelmoraRuntime::LinkedListHandle> stopHandle;
    std::list<managed::Ref<VelmoraRuntime::EffectControl>> activeEffects;

    void Init(ActorTriggerSet* owningSet, VelmoraRuntime::AnimatorEventDispatcher* dispatcher,
              ActorTargetProvider* provider) override;
    void Uninit() override;
    void Fire(QuarnEngine::Transform* actor, QuarnEngine::Transform* target,
              const QuarnEngine::AnimatorStateInfo& state) override;
    void Stop() override;
    void StopAll();
    void CopyFrom(const EffectTrigger& other, QuarnEngine::Transform* newNode);
    // The started effects that have neither finished nor been destroyed.
    int32_t ActiveCount() const;
    // The spawn (what Fire runs on the framework scheduler).
    managed::Ref<managed::IEnumerator> Spawn(QuarnEngine::Transform* actor, QuarnEngine::Transform* target,
                                            const QuarnEngine::AnimatorStateInfo& state);
};

class FootstepTrigger : public ActorTrigger
{
    MANAGED_OBJECT(FootstepTrigger)
public:
    managed::Ref<QuarnEngine::Transform> footNode;
    managed::Ref<managed::Object> footprint;
    managed::Ref<VelmoraRuntime::EffectControl> dust;
    VelmoraRuntime::AssetID sound;

    const VelmoraRuntime::AssetID& GetSound() const { return sound; }
    void SetSound(const VelmoraRuntime::AssetID& value) { sound = value; }
    void Fire(QuarnEngine::Transform* actor, QuarnEngine::Transform* target,
              const QuarnEngine::AnimatorStateInfo& state) override;
};

void RegisterEffectTriggerClasses(managed::Image& image);
} // namespace VelmoraGame
