#include "tools/sample/SamplePhysics.h"

#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/physics/Rigidbody.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"

namespace samplecontent
{
bool AddPhysicsObjects(MadeObjects& level, SerializedFileWriter& writer)
{
    GameObject* ground = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kGroundObjectLocalID));
    Transform* groundTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kGroundTransformLocalID));
    BoxCollider* groundBox = static_cast<BoxCollider*>(level.Make(&TypeStorage::BoxCollider, kGroundColliderLocalID));
    GameObject* cube = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kCubeObjectLocalID));
    Transform* cubeTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kCubeTransformLocalID));
    BoxCollider* cubeBox = static_cast<BoxCollider*>(level.Make(&TypeStorage::BoxCollider, kCubeColliderLocalID));
    Rigidbody* cubeBody = static_cast<Rigidbody*>(level.Make(&TypeStorage::Rigidbody, kCubeBodyLocalID));
    if (ground == nullptr || groundTransform == nullptr || groundBox == nullptr || cube == nullptr ||
        cubeTransform == nullptr || cubeBox == nullptr || cubeBody == nullptr)
        return false;
    ground->SetName(kGroundObjectName);
    ground->SetSelfActive(true);
    ground->AddComponentInternal(groundTransform);
    groundTransform->SetLocalPosition(Vector3f(0.0f, -0.5f, 0.0f));
    ground->AddComponentInternal(groundBox);
    groundBox->SetSize(Vector3f(20.0f, 1.0f, 20.0f));
    cube->SetName(kCubeObjectName);
    cube->SetSelfActive(true);
    cube->AddComponentInternal(cubeTransform);
    cubeTransform->SetLocalPosition(Vector3f(0.0f, kCubeStartHeight, 0.0f));
    cube->AddComponentInternal(cubeBox);
    cube->AddComponentInternal(cubeBody);
    writer.AddObject(kGroundObjectLocalID, *ground);
    writer.AddObject(kGroundTransformLocalID, *groundTransform);
    writer.AddObject(kGroundColliderLocalID, *groundBox);
    writer.AddObject(kCubeObjectLocalID, *cube);
    writer.AddObject(kCubeTransformLocalID, *cubeTransform);
    writer.AddObject(kCubeColliderLocalID, *cubeBox);
    writer.AddObject(kCubeBodyLocalID, *cubeBody);
    return true;
}
} // namespace samplecontent
