#include "engine/physics/Joint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/core/geometry/AABB.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicsContacts.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsMath.h"
#include "engine/physics/Rigidbody.h"
#include "platform/physkit/PhysKitJoint.h"

namespace joint_detail
{
const float kLargestFloat = 3.40282347e+38f;
const float kBelowLargestFloat = 3.40282326e+38f;

float Radians(float degrees)
{
    return degrees / 360.0f * 2.0f * 3.1415927f;
}

float Clamp(float v, float lo, float hi)
{
    // NaN ends at the lower bound.
    return v > lo ? (v < hi ? v : hi) : lo;
}

float KitFinite(float v)
{
    return std::isinf(v) && v > 0.0f ? kLargestFloat : v;
}

Joint* gLiveJoints = nullptr;

// The quaternion of the orthonormal basis x, y, x × y.
Quaternionf BasisRotation(const Vector3f& x, const Vector3f& y)
{
    const Vector3f z = Cross(x, y);
    Matrix3x3f m;
    for (int r = 0; r < 3; ++r)
    {
        m.Get(r, 0) = x[r];
        m.Get(r, 1) = y[r];
        m.Get(r, 2) = z[r];
    }
    Quaternionf q;
    Matrix3x3ToQuaternion(m, q);
    return Normalize(q);
}

struct RigidbodyReference
{
    int32_t* instanceID;
    static const char* GetTypeString() { return "PPtr<Rigidbody>"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};
struct JointSpringField
{
    JointSpring* v;
    static const char* GetTypeString() { return "JointSpring"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v->spring, "spring");
        transfer.Transfer(v->damper, "damper");
        transfer.Transfer(v->targetPosition, "targetPosition");
    }
};
struct JointMotorField
{
    JointMotor* v;
    static const char* GetTypeString() { return "JointMotor"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v->targetVelocity, "targetVelocity");
        transfer.Transfer(v->force, "force");
        transfer.Transfer(v->freeSpin, "freeSpin");
    }
};
struct JointLimitsField
{
    JointLimits* v;
    static const char* GetTypeString() { return "JointLimits"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v->min, "min");
        transfer.Transfer(v->max, "max");
        transfer.Transfer(v->bounciness, "bounciness");
        // Older limits kept a bounce per end: the livelier one stands for both.
        if (transfer.IsReading() && !transfer.DidReadLastProperty())
        {
            float minBounce = 0.0f, maxBounce = 0.0f;
            transfer.Transfer(minBounce, "minBounce");
            transfer.Transfer(maxBounce, "maxBounce");
            v->bounciness = std::max(minBounce, maxBounce);
        }
        transfer.Transfer(v->bounceMinVelocity, "bounceMinVelocity");
        transfer.Transfer(v->contactDistance, "contactDistance");
    }
};

Object* ProduceFixedJoint(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) FixedJoint(label);
}
Object* ProduceSpringJoint(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) SpringJoint(label);
}
Object* ProduceHingeJoint(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) HingeJoint(label);
}

void RegisterJoint(Type& type, ObjectFactory factory, int32_t size)
{
    ClassImplementation implementation;
    implementation.factory = factory;
    implementation.size = size;
    SetClassImplementation(type, implementation);
}

// The break message's force: the length of the joint's last linear constraint force.
float BrokenJointForce(int32_t instanceID)
{
    Object* o = FindObjectInInstanceIDMap(instanceID);
    if (o == nullptr || !o->IsDerivedFrom(TypeOf<Joint>()))
        return 0.0f;
    Vector3f force, torque;
    static_cast<Joint*>(o)->GetAppliedForce(force, torque);
    return Magnitude(force);
}

void WakeBoth(physx::PxJoint* joint)
{
    physx::PxRigidActor *a0 = nullptr, *a1 = nullptr;
    joint->getActors(a0, a1);
    WakeUpActor(a0);
    WakeUpActor(a1);
}
} // namespace joint_detail

void RegisterJointClasses()
{
    namespace d = joint_detail;
    ClassImplementation base;
    base.initializeClass = &Joint::InitializeClass;
    SetClassImplementation(TypeStorage::Joint, base);
    d::RegisterJoint(TypeStorage::FixedJoint, d::ProduceFixedJoint, int32_t(sizeof(FixedJoint)));
    d::RegisterJoint(TypeStorage::SpringJoint, d::ProduceSpringJoint, int32_t(sizeof(SpringJoint)));
    d::RegisterJoint(TypeStorage::HingeJoint, d::ProduceHingeJoint, int32_t(sizeof(HingeJoint)));
}

void Joint::InitializeClass()
{
    GetPhysicsJointHooks().getBreakForce = &joint_detail::BrokenJointForce;
}

// ---- base ---------------------------------------------------------------------------------------

Joint::Joint(MemLabelId label)
    : Component(label), m_ConnectedBody(0), m_Anchor(0.0f, 0.0f, 0.0f), m_Axis(1.0f, 0.0f, 0.0f),
      m_AutoConfigureConnectedAnchor(true), m_ConnectedAnchor(0.0f, 0.0f, 0.0f),
      m_BreakForce(std::numeric_limits<float>::infinity()), m_BreakTorque(std::numeric_limits<float>::infinity()),
      m_EnableCollision(false), m_EnablePreprocessing(true), m_MassScale(1.0f), m_ConnectedMassScale(1.0f),
      m_Joint(nullptr), m_FramesDirty(true), m_Swapped(false), m_NextLive(nullptr), m_PreviousLive(nullptr)
{
}

Joint::~Joint()
{
    Unlink();
}

// The live list (main thread only: loading may make joints elsewhere, so they join it when
// they first make a kit joint).
void Joint::Link()
{
    if (m_PreviousLive != nullptr || joint_detail::gLiveJoints == this)
        return;
    m_NextLive = joint_detail::gLiveJoints;
    if (m_NextLive != nullptr)
        m_NextLive->m_PreviousLive = this;
    joint_detail::gLiveJoints = this;
}

void Joint::Unlink()
{
    if (m_PreviousLive != nullptr)
        m_PreviousLive->m_NextLive = m_NextLive;
    else if (joint_detail::gLiveJoints == this)
        joint_detail::gLiveJoints = m_NextLive;
    else
        return;
    if (m_NextLive != nullptr)
        m_NextLive->m_PreviousLive = m_PreviousLive;
    m_NextLive = m_PreviousLive = nullptr;
}

const Type* Joint::GetTypeRecord() const
{
    return &TypeStorage::Joint;
}
const Type* Joint::GetTypeStatic()
{
    return &TypeStorage::Joint;
}

void Joint::Reset()
{
    Component::Reset();
    AABB bounds;
    m_Anchor = Vector3f(0.0f, 0.0f, 0.0f);
    if (GetGameObjectPtr() != nullptr && CalculateLocalBoundsFromRenderer(GetGameObject(), bounds))
        m_Anchor = Vector3f(0.0f, bounds.center.y + bounds.extent.y, 0.0f);
    m_ConnectedAnchor = Vector3f(0.0f, 0.0f, 0.0f);
    m_AutoConfigureConnectedAnchor = true;
    m_Axis = Vector3f(1.0f, 0.0f, 0.0f);
    m_MassScale = 1.0f;
    m_ConnectedMassScale = 1.0f;
}

void Joint::CheckConsistency()
{
    Component::CheckConsistency();
    Rigidbody* connected = GetConnectedBody();
    if (connected != nullptr && GetGameObjectPtr() != nullptr && connected == OwnBody())
        m_ConnectedBody = 0;
    m_MassScale = joint_detail::Clamp(m_MassScale, 0.0f, joint_detail::kLargestFloat);
    m_ConnectedMassScale = joint_detail::Clamp(m_ConnectedMassScale, 0.0f, joint_detail::kLargestFloat);
}

void Joint::PostLoad(int mode)
{
    Component::PostLoad(mode);
    if (GetGameObjectPtr() != nullptr && GetGameObject().IsActive())
        Create();
    else
        ReleaseKitJoint();
}

void Joint::Deactivate(int)
{
    ReleaseKitJoint();
}

void Joint::CleanupBeforeDestroy()
{
    ReleaseKitJoint();
    Component::CleanupBeforeDestroy();
}

Rigidbody* Joint::OwnBody() const
{
    return GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Rigidbody>() : nullptr;
}

Rigidbody* Joint::GetConnectedBody() const
{
    return PPtr<Rigidbody>(m_ConnectedBody).Dereference();
}

bool Joint::IsBroken() const
{
    return m_Joint != nullptr && (m_Joint->getConstraintFlags() & physx::PxConstraintFlag::eBROKEN) != 0;
}

bool Joint::CanUpdateKitJoint() const
{
    return GetGameObjectPtr() != nullptr && GetGameObject().IsActive() && m_Joint != nullptr && !IsBroken();
}

bool Joint::ReleaseIfBroken()
{
    if (IsBroken())
        ReleaseKitJoint();
    return m_Joint != nullptr;
}

void Joint::ReleaseKitJoint()
{
    if (m_Joint == nullptr)
        return;
    m_Joint->release();
    m_Joint = nullptr;
    m_FramesDirty = true;
    if (Rigidbody* connected = GetConnectedBody())
        WakeUpActor(connected->GetActor());
    if (Rigidbody* own = OwnBody())
        WakeUpActor(own->GetActor());
}

void Joint::UpdateFrames(int mask)
{
    if (CanUpdateKitJoint())
        SetupFrames(mask);
}

void Joint::SetAxis(const Vector3f& axis)
{
    m_Axis = axis;
    UpdateFrames(1);
}
void Joint::SetAnchor(const Vector3f& anchor)
{
    m_Anchor = anchor;
    UpdateFrames(2);
}
void Joint::SetConnectedAnchor(const Vector3f& anchor)
{
    m_ConnectedAnchor = anchor;
    UpdateFrames(2);
}
void Joint::SetAutoConfigureConnectedAnchor(bool on)
{
    m_AutoConfigureConnectedAnchor = on;
    UpdateFrames(3);
}
void Joint::SetEnableCollision(bool on)
{
    m_EnableCollision = on;
    if (m_Joint != nullptr && !IsBroken())
        m_Joint->setConstraintFlag(physx::PxConstraintFlag::eCOLLISION_ENABLED, on);
}
void Joint::SetEnablePreprocessing(bool on)
{
    m_EnablePreprocessing = on;
    if (m_Joint == nullptr || IsBroken())
        return;
    m_Joint->setConstraintFlag(physx::PxConstraintFlag::eDISABLE_PREPROCESSING, !on);
    m_Joint->setMinResponseThreshold(on ? 0.0f : 1e-8f);
}
void Joint::SetMassScale(float scale)
{
    m_MassScale = scale;
    if (m_Joint == nullptr || IsBroken())
        return;
    m_Joint->setInvMassScale0(scale);
    m_Joint->setInvInertiaScale0(scale);
}
void Joint::SetConnectedMassScale(float scale)
{
    m_ConnectedMassScale = scale;
    if (m_Joint == nullptr || IsBroken())
        return;
    m_Joint->setInvMassScale1(scale);
    m_Joint->setInvInertiaScale1(scale);
}
void Joint::SetBreakForce(float force)
{
    m_BreakForce = force;
    if (m_Joint != nullptr && !IsBroken())
        m_Joint->setBreakForce(joint_detail::KitFinite(m_BreakForce), joint_detail::KitFinite(m_BreakTorque));
}
void Joint::SetBreakTorque(float torque)
{
    m_BreakTorque = torque;
    if (m_Joint != nullptr && !IsBroken())
        m_Joint->setBreakForce(joint_detail::KitFinite(m_BreakForce), joint_detail::KitFinite(m_BreakTorque));
}
void Joint::SetConnectedBody(int32_t bodyInstanceID)
{
    m_ConnectedBody = bodyInstanceID;
    if (GetGameObjectPtr() != nullptr && GetGameObject().IsActive())
        Create();
}

void Joint::GetAppliedForce(Vector3f& force, Vector3f& torque) const
{
    if (m_Joint == nullptr)
    {
        force = torque = Vector3f(0.0f, 0.0f, 0.0f);
        return;
    }
    physx::PxVec3 linear, angular;
    m_Joint->getConstraintForce(linear, angular);
    force = FromPx(linear);
    torque = FromPx(angular);
}

void Joint::CalculateWorldFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const
{
    const Transform& t = GetGameObject().GetTransform();
    Vector3f x = m_Axis;
    if (SqrMagnitude(x) < 1e-5f)
        x = Vector3f(1.0f, 0.0f, 0.0f);
    Vector3f n = Cross(x, m_Anchor);
    OrthoNormalize(x, n);
    anchor = t.TransformPoint(m_Anchor);
    axis = t.TransformDirection(x);
    normal = t.TransformDirection(n);
}

Vector3f Joint::CalculateConnectedAnchor(bool autoConfigure)
{
    Rigidbody* connected = GetConnectedBody();
    const Transform* c = connected != nullptr && connected->GetGameObjectPtr() != nullptr
                             ? &connected->GetGameObject().GetTransform()
                             : nullptr;
    if (autoConfigure)
    {
        const Vector3f world = GetGameObject().GetTransform().TransformPoint(m_Anchor);
        m_ConnectedAnchor = c != nullptr ? c->InverseTransformPoint(world) : world;
    }
    return c != nullptr ? c->TransformPoint(m_ConnectedAnchor) : m_ConnectedAnchor;
}

void Joint::SetupFrames(int mask)
{
    if (m_Joint == nullptr)
        return;
    Vector3f a, x, n;
    CalculateWorldFrame(a, x, n);
    const Vector3f w = CalculateConnectedAnchor(m_AutoConfigureConnectedAnchor);
    const Transform& t = GetGameObject().GetTransform();
    const physx::PxJointActorIndex::Enum own = m_Swapped ? physx::PxJointActorIndex::eACTOR1 : physx::PxJointActorIndex::eACTOR0;
    const physx::PxJointActorIndex::Enum other =
        m_Swapped ? physx::PxJointActorIndex::eACTOR0 : physx::PxJointActorIndex::eACTOR1;
    physx::PxTransform frame0 = m_Joint->getLocalPose(own);
    if ((mask & 2) != 0)
        frame0.p = ToPx(t.InverseTransformDirection(a - t.GetPosition()));
    if ((mask & 1) != 0)
        frame0.q = ToPx(joint_detail::BasisRotation(t.InverseTransformDirection(x), t.InverseTransformDirection(n)));
    m_Joint->setLocalPose(own, frame0);

    // The connected side in its body's space, or in world space for the world (an inactive
    // connected body counts as the world, as the kit's actor slot does).
    Rigidbody* connected = GetConnectedBody();
    const bool body = connected != nullptr && connected->GetGameObjectPtr() != nullptr && connected->GetGameObject().IsActive();
    physx::PxTransform frame1 = m_Joint->getLocalPose(other);
    if (body)
    {
        const Transform& c = connected->GetGameObject().GetTransform();
        if ((mask & 2) != 0)
            frame1.p = ToPx(c.InverseTransformDirection(w - c.GetPosition()));
        if ((mask & 1) != 0)
            frame1.q = ToPx(joint_detail::BasisRotation(c.InverseTransformDirection(x), c.InverseTransformDirection(n)));
    }
    else
    {
        frame1.p = ToPx(w);
        frame1.q = ToPx(joint_detail::BasisRotation(x, n));
    }
    m_Joint->setLocalPose(other, frame1);
}

void Joint::FinishCreate(bool swapBodies)
{
    if (m_Joint == nullptr || IsBroken())
        return;
    Link();
    m_Swapped = swapBodies;
    m_Joint->setBreakForce(joint_detail::KitFinite(m_BreakForce), joint_detail::KitFinite(m_BreakTorque));
    m_Joint->userData = reinterpret_cast<void*>(intptr_t(GetInstanceID()));
    SetEnablePreprocessing(m_EnablePreprocessing);
    SetMassScale(m_MassScale);
    SetConnectedMassScale(m_ConnectedMassScale);
    m_Joint->setConstraintFlag(physx::PxConstraintFlag::eCOLLISION_ENABLED, m_EnableCollision);
    m_Joint->setConstraintFlag(physx::PxConstraintFlag::eVISUALIZATION, true);

    physx::PxRigidActor* slots[2] = {nullptr, nullptr};
    m_Joint->getActors(slots[0], slots[1]);
    const int own = swapBodies ? 1 : 0;
    bool changed = false;
    if (Rigidbody* body = OwnBody())
    {
        body->Create(true);
        body->PushPoseToKit();
        if (slots[own] != body->GetActor())
        {
            slots[own] = body->GetActor();
            changed = true;
        }
    }
    physx::PxRigidActor* otherActor = nullptr;
    Rigidbody* connected = GetConnectedBody();
    if (connected != nullptr && connected->GetGameObjectPtr() != nullptr && connected->GetGameObject().IsActive())
    {
        connected->Create(true);
        connected->PushPoseToKit();
        otherActor = connected->GetActor();
    }
    if (slots[1 - own] != otherActor)
    {
        slots[1 - own] = otherActor;
        changed = true;
    }
    if (changed && slots[0] != slots[1])
    {
        m_Joint->setActors(slots[0], slots[1]);
        SetupFrames(3);
    }
    if (m_FramesDirty)
    {
        SetupFrames(3);
        m_FramesDirty = false;
    }
}

void Joint::RefreshActors()
{
    if (m_Joint == nullptr || IsBroken() || GetGameObjectPtr() == nullptr || !GetGameObject().IsActive())
        return;
    physx::PxRigidActor *a0 = nullptr, *a1 = nullptr;
    m_Joint->getActors(a0, a1);
    Rigidbody* body = OwnBody();
    Rigidbody* connected = GetConnectedBody();
    physx::PxRigidActor* own = body != nullptr ? body->GetActor() : nullptr;
    physx::PxRigidActor* other = connected != nullptr && connected->GetGameObjectPtr() != nullptr &&
                                         connected->GetGameObject().IsActive()
                                     ? connected->GetActor()
                                     : nullptr;
    // A body joined to itself never gets its actors set (FinishCreate refuses equal ones):
    // retrying that every step would only rebuild the same state.
    if (other == own)
        return;
    if ((m_Swapped ? a1 : a0) != own || (m_Swapped ? a0 : a1) != other)
        FinishCreate(m_Swapped);
}

void Joint::RefreshAllJointActors()
{
    for (Joint* j = joint_detail::gLiveJoints; j != nullptr; j = j->m_NextLive)
        j->RefreshActors();
}

template <class TransferFunction>
void Joint::TransferHead(TransferFunction& transfer, bool anchors, bool axis)
{
    Component::Transfer(transfer);
    joint_detail::RigidbodyReference body{&m_ConnectedBody};
    transfer.Transfer(body, "m_ConnectedBody");
    if (!anchors)
        return;
    transfer.Transfer(m_Anchor, "m_Anchor");
    if (axis)
        transfer.Transfer(m_Axis, "m_Axis");
    transfer.Transfer(m_AutoConfigureConnectedAnchor, "m_AutoConfigureConnectedAnchor");
    transfer.Align();
    transfer.Transfer(m_ConnectedAnchor, "m_ConnectedAnchor");
}

template <class TransferFunction>
void Joint::TransferTail(TransferFunction& transfer)
{
    transfer.Transfer(m_BreakForce, "m_BreakForce");
    transfer.Transfer(m_BreakTorque, "m_BreakTorque");
    transfer.Transfer(m_EnableCollision, "m_EnableCollision");
    transfer.Transfer(m_EnablePreprocessing, "m_EnablePreprocessing");
    transfer.Align();
    transfer.Transfer(m_MassScale, "m_MassScale", 0x800000);
    transfer.Transfer(m_ConnectedMassScale, "m_ConnectedMassScale", 0x800000);
}

// ---- fixed --------------------------------------------------------------------------------------

FixedJoint::FixedJoint(MemLabelId label) : Joint(label) {}
const Type* FixedJoint::GetTypeRecord() const
{
    return &TypeStorage::FixedJoint;
}
const Type* FixedJoint::GetTypeStatic()
{
    return &TypeStorage::FixedJoint;
}
void FixedJoint::Reset()
{
    Joint::Reset();
    m_Anchor = Vector3f(0.0f, 0.0f, 0.0f);
}
template <class TransferFunction>
void FixedJoint::TransferFields(TransferFunction& transfer)
{
    TransferHead(transfer, false, false);
    TransferTail(transfer);
}
void FixedJoint::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void FixedJoint::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void FixedJoint::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void FixedJoint::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void FixedJoint::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void FixedJoint::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void FixedJoint::Create()
{
    ReleaseIfBroken();
    physx::PxPhysics* physics = GetPhysicsSDK();
    Rigidbody* body = OwnBody();
    if (m_Joint == nullptr && physics != nullptr && body != nullptr)
    {
        body->Create(true);
        Rigidbody* connected = GetConnectedBody();
        m_Joint = physx::PxFixedJointCreate(*physics, body->GetActor(), physx::PxTransform(),
                                            connected != nullptr ? connected->GetActor() : nullptr, physx::PxTransform());
    }
    FinishCreate(false);
}

// ---- spring -------------------------------------------------------------------------------------

SpringJoint::SpringJoint(MemLabelId label)
    : Joint(label), m_Spring(0.0f), m_Damper(0.0f), m_MinDistance(0.0f), m_MaxDistance(0.0f), m_Tolerance(0.0f)
{
}
const Type* SpringJoint::GetTypeRecord() const
{
    return &TypeStorage::SpringJoint;
}
const Type* SpringJoint::GetTypeStatic()
{
    return &TypeStorage::SpringJoint;
}
void SpringJoint::Reset()
{
    Joint::Reset();
    m_Spring = 10.0f;
    m_Damper = 0.2f;
    m_MinDistance = 0.0f;
    m_MaxDistance = 0.0f;
    m_Tolerance = 0.025f;
}
void SpringJoint::CheckConsistency()
{
    using namespace joint_detail;
    Joint::CheckConsistency();
    m_Spring = Clamp(m_Spring, 0.0f, kBelowLargestFloat);
    m_Damper = Clamp(m_Damper, 0.0f, kBelowLargestFloat);
    m_MinDistance = Clamp(m_MinDistance, 0.0f, 3.40282296e+36f);
    m_MaxDistance = Clamp(m_MaxDistance, 0.0f, 3.40282296e+36f);
    m_Tolerance = Clamp(m_Tolerance, 1e-20f, kBelowLargestFloat);
}
template <class TransferFunction>
void SpringJoint::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TransferHead(transfer, true, false);
    transfer.Transfer(m_Spring, "m_Spring");
    transfer.Transfer(m_Damper, "m_Damper");
    transfer.Transfer(m_MinDistance, "m_MinDistance");
    transfer.Transfer(m_MaxDistance, "m_MaxDistance");
    transfer.Transfer(m_Tolerance, "m_Tolerance");
    TransferTail(transfer);
}
void SpringJoint::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void SpringJoint::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void SpringJoint::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void SpringJoint::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void SpringJoint::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void SpringJoint::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void SpringJoint::Create()
{
    ReleaseIfBroken();
    physx::PxPhysics* physics = GetPhysicsSDK();
    Rigidbody* body = OwnBody();
    if (m_Joint == nullptr && physics != nullptr && body != nullptr)
    {
        body->Create(true);
        Rigidbody* connected = GetConnectedBody();
        m_Joint = physx::PxDistanceJointCreate(*physics, body->GetActor(), physx::PxTransform(),
                                               connected != nullptr ? connected->GetActor() : nullptr, physx::PxTransform());
    }
    if (m_Joint == nullptr)
        return;
    physx::PxDistanceJoint* distance = static_cast<physx::PxDistanceJoint*>(m_Joint);
    distance->setStiffness(m_Spring);
    distance->setDamping(m_Damper);
    distance->setTolerance(m_Tolerance);
    // The kit joint ends with the minimum and maximum the component asks for, whatever order
    // they were stored in.
    distance->setMinDistance(m_MinDistance);
    distance->setMaxDistance(m_MaxDistance);
    distance->setDistanceJointFlags(distance->getDistanceJointFlags() | physx::PxDistanceJointFlag::eMAX_DISTANCE_ENABLED |
                                    physx::PxDistanceJointFlag::eMIN_DISTANCE_ENABLED |
                                    physx::PxDistanceJointFlag::eSPRING_ENABLED);
    FinishCreate(false);
}

void SpringJoint::SetSpring(float spring, float damper)
{
    m_Spring = spring;
    m_Damper = damper;
    if (m_Joint != nullptr && !IsBroken())
    {
        static_cast<physx::PxDistanceJoint*>(m_Joint)->setStiffness(spring);
        static_cast<physx::PxDistanceJoint*>(m_Joint)->setDamping(damper);
    }
}
void SpringJoint::SetDistances(float minDistance, float maxDistance)
{
    m_MinDistance = minDistance;
    m_MaxDistance = maxDistance;
    if (m_Joint != nullptr && !IsBroken())
    {
        static_cast<physx::PxDistanceJoint*>(m_Joint)->setMinDistance(minDistance);
        static_cast<physx::PxDistanceJoint*>(m_Joint)->setMaxDistance(maxDistance);
    }
}
void SpringJoint::SetTolerance(float tolerance)
{
    m_Tolerance = tolerance;
    if (m_Joint != nullptr && !IsBroken())
        static_cast<physx::PxDistanceJoint*>(m_Joint)->setTolerance(tolerance);
}

// ---- hinge --------------------------------------------------------------------------------------

HingeJoint::HingeJoint(MemLabelId label)
    : Joint(label), m_UseSpring(false), m_UseMotor(false), m_UseLimits(false), m_UseD6(false)
{
}
const Type* HingeJoint::GetTypeRecord() const
{
    return &TypeStorage::HingeJoint;
}
const Type* HingeJoint::GetTypeStatic()
{
    return &TypeStorage::HingeJoint;
}

void HingeJoint::CheckConsistency()
{
    using namespace joint_detail;
    Joint::CheckConsistency();
    m_Motor.targetVelocity = Clamp(m_Motor.targetVelocity, -kBelowLargestFloat, kBelowLargestFloat);
    m_Motor.force = Clamp(m_Motor.force, 0.0f, kBelowLargestFloat);
    m_Limits.min = Clamp(m_Limits.min, -kBelowLargestFloat, kBelowLargestFloat);
    m_Limits.max = Clamp(m_Limits.max, -kBelowLargestFloat, kBelowLargestFloat);
    if (m_Limits.max < m_Limits.min)
        std::swap(m_Limits.min, m_Limits.max);
    m_Limits.bounciness = Clamp(m_Limits.bounciness, 0.0f, kBelowLargestFloat);
    m_Limits.bounceMinVelocity = Clamp(m_Limits.bounceMinVelocity, 0.0f, kBelowLargestFloat);
    m_Limits.contactDistance = Clamp(m_Limits.contactDistance, 0.0f, kBelowLargestFloat);
    m_Spring.spring = Clamp(m_Spring.spring, 0.0f, kBelowLargestFloat);
    m_Spring.damper = Clamp(m_Spring.damper, 0.0f, kBelowLargestFloat);
    m_Spring.targetPosition = Clamp(m_Spring.targetPosition, -180.0f, 180.0f);
}

template <class TransferFunction>
void HingeJoint::TransferFields(TransferFunction& transfer)
{
    TransferHead(transfer, true, true);
    transfer.Transfer(m_UseSpring, "m_UseSpring");
    transfer.Align();
    joint_detail::JointSpringField spring{&m_Spring};
    transfer.Transfer(spring, "m_Spring");
    transfer.Transfer(m_UseMotor, "m_UseMotor");
    transfer.Align();
    joint_detail::JointMotorField motor{&m_Motor};
    transfer.Transfer(motor, "m_Motor");
    transfer.Transfer(m_UseLimits, "m_UseLimits");
    transfer.Align();
    joint_detail::JointLimitsField limits{&m_Limits};
    transfer.Transfer(limits, "m_Limits");
    TransferTail(transfer);
}
void HingeJoint::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void HingeJoint::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void HingeJoint::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void HingeJoint::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void HingeJoint::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void HingeJoint::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void HingeJoint::KitLimitAngles(const JointLimits& limits, float& lower, float& upper)
{
    // The engine's hinge angle turns the other way round: negated and exchanged.
    const float mn = joint_detail::Clamp(limits.min, -177.0f, 177.0f);
    const float mx = joint_detail::Clamp(limits.max, -177.0f, 177.0f);
    upper = joint_detail::Radians(-mn);
    lower = joint_detail::Radians(-mx);
}

float HingeJoint::LimitContactDistance(const JointLimits& limits, float range)
{
    float contact = limits.contactDistance > 0.0f
                        ? joint_detail::Clamp(joint_detail::Radians(limits.contactDistance), 0.0f, range)
                        : std::min(0.49f * range, 0.1f);
    contact = std::max(contact, 0.2f);
    if (limits.bounciness > 0.0f)
        contact = 1e-5f;
    return contact;
}

float HingeJoint::GetAngle() const
{
    if (m_Joint == nullptr)
        return 0.0f;
    const float kit = m_UseD6 ? static_cast<physx::PxD6Joint*>(m_Joint)->getTwist()
                              : static_cast<physx::PxRevoluteJoint*>(m_Joint)->getAngle();
    return -kit * 180.0f / 3.1415927f;
}

void HingeJoint::WakeActors()
{
    if (m_Joint != nullptr)
        joint_detail::WakeBoth(m_Joint);
}

void HingeJoint::SetTwistMotionFromLimits()
{
    float lower, upper;
    KitLimitAngles(m_Limits, lower, upper);
    static_cast<physx::PxD6Joint*>(m_Joint)->setMotion(
        physx::PxD6Axis::eTWIST, upper != lower ? physx::PxD6Motion::eLIMITED : physx::PxD6Motion::eLOCKED);
}

void HingeJoint::ApplyLimitSwitch()
{
    if (m_UseD6)
    {
        if (m_UseLimits)
            SetTwistMotionFromLimits();
        else
            static_cast<physx::PxD6Joint*>(m_Joint)->setMotion(physx::PxD6Axis::eTWIST, physx::PxD6Motion::eFREE);
    }
    else
        static_cast<physx::PxRevoluteJoint*>(m_Joint)->setRevoluteJointFlag(physx::PxRevoluteJointFlag::eLIMIT_ENABLED,
                                                                             m_UseLimits);
    WakeActors();
}

void HingeJoint::ApplyLimits()
{
    physx::PxJointAngularLimitPair pair;
    KitLimitAngles(m_Limits, pair.lower, pair.upper);
    pair.restitution = m_Limits.bounciness;
    pair.bounceThreshold = m_Limits.bounceMinVelocity;
    pair.stiffness = 0.0f;
    pair.damping = 0.0f;
    pair.contactDistance = LimitContactDistance(m_Limits, pair.upper - pair.lower);
    if (m_UseD6)
    {
        SetTwistMotionFromLimits();
        static_cast<physx::PxD6Joint*>(m_Joint)->setTwistLimit(pair);
    }
    else
        static_cast<physx::PxRevoluteJoint*>(m_Joint)->setLimit(pair);
    WakeActors();
}

void HingeJoint::ApplySpring()
{
    physx::PxD6Joint* d6 = static_cast<physx::PxD6Joint*>(m_Joint);
    d6->setDrive(physx::PxD6Drive::eTWIST,
                 physx::PxD6JointDrive(m_Spring.spring, m_Spring.damper, joint_detail::kLargestFloat, false));
    const float theta = joint_detail::Radians(-m_Spring.targetPosition);
    d6->setDrivePosition(physx::PxTransform(physx::PxVec3(0.0f, 0.0f, 0.0f),
                                            physx::PxQuat(std::sin(theta * 0.5f), 0.0f, 0.0f, std::cos(theta * 0.5f))));
    WakeActors();
}

void HingeJoint::EnableMotor()
{
    static_cast<physx::PxRevoluteJoint*>(m_Joint)->setRevoluteJointFlag(physx::PxRevoluteJointFlag::eDRIVE_ENABLED, true);
    WakeActors();
}

void HingeJoint::ApplyMotor()
{
    physx::PxRevoluteJoint* revolute = static_cast<physx::PxRevoluteJoint*>(m_Joint);
    revolute->setDriveVelocity(-joint_detail::Radians(m_Motor.targetVelocity));
    revolute->setDriveForceLimit(m_Motor.force);
    revolute->setRevoluteJointFlag(physx::PxRevoluteJointFlag::eDRIVE_FREESPIN, m_Motor.freeSpin != 0);
    WakeActors();
}

void HingeJoint::ApplySettings(const void* frames)
{
    ApplyLimitSwitch();
    if (m_UseLimits)
        ApplyLimits();
    if (m_UseD6)
        ApplySpring();
    if (m_UseMotor && !m_UseD6)
        EnableMotor();
    if (!m_UseD6)
        ApplyMotor();
    const physx::PxTransform* f = static_cast<const physx::PxTransform*>(frames);
    m_Joint->setLocalPose(physx::PxJointActorIndex::eACTOR0, f[0]);
    m_Joint->setLocalPose(physx::PxJointActorIndex::eACTOR1, f[1]);
}

void HingeJoint::Create()
{
    m_UseD6 = m_UseSpring && !m_UseMotor;
    // The previous joint's frames carry over, so changing settings keeps the rest pose.
    physx::PxTransform frames[2];
    physx::PxRigidActor* noted[2] = {nullptr, nullptr};
    const bool had = m_Joint != nullptr;
    if (had)
    {
        frames[0] = m_Joint->getLocalPose(physx::PxJointActorIndex::eACTOR0);
        frames[1] = m_Joint->getLocalPose(physx::PxJointActorIndex::eACTOR1);
        m_Joint->getActors(noted[0], noted[1]);
        m_Joint->release();
        m_Joint = nullptr;
    }
    physx::PxPhysics* physics = GetPhysicsSDK();
    Rigidbody* body = OwnBody();
    if (physics == nullptr || body == nullptr)
        return;
    body->Create(true);
    Rigidbody* connected = GetConnectedBody();
    physx::PxRigidActor* a0 = body->GetActor();
    physx::PxRigidActor* a1 = connected != nullptr ? connected->GetActor() : nullptr;
    if (m_UseD6)
    {
        physx::PxD6Joint* d6 = physx::PxD6JointCreate(*physics, a0, physx::PxTransform(), a1, physx::PxTransform());
        if (d6 != nullptr)
        {
            const physx::PxD6Axis::Enum locked[] = {physx::PxD6Axis::eX, physx::PxD6Axis::eY, physx::PxD6Axis::eZ,
                                                    physx::PxD6Axis::eSWING1, physx::PxD6Axis::eSWING2};
            for (physx::PxD6Axis::Enum axis : locked)
                d6->setMotion(axis, physx::PxD6Motion::eLOCKED);
            d6->setMotion(physx::PxD6Axis::eTWIST, m_UseLimits ? physx::PxD6Motion::eLIMITED : physx::PxD6Motion::eFREE);
        }
        m_Joint = d6;
    }
    else
        m_Joint = physx::PxRevoluteJointCreate(*physics, a0, physx::PxTransform(), a1, physx::PxTransform());
    if (m_Joint == nullptr)
        return;
    if (!had || noted[0] != a0 || noted[1] != a1)
        m_FramesDirty = true;
    ApplySettings(frames);
    FinishCreate(false);
}

void HingeJoint::SetUseSpring(bool on)
{
    m_UseSpring = on;
    if (CanUpdateKitJoint())
        Create();
}
void HingeJoint::SetSpring(const JointSpring& spring)
{
    m_Spring = spring;
    if (CanUpdateKitJoint())
        Create();
}
void HingeJoint::SetUseMotor(bool on)
{
    m_UseMotor = on;
    if (CanUpdateKitJoint())
        Create();
}
void HingeJoint::SetMotor(const JointMotor& motor)
{
    m_Motor = motor;
    if (CanUpdateKitJoint())
        Create();
}
void HingeJoint::SetUseLimits(bool on)
{
    m_UseLimits = on;
    if (CanUpdateKitJoint())
        Create();
}
void HingeJoint::SetLimits(const JointLimits& limits)
{
    m_Limits = limits;
    if (CanUpdateKitJoint())
        Create();
}
