#include "tools/sample/SampleActorBody.h"

#include <cmath>
#include <string>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "framework/render/VelmoraRenderer.h"
#include "platform/managed/Runtime.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleActor.h"
#include "tools/sample/SampleAnimation.h"
#include "tools/sample/SampleAnimatorController.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleUIControls.h"

namespace samplecontent
{
SampleActorBody AddSampleActorBody(MadeObjects& level, SerializedFileWriter& writer)
{
    SampleActorBody body;
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kSampleActorObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kSampleActorObjectLocalID + 1));
    if (go == nullptr || transform == nullptr)
        return body;
    go->SetName(kSampleActorObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    // Standing on the shadow plane beside the walker, its centre half its height up.
    transform->SetLocalPosition(
        Vector3f(1.5f, kShadowPlaneHeight + kSampleActorBodyHalfLength, kShadowPlaneCentreZ - 2.5f));
    body.skin =
        MakeSkinnedBody(level, *go, *transform,
                        SkinnedBodyDesc{kSampleActorBodyRendererLocalID, kSampleActorHipsLocalID,
                                        kSampleActorSpineLocalID, kSampleActorBodyMeshLocalID, kSampleActorHipsName,
                                        kSampleActorSpineName, kSampleActorBodyHalfLength, kSampleActorBodyHalfWidth});
    writer.AddObject(kSampleActorObjectLocalID, *go);
    writer.AddObject(kSampleActorObjectLocalID + 1, *transform);
    if (body.skin.IsMade())
        WriteSkinnedBodyRenderer(writer, body.skin);
    body.object = go;
    body.transform = transform;
    return body;
}

bool AddSampleActorBodyLate(MadeObjects& level, SerializedFileWriter& writer, const SampleActorBody& body,
                            const std::vector<ManagedScript*>& scripts)
{
    if (!body.skin.IsMade())
        return true;
    const long long script = UIScriptLocal(scripts, "VelmoraRuntime", "VelmoraRenderer");
    if (script != 0)
    {
        // The framework renderer draws the skinned renderer's material as its origin; the
        // stored reference names the materials file's object (a stand-in gives it a wrapper).
        Object* standIn =
            level.MakeStandIn(&TypeStorage::Material, kSampleMaterialsFile, kSampleStandardMaterialLocalID);
        managed::Object* material =
            standIn != nullptr ? static_cast<managed::Object*>(GetScriptingWrapperForObject(standIn)) : nullptr;
        auto* framework = dynamic_cast<VelmoraRuntime::VelmoraRenderer*>(
            AddUIScriptBehaviour(level, writer, *body.object, kSampleActorFrameworkRendererLocalID, script, scripts));
        if (material == nullptr || framework == nullptr)
            return false;
        managed::Ref<managed::Array> origins = managed::Array::New(QuarnEngine::Material::StaticClass(), 1);
        origins->SetRef(0, material);
        framework->OriginMaterials = origins;
    }
    WriteSkinnedBodyBones(writer, body.skin);
    return true;
}

void FillSampleActorAttackClip(AnimationClip& clip)
{
    clip.SetName(kSampleActorAttackClipName);
    clip.SetSampleRate(30.0f);
    const float half = 0.5f * kSampleActorAttackDegrees * 3.14159265358979f / 180.0f;
    QuaternionCurve spine;
    spine.path = kSampleActorSpinePath;
    // Flat keys: straight, fully turned at half of the clip, straight again.
    spine.curve.AddKey(KeyframeT<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)));
    spine.curve.AddKey(
        KeyframeT<Quaternionf>(0.5f * kSampleActorAttackLength, Quaternionf(0, 0, -std::sin(half), std::cos(half))));
    spine.curve.AddKey(KeyframeT<Quaternionf>(kSampleActorAttackLength, Quaternionf(0, 0, 0, 1)));
    clip.GetRotationCurves().push_back(spine);
    // The curves changed behind the clip's back: its cached range goes.
    clip.ClipWasModified(false);
    clip.SetBounds(AABB(Vector3f(0, 0, 0), Vector3f(0.8f, 0.8f, kSampleActorBodyHalfWidth)));
}

bool UseSampleActorAttack(AnimatorController& controller)
{
    const std::string name = controller.GetName();
    PersistentManager& pm = GetPersistentManager();
    if (!BuildSampleController(controller, pm.GetInstanceIDFromPathAndLocalID(kSampleAnimationFile, 1),
                               pm.GetInstanceIDFromPathAndLocalID(kSampleAnimationFile, kSampleActorAttackClipLocalID),
                               1.0f))
        return false;
    controller.SetName(name.c_str());
    return true;
}
} // namespace samplecontent
