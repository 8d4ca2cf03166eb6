#include "tools/sample/SampleAnimator.h"

#include "engine/animation/animator/Animator.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleAnimation.h"
#include "tools/sample/SampleAnimatorController.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleShaders.h"

namespace samplecontent
{
bool AddSampleAnimated(MadeObjects& level, SerializedFileWriter& writer)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kSampleAnimatedObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kSampleAnimatedTransformLocalID));
    Animator* animator = static_cast<Animator*>(level.Make(&TypeStorage::Animator, kSampleAnimatedAnimatorLocalID));
    GameObject* body = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kSampleBodyObjectLocalID));
    Transform* bodyTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kSampleBodyTransformLocalID));
    if (go == nullptr || transform == nullptr || animator == nullptr || body == nullptr || bodyTransform == nullptr)
        return false;
    go->SetName(kSampleAnimatedObjectName);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    // Below and to the right of the display cube, in the camera's view.
    transform->SetLocalPosition(Vector3f(1.0f, -0.8f, -6.5f));
    go->AddComponentInternal(animator);
    animator->Reset();
    animator->m_Controller = PPtr<RuntimeAnimatorController>(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleAnimationFile, kSampleControllerLocalID));
    body->SetName("Body");
    body->SetSelfActive(true);
    body->AddComponentInternal(bodyTransform);
    bodyTransform->SetParent(transform, LocalValuesStay);
    writer.AddObject(kSampleAnimatedObjectLocalID, *go);
    writer.AddObject(kSampleAnimatedTransformLocalID, *transform);
    writer.AddObject(kSampleAnimatedAnimatorLocalID, *animator);
    writer.AddObject(kSampleBodyObjectLocalID, *body);
    writer.AddObject(kSampleBodyTransformLocalID, *bodyTransform);
    const MeshObject spinner =
        AddMeshObject(level, writer, kSampleSpinnerFirstLocalID, "Spinner", kSampleMeshesFile, kSampleCubeMeshLocalID,
                      kSampleMaterialsFile, kSampleStandardMaterialLocalID, bodyTransform);
    if (spinner.transform == nullptr)
        return false;
    // Where the clips hold it (they bob it about height 1 above the body).
    spinner.transform->SetLocalPosition(Vector3f(0.0f, 1.0f, 0.0f));
    spinner.transform->SetLocalScale(Vector3f(0.5f, 0.5f, 0.5f));
    spinner.renderer->SetLightProbeUsage(0);
    return true;
}
} // namespace samplecontent
