#include "tools/sample/SampleTimedEffect.h"

#include <algorithm>
#include <cstring>
#include "engine/animation/animator/Animator.h"
#include "engine/animation/kinemo/StateMachineBehaviourRanges.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "framework/animation/AnimatorStateBehaviours.h"
#include "framework/animation/EffectControl.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleAnimation.h"
#include "tools/sample/SampleAnimatorController.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleParticles.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleUIControls.h"

namespace samplecontent
{
namespace sampletimedeffect_detail
{
uint32_t StateHash(const char* path) { return CRC32End(CRC32Update(CRC32Begin(), path, std::strlen(path))); }
} // namespace sampletimedeffect_detail

void AddTimedEffectScripts(ProjectSettings& settings)
{
    if (VelmoraRuntime::RegisterAnimatorStateBehaviourClasses() == nullptr)
        return;
    managed::Class* timeline = managed::GetOrCreateImage("VelmoraRuntime.dll")->FindClass("VelmoraRuntime", "AnimatorTimeline");
    for (managed::Class* klass : {timeline, VelmoraRuntime::RegisterEffectControlClass()})
        if (klass != nullptr &&
            std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) == settings.runtimeScripts.end())
            settings.runtimeScripts.push_back(klass);
}

bool FillTimelineController(AnimatorController& controller, ManagedBehaviour& holder, const char* name,
                            const char* statePath, const std::vector<std::pair<const char*, float>>& events,
                            const char* parameter, ManagedScript& timelineScript)
{
    PersistentManager& pm = GetPersistentManager();
    if (!BuildSampleController(controller, pm.GetInstanceIDFromPathAndLocalID(kSampleAnimationFile, 1),
                               pm.GetInstanceIDFromPathAndLocalID(kSampleAnimationFile, 2)))
        return false;
    controller.SetName(name);
    holder.SetScript(timelineScript.GetInstanceID());
    auto* timeline = dynamic_cast<VelmoraRuntime::AnimatorTimeline*>(static_cast<managed::Object*>(holder.GetInstance()));
    if (timeline == nullptr)
        return false;
    managed::Class* recordClass =
        managed::GetOrCreateImage("VelmoraRuntime.dll")->FindClass("VelmoraRuntime", "AnimatorTimelineEvent");
    std::vector<managed::Ref<managed::Object>> records;
    for (const auto& [eventName, time] : events)
        records.push_back(managed::Ref<managed::Object>(VelmoraRuntime::MakeTimelineRecord(time, eventName, parameter).Get()));
    timeline->timelineEvents = VelmoraRuntime::MakeRecordArray(recordClass, records);
    kinemo::StateMachineBehaviourVectorDescription& description = controller.GetBehaviourDescription();
    kinemo::StateKeyRangePair range;
    range.first.m_StateID = sampletimedeffect_detail::StateHash(statePath);
    range.first.m_LayerIndex = 0;
    range.second.m_StartIndex = uint32_t(description.m_StateMachineBehaviourIndices.size());
    range.second.m_Count = 1;
    description.m_StateMachineBehaviourRanges.push_back(range);
    description.m_StateMachineBehaviourIndices.push_back(uint32_t(controller.GetBehaviourList().size()));
    controller.GetBehaviourList().push_back(PPtr<Object>(&holder));
    return true;
}

bool AddSampleTimedEffect(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    const long long timelineScript = UIScriptLocal(scripts, "VelmoraRuntime", "AnimatorTimeline");
    const long long effectScript = UIScriptLocal(scripts, "VelmoraRuntime", "EffectControl");
    if (timelineScript == 0 || effectScript == 0)
        return true;
    // A program without the animator controller makes no timed effect.
    AnimatorController* controller =
        static_cast<AnimatorController*>(level.Make(&TypeStorage::AnimatorController, kSampleTimedEffectControllerLocalID));
    if (controller == nullptr)
        return true;
    const long long first = kSampleTimedEffectObjectLocalID;
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, first));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, first + 1));
    ParticleSystem* system = static_cast<ParticleSystem*>(level.Make(&TypeStorage::ParticleSystem, first + 2));
    // A program without the particle renderer draws nothing of it (the system still plays).
    Component* renderer = static_cast<Component*>(level.Make(&TypeStorage::ParticleSystemRenderer, first + 3));
    Animator* animator = static_cast<Animator*>(level.Make(&TypeStorage::Animator, kSampleTimedEffectAnimatorLocalID));
    if (go == nullptr || transform == nullptr || system == nullptr || animator == nullptr)
        return false;
    go->SetName(kSampleTimedEffectObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    // Left of the display cube, in the camera's view.
    transform->SetLocalPosition(Vector3f(-2.0f, -0.5f, -6.5f));
    // A small fountain of warm dots while the effect plays (the effect control starts it).
    go->AddComponentInternal(system);
    ParticleSystemSettings& settings = system->GetSettings();
    settings.lengthInSec = 1.0f;
    settings.looping = true;
    settings.playOnAwake = false;
    settings.autoRandomSeed = false;
    settings.randomSeed = 20261219u;
    ParticleSystemModules& modules = system->GetModules();
    modules.initial.startLifetime.Set(kMinMaxCurveConstant, 0.8f);
    modules.initial.startSpeed.Set(kMinMaxCurveConstant, 1.5f);
    modules.initial.startSize.Set(kMinMaxCurveConstant, 0.15f);
    modules.initial.startColor.Reset(kMinMaxGradientTwoColors);
    modules.initial.startColor.minColor = ColorRGBAf(0.3f, 0.7f, 1.0f, 1.0f);
    modules.initial.startColor.maxColor = ColorRGBAf(0.8f, 0.9f, 1.0f, 1.0f);
    modules.initial.maxNumParticles = 100;
    modules.emission.rateOverTime.Set(kMinMaxCurveConstant, 30.0f);
    modules.shape.type = 4; // a cone
    modules.shape.angle = 15.0f;
    if (renderer != nullptr)
    {
        go->AddComponentInternal(renderer);
        ParticleSystemRenderer* particles = static_cast<ParticleSystemRenderer*>(static_cast<Renderer*>(renderer));
        particles->SetMaterialCount(2);
        particles->SetMaterial(
            GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleParticlesFile, kSampleSparksMaterialLocalID), 0);
    }
    // The Animator runs the effect's own controller (its Idle state holds the timeline).
    go->AddComponentInternal(animator);
    animator->Reset();
    animator->m_Controller = PPtr<RuntimeAnimatorController>(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(level.Stream().c_str(), kSampleTimedEffectControllerLocalID));
    ManagedBehaviour* control = static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, kSampleTimedEffectControlLocalID));
    if (control == nullptr)
        return false;
    go->AddComponentInternal(control);
    control->SetScript(scripts[size_t(effectScript - kFirstScriptLocalID)]->GetInstanceID());
    auto* effect = dynamic_cast<VelmoraRuntime::EffectControl*>(static_cast<managed::Object*>(control->GetInstance()));
    if (effect == nullptr)
        return false;
    // Played by the script: two seconds of effect time (the Idle clip's loop holds "Burst" at a
    // little over one), then a short fade-out.
    effect->duration = 2.0f;
    effect->fadeOut = 0.3f;

    // The controller: the sample controller's states and clips, with the timeline on Idle.
    ManagedBehaviour* timelineHolder =
        static_cast<ManagedBehaviour*>(level.Make(&TypeStorage::ManagedBehaviour, kSampleTimedEffectTimelineLocalID));
    if (timelineHolder == nullptr)
        return false;
    if (!FillTimelineController(*controller, *timelineHolder, "SampleTimedEffectController", "Base Layer.Idle",
                                {{kSampleTimedEffectEventName, kSampleTimedEffectEventTime}}, "burst",
                                *scripts[size_t(timelineScript - kFirstScriptLocalID)]))
        return false;

    // In ascending local id order.
    writer.AddObject(first, *go);
    writer.AddObject(first + 1, *transform);
    writer.AddObject(first + 2, *system);
    if (renderer != nullptr)
        writer.AddObject(first + 3, *renderer);
    writer.AddObject(kSampleTimedEffectAnimatorLocalID, *animator);
    writer.AddObject(kSampleTimedEffectControlLocalID, *control, writer.AddScriptType(1, effectScript));
    writer.AddObject(kSampleTimedEffectControllerLocalID, *controller);
    writer.AddObject(kSampleTimedEffectTimelineLocalID, *timelineHolder, writer.AddScriptType(1, timelineScript));
    return true;
}
} // namespace samplecontent
