// 2D physics objects from outside data: the selected class is read from the fuzz bytes (binary or
// type-tree form); settings become the project's for two steps, a component is attached to a
// live game object above a ground and stepped, a material is put on a collider, a composite
// unites its stored paths, an effector acts on a falling ball.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/physics2d/Colliders2D.h"
#include "engine/physics2d/CompositeCollider2D.h"
#include "engine/physics2d/Effectors2D.h"
#include "engine/physics2d/Joints2D.h"
#include "engine/physics2d/Physics2DSettings.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/physics2d/PhysicsManager2D.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "fuzz/physics2dobjects/Physics2DObjectsFuzzSetup.h"

namespace physics2dobjectsfuzz
{
namespace detail
{
bool QuietPhysics2DFuzz(int, const char*, va_list)
{
    return false;
}

// The type tree of each class, generated once from its first freshly reset object and kept for
// the process (a class's tree does not depend on the object's values).
const TypeTree& TreeOf2D(Object& object)
{
    // Never destroyed: at exit the trees stay reachable rather than leaked.
    static std::map<const Type*, TypeTree*>* const trees = new std::map<const Type*, TypeTree*>();
    TypeTree*& tree = (*trees)[object.GetTypeRecord()];
    if (tree == nullptr)
    {
        tree = new TypeTree();
        GenerateTypeTree(object, *tree, 0);
    }
    return *tree;
}

void ReadWithTree2D(Object& object, dynamic_array<uint8_t>& bytes)
{
    const TypeTree& tree = TreeOf2D(object);
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}

GameObject* MakeObject2D(const Vector3f& at)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    t->SetPosition(at);
    return go;
}

Component* AddNew2D(GameObject& go, const Type* type)
{
    Component* c = static_cast<Component*>(Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault));
    c->Reset();
    go.AddComponentInternal(c);
    return c;
}

Physics2DSettings* s_ProjectSettings = nullptr;
} // namespace detail

const Type* ClassOfSelector(uint8_t selector)
{
    static const Type* const joints[kJointClassCount] = {
        &TypeStorage::DistanceJoint2D, &TypeStorage::SpringJoint2D,   &TypeStorage::FixedJoint2D,
        &TypeStorage::FrictionJoint2D, &TypeStorage::RelativeJoint2D, &TypeStorage::TargetJoint2D,
        &TypeStorage::HingeJoint2D,    &TypeStorage::SliderJoint2D,   &TypeStorage::WheelJoint2D};
    if ((selector & kJointSelectorBit) != 0)
        return joints[(selector & 15) % kJointClassCount];
    static const Type* const classes[kClassCount] = {
        &TypeStorage::Physics2DSettings, &TypeStorage::BoxCollider2D,     &TypeStorage::CircleCollider2D,
        &TypeStorage::CapsuleCollider2D, &TypeStorage::EdgeCollider2D,    &TypeStorage::PolygonCollider2D,
        &TypeStorage::Rigidbody2D,       &TypeStorage::PhysicsMaterial2D, &TypeStorage::ConstantForce2D,
        &TypeStorage::CompositeCollider2D, &TypeStorage::AreaEffector2D,  &TypeStorage::PointEffector2D,
        &TypeStorage::BuoyancyEffector2D, &TypeStorage::PlatformEffector2D, &TypeStorage::SurfaceEffector2D};
    return classes[(selector & 15) % kClassCount];
}

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    SetTransformClassImplementations();
    SetBehaviourClassImplementation();
    RegisterPhysics2DClasses();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    GetMessageHandler().ResolveCallbacks();
    InstallTransformTransfers();
    InstallNamedObjectTransfers();
    InstallGameObjectTransfers();
    InstallBehaviourTransfers();
    CreateTransformDispatches();
    SetConsoleHook(detail::QuietPhysics2DFuzz);
    detail::s_ProjectSettings = static_cast<Physics2DSettings*>(
        Object::Produce(&TypeStorage::Physics2DSettings, 0, kMemBaseObject, kCreateObjectDefault));
    detail::s_ProjectSettings->Reset();
    SetManagerPtr(kPhysics2DSettingsSlot, detail::s_ProjectSettings);
    detail::s_ProjectSettings->PostLoad(0);
}
} // namespace physics2dobjectsfuzz

#ifndef QUARN_PHYSICS2D_SEED_MAKER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = physics2dobjectsfuzz;
    namespace d = physics2dobjectsfuzz::detail;
    f::InitializeOnce();
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    const Type* type = f::ClassOfSelector(selector);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    Object* object = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    if ((selector & 16) != 0)
        d::ReadWithTree2D(*object, bytes);
    else
        ReadObjectFromBuffer(*object, bytes);
    object->CheckConsistency();
    // A component whose stored owner is a live game object has just joined that object: attaching
    // it to the test holder as well would leave it listed by two objects, one of them stale once
    // it is destroyed. It is destroyed where the data put it.
    if (object->Is<Component>() && static_cast<Component*>(object)->GetGameObjectPtr() != nullptr)
    {
        DestroyObjectImmediate(object, true);
        return 0;
    }

    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    GameObject* ground = d::MakeObject2D(Vector3f(0.0f, -0.5f, 0.0f));
    static_cast<BoxCollider2D*>(d::AddNew2D(*ground, &TypeStorage::BoxCollider2D))->SetSize(Vector2f(10.0f, 1.0f));
    GameObject* holder = d::MakeObject2D(Vector3f(0.0f, 2.0f, 0.0f));
    if (type == &TypeStorage::Physics2DSettings)
    {
        Physics2DSettings* settings = static_cast<Physics2DSettings*>(object);
        SetManagerPtr(kPhysics2DSettingsSlot, settings);
        settings->PostLoad(0);
        d::AddNew2D(*holder, &TypeStorage::CapsuleCollider2D);
        d::AddNew2D(*holder, &TypeStorage::Rigidbody2D);
        manager->Simulate(0.02f);
        manager->Simulate(0.02f);
        DestroyObjectImmediate(holder, true);
        holder = nullptr;
        SetManagerPtr(kPhysics2DSettingsSlot, d::s_ProjectSettings);
        DestroyObjectImmediate(settings, true);
        d::s_ProjectSettings->PostLoad(0);
    }
    else if (type == &TypeStorage::PhysicsMaterial2D)
    {
        Collider2D* circle = static_cast<Collider2D*>(d::AddNew2D(*holder, &TypeStorage::CircleCollider2D));
        circle->SetMaterial(object->GetInstanceID());
        d::AddNew2D(*holder, &TypeStorage::Rigidbody2D);
        manager->Simulate(0.02f);
        DestroyObjectImmediate(holder, true);
        holder = nullptr;
        DestroyObjectImmediate(object, true);
    }
    else if (type == &TypeStorage::CompositeCollider2D || type->IsDerivedFrom(&TypeStorage::Effector2D))
    {
        // A composite unites its stored member paths (a live-values post-load) and takes a box
        // member; an effector acts through a participating box. A ball falls onto either.
        const bool composite = type == &TypeStorage::CompositeCollider2D;
        if (composite)
            d::AddNew2D(*holder, &TypeStorage::Rigidbody2D);
        Component* component = static_cast<Component*>(object);
        holder->AddComponentInternal(component);
        BoxCollider2D* box = static_cast<BoxCollider2D*>(d::AddNew2D(*holder, &TypeStorage::BoxCollider2D));
        box->SetSize(Vector2f(3.0f, 1.0f));
        if (composite)
            box->SetUsedByComposite(true);
        else
        {
            box->SetUsedByEffector(true);
            box->SetIsTrigger((selector & 128) != 0);
        }
        component->PostLoad(16);
        GameObject* ball = d::MakeObject2D(Vector3f(0.3f, 3.0f, 0.0f));
        d::AddNew2D(*ball, &TypeStorage::CircleCollider2D);
        d::AddNew2D(*ball, &TypeStorage::Rigidbody2D);
        for (int i = 0; i < 4; ++i)
            manager->Simulate(0.02f);
        DestroyObjectImmediate(ball, true);
    }
    else if ((selector & f::kJointSelectorBit) != 0)
    {
        // A joint on a body with a box, optionally connected to a second body; created from its
        // stored values, updated live, stepped, disabled and enabled again.
        static_cast<BoxCollider2D*>(d::AddNew2D(*holder, &TypeStorage::BoxCollider2D))->SetSize(Vector2f(0.5f, 0.5f));
        d::AddNew2D(*holder, &TypeStorage::Rigidbody2D);
        GameObject* other = d::MakeObject2D(Vector3f(1.5f, 3.0f, 0.0f));
        d::AddNew2D(*other, &TypeStorage::CircleCollider2D);
        Component* otherBody = d::AddNew2D(*other, &TypeStorage::Rigidbody2D);
        Joint2D* joint = static_cast<Joint2D*>(object);
        joint->SetConnectedRigidbodyID((selector & f::kConnectSelectorBit) != 0 ? otherBody->GetInstanceID() : 0);
        holder->AddComponentInternal(joint);
        joint->PostLoad(0);
        // A step may break the joint, which destroys it: it is looked up again after each.
        const int32_t jointID = joint->GetInstanceID();
        manager->Simulate(0.02f);
        if (Object* live = PPtrDereference(jointID))
            live->PostLoad(16);
        manager->Simulate(0.02f);
        if (Object* live = PPtrDereference(jointID))
        {
            static_cast<Joint2D*>(live)->SetEnabled(false);
            static_cast<Joint2D*>(live)->SetEnabled(true);
        }
        manager->Simulate(0.02f);
        DestroyObjectImmediate(other, true);
        manager->Simulate(0.02f);
    }
    else
    {
        Component* component = static_cast<Component*>(object);
        holder->AddComponentInternal(component);
        if (type != &TypeStorage::Rigidbody2D)
            d::AddNew2D(*holder, &TypeStorage::Rigidbody2D);
        else
            static_cast<Collider2D*>(d::AddNew2D(*holder, &TypeStorage::PolygonCollider2D))->SmartReset();
        if (type != &TypeStorage::Rigidbody2D)
            if (Component* body = holder->QueryComponentByType(&TypeStorage::Rigidbody2D))
                body->PostLoad(0);
        manager->Simulate(0.02f);
        manager->Simulate(0.02f);
    }
    if (holder != nullptr)
        DestroyObjectImmediate(holder, true);
    DestroyObjectImmediate(ground, true);
    manager->Simulate(0.02f);
    return 0;
}
#endif
