#include "tools/sample/SampleActorEvents.h"

#include <algorithm>
#include "engine/animation/animator/Animator.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "framework/animation/EffectControl.h"
#include "game/world/actor/ActorAttachments.h"
#include "game/world/actor/ActorTrigger.h"
#include "game/world/actor/EffectTriggers.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "game/GameNames.h"
#include "tools/sample/SampleActor.h"
#include "tools/sample/SampleTimedEffect.h"
#include "tools/sample/SampleUIControls.h"

namespace samplecontent
{
void AddActorEventScripts(ProjectSettings& settings)
{
    managed::Assembly* game = managed::OpenAssembly(gamenames::kGameAssembly);
    managed::Class* klass = game != nullptr ? game->image.FindClass(gamenames::kGameNamespace, "AnimatorEventTimes") : nullptr;
    if (klass != nullptr &&
        std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) == settings.runtimeScripts.end())
        settings.runtimeScripts.push_back(klass);
}

bool AddSampleActorEvents(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    const long long timelineScript = UIScriptLocal(scripts, "VelmoraRuntime", "AnimatorTimeline");
    const long long timesScript = UIScriptLocal(scripts, gamenames::kGameNamespace, "AnimatorEventTimes");
    PersistentManager& pm = GetPersistentManager();
    GameObject* actor = dynamic_cast<GameObject*>(
        FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), kSampleActorObjectLocalID)));
    if (timelineScript == 0 || timesScript == 0 || actor == nullptr)
        return true;
    // A program without the animator controller adds nothing.
    AnimatorController* controller =
        static_cast<AnimatorController*>(level.Make(&TypeStorage::AnimatorController, kSampleActorControllerLocalID));
    if (controller == nullptr)
        return true;
    Animator* animator = static_cast<Animator*>(level.Make(&TypeStorage::Animator, kSampleActorAnimatorLocalID));
    ManagedBehaviour* times = static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, kSampleActorEventTimesLocalID));
    ManagedBehaviour* holder = static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, kSampleActorTimelineLocalID));
    if (animator == nullptr || times == nullptr || holder == nullptr)
        return false;
    // The Animator beside the trigger set, so its events reach the set's dispatcher.
    actor->AddComponentInternal(animator);
    animator->Reset();
    animator->m_Controller = PPtr<RuntimeAnimatorController>(
        pm.GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), kSampleActorControllerLocalID));
    actor->AddComponentInternal(times);
    times->SetScript(scripts[size_t(timesScript - kFirstScriptLocalID)]->GetInstanceID());
    auto* eventTimes = dynamic_cast<VelmoraGame::AnimatorEventTimes*>(static_cast<managed::Object*>(times->GetInstance()));
    if (eventTimes == nullptr)
        return false;
    const std::pair<const char*, float> modelTimes[] = {{"Hit", kSampleActorModelHitTime}, {"Step", kSampleActorModelStepTime}};
    eventTimes->eventTimes = managed::Array::New(VelmoraGame::EventTime::StaticClass(), 2);
    for (int64_t i = 0; i < 2; ++i)
    {
        managed::Ref<VelmoraGame::EventTime> e = managed::New<VelmoraGame::EventTime>();
        e->eventName = managed::String::NewUTF8(modelTimes[i].first);
        e->time = modelTimes[i].second;
        eventTimes->eventTimes->SetRef(i, e.Get());
    }
    // The attack is the controller's Spin state (entered by its trigger).
    if (!FillTimelineController(*controller, *holder, "SampleActorController", "Base Layer.Spin",
                                {{"Hit", kSampleActorHitTime}, {"Step", kSampleActorStepTime}}, "",
                                *scripts[size_t(timelineScript - kFirstScriptLocalID)]))
        return false;
    if (!UseSampleActorAttack(*controller))
        return false;
    writer.AddObject(kSampleActorAnimatorLocalID, *animator);
    writer.AddObject(kSampleActorEventTimesLocalID, *times, writer.AddScriptType(1, timesScript));
    writer.AddObject(kSampleActorControllerLocalID, *controller);
    writer.AddObject(kSampleActorTimelineLocalID, *holder, writer.AddScriptType(1, timelineScript));
    return true;
}

bool AddSampleActorEffectTrigger(MadeObjects& level)
{
    PersistentManager& pm = GetPersistentManager();
    const char* stream = level.Stream().c_str();
    ManagedBehaviour* holder = dynamic_cast<ManagedBehaviour*>(
        FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(stream, kSampleActorTriggerSetLocalID)));
    GameObject* actor = dynamic_cast<GameObject*>(
        FindObjectInInstanceIDMap(pm.GetInstanceIDFromPathAndLocalID(stream, kSampleActorObjectLocalID)));
    // Without the actor's trigger set (no game classes) there is nothing to add to.
    auto* set = holder != nullptr && holder->HasInstance()
                    ? dynamic_cast<VelmoraGame::ActorTriggerSet*>(static_cast<managed::Object*>(holder->GetInstance()))
                    : nullptr;
    if (set == nullptr || actor == nullptr || VelmoraGame::EffectTrigger::StaticClass() == nullptr)
        return true;
    // On "Hit" the pooled burst from the effects bundle, placed (not attached) a little above the
    // actor's centre: the trigger's node is the actor itself.
    managed::Ref<VelmoraGame::EffectTrigger> burst = managed::New<VelmoraGame::EffectTrigger>();
    burst->eventName = managed::String::NewUTF8("Hit");
    burst->effect = VelmoraRuntime::AssetID(managed::String::NewUTF8(kSampleEffectsBundle).Get(),
                                            managed::String::NewUTF8(kSampleBurstEffectAsset).Get());
    burst->position = QuarnEngine::Vector3{0.0f, 0.4f, 0.0f};
    set->effects = managed::Array::New(VelmoraGame::EffectTrigger::StaticClass(), 1);
    set->effects->SetRef(0, burst.Get());
    return true;
}

bool AddSampleLateActorContent(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    return AddSampleActorEffectTrigger(level) && AddSampleActorEvents(level, writer, scripts);
}
} // namespace samplecontent
