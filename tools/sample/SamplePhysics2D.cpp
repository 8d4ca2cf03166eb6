#include "tools/sample/SamplePhysics2D.h"

#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/sprites/SpriteRenderer.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleSprites.h"

namespace samplecontent
{
bool AddPhysics2DObjects(MadeObjects& level, SerializedFileWriter& writer)
{
    GameObject* ground = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kGround2DObjectLocalID));
    Transform* groundTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kGround2DTransformLocalID));
    BoxCollider2D* groundBox = static_cast<BoxCollider2D*>(level.Make(&TypeStorage::BoxCollider2D, kGround2DColliderLocalID));
    GameObject* body = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kBody2DObjectLocalID));
    Transform* bodyTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kBody2DTransformLocalID));
    BoxCollider2D* bodyBox = static_cast<BoxCollider2D*>(level.Make(&TypeStorage::BoxCollider2D, kBody2DColliderLocalID));
    Rigidbody2D* rigidbody = static_cast<Rigidbody2D*>(level.Make(&TypeStorage::Rigidbody2D, kBody2DRigidbodyLocalID));
    if (ground == nullptr || groundTransform == nullptr || groundBox == nullptr || body == nullptr ||
        bodyTransform == nullptr || bodyBox == nullptr || rigidbody == nullptr)
        return false;
    ground->SetName(kGround2DObjectName);
    ground->SetSelfActive(true);
    ground->AddComponentInternal(groundTransform);
    groundTransform->SetLocalPosition(Vector3f(kPhysics2DX, -0.5f, 0.0f));
    ground->AddComponentInternal(groundBox);
    groundBox->SetSize(Vector2f(6.0f, 1.0f));
    body->SetName(kBody2DObjectName);
    body->SetSelfActive(true);
    body->AddComponentInternal(bodyTransform);
    bodyTransform->SetLocalPosition(Vector3f(kPhysics2DX, kBody2DStartHeight, 0.0f));
    body->AddComponentInternal(bodyBox);
    body->AddComponentInternal(rigidbody);
    writer.AddObject(kGround2DObjectLocalID, *ground);
    writer.AddObject(kGround2DTransformLocalID, *groundTransform);
    writer.AddObject(kGround2DColliderLocalID, *groundBox);
    writer.AddObject(kBody2DObjectLocalID, *body);
    writer.AddObject(kBody2DTransformLocalID, *bodyTransform);
    writer.AddObject(kBody2DColliderLocalID, *bodyBox);
    writer.AddObject(kBody2DRigidbodyLocalID, *rigidbody);
    if (SpriteRenderer* sprite =
            static_cast<SpriteRenderer*>(level.Make(&TypeStorage::SpriteRenderer, kBody2DSpriteRendererLocalID)))
    {
        PersistentManager& pm = GetPersistentManager();
        body->AddComponentInternal(sprite);
        sprite->SetSprite(pm.GetInstanceIDFromPathAndLocalID(kSampleSpritesFile, kSampleCoinSpriteLocalID));
        sprite->SetMaterialCount(1);
        sprite->SetMaterial(pm.GetInstanceIDFromPathAndLocalID(kSampleSpritesFile, kSampleSpriteMaterialLocalID), 0);
        writer.AddObject(kBody2DSpriteRendererLocalID, *sprite);
    }
    return true;
}
} // namespace samplecontent
