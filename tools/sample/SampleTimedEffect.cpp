#include "tools/sample/SampleTimedEffect.h"

#include <algorithm>
#include <cstring>
#include "engine/animation/animator/Animator.h"
#include "engine/animation/kinemo/StateMachineBehaviourRanges.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/core/utility/CRC32.h"
#include "engine/files/bundles/AssetBundle.h"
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
#include "tools/sample/SampleBundles.h"
#include "tools/sample/SampleAnimation.h"
#include "tools/sample/SampleAnimatorController.h"
#include "tools/sample/SampleParticles.h"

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

namespace sampletimedeffect_detail
{
// Local identifiers inside the bundle's serialized file (ascending in writing order; 1 is the
// AssetBundle object).
const long long kEffectScriptLocal = 2, kTimelineScriptLocal = 3, kControllerLocal = 4, kTimelineLocal = 5,
                kObjectLocal = 6, kTransformLocal = 7, kSystemLocal = 8, kRendererLocal = 9, kAnimatorLocal = 10,
                kControlLocal = 11;

// The burst: a small looping fountain of pale blue dots while the effect plays (the effect
// control starts it).
void SetUpParticles(ParticleSystem& system)
{
    ParticleSystemSettings& settings = system.GetSettings();
    settings.lengthInSec = 1.0f;
    settings.looping = true;
    settings.playOnAwake = false;
    settings.autoRandomSeed = false;
    settings.randomSeed = 20261219u;
    ParticleSystemModules& modules = system.GetModules();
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
}
} // namespace sampletimedeffect_detail

bool WriteSampleEffectsBundle(const std::string& path, const std::string& bundleName)
{
    namespace d = sampletimedeffect_detail;
    ScriptingScope scripting(DefaultSampleSettings());
    BundleFile file(bundleName);
    if (file.Bundle() == nullptr)
        return false;
    MadeObjects& objects = file.Objects();
    SerializedFileWriter& writer = file.Writer();
    // A program without the framework's classes or the animator writes the bundle without the
    // prefab (its load then fails with the asset manager's error).
    managed::Class* timelineClass =
        VelmoraRuntime::RegisterAnimatorStateBehaviourClasses() != nullptr
            ? managed::GetOrCreateImage("VelmoraRuntime.dll")->FindClass("VelmoraRuntime", "AnimatorTimeline")
            : nullptr;
    ManagedScript* effectScript = objects.MakeScript(d::kEffectScriptLocal, VelmoraRuntime::RegisterEffectControlClass());
    ManagedScript* timelineScript = objects.MakeScript(d::kTimelineScriptLocal, timelineClass);
    AnimatorController* controller =
        effectScript != nullptr && timelineScript != nullptr
            ? static_cast<AnimatorController*>(objects.Make(&TypeStorage::AnimatorController, d::kControllerLocal))
            : nullptr;
    if (controller == nullptr)
        return file.Write(path, std::string());

    // The controller: the sample controller's states and clips, with the timeline on Idle.
    ManagedBehaviour* timelineHolder = static_cast<ManagedBehaviour*>(objects.Make(&TypeStorage::ManagedBehaviour, d::kTimelineLocal));
    if (timelineHolder == nullptr ||
        !FillTimelineController(*controller, *timelineHolder, "SampleTimedEffectController", "Base Layer.Idle",
                                {{kSampleTimedEffectEventName, kSampleTimedEffectEventTime}}, "burst", *timelineScript))
        return false;

    GameObject* go = static_cast<GameObject*>(objects.Make(&TypeStorage::GameObject, d::kObjectLocal));
    Transform* transform = static_cast<Transform*>(objects.Make(&TypeStorage::Transform, d::kTransformLocal));
    ParticleSystem* system = static_cast<ParticleSystem*>(objects.Make(&TypeStorage::ParticleSystem, d::kSystemLocal));
    // A program without the particle renderer draws nothing of it (the system still plays).
    Component* renderer = static_cast<Component*>(objects.Make(&TypeStorage::ParticleSystemRenderer, d::kRendererLocal));
    Animator* animator = static_cast<Animator*>(objects.Make(&TypeStorage::Animator, d::kAnimatorLocal));
    ManagedBehaviour* control = static_cast<ManagedBehaviour*>(objects.Make(&TypeStorage::ManagedBehaviour, d::kControlLocal));
    if (go == nullptr || transform == nullptr || system == nullptr || animator == nullptr || control == nullptr)
        return false;
    go->SetName(kSampleBurstEffectAsset);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    // Where the script's own copy shows: left of the display cube, in the camera's view (the
    // actor's trigger places its copies at the actor).
    transform->SetLocalPosition(Vector3f(-2.0f, -0.5f, -6.5f));
    go->AddComponentInternal(system);
    d::SetUpParticles(*system);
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
    animator->m_Controller = PPtr<RuntimeAnimatorController>(controller->GetInstanceID());
    go->AddComponentInternal(control);
    control->SetScript(effectScript->GetInstanceID());
    auto* effect = dynamic_cast<VelmoraRuntime::EffectControl*>(static_cast<managed::Object*>(control->GetInstance()));
    if (effect == nullptr)
        return false;
    // Two seconds of effect time (the Idle clip's loop holds "Burst" at a little over one), then
    // a short fade-out.
    effect->duration = kSampleBurstDuration;
    effect->fadeOut = kSampleBurstFadeOut;

    // The prefab last in its preload range: everything it refers to is read before it.
    std::vector<int32_t> preload = {effectScript->GetInstanceID(), timelineScript->GetInstanceID(),
                                    controller->GetInstanceID(),   timelineHolder->GetInstanceID(),
                                    transform->GetInstanceID(),    system->GetInstanceID()};
    if (renderer != nullptr)
        preload.push_back(renderer->GetInstanceID());
    preload.insert(preload.end(), {animator->GetInstanceID(), control->GetInstanceID(), go->GetInstanceID()});
    AddBundleContainerEntry(*file.Bundle(), kSampleBurstEffectAssetPath, preload);
    writer.AddObject(d::kEffectScriptLocal, *effectScript);
    writer.AddObject(d::kTimelineScriptLocal, *timelineScript);
    writer.AddObject(d::kControllerLocal, *controller);
    writer.AddObject(d::kTimelineLocal, *timelineHolder, writer.AddScriptType(0, d::kTimelineScriptLocal));
    writer.AddObject(d::kObjectLocal, *go);
    writer.AddObject(d::kTransformLocal, *transform);
    writer.AddObject(d::kSystemLocal, *system);
    if (renderer != nullptr)
        writer.AddObject(d::kRendererLocal, *renderer);
    writer.AddObject(d::kAnimatorLocal, *animator);
    writer.AddObject(d::kControlLocal, *control, writer.AddScriptType(0, d::kEffectScriptLocal));
    return file.Write(path, std::string());
}

void AddSampleEffectsBundle()
{
    BundlePlan plan;
    plan.name = kSampleEffectsBundle;
    // The hash covers the prefab's path and what it is made of (the fields are this file's
    // constants).
    plan.assets.push_back({kSampleBurstEffectAssetPath, "GameObject SampleBurst: ParticleSystem, ParticleSystemRenderer, "
                                                        "Animator (Idle timeline Burst 0.5), EffectControl 2 0.3\n"});
    plan.write = [](const std::string& path, const BundlePlan& p) { return WriteSampleEffectsBundle(path, p.name); };
    AddSampleContentBundle(plan);
}
} // namespace samplecontent
