#include "tools/sample/SamplePhysics2D.h"

#include <utility>
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/CompositeCollider2D.h"
#include "engine/physics2d/Effectors2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/SpriteMask.h"
#include "engine/sprites/SpriteRenderSupport.h"
#include "engine/sprites/SpriteRenderer.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleSprites.h"

namespace samplecontent
{
namespace
{
bool AddOneWayPlatform2D(MadeObjects& level, SerializedFileWriter& writer)
{
    GameObject* platform = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kPlatform2DObjectLocalID));
    Transform* platformTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kPlatform2DTransformLocalID));
    Rigidbody2D* platformBody = static_cast<Rigidbody2D*>(level.Make(&TypeStorage::Rigidbody2D, kPlatform2DRigidbodyLocalID));
    CompositeCollider2D* composite =
        static_cast<CompositeCollider2D*>(level.Make(&TypeStorage::CompositeCollider2D, kPlatform2DCompositeLocalID));
    BoxCollider2D* box = static_cast<BoxCollider2D*>(level.Make(&TypeStorage::BoxCollider2D, kPlatform2DBoxLocalID));
    BoxCollider2D* step = static_cast<BoxCollider2D*>(level.Make(&TypeStorage::BoxCollider2D, kPlatform2DStepLocalID));
    PlatformEffector2D* effector =
        static_cast<PlatformEffector2D*>(level.Make(&TypeStorage::PlatformEffector2D, kPlatform2DEffectorLocalID));
    GameObject* body = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kOneWayBody2DObjectLocalID));
    Transform* bodyTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kOneWayBody2DTransformLocalID));
    BoxCollider2D* bodyBox = static_cast<BoxCollider2D*>(level.Make(&TypeStorage::BoxCollider2D, kOneWayBody2DColliderLocalID));
    Rigidbody2D* rigidbody = static_cast<Rigidbody2D*>(level.Make(&TypeStorage::Rigidbody2D, kOneWayBody2DRigidbodyLocalID));
    if (platform == nullptr || platformTransform == nullptr || platformBody == nullptr || composite == nullptr ||
        box == nullptr || step == nullptr || effector == nullptr || body == nullptr || bodyTransform == nullptr ||
        bodyBox == nullptr || rigidbody == nullptr)
        return false;
    platform->SetName(kPlatform2DObjectName);
    platform->SetSelfActive(true);
    platform->AddComponentInternal(platformTransform);
    platformTransform->SetLocalPosition(Vector3f(kPlatform2DX, kPlatform2DY, 0.0f));
    platform->AddComponentInternal(platformBody);
    platformBody->SetBodyType(kRigidbodyStatic);
    platform->AddComponentInternal(composite);
    composite->SetUsedByEffector(true);
    platform->AddComponentInternal(effector);
    // Two overlapping boxes, the second a step higher: one outline of the composite.
    platform->AddComponentInternal(box);
    box->SetSize(Vector2f(1.2f, 0.2f));
    box->SetUsedByComposite(true);
    platform->AddComponentInternal(step);
    step->SetSize(Vector2f(0.8f, 0.2f));
    step->SetOffset(Vector2f(0.6f, 0.1f));
    step->SetUsedByComposite(true);
    body->SetName(kOneWayBody2DObjectName);
    body->SetSelfActive(true);
    body->AddComponentInternal(bodyTransform);
    bodyTransform->SetLocalPosition(Vector3f(kPlatform2DX - 0.3f, kPlatform2DY + 2.0f, 0.0f));
    body->AddComponentInternal(bodyBox);
    bodyBox->SetSize(Vector2f(0.4f, 0.4f));
    body->AddComponentInternal(rigidbody);
    const std::pair<long long, Object*> objects[] = {
        {kPlatform2DObjectLocalID, platform},   {kPlatform2DTransformLocalID, platformTransform},
        {kPlatform2DRigidbodyLocalID, platformBody}, {kPlatform2DCompositeLocalID, composite},
        {kPlatform2DBoxLocalID, box},           {kPlatform2DStepLocalID, step},
        {kPlatform2DEffectorLocalID, effector}, {kOneWayBody2DObjectLocalID, body},
        {kOneWayBody2DTransformLocalID, bodyTransform}, {kOneWayBody2DColliderLocalID, bodyBox},
        {kOneWayBody2DRigidbodyLocalID, rigidbody}};
    for (const auto& o : objects)
        writer.AddObject(o.first, *o.second);
    return true;
}
} // namespace

namespace
{
Object* g_Body2DMask[4] = {};
} // namespace

bool AddBody2DMaskObjects(SerializedFileWriter& writer)
{
    const long long ids[4] = {kBody2DSortingGroupLocalID, kBody2DMaskObjectLocalID, kBody2DMaskTransformLocalID,
                              kBody2DSpriteMaskLocalID};
    for (int i = 0; i < 4; ++i)
        if (g_Body2DMask[i] != nullptr)
            writer.AddObject(ids[i], *g_Body2DMask[i]);
    for (Object*& o : g_Body2DMask)
        o = nullptr;
    return true;
}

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
        sprite->SetMaskInteraction(kSpriteMaskInteractionVisibleInsideMask);
        writer.AddObject(kBody2DSpriteRendererLocalID, *sprite);
        SortingGroup* group = static_cast<SortingGroup*>(level.Make(&TypeStorage::SortingGroup, kBody2DSortingGroupLocalID));
        GameObject* maskObject = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kBody2DMaskObjectLocalID));
        Transform* maskTransform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kBody2DMaskTransformLocalID));
        SpriteMask* mask = static_cast<SpriteMask*>(level.Make(&TypeStorage::SpriteMask, kBody2DSpriteMaskLocalID));
        if (group != nullptr && maskObject != nullptr && maskTransform != nullptr && mask != nullptr)
        {
            body->AddComponentInternal(group);
            maskObject->SetName(kBody2DMaskObjectName);
            maskObject->SetSelfActive(true);
            maskObject->AddComponentInternal(maskTransform);
            maskTransform->SetParent(bodyTransform, LocalValuesStay);
            maskTransform->SetLocalPosition(Vector3f(0.12f, 0.1f, 0.0f));
            maskObject->AddComponentInternal(mask);
            // The material is the mask module's own, taken when the mask loads.
            mask->SetMaterialCount(1);
            mask->SetSprite(pm.GetInstanceIDFromPathAndLocalID(kSampleSpritesFile, kSampleGemSpriteLocalID));
            // Listed last (AddBody2DMaskObjects): the scene's objects go in ascending local ids.
            g_Body2DMask[0] = group;
            g_Body2DMask[1] = maskObject;
            g_Body2DMask[2] = maskTransform;
            g_Body2DMask[3] = mask;
        }
    }
    return AddOneWayPlatform2D(level, writer);
}
} // namespace samplecontent
