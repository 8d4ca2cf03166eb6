#include "tools/sample/SampleActor.h"

#include <algorithm>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Transform.h"
#include "framework/animation/EffectControl.h"
#include "game/world/actor/ActorTrigger.h"
#include "game/world/actor/EffectTriggers.h"
#include "game/world/actor/ViewTriggers.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "game/GameNames.h"
#include "tools/sample/SampleActorBody.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleUIControls.h"

namespace samplecontent
{
void AddActorScripts(ProjectSettings& settings)
{
    managed::Assembly* game = managed::OpenAssembly(gamenames::kGameAssembly);
    auto list = [&](managed::Class* klass) {
        if (klass != nullptr &&
            std::find(settings.runtimeScripts.begin(), settings.runtimeScripts.end(), klass) == settings.runtimeScripts.end())
            settings.runtimeScripts.push_back(klass);
    };
    for (const char* name : kActorScriptClassNames)
        list(game != nullptr ? game->image.FindClass(gamenames::kGameNamespace, name) : nullptr);
    list(managed::GetOrCreateImage("VelmoraRuntime.dll")->FindClass("VelmoraRuntime", "EffectControl"));
}

bool AddSampleActor(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts)
{
    const long long setScript = UIScriptLocal(scripts, gamenames::kGameNamespace, kActorScriptClassNames[0]);
    const long long flashScript = UIScriptLocal(scripts, gamenames::kGameNamespace, kActorScriptClassNames[1]);
    const long long viewScript = UIScriptLocal(scripts, gamenames::kGameNamespace, kActorScriptClassNames[2]);
    const long long effectScript = UIScriptLocal(scripts, "VelmoraRuntime", "EffectControl");
    if (setScript == 0 || flashScript == 0 || viewScript == 0 || effectScript == 0)
        return true;
    // The actor: its skinned body beside the walker.
    const SampleActorBody actor = AddSampleActorBody(level, writer);
    if (actor.object == nullptr)
        return false;
    GameObject* actorObject = actor.object;
    auto* set = dynamic_cast<VelmoraGame::ActorTriggerSet*>(
        AddUIScriptBehaviour(level, writer, *actorObject, kSampleActorTriggerSetLocalID, setScript, scripts));
    managed::Object* flash = AddUIScriptBehaviour(level, writer, *actorObject, kSampleActorHitFlashLocalID, flashScript, scripts);
    managed::Object* view = AddUIScriptBehaviour(level, writer, *actorObject, kSampleActorViewLocalID, viewScript, scripts);
    if (set == nullptr || flash == nullptr || view == nullptr)
        return false;

    // The foot: under the actor, at its base.
    GameObject* foot = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kSampleActorFootLocalID));
    Transform* footTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kSampleActorFootLocalID + 1));
    if (foot == nullptr || footTransform == nullptr)
        return false;
    foot->SetName("Sample Actor Foot");
    foot->SetSelfActive(true);
    foot->AddComponentInternal(footTransform);
    footTransform->SetParent(actor.transform, LocalValuesStay);
    footTransform->SetLocalPosition(Vector3f(0.0f, -kSampleActorBodyHalfLength, 0.0f));
    writer.AddObject(kSampleActorFootLocalID, *foot);
    writer.AddObject(kSampleActorFootLocalID + 1, *footTransform);

    // The dust template, parked far below the scene (the pool copies it as it is: an inactive
    // template would give inactive copies); each copy plays for 0.6 s at the foot.
    const MeshObject dust = AddMeshObject(level, writer, kSampleStepDustLocalID, kSampleStepDustName, kSampleMeshesFile,
                                          kSampleCubeMeshLocalID, kSampleMaterialsFile, kSampleStandardMaterialLocalID);
    if (dust.renderer == nullptr)
        return false;
    GameObject* dustObject = dust.transform->GetGameObjectPtr();
    dust.transform->SetLocalScale(Vector3f(0.15f, 0.15f, 0.15f));
    dust.transform->SetLocalPosition(Vector3f(0.0f, -100.0f, 0.0f));
    auto* dustEffect = dynamic_cast<VelmoraRuntime::EffectControl*>(
        AddUIScriptBehaviour(level, writer, *dustObject, kSampleStepDustEffectLocalID, effectScript, scripts));
    if (dustEffect == nullptr)
        return false;
    dustEffect->duration = 0.6f;
    dustEffect->fadeOut = 0.2f;

    // The triggers: the footstep on "Step" (sound, dust and footprint at the foot) and a small
    // camera shake on "Hit".
    auto wrapper = [](::Object* o) { return static_cast<managed::Object*>(GetScriptingWrapperForObject(o)); };
    managed::Ref<VelmoraGame::FootstepTrigger> step = managed::New<VelmoraGame::FootstepTrigger>();
    step->eventName = managed::String::NewUTF8("Step");
    step->footNode = managed::Ref<QuarnEngine::Transform>(static_cast<QuarnEngine::Transform*>(wrapper(footTransform)));
    step->dust = managed::Ref<VelmoraRuntime::EffectControl>(dustEffect);
    step->sound = VelmoraRuntime::AssetID(managed::String::NewUTF8(kSampleStepSoundBundle).Get(),
                                          managed::String::NewUTF8(kSampleStepSoundAsset).Get());
    set->triggers3 = managed::Array::New(VelmoraGame::FootstepTrigger::StaticClass(), 1);
    set->triggers3->SetRef(0, step.Get());
    managed::Ref<VelmoraGame::CameraShakeTrigger> shake = managed::New<VelmoraGame::CameraShakeTrigger>();
    shake->eventName = managed::String::NewUTF8("Hit");
    shake->delay = 0.1f;
    shake->intensity = QuarnEngine::Vector3{0.05f, 0.05f, 0.0f};
    set->triggers4 = managed::Array::New(VelmoraGame::CameraShakeTrigger::StaticClass(), 1);
    set->triggers4->SetRef(0, shake.Get());
    // The body's framework renderer and bones, after the dust.
    return AddSampleActorBodyLate(level, writer, actor, scripts);
}
} // namespace samplecontent
