#include "engine/physics/Rigidbody.h"

#include "engine/object/ModuleInterfaces.h"
#include "engine/physics/MeshCollider.h"

#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsMath.h"
#include "engine/player/input/TimeManager.h"

namespace
{

Rigidbody* BodyOf(void* receiver)
{
    return static_cast<Rigidbody*>(static_cast<Object*>(receiver));
}
void RigidbodyTransformChangedMessage(void* receiver, int, MessageData& data)
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager != nullptr && !manager->AreBodiesListeningToTransformChanges())
        return;
    BodyOf(receiver)->TransformChanged(uint32_t(data.intValue));
}

int ClampIterationCount(int count)
{
    return count <= 0 ? 1 : (count > 255 ? 255 : count);
}

// Shape lists fetched from the actor.
void FetchShapes(physx::PxRigidActor& actor, dynamic_array<physx::PxShape*>& shapes)
{
    shapes.resize(actor.getNbShapes());
    actor.getShapes(shapes.data(), physx::PxU32(shapes.size()));
}
} // namespace

void WakeUpActor(physx::PxRigidActor* actor)
{
    if (actor == nullptr || actor->getType() != physx::PxActorType::eRIGID_DYNAMIC || actor->getScene() == nullptr)
        return;
    physx::PxRigidDynamic* dynamic = static_cast<physx::PxRigidDynamic*>(actor);
    if ((dynamic->getRigidBodyFlags() & physx::PxRigidBodyFlag::eKINEMATIC) == 0 && dynamic->isSleeping())
        dynamic->wakeUp();
}

Rigidbody::Rigidbody(MemLabelId label)
    : Component(label), m_Mass(1.0f), m_Drag(0.0f), m_AngularDrag(0.05f), m_UseGravity(true), m_IsKinematic(false),
      m_Interpolate(0), m_Constraints(0), m_CollisionDetection(0), m_Actor(nullptr), m_InScene(false),
      m_ImplicitTensor(true), m_ImplicitCenterOfMass(true), m_AppliedContinuousMode(0), m_AppliedDetectCollisions(true),
      m_DetectCollisions(true), m_Flags(0), m_Interpolation(nullptr)
{
    m_DepthNode.owner = this;
}

Rigidbody::~Rigidbody()
{
    m_DepthNode.RemoveFromList();
    if (m_Interpolation != nullptr)
    {
        m_Interpolation->node.RemoveFromList();
        QUARN_DELETE(m_Interpolation, kMemPhysics);
    }
}

const Type* Rigidbody::GetTypeRecord() const
{
    return &TypeStorage::Rigidbody;
}
const Type* Rigidbody::GetTypeStatic()
{
    return &TypeStorage::Rigidbody;
}

void Rigidbody::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(TypeOf<Rigidbody>(), Messages::kOnTransformChanged,
                                                RigidbodyTransformChangedMessage,
                                                Messages::kOnTransformChanged.parameterType);
}

void Rigidbody::CheckConsistency()
{
    Component::CheckConsistency();
    if (!(m_Mass > 1e-7f))
        m_Mass = 1e-7f;
}

void Rigidbody::Reset()
{
    Component::Reset();
    if (m_Actor != nullptr)
    {
        SetMass(1.0f);
        SetAngularDrag(0.05f);
        SetDrag(0.0f);
        SetConstraints(0);
        SetIsKinematic(false);
        SetUseGravity(true);
        SetCollisionDetectionMode(0);
    }
    else
    {
        m_Mass = 1.0f;
        m_AngularDrag = 0.05f;
        m_Drag = 0.0f;
        m_Constraints = 0;
        m_IsKinematic = false;
        m_UseGravity = true;
        m_CollisionDetection = 0;
        m_AppliedContinuousMode = 0;
        m_DetectCollisions = m_AppliedDetectCollisions = true;
    }
    m_Interpolate = 0;
}

template <class TransferFunction>
void Rigidbody::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    Component::Transfer(transfer);
    transfer.Transfer(m_Mass, "m_Mass");
    transfer.Transfer(m_Drag, "m_Drag");
    transfer.Transfer(m_AngularDrag, "m_AngularDrag");
    transfer.Transfer(m_UseGravity, "m_UseGravity");
    transfer.Transfer(m_IsKinematic, "m_IsKinematic");
    transfer.Transfer(m_Interpolate, "m_Interpolate");
    transfer.Align();
    if (transfer.IsReading() && transfer.IsVersion(1))
    {
        bool freezeRotation = false;
        transfer.Transfer(freezeRotation, "m_FreezeRotation");
        m_Constraints = freezeRotation ? 112 : 0;
    }
    else
        transfer.Transfer(m_Constraints, "m_Constraints");
    transfer.Transfer(m_CollisionDetection, "m_CollisionDetection");
}

void Rigidbody::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Rigidbody::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Rigidbody::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Rigidbody::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Rigidbody::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Rigidbody::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- actor --------------------------------------------------------------------------------

void Rigidbody::Create(bool inScene)
{
    if (m_Actor != nullptr && m_InScene == inScene)
        return;
    physx::PxPhysics* physics = GetPhysicsSDK();
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (physics == nullptr || GetPhysicsScene() == nullptr)
        return;
    physx::PxRigidDynamic* actor = physics->createRigidDynamic(physx::PxTransform());
    if (actor == nullptr)
        return;
    if (manager != nullptr)
    {
        actor->setSolverIterationCounts(physx::PxU32(ClampIterationCount(manager->GetDefaultSolverIterations())),
                                        physx::PxU32(ClampIterationCount(manager->GetDefaultSolverVelocityIterations())));
        actor->setSleepThreshold(manager->GetSleepThreshold());
    }
    actor->userData = this;
    actor->setRigidBodyFlag(physx::PxRigidBodyFlag::eENABLE_CCD, m_CollisionDetection != 0);
    if (m_Actor != nullptr)
    {
        physx::PxRigidDynamic* old = m_Actor;
        const physx::PxTransform cmass = old->getCMassLocalPose();
        const physx::PxVec3 inertia = old->getMassSpaceInertiaTensor();
        const physx::PxVec3 linear = old->getLinearVelocity();
        const physx::PxVec3 angular = old->getAngularVelocity();
        physx::PxU32 positionIterations, velocityIterations;
        old->getSolverIterationCounts(positionIterations, velocityIterations);
        const float sleepThreshold = old->getSleepThreshold();
        const float maxAngular = old->getMaxAngularVelocity();
        const float maxDepenetration = old->getMaxDepenetrationVelocity();
        const physx::PxTransform pose = old->getGlobalPose();
        ReleaseActor(false);
        m_InScene = inScene;
        m_Actor = actor;
        actor->setGlobalPose(pose, false);
        if (!m_ImplicitTensor)
        {
            actor->setCMassLocalPose(physx::PxTransform(actor->getCMassLocalPose().p, cmass.q));
            actor->setMassSpaceInertiaTensor(inertia);
        }
        if (!m_ImplicitCenterOfMass)
            actor->setCMassLocalPose(physx::PxTransform(cmass.p, actor->getCMassLocalPose().q));
        actor->setSolverIterationCounts(physx::PxU32(ClampIterationCount(int(positionIterations))),
                                        physx::PxU32(ClampIterationCount(int(velocityIterations))));
        actor->setSleepThreshold(sleepThreshold);
        const bool kinematic = m_IsKinematic;
        m_IsKinematic = false;
        SetIsKinematic(kinematic);
        SetMass(m_Mass);
        actor->setLinearDamping(m_Drag);
        actor->setAngularDamping(m_AngularDrag);
        SetUseGravityInternal(m_UseGravity);
        m_AppliedContinuousMode = -1;
        SetCollisionDetectionMode(m_CollisionDetection);
        m_AppliedDetectCollisions = !m_DetectCollisions;
        SetDetectCollisions(m_DetectCollisions);
        actor->setMaxAngularVelocity(maxAngular);
        actor->setMaxDepenetrationVelocity(maxDepenetration);
        if (m_InScene)
            GetPhysicsScene()->addActor(*actor);
        SetVelocity(FromPx(linear));
        SetAngularVelocity(FromPx(angular));
    }
    else
    {
        m_InScene = inScene;
        m_Actor = actor;
        actor->setMassSpaceInertiaTensor(physx::PxVec3(1.0f, 1.0f, 1.0f));
        actor->setMass(m_Mass);
        actor->setLinearDamping(m_Drag);
        actor->setAngularDamping(m_AngularDrag);
        actor->setActorFlag(physx::PxActorFlag::eDISABLE_GRAVITY, !m_UseGravity);
        actor->setRigidBodyFlag(physx::PxRigidBodyFlag::eKINEMATIC, m_IsKinematic);
        m_AppliedContinuousMode = m_CollisionDetection;
        if (m_InScene)
            GetPhysicsScene()->addActor(*actor);
    }
    if (m_InScene && GetGameObjectPtr() != nullptr)
        SupportedMessagesDidChange(GetGameObject().GetSupportedMessages());
    UpdateInterpolationRecord();
}

void Rigidbody::TellVehiclesTheMass()
{
    if (m_Vehicle != nullptr)
        if (IVehicles* vehicles = GetIVehicles())
            vehicles->RecomputeSprungMasses(m_Vehicle, m_Mass);
}

void Rigidbody::ReleaseActor(bool recreateColliders)
{
    m_DepthNode.RemoveFromList();
    if (m_Actor == nullptr)
        return;
    dynamic_array<physx::PxShape*> shapes(kMemTempAlloc);
    FetchShapes(*m_Actor, shapes);
    dynamic_array<Collider*> colliders(kMemTempAlloc);
    for (physx::PxShape* shape : shapes)
        if (Collider* c = static_cast<Collider*>(shape->userData))
            colliders.push_back(c);
    // Wheels have no shape: the vehicles module knows them. Their clean-up may free the vehicle,
    // so they are collected before any goes.
    const size_t shapedCount = colliders.size();
    if (m_Vehicle != nullptr)
        if (IVehicles* vehicles = GetIVehicles())
            for (int32_t slot = 0; slot < 20; ++slot)
                if (Collider* wheel = static_cast<Collider*>(vehicles->GetWheelCollider(m_Vehicle, slot)))
                    colliders.push_back(wheel);
    for (size_t i = shapedCount; i < colliders.size(); ++i)
        colliders[i]->Cleanup();
    for (size_t i = 0; i < shapedCount; ++i)
        colliders[i]->Cleanup();
    physx::PxRigidDynamic* actor = m_Actor;
    m_Actor = nullptr;
    if (m_InScene && actor->getScene() != nullptr)
        actor->getScene()->removeActor(*actor, true);
    actor->release();
    if (recreateColliders)
        for (Collider* c : colliders)
            if (c->GetGameObjectPtr() != nullptr && c->GetGameObject().IsActive() && c->GetEnabled())
                c->Create(this);
    if (m_Interpolation != nullptr)
    {
        m_Interpolation->node.RemoveFromList();
        QUARN_DELETE(m_Interpolation, kMemPhysics);
        m_Interpolation = nullptr;
    }
    m_AppliedContinuousMode = m_CollisionDetection;
    m_AppliedDetectCollisions = m_DetectCollisions;
}

void Rigidbody::UpdateMassDistribution()
{
    if (m_Actor == nullptr)
        return;
    if (m_IsKinematic)
    {
        m_Actor->setMass(m_Mass);
        return;
    }
    if (m_ImplicitTensor || m_ImplicitCenterOfMass)
    {
        dynamic_array<physx::PxShape*> shapes(kMemTempAlloc);
        FetchShapes(*m_Actor, shapes);
        bool solid = false;
        for (physx::PxShape* s : shapes)
            solid = solid || (s->getFlags() & physx::PxShapeFlag::eTRIGGER_SHAPE) == 0;
        if (solid)
        {
            const physx::PxTransform before = m_Actor->getCMassLocalPose();
            const physx::PxVec3 tensor = m_Actor->getMassSpaceInertiaTensor();
            const physx::PxVec3 center = before.p;
            m_Actor->setMassAndUpdateInertia(m_Mass, m_ImplicitCenterOfMass ? nullptr : &center);
            if (!m_ImplicitTensor)
            {
                m_Actor->setCMassLocalPose(physx::PxTransform(m_Actor->getCMassLocalPose().p, before.q));
                m_Actor->setMassSpaceInertiaTensor(tensor);
            }
            TellVehiclesTheMass();
            if (m_Constraints != 0)
                EnforceBodyConstraints(*this);
            return;
        }
        if (m_ImplicitCenterOfMass)
            m_Actor->setCMassLocalPose(physx::PxTransform(physx::PxVec3(), m_Actor->getCMassLocalPose().q));
        if (m_ImplicitTensor)
        {
            m_Actor->setMass(m_Mass);
            m_Actor->setMassSpaceInertiaTensor(physx::PxVec3(1.0f, 1.0f, 1.0f));
            if (m_Constraints != 0)
                EnforceBodyConstraints(*this);
        }
        TellVehiclesTheMass();
    }
}

void Rigidbody::UpdateInterpolationRecord()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (m_Interpolate != 0 && m_InScene && m_Actor != nullptr && manager != nullptr)
    {
        if (m_Interpolation == nullptr)
        {
            m_Interpolation = QUARN_NEW(RigidbodyInterpolationInfo, kMemPhysics)();
            m_Interpolation->body = this;
            manager->GetInterpolationList().push_front(m_Interpolation->node);
        }
        return;
    }
    if (m_Interpolation != nullptr)
    {
        m_Interpolation->node.RemoveFromList();
        QUARN_DELETE(m_Interpolation, kMemPhysics);
        m_Interpolation = nullptr;
    }
}

void Rigidbody::PushPoseToKit()
{
    if (m_Actor == nullptr || GetGameObjectPtr() == nullptr)
        return;
    const Transform& t = GetGameObject().GetTransform();
    const physx::PxTransform pose(ToPx(t.GetPosition()), ToPx(t.GetRotation()));
    if (m_IsKinematic)
    {
        if (m_InScene)
            m_Actor->setKinematicTarget(pose);
        m_Flags |= 1u;
    }
    m_Actor->setGlobalPose(pose, true);
}

void Rigidbody::RegisterWithManager()
{
    m_DepthNode.RemoveFromList();
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager != nullptr && m_InScene && m_Actor != nullptr)
        manager->AddBodyToDepthList(m_DepthNode, GetGameObject().GetTransform().GetDepth());
}

void Rigidbody::PostLoad(int mode)
{
    Component::PostLoad(mode);
    const bool active = GetGameObjectPtr() != nullptr && GetGameObject().IsActive();
    Create(active);
    if (m_Actor == nullptr)
        return;
    if ((mode & 1) == 0)
    {
        const bool kinematic = m_IsKinematic;
        m_IsKinematic = !kinematic;
        SetIsKinematic(kinematic);
        SetMass(m_Mass);
        m_Actor->setLinearDamping(m_Drag);
        m_Actor->setAngularDamping(m_AngularDrag);
        SetUseGravityInternal(m_UseGravity);
        m_AppliedContinuousMode = -1;
        SetCollisionDetectionMode(m_CollisionDetection);
        m_AppliedDetectCollisions = !m_DetectCollisions;
        SetDetectCollisions(m_DetectCollisions);
    }
    UpdateInterpolationRecord();
    if (active)
        PushPoseToKit();
    if (!m_IsKinematic)
        m_Flags &= ~1u;
    if ((mode & kActivateAwakeFromLoad) != 0 && GetGameObjectPtr() != nullptr)
    {
        MessageData data;
        GetGameObject().GetTransform().BroadcastMessage(Messages::kForceRecreateCollider, data);
    }
    RegisterWithManager();
}

void Rigidbody::Deactivate(int mode)
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->ForgetBodyTriggerPairs(*this);
    if (mode != 2)
    {
        Create(false);
        // Colliders still active and enabled move to another body or to static actors.
        if (GetGameObjectPtr() != nullptr)
        {
            dynamic_array<Collider*> found(kMemTempAlloc);
            Transform& root = GetGameObject().GetTransform();
            dynamic_array<Transform*> stack(kMemTempAlloc);
            stack.push_back(&root);
            while (!stack.empty())
            {
                Transform* t = stack.back();
                stack.pop_back();
                if (GameObject* go = t->GetGameObjectPtr())
                    for (int i = 0; i < go->GetComponentCount(); ++i)
                        if (go->GetComponentPtrAtIndex(i)->Is<Collider>())
                            found.push_back(static_cast<Collider*>(go->GetComponentPtrAtIndex(i)));
                for (Transform* child : t->GetChildren())
                    stack.push_back(child);
            }
            for (Collider* c : found)
                if (c->GetShape() == nullptr && c->GetGameObject().IsActive() && c->GetEnabled())
                    c->Create(this);
        }
    }
    m_DepthNode.RemoveFromList();
}

void Rigidbody::CleanupBeforeDestroy()
{
    ReleaseActor(false);
    for (MeshCollider* collider : m_ConcaveMeshColliders)
        collider->ForgetConcaveBody();
    m_ConcaveMeshColliders.clear();
    Component::CleanupBeforeDestroy();
}

void Rigidbody::AddConcaveMeshCollider(MeshCollider& collider)
{
    for (MeshCollider* c : m_ConcaveMeshColliders)
        if (c == &collider)
            return;
    m_ConcaveMeshColliders.push_back(&collider);
}

void Rigidbody::RemoveConcaveMeshCollider(MeshCollider& collider)
{
    for (size_t i = 0; i < m_ConcaveMeshColliders.size(); ++i)
        if (m_ConcaveMeshColliders[i] == &collider)
        {
            m_ConcaveMeshColliders.erase(m_ConcaveMeshColliders.begin() + i);
            return;
        }
}

void Rigidbody::SupportedMessagesDidChange(uint32_t mask)
{
    if (m_Actor == nullptr)
        return;
    uint32_t flags = 0;
    if ((mask & PhysicsMessageMaskBit(Messages::kOnCollisionStay)) != 0)
        flags = 0x21C00u;
    else if ((mask & (PhysicsMessageMaskBit(Messages::kOnCollisionEnter) |
                      PhysicsMessageMaskBit(Messages::kOnCollisionExit))) != 0)
        flags = 0x21400u;
    if ((mask & PhysicsMessageMaskBit(Messages::kOnTriggerStay)) != 0)
        if (PhysicsManager* manager = GetPhysicsManagerPtr())
            manager->ListenToBodyTriggerStay(*this);
    physx::PxShape* batch[8];
    const physx::PxU32 count = m_Actor->getNbShapes();
    for (physx::PxU32 start = 0; start < count; start += 8)
    {
        const physx::PxU32 n = m_Actor->getShapes(batch, 8, start);
        for (physx::PxU32 i = 0; i < n; ++i)
        {
            physx::PxFilterData data = batch[i]->getSimulationFilterData();
            data.word0 = (data.word0 & 0xFFu) | (flags << 8);
            batch[i]->setSimulationFilterData(data);
        }
    }
}

void Rigidbody::TransformChanged(uint32_t mask)
{
    if (m_Actor == nullptr || GetGameObjectPtr() == nullptr)
        return;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    const bool listening = manager == nullptr || manager->IsListeningToTransformChanges();
    if (!m_IsKinematic && !listening && !m_Actor->isSleeping())
        return;
    const Transform& t = GetGameObject().GetTransform();
    const Vector3f P = t.GetPosition();
    const Quaternionf R = t.GetRotation();
    physx::PxTransform pose = m_Actor->getGlobalPose();
    const bool both = (mask & 3u) == 3u || (mask & 8u) != 0;
    if (both)
        pose = physx::PxTransform(ToPx(P), ToPx(R));
    else if ((mask & 2u) != 0)
        pose.q = ToPx(R);
    else if ((mask & 1u) != 0)
        pose.p = ToPx(P);
    else
        return;
    if (m_IsKinematic)
    {
        if ((mask & 0x40u) == 0)
            m_Actor->setGlobalPose(pose, true);
        if (both)
        {
            if (m_InScene)
                m_Actor->setKinematicTarget(pose);
        }
        else if ((mask & 2u) != 0)
            SetKinematicTargetPart(nullptr, &R);
        else
            SetKinematicTargetPart(&P, nullptr);
        m_Flags |= 1u;
    }
    else
    {
        m_Actor->setGlobalPose(pose, true);
        if (m_Interpolation != nullptr)
            m_Interpolation->disabled = 1;
    }
}

bool Rigidbody::ApplyRootMotion(const Vector3f& deltaPosition, const Quaternionf& rotation, float gravityWeight)
{
    if (m_Actor == nullptr)
        return false;
    if (m_IsKinematic)
    {
        SetPosition(FromPx(m_Actor->getGlobalPose().p) + deltaPosition);
        SetRotation(rotation);
        return true;
    }
    const Quaternionf q = FromPx(m_Actor->getGlobalPose().q);
    const Quaternionf inverse = Conjugate(q);
    TimeManager* time = GetTimeManagerPtr();
    const float invDelta = time != nullptr ? time->GetInvDeltaTime() : 0.0f;
    const Vector3f current = RotateVectorByQuat(inverse, GetVelocity());
    const Vector3f target = RotateVectorByQuat(inverse, deltaPosition * invDelta);
    const Vector3f local(target.x, gravityWeight * current.y + (1.0f - gravityWeight) * target.y, target.z);
    if ((m_Actor->getActorFlags() & physx::PxActorFlag::eDISABLE_GRAVITY) == 0 && GetPhysicsManagerPtr() != nullptr)
        AddForce(GetPhysicsManager().GetGravity() * -(1.0f - gravityWeight), 0);
    SetVelocity(RotateVectorByQuat(q, local));
    MoveRotation(rotation);
    return true;
}

// ---- properties ---------------------------------------------------------------------------

Vector3f Rigidbody::GetVelocity() const
{
    return m_Actor != nullptr ? FromPx(m_Actor->getLinearVelocity()) : Vector3f();
}

void Rigidbody::SetVelocity(const Vector3f& velocity)
{
    if (m_Actor == nullptr)
        return;
    Vector3f v = velocity;
    for (int i = 0; i < 3; ++i)
        if ((m_Constraints & (2 << i)) != 0)
            v[i] = 0.0f;
    m_Actor->setLinearVelocity(ToPx(v), true);
}

Vector3f Rigidbody::GetAngularVelocity() const
{
    return m_Actor != nullptr ? FromPx(m_Actor->getAngularVelocity()) : Vector3f();
}

void Rigidbody::SetAngularVelocity(const Vector3f& velocity)
{
    if (m_Actor == nullptr)
        return;
    Vector3f v = velocity;
    for (int i = 0; i < 3; ++i)
        if ((m_Constraints & (16 << i)) != 0)
            v[i] = 0.0f;
    m_Actor->setAngularVelocity(ToPx(v), true);
}

float Rigidbody::GetDrag() const
{
    return m_Actor != nullptr ? m_Actor->getLinearDamping() : m_Drag;
}
void Rigidbody::SetDrag(float drag)
{
    m_Drag = drag;
    if (m_Actor != nullptr)
        m_Actor->setLinearDamping(drag);
}
float Rigidbody::GetAngularDrag() const
{
    return m_Actor != nullptr ? m_Actor->getAngularDamping() : m_AngularDrag;
}
void Rigidbody::SetAngularDrag(float drag)
{
    m_AngularDrag = drag;
    if (m_Actor != nullptr)
        m_Actor->setAngularDamping(drag);
}
float Rigidbody::GetMass() const
{
    return m_Actor != nullptr ? m_Actor->getMass() : m_Mass;
}

void Rigidbody::SetMass(float mass)
{
    // A non-finite mass is refused: it would poison the kit's solver.
    if (std::isnan(mass))
        return;
    m_Mass = ClampedMass(mass);
    if (m_Actor == nullptr)
        return;
    if (m_ImplicitTensor)
        UpdateMassDistribution();
    else
        m_Actor->setMass(m_Mass);
    TellVehiclesTheMass();
}

float Rigidbody::ClampedMass(float mass)
{
    return mass < 1e-7f ? 1e-7f : (mass > 1e9f ? 1e9f : mass);
}

void Rigidbody::SetDensity(float density)
{
    if (m_Actor == nullptr || !m_Actor->updateMassAndInertia(density, nullptr))
        return;
    // A mass from a density keeps the range of a mass set: past it the solver's impulses on a
    // light neighbour leave the float range and turn both bodies NaN.
    const float mass = m_Actor->getMass();
    const float clamped = ClampedMass(mass);
    if (clamped != mass)
        m_Actor->setMassAndUpdateInertia(clamped, nullptr);
}

bool Rigidbody::GetUseGravity() const
{
    return m_Actor != nullptr ? (m_Actor->getActorFlags() & physx::PxActorFlag::eDISABLE_GRAVITY) == 0 : m_UseGravity;
}

void Rigidbody::SetUseGravityInternal(bool use)
{
    if (m_Actor == nullptr)
        return;
    if (use && (m_Actor->getActorFlags() & physx::PxActorFlag::eDISABLE_GRAVITY) != 0)
        WakeUpActor(m_Actor);
    m_Actor->setActorFlag(physx::PxActorFlag::eDISABLE_GRAVITY, !use);
}

void Rigidbody::SetUseGravity(bool use)
{
    SetUseGravityInternal(use);
    m_UseGravity = use;
}

void Rigidbody::SetIsKinematic(bool kinematic)
{
    m_IsKinematic = kinematic;
    if (m_Actor == nullptr)
        return;
    const bool current = (m_Actor->getRigidBodyFlags() & physx::PxRigidBodyFlag::eKINEMATIC) != 0;
    if (current != kinematic)
    {
        // Concave mesh colliders refuse a moving body: they drop their shapes before the body
        // starts moving and build them again once it stops.
        dynamic_array<MeshCollider*> concave(m_ConcaveMeshColliders);
        const bool inScene = m_Actor->getScene() != nullptr;
        if (!kinematic && inScene)
            for (MeshCollider* c : concave)
                c->ForceRecreate();
        m_Actor->setRigidBodyFlag(physx::PxRigidBodyFlag::eKINEMATIC, kinematic);
        if (kinematic && inScene)
            for (MeshCollider* c : concave)
                c->ForceRecreate();
        UpdateInterpolationRecord();
        UpdateMassDistribution();
        m_IsKinematic = (m_Actor->getRigidBodyFlags() & physx::PxRigidBodyFlag::eKINEMATIC) != 0;
        m_Flags &= ~1u;
        if (!m_IsKinematic)
            WakeUpActor(m_Actor);
    }
}

void Rigidbody::SetFreezeRotation(bool freeze)
{
    SetConstraints(freeze ? (m_Constraints | 112) : (m_Constraints & ~112));
}

void Rigidbody::SetConstraints(int constraints)
{
    if (constraints == m_Constraints)
        return;
    if ((m_Constraints & ~constraints) != 0)
        WakeUpActor(m_Actor);
    m_Constraints = constraints;
    UpdateMassDistribution();
}

void Rigidbody::SetCollisionDetectionMode(int mode)
{
    if (mode == m_AppliedContinuousMode)
        return;
    m_CollisionDetection = mode;
    m_AppliedContinuousMode = mode;
    if (m_Actor == nullptr)
        return;
    m_Actor->setRigidBodyFlag(physx::PxRigidBodyFlag::eENABLE_CCD, mode != 0);
    dynamic_array<physx::PxShape*> shapes(kMemTempAlloc);
    FetchShapes(*m_Actor, shapes);
    for (physx::PxShape* s : shapes)
        if (Collider* c = static_cast<Collider*>(s->userData))
            c->ApplyContinuousMode(m_CollisionDetection);
}

void Rigidbody::SetDetectCollisions(bool detect)
{
    if (detect == m_AppliedDetectCollisions)
        return;
    m_DetectCollisions = m_AppliedDetectCollisions = detect;
    if (m_Actor == nullptr)
        return;
    dynamic_array<physx::PxShape*> shapes(kMemTempAlloc);
    FetchShapes(*m_Actor, shapes);
    for (physx::PxShape* s : shapes)
        if (Collider* c = static_cast<Collider*>(s->userData))
            c->ApplyCollisionsDisabled(!detect);
}

void Rigidbody::SetInterpolation(int interpolation)
{
    m_Interpolate = uint8_t(interpolation);
    UpdateInterpolationRecord();
}

Vector3f Rigidbody::GetCenterOfMass() const
{
    return m_Actor != nullptr ? FromPx(m_Actor->getCMassLocalPose().p) : Vector3f();
}

void Rigidbody::SetCenterOfMass(const Vector3f& center)
{
    if (m_Actor == nullptr)
        return;
    m_Actor->setCMassLocalPose(physx::PxTransform(ToPx(center), m_Actor->getCMassLocalPose().q));
    m_ImplicitCenterOfMass = false;
    UpdateMassDistribution();
    TellVehiclesTheMass();
}

Vector3f Rigidbody::GetWorldCenterOfMass() const
{
    if (m_Actor == nullptr)
        return Vector3f();
    return FromPx(m_Actor->getGlobalPose().transform(m_Actor->getCMassLocalPose().p));
}

Quaternionf Rigidbody::GetInertiaTensorRotation() const
{
    return m_Actor != nullptr ? FromPx(m_Actor->getCMassLocalPose().q) : Quaternionf();
}

void Rigidbody::SetInertiaTensorRotation(const Quaternionf& rotation)
{
    if (m_Actor == nullptr)
        return;
    m_ImplicitTensor = false;
    m_Actor->setCMassLocalPose(physx::PxTransform(m_Actor->getCMassLocalPose().p, ToPx(rotation)));
    TellVehiclesTheMass();
}

Vector3f Rigidbody::GetInertiaTensor() const
{
    return m_Actor != nullptr ? FromPx(m_Actor->getMassSpaceInertiaTensor()) : Vector3f();
}

void Rigidbody::SetInertiaTensor(const Vector3f& tensor)
{
    if (m_Actor == nullptr)
        return;
    m_ImplicitTensor = false;
    if (tensor.x > 1.1920929e-7f && tensor.y > 1.1920929e-7f && tensor.z > 1.1920929e-7f)
        m_Actor->setMassSpaceInertiaTensor(ToPx(tensor));
    else
        ErrorStringObject("Inertia tensor must be larger then zero in all coordinates.", GetInstanceID());
}

void Rigidbody::ResetCenterOfMass()
{
    m_ImplicitCenterOfMass = true;
    UpdateMassDistribution();
}

void Rigidbody::ResetInertiaTensor()
{
    m_ImplicitTensor = true;
    UpdateMassDistribution();
}

Vector3f Rigidbody::GetPosition() const
{
    return m_Actor != nullptr ? FromPx(m_Actor->getGlobalPose().p) : Vector3f();
}

Quaternionf Rigidbody::GetRotation() const
{
    return m_Actor != nullptr ? FromPx(m_Actor->getGlobalPose().q) : Quaternionf();
}

bool Rigidbody::CheckUnitQuaternion(const Quaternionf& q) const
{
    const bool finite = std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
    if (finite && std::fabs(Magnitude(q) - 1.0f) < 0.01f)
        return true;
    ErrorStringObject("Rotation quaternions must be unit length.", GetInstanceID());
    return false;
}

void Rigidbody::SetKinematicTargetPart(const Vector3f* position, const Quaternionf* rotation)
{
    if (m_Actor == nullptr || !m_InScene)
        return;
    physx::PxTransform target;
    if (!m_Actor->getKinematicTarget(target))
        target = m_Actor->getGlobalPose();
    if (position != nullptr)
        target.p = ToPx(*position);
    if (rotation != nullptr)
        target.q = ToPx(*rotation);
    m_Actor->setKinematicTarget(target);
}

void Rigidbody::SetPosition(const Vector3f& position)
{
    if (m_Actor == nullptr)
        return;
    physx::PxTransform pose = m_Actor->getGlobalPose();
    pose.p = ToPx(position);
    if (m_IsKinematic)
    {
        SetKinematicTargetPart(&position, nullptr);
        m_Flags &= ~1u;
    }
    else if (m_Interpolation != nullptr)
        m_Interpolation->disabled = 1;
    m_Actor->setGlobalPose(pose, true);
}

void Rigidbody::SetRotation(const Quaternionf& rotation)
{
    if (m_Actor == nullptr || !CheckUnitQuaternion(rotation))
        return;
    physx::PxTransform pose = m_Actor->getGlobalPose();
    pose.q = ToPx(rotation);
    if (m_IsKinematic)
    {
        SetKinematicTargetPart(nullptr, &rotation);
        m_Flags &= ~1u;
    }
    else if (m_Interpolation != nullptr)
        m_Interpolation->disabled = 1;
    m_Actor->setGlobalPose(pose, true);
}

void Rigidbody::MovePosition(const Vector3f& position)
{
    if (m_Actor == nullptr)
        return;
    if (m_IsKinematic)
    {
        SetKinematicTargetPart(&position, nullptr);
        m_Flags &= ~1u;
        return;
    }
    physx::PxTransform pose = m_Actor->getGlobalPose();
    pose.p = ToPx(position);
    m_Actor->setGlobalPose(pose, true);
}

void Rigidbody::MoveRotation(const Quaternionf& rotation)
{
    if (m_Actor == nullptr || !CheckUnitQuaternion(rotation))
        return;
    if (m_IsKinematic)
    {
        SetKinematicTargetPart(nullptr, &rotation);
        m_Flags &= ~1u;
        return;
    }
    physx::PxTransform pose = m_Actor->getGlobalPose();
    pose.q = ToPx(rotation);
    m_Actor->setGlobalPose(pose, true);
}

void Rigidbody::Sleep()
{
    if (m_Actor != nullptr)
        m_Actor->putToSleep();
}
bool Rigidbody::IsSleeping() const
{
    return m_Actor == nullptr || m_Actor->isSleeping();
}
void Rigidbody::WakeUp()
{
    WakeUpActor(m_Actor);
}

int Rigidbody::GetSolverIterations() const
{
    physx::PxU32 p = 0, v = 0;
    if (m_Actor != nullptr)
        m_Actor->getSolverIterationCounts(p, v);
    return int(p);
}
void Rigidbody::SetSolverIterations(int count)
{
    if (m_Actor == nullptr)
        return;
    physx::PxU32 p, v;
    m_Actor->getSolverIterationCounts(p, v);
    m_Actor->setSolverIterationCounts(physx::PxU32(ClampIterationCount(count)), v);
}
int Rigidbody::GetSolverVelocityIterations() const
{
    physx::PxU32 p = 0, v = 0;
    if (m_Actor != nullptr)
        m_Actor->getSolverIterationCounts(p, v);
    return int(v);
}
void Rigidbody::SetSolverVelocityIterations(int count)
{
    if (m_Actor == nullptr)
        return;
    physx::PxU32 p, v;
    m_Actor->getSolverIterationCounts(p, v);
    m_Actor->setSolverIterationCounts(p, physx::PxU32(ClampIterationCount(count)));
}
float Rigidbody::GetSleepThreshold() const
{
    return m_Actor != nullptr ? m_Actor->getSleepThreshold() : 0.0f;
}
void Rigidbody::SetSleepThreshold(float threshold)
{
    if (m_Actor != nullptr)
        m_Actor->setSleepThreshold(threshold);
}
float Rigidbody::GetMaxAngularVelocity() const
{
    return m_Actor != nullptr ? m_Actor->getMaxAngularVelocity() : 0.0f;
}
void Rigidbody::SetMaxAngularVelocity(float velocity)
{
    if (m_Actor != nullptr)
        m_Actor->setMaxAngularVelocity(velocity);
}
float Rigidbody::GetMaxDepenetrationVelocity() const
{
    return m_Actor != nullptr ? m_Actor->getMaxDepenetrationVelocity() : 0.0f;
}
void Rigidbody::SetMaxDepenetrationVelocity(float velocity)
{
    if (m_Actor != nullptr)
        m_Actor->setMaxDepenetrationVelocity(velocity);
}

uint32_t Rigidbody::GetLayerCollisionMaskForSweep() const
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    const int layer = GetGameObjectPtr() != nullptr ? int(GetGameObject().GetLayer()) : -1;
    return manager != nullptr ? manager->GetLayerCollisionMask(layer) : 0xFFFFFFFBu;
}

// ---- forces -------------------------------------------------------------------------------

physx::PxForceMode::Enum Rigidbody::ConvertForceMode(int mode, Vector3f& vector) const
{
    switch (mode)
    {
    case 1:
        return physx::PxForceMode::eIMPULSE;
    case 2:
        vector = vector * m_Mass;
        return physx::PxForceMode::eIMPULSE;
    case 5:
        vector = vector * m_Mass;
        return physx::PxForceMode::eFORCE;
    default:
        return physx::PxForceMode::eFORCE;
    }
}

bool Rigidbody::ForceAllowed(const Vector3f& vector) const
{
    if (m_Actor == nullptr || !m_InScene)
        return false;
    if (vector.x == 0.0f && vector.y == 0.0f && vector.z == 0.0f)
        return false;
    return (m_Actor->getRigidBodyFlags() & physx::PxRigidBodyFlag::eKINEMATIC) == 0;
}

void Rigidbody::AddForce(const Vector3f& force, int mode)
{
    if (!ForceAllowed(force))
        return;
    Vector3f v = force;
    const physx::PxForceMode::Enum kitMode = ConvertForceMode(mode, v);
    m_Actor->addForce(ToPx(v), kitMode, true);
}

void Rigidbody::AddRelativeForce(const Vector3f& force, int mode)
{
    if (!ForceAllowed(force))
        return;
    Vector3f v = force;
    const physx::PxForceMode::Enum kitMode = ConvertForceMode(mode, v);
    const physx::PxTransform pose = m_Actor->getGlobalPose();
    const physx::PxVec3 at = pose.transform(m_Actor->getCMassLocalPose().p);
    m_Actor->addForceAtPos(pose.q.rotate(ToPx(v)), at, kitMode, true);
}

void Rigidbody::AddTorque(const Vector3f& torque, int mode)
{
    if (!ForceAllowed(torque))
        return;
    physx::PxForceMode::Enum kitMode = physx::PxForceMode::eFORCE;
    if (mode == 1)
        kitMode = physx::PxForceMode::eIMPULSE;
    else if (mode == 2)
        kitMode = physx::PxForceMode::eVELOCITY_CHANGE;
    else if (mode == 5)
        kitMode = physx::PxForceMode::eACCELERATION;
    m_Actor->addTorque(ToPx(torque), kitMode, true);
}

void Rigidbody::AddRelativeTorque(const Vector3f& torque, int mode)
{
    if (!ForceAllowed(torque))
        return;
    AddTorque(FromPx(m_Actor->getGlobalPose().q.rotate(ToPx(torque))), mode);
}

void Rigidbody::AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode)
{
    if (!ForceAllowed(force))
        return;
    Vector3f v = force;
    const physx::PxForceMode::Enum kitMode = ConvertForceMode(mode, v);
    m_Actor->addForceAtPos(ToPx(v), ToPx(position), kitMode, true);
}

void Rigidbody::AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode)
{
    if (m_Actor == nullptr || !m_InScene)
        return;
    const Vector3f lowered = position - Vector3f(0.0f, upwardsModifier, 0.0f);
    float d2 = 0.0f;
    Vector3f closest = ClosestPointOnBounds(position, &d2);
    if (upwardsModifier != 0.0f)
        closest = ClosestPointOnBounds(lowered, nullptr);
    const float falloff = radius <= 1e-5f ? 1.0f : 1.0f - std::min(std::sqrt(d2) / radius, 1.0f);
    Vector3f direction = closest - lowered;
    if (Magnitude(direction) > 1e-5f)
        direction = Normalize(direction);
    else
    {
        direction = GetWorldCenterOfMass() - lowered;
        direction = Magnitude(direction) > 1e-5f ? Normalize(direction) : Vector3f(0.0f, 1.0f, 0.0f);
    }
    AddForceAtPosition(direction * force * falloff, closest, mode);
}

Vector3f Rigidbody::ClosestPointOnBounds(const Vector3f& point, float* squaredDistance) const
{
    float best = INFINITY;
    Vector3f result;
    bool any = false;
    if (m_Actor != nullptr)
    {
        dynamic_array<physx::PxShape*> shapes(kMemTempAlloc);
        FetchShapes(*m_Actor, shapes);
        for (physx::PxShape* s : shapes)
        {
            const physx::PxBounds3 b = s->getWorldBounds(1.0f);
            Vector3f c;
            c.x = std::min(std::max(point.x, b.minimum.x), b.maximum.x);
            c.y = std::min(std::max(point.y, b.minimum.y), b.maximum.y);
            c.z = std::min(std::max(point.z, b.minimum.z), b.maximum.z);
            const float d = SqrMagnitude(c - point);
            if (d < best)
            {
                best = d;
                result = c;
                any = true;
            }
        }
    }
    if (!any)
    {
        result = GetWorldCenterOfMass();
        best = SqrMagnitude(result - point);
    }
    if (squaredDistance != nullptr)
        *squaredDistance = best;
    return result;
}

Vector3f Rigidbody::GetPointVelocity(const Vector3f& worldPoint) const
{
    return m_Actor != nullptr ? FromPx(m_Actor->getVelocityAtPos(ToPx(worldPoint))) : Vector3f();
}

Vector3f Rigidbody::GetRelativePointVelocity(const Vector3f& offset) const
{
    return m_Actor != nullptr ? GetPointVelocity(FromPx(m_Actor->getGlobalPose().p) + offset) : Vector3f();
}

// ---- freeze constraints after a step --------------------------------------------------------

void EnforceBodyConstraints(Rigidbody& body)
{
    physx::PxRigidDynamic* actor = body.GetActor();
    if (actor == nullptr || body.GetGameObjectPtr() == nullptr)
        return;
    const int constraints = body.GetConstraints();
    const bool kinematic = body.GetIsKinematic();
    const physx::PxTransform cmass = actor->getCMassLocalPose();
    const Transform& t = body.GetGameObject().GetTransform();
    const physx::PxTransform before(ToPx(t.GetPosition()), ToPx(t.GetRotation()));
    const physx::PxTransform pose = actor->getGlobalPose();
    physx::PxVec3 v = actor->getLinearVelocity();
    const physx::PxVec3 frozen = before.p + before.q.rotate(cmass.p);
    const physx::PxVec3 moving = pose.p + pose.q.rotate(cmass.p);
    physx::PxVec3 center = moving;
    float* c = &center.x;
    float* vel = &v.x;
    const float* f = &frozen.x;
    for (int i = 0; i < 3; ++i)
        if ((constraints & (2 << i)) != 0)
        {
            c[i] = f[i];
            vel[i] = 0.0f;
        }
    if (!kinematic)
        actor->setLinearVelocity(v, false);
    if ((constraints & 112) != 0)
    {
        const physx::PxQuat frame = pose.q * cmass.q;
        physx::PxVec3 w = frame.rotateInv(actor->getAngularVelocity());
        physx::PxVec3 inertia = actor->getMassSpaceInertiaTensor();
        float* wi = &w.x;
        float* ii = &inertia.x;
        bool changed = false;
        for (int i = 0; i < 3; ++i)
            if ((constraints & (16 << i)) != 0 && ii[i] > 0.0f)
            {
                ii[i] = 0.0f;
                wi[i] = 0.0f;
                changed = true;
            }
        if (changed)
        {
            actor->setMassSpaceInertiaTensor(inertia);
            if (!kinematic)
                actor->setAngularVelocity(frame.rotate(w), true);
        }
    }
    actor->setGlobalPose(physx::PxTransform(center - pose.q.rotate(cmass.p), pose.q), false);
}
