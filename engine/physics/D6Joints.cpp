#include "engine/physics/D6Joints.h"

#include <algorithm>
#include <cmath>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsMath.h"
#include "engine/physics/Rigidbody.h"
#include "platform/physkit/PhysKitJoint.h"

namespace d6joints_detail
{
const float kMax = 3.40282326e+38f;
const float kLargest = 3.40282347e+38f;

float Radians(float degrees)
{
    return degrees / 360.0f * 2.0f * 3.1415927f;
}
float Clamp(float v, float lo, float hi)
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

struct SoftJointLimitField
{
    SoftJointLimit* v;
    static const char* GetTypeString() { return "SoftJointLimit"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v->limit, "limit");
        transfer.Transfer(v->bounciness, "bounciness");
        transfer.Transfer(v->contactDistance, "contactDistance");
    }
};
// The first stored form of a limit: limit and bounciness with a spring of its own.
struct LegacySoftJointLimit
{
    float limit = 0.0f;
    float bounciness = 0.0f;
    float spring = 0.0f;
    float damper = 0.0f;
    static const char* GetTypeString() { return "SoftJointLimit_Quarn4"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(limit, "limit");
        transfer.Transfer(bounciness, "bounciness");
        transfer.Transfer(spring, "spring");
        transfer.Transfer(damper, "damper");
    }
};

// Reads first-form limits stored under the names of `limits` into them (no contact distance
// then) and gives the spring record the stiffest spring and damper among them.
template <class TransferFunction>
void ReadLegacyLimits(TransferFunction& transfer, const char* const* names, SoftJointLimit* const* limits, int count,
                      SoftJointLimitSpring& spring)
{
    spring = SoftJointLimitSpring();
    for (int i = 0; i < count; ++i)
    {
        LegacySoftJointLimit old;
        transfer.Transfer(old, names[i]);
        *limits[i] = SoftJointLimit{old.limit, old.bounciness, 0.0f};
        spring.spring = i == 0 ? old.spring : std::max(spring.spring, old.spring);
        spring.damper = i == 0 ? old.damper : std::max(spring.damper, old.damper);
    }
}

struct SoftJointLimitSpringField
{
    SoftJointLimitSpring* v;
    static const char* GetTypeString() { return "SoftJointLimitSpring"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v->spring, "spring");
        transfer.Transfer(v->damper, "damper");
    }
};
struct JointDriveField
{
    JointDrive* v;
    static const char* GetTypeString() { return "JointDrive"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        transfer.Transfer(v->positionSpring, "positionSpring");
        transfer.Transfer(v->positionDamper, "positionDamper");
        transfer.Transfer(v->maximumForce, "maximumForce");
        // The first form had no force limit of its own.
        if (transfer.IsReading() && transfer.IsVersionAtMost(1))
            v->maximumForce = kLargest;
    }
};

struct QuaternionField
{
    Quaternionf* v;
    static const char* GetTypeString() { return "Quaternionf"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v->x, "x");
        transfer.Transfer(v->y, "y");
        transfer.Transfer(v->z, "z");
        transfer.Transfer(v->w, "w");
    }
};

// A swing limit: 0 stays 0, otherwise within [3, 177] degrees; bounciness [0, 1].
void CheckSwing(SoftJointLimit& l)
{
    if (l.limit != 0.0f)
        l.limit = Clamp(l.limit, 3.0f, 177.0f);
    l.bounciness = Clamp(l.bounciness, 0.0f, 1.0f);
    l.contactDistance = Clamp(l.contactDistance, 0.0f, kMax);
}
void CheckSpring(SoftJointLimitSpring& s)
{
    s.spring = Clamp(s.spring, 0.0f, kMax);
    s.damper = Clamp(s.damper, 0.0f, kMax);
}
void CheckDrive(JointDrive& d)
{
    d.positionSpring = Clamp(d.positionSpring, 0.0f, kMax);
    d.positionDamper = Clamp(d.positionDamper, 0.0f, kMax);
    d.maximumForce = Clamp(d.maximumForce, 0.0f, kMax);
}
Vector3f ClampVector(const Vector3f& v)
{
    return Vector3f(Clamp(v.x, -kMax, kMax), Clamp(v.y, -kMax, kMax), Clamp(v.z, -kMax, kMax));
}

Object* ProduceCharacterJoint(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) CharacterJoint(label);
}
Object* ProduceConfigurableJoint(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ConfigurableJoint(label);
}

// Frames of the six-degree joints: the axis and a second axis of their own, ortho-normalised.
void SecondAxisFrame(const Transform& t, const Vector3f& anchor, const Vector3f& axis, const Vector3f& second,
                     bool worldSpace, Vector3f& worldAnchor, Vector3f& worldAxis, Vector3f& worldNormal)
{
    Vector3f x = axis;
    if (SqrMagnitude(x) < 1e-5f)
        x = Vector3f(1.0f, 0.0f, 0.0f);
    Vector3f n = second;
    OrthoNormalize(x, n);
    worldAnchor = t.TransformPoint(anchor);
    worldAxis = worldSpace ? x : t.TransformDirection(x);
    worldNormal = worldSpace ? n : t.TransformDirection(n);
}

physx::PxD6Motion::Enum Motion(int32_t stored)
{
    // Passed as stored: out-of-range values reach the kit's own check.
    return static_cast<physx::PxD6Motion::Enum>(stored);
}
physx::PxD6JointDrive KitDrive(const JointDrive& d)
{
    return physx::PxD6JointDrive(d.positionSpring, d.positionDamper, d.maximumForce, false);
}
} // namespace d6joints_detail

float JointLimitContactDistance(float contactDistanceDegrees, float range, float bounciness)
{
    float contact = contactDistanceDegrees > 0.0f ? d6joints_detail::Radians(contactDistanceDegrees)
                                                  : std::min(0.49f * range, 0.1f);
    contact = std::max(contact, 0.2f);
    return bounciness > 0.0f ? 1e-5f : contact;
}

void RegisterD6JointClasses()
{
    namespace d = d6joints_detail;
    ClassImplementation character;
    character.factory = d::ProduceCharacterJoint;
    character.size = int32_t(sizeof(CharacterJoint));
    SetClassImplementation(TypeStorage::CharacterJoint, character);
    ClassImplementation configurable;
    configurable.factory = d::ProduceConfigurableJoint;
    configurable.size = int32_t(sizeof(ConfigurableJoint));
    SetClassImplementation(TypeStorage::ConfigurableJoint, configurable);
}

// ---- character joint ---------------------------------------------------------------------------

CharacterJoint::CharacterJoint(MemLabelId label)
    : Joint(label), m_SwingAxis(0.0f, 1.0f, 0.0f), m_EnableProjection(false), m_ProjectionDistance(0.0f),
      m_ProjectionAngle(0.0f)
{
}
const Type* CharacterJoint::GetTypeRecord() const
{
    return &TypeStorage::CharacterJoint;
}
const Type* CharacterJoint::GetTypeStatic()
{
    return &TypeStorage::CharacterJoint;
}

void CharacterJoint::Reset()
{
    Joint::Reset();
    m_TwistLimitSpring = SoftJointLimitSpring();
    m_LowTwistLimit = SoftJointLimit{-20.0f, 0.0f, 0.0f};
    m_HighTwistLimit = SoftJointLimit{70.0f, 0.0f, 0.0f};
    m_SwingLimitSpring = SoftJointLimitSpring();
    m_Swing1Limit = SoftJointLimit{40.0f, 0.0f, 0.0f};
    m_Swing2Limit = SoftJointLimit{40.0f, 0.0f, 0.0f};
    m_ProjectionDistance = 0.1f;
    m_ProjectionAngle = 180.0f;
}

void CharacterJoint::CheckConsistency()
{
    using namespace d6joints_detail;
    Joint::CheckConsistency();
    const float low = Clamp(m_LowTwistLimit.limit, -177.0f, 177.0f);
    const float high = Clamp(m_HighTwistLimit.limit, -177.0f, 177.0f);
    m_LowTwistLimit.limit = std::min(low, high);
    m_HighTwistLimit.limit = std::max(low, high);
    for (SoftJointLimit* l : {&m_LowTwistLimit, &m_HighTwistLimit})
    {
        l->bounciness = Clamp(l->bounciness, 0.0f, 1.0f);
        l->contactDistance = Clamp(l->contactDistance, 0.0f, kMax);
    }
    CheckSwing(m_Swing1Limit);
    CheckSwing(m_Swing2Limit);
    CheckSpring(m_TwistLimitSpring);
    CheckSpring(m_SwingLimitSpring);
    m_ProjectionDistance = Clamp(m_ProjectionDistance, 0.0f, kMax);
    m_ProjectionAngle = Clamp(m_ProjectionAngle, 0.0f, 180.0f);
}

template <class TransferFunction>
void CharacterJoint::TransferFields(TransferFunction& transfer)
{
    using namespace d6joints_detail;
    transfer.SetVersion(2);
    TransferHead(transfer, true, true);
    transfer.Transfer(m_SwingAxis, "m_SwingAxis");
    SoftJointLimitSpringField twistSpring{&m_TwistLimitSpring};
    transfer.Transfer(twistSpring, "m_TwistLimitSpring");
    SoftJointLimitField low{&m_LowTwistLimit}, high{&m_HighTwistLimit};
    transfer.Transfer(low, "m_LowTwistLimit");
    transfer.Transfer(high, "m_HighTwistLimit");
    SoftJointLimitSpringField swingSpring{&m_SwingLimitSpring};
    transfer.Transfer(swingSpring, "m_SwingLimitSpring");
    SoftJointLimitField swing1{&m_Swing1Limit}, swing2{&m_Swing2Limit};
    transfer.Transfer(swing1, "m_Swing1Limit");
    transfer.Transfer(swing2, "m_Swing2Limit");
    transfer.Transfer(m_EnableProjection, "m_EnableProjection");
    transfer.Align();
    transfer.Transfer(m_ProjectionDistance, "m_ProjectionDistance");
    transfer.Transfer(m_ProjectionAngle, "m_ProjectionAngle");
    TransferTail(transfer);
    if (transfer.IsReading() && transfer.IsVersionAtMost(1))
    {
        static const char* const kTwist[] = {"m_LowTwistLimit", "m_HighTwistLimit"};
        static const char* const kSwing[] = {"m_Swing1Limit", "m_Swing2Limit"};
        SoftJointLimit* const twistLimits[] = {&m_LowTwistLimit, &m_HighTwistLimit};
        SoftJointLimit* const swingLimits[] = {&m_Swing1Limit, &m_Swing2Limit};
        ReadLegacyLimits(transfer, kTwist, twistLimits, 2, m_TwistLimitSpring);
        ReadLegacyLimits(transfer, kSwing, swingLimits, 2, m_SwingLimitSpring);
    }
}
void CharacterJoint::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void CharacterJoint::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void CharacterJoint::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void CharacterJoint::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void CharacterJoint::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void CharacterJoint::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void CharacterJoint::CalculateWorldFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const
{
    d6joints_detail::SecondAxisFrame(GetGameObject().GetTransform(), m_Anchor, m_Axis, m_SwingAxis, false, anchor, axis,
                                     normal);
}

void CharacterJoint::Create()
{
    ReleaseIfBroken();
    physx::PxPhysics* physics = GetPhysicsSDK();
    Rigidbody* body = OwnBody();
    if (m_Joint == nullptr && physics != nullptr && body != nullptr)
    {
        body->Create(true);
        Rigidbody* connected = GetConnectedBody();
        m_Joint = physx::PxD6JointCreate(*physics, body->GetActor(), physx::PxTransform(),
                                         connected != nullptr ? connected->GetActor() : nullptr, physx::PxTransform());
        if (m_Joint != nullptr)
            m_Joint->setConstraintFlag(physx::PxConstraintFlag::eVISUALIZATION, true);
    }
    if (m_Joint == nullptr)
        return;
    physx::PxD6Joint* d6 = static_cast<physx::PxD6Joint*>(m_Joint);
    d6->setMotion(physx::PxD6Axis::eX, physx::PxD6Motion::eLOCKED);
    d6->setMotion(physx::PxD6Axis::eY, physx::PxD6Motion::eLOCKED);
    d6->setMotion(physx::PxD6Axis::eZ, physx::PxD6Motion::eLOCKED);
    d6->setMotion(physx::PxD6Axis::eTWIST, physx::PxD6Motion::eLIMITED);
    d6->setMotion(physx::PxD6Axis::eSWING1, physx::PxD6Motion::eLIMITED);
    d6->setMotion(physx::PxD6Axis::eSWING2, physx::PxD6Motion::eLIMITED);
    SetProjection(m_EnableProjection, m_ProjectionDistance, m_ProjectionAngle);
    SetLowTwistLimit(m_LowTwistLimit);
    SetHighTwistLimit(m_HighTwistLimit);
    SetSwing1Limit(m_Swing1Limit);
    SetSwing2Limit(m_Swing2Limit);
    SetTwistLimitSpring(m_TwistLimitSpring);
    SetSwingLimitSpring(m_SwingLimitSpring);
    FinishCreate(false);
}

void CharacterJoint::SetProjection(bool enable, float distance, float angle)
{
    m_EnableProjection = enable;
    m_ProjectionDistance = distance;
    m_ProjectionAngle = angle;
    if (m_Joint == nullptr || IsBroken())
        return;
    m_Joint->setProjectionLinearTolerance(distance);
    m_Joint->setProjectionAngularTolerance(d6joints_detail::Radians(angle));
    m_Joint->setConstraintFlag(physx::PxConstraintFlag::ePROJECTION, enable);
}

void CharacterJoint::SetSwingAxis(const Vector3f& axis)
{
    m_SwingAxis = axis;
    if (CanUpdateKitJoint())
        SetupFrames(1);
}

void CharacterJoint::SetLowTwistLimit(const SoftJointLimit& value)
{
    using namespace d6joints_detail;
    m_LowTwistLimit.limit = std::min(Clamp(value.limit, -177.0f, 177.0f), Clamp(m_HighTwistLimit.limit, -177.0f, 177.0f));
    m_LowTwistLimit.bounciness = Clamp(value.bounciness, 0.0f, 1.0f);
    m_LowTwistLimit.contactDistance = Clamp(value.contactDistance, 0.0f, kMax);
    if (m_Joint == nullptr || IsBroken())
        return;
    physx::PxD6Joint* d6 = static_cast<physx::PxD6Joint*>(m_Joint);
    physx::PxJointAngularLimitPair pair = d6->getTwistLimit();
    pair.restitution = m_LowTwistLimit.bounciness;
    pair.lower = Radians(m_LowTwistLimit.limit);
    pair.upper = std::max(pair.upper, pair.lower);
    pair.contactDistance = JointLimitContactDistance(m_LowTwistLimit.contactDistance, pair.upper - pair.lower,
                                                     m_LowTwistLimit.bounciness);
    d6->setMotion(physx::PxD6Axis::eTWIST, physx::PxD6Motion::eLIMITED);
    d6->setTwistLimit(pair);
    if (pair.upper == pair.lower)
        d6->setMotion(physx::PxD6Axis::eTWIST, physx::PxD6Motion::eLOCKED);
}

void CharacterJoint::SetHighTwistLimit(const SoftJointLimit& value)
{
    using namespace d6joints_detail;
    m_HighTwistLimit.limit = std::max(Clamp(m_LowTwistLimit.limit, -177.0f, 177.0f), Clamp(value.limit, -177.0f, 177.0f));
    m_HighTwistLimit.bounciness = Clamp(value.bounciness, 0.0f, 1.0f);
    m_HighTwistLimit.contactDistance = Clamp(value.contactDistance, 0.0f, kMax);
    if (m_Joint == nullptr || IsBroken())
        return;
    physx::PxD6Joint* d6 = static_cast<physx::PxD6Joint*>(m_Joint);
    physx::PxJointAngularLimitPair pair = d6->getTwistLimit();
    pair.restitution = m_HighTwistLimit.bounciness;
    pair.upper = Radians(m_HighTwistLimit.limit);
    pair.lower = std::min(pair.lower, pair.upper);
    pair.contactDistance = JointLimitContactDistance(m_HighTwistLimit.contactDistance, pair.upper - pair.lower,
                                                     m_HighTwistLimit.bounciness);
    d6->setMotion(physx::PxD6Axis::eTWIST, physx::PxD6Motion::eLIMITED);
    d6->setTwistLimit(pair);
    if (pair.upper == pair.lower)
        d6->setMotion(physx::PxD6Axis::eTWIST, physx::PxD6Motion::eLOCKED);
}

void CharacterJoint::ApplySwingLimit(const SoftJointLimit& limit, bool first)
{
    using namespace d6joints_detail;
    physx::PxD6Joint* d6 = static_cast<physx::PxD6Joint*>(m_Joint);
    physx::PxJointLimitCone cone = d6->getSwingLimit();
    cone.restitution = limit.bounciness;
    const float angle = limit.limit == 0.0f ? 1.5707964f : Radians(limit.limit);
    (first ? cone.yAngle : cone.zAngle) = angle;
    cone.contactDistance =
        JointLimitContactDistance(limit.contactDistance, std::min(cone.yAngle, cone.zAngle), limit.bounciness);
    const physx::PxD6Axis::Enum axis = first ? physx::PxD6Axis::eSWING1 : physx::PxD6Axis::eSWING2;
    d6->setMotion(axis, physx::PxD6Motion::eLIMITED);
    d6->setSwingLimit(cone);
    if (limit.limit == 0.0f)
        d6->setMotion(axis, physx::PxD6Motion::eLOCKED);
}

void CharacterJoint::SetSwing1Limit(const SoftJointLimit& value)
{
    m_Swing1Limit = value;
    d6joints_detail::CheckSwing(m_Swing1Limit);
    if (m_Joint != nullptr && !IsBroken())
        ApplySwingLimit(m_Swing1Limit, true);
}

void CharacterJoint::SetSwing2Limit(const SoftJointLimit& value)
{
    m_Swing2Limit = value;
    d6joints_detail::CheckSwing(m_Swing2Limit);
    if (m_Joint != nullptr && !IsBroken())
        ApplySwingLimit(m_Swing2Limit, false);
}

void CharacterJoint::SetTwistLimitSpring(const SoftJointLimitSpring& value)
{
    m_TwistLimitSpring = value;
    d6joints_detail::CheckSpring(m_TwistLimitSpring);
    if (m_Joint == nullptr || IsBroken())
        return;
    physx::PxD6Joint* d6 = static_cast<physx::PxD6Joint*>(m_Joint);
    physx::PxJointAngularLimitPair pair = d6->getTwistLimit();
    pair.stiffness = m_TwistLimitSpring.spring;
    pair.damping = m_TwistLimitSpring.damper;
    pair.contactDistance =
        JointLimitContactDistance(m_LowTwistLimit.contactDistance, pair.upper - pair.lower, pair.restitution);
    d6->setTwistLimit(pair);
}

void CharacterJoint::SetSwingLimitSpring(const SoftJointLimitSpring& value)
{
    m_SwingLimitSpring = value;
    d6joints_detail::CheckSpring(m_SwingLimitSpring);
    if (m_Joint == nullptr || IsBroken())
        return;
    physx::PxD6Joint* d6 = static_cast<physx::PxD6Joint*>(m_Joint);
    physx::PxJointLimitCone cone = d6->getSwingLimit();
    cone.stiffness = m_SwingLimitSpring.spring;
    cone.damping = m_SwingLimitSpring.damper;
    d6->setSwingLimit(cone);
}

// ---- configurable joint ------------------------------------------------------------------------

ConfigurableJoint::ConfigurableJoint(MemLabelId label)
    : Joint(label), m_SecondaryAxis(0.0f, 1.0f, 0.0f), m_XMotion(2), m_YMotion(2), m_ZMotion(2), m_AngularXMotion(2),
      m_AngularYMotion(2), m_AngularZMotion(2), m_TargetPosition(0.0f, 0.0f, 0.0f), m_TargetVelocity(0.0f, 0.0f, 0.0f),
      m_TargetRotation(0.0f, 0.0f, 0.0f, 1.0f), m_TargetAngularVelocity(0.0f, 0.0f, 0.0f), m_RotationDriveMode(0),
      m_ProjectionMode(0), m_ProjectionDistance(0.1f), m_ProjectionAngle(180.0f), m_ConfiguredInWorldSpace(false),
      m_SwapBodies(false)
{
}
const Type* ConfigurableJoint::GetTypeRecord() const
{
    return &TypeStorage::ConfigurableJoint;
}
const Type* ConfigurableJoint::GetTypeStatic()
{
    return &TypeStorage::ConfigurableJoint;
}

void ConfigurableJoint::Reset()
{
    Joint::Reset();
    m_SecondaryAxis = Vector3f(0.0f, 1.0f, 0.0f);
    m_XMotion = m_YMotion = m_ZMotion = 2;
    m_AngularXMotion = m_AngularYMotion = m_AngularZMotion = 2;
    m_LinearLimitSpring = m_AngularXLimitSpring = m_AngularYZLimitSpring = SoftJointLimitSpring();
    m_LinearLimit = m_LowAngularXLimit = m_HighAngularXLimit = m_AngularYLimit = m_AngularZLimit = SoftJointLimit();
    m_TargetPosition = m_TargetVelocity = m_TargetAngularVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    m_XDrive = m_YDrive = m_ZDrive = m_AngularXDrive = m_AngularYZDrive = m_SlerpDrive = JointDrive();
    m_TargetRotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    m_RotationDriveMode = 0;
    m_ProjectionMode = 0;
    m_ProjectionDistance = 0.1f;
    m_ProjectionAngle = 180.0f;
    m_ConfiguredInWorldSpace = false;
    m_SwapBodies = false;
}

void ConfigurableJoint::CheckConsistency()
{
    using namespace d6joints_detail;
    Joint::CheckConsistency();
    if (m_LinearLimit.limit != 0.0f)
        m_LinearLimit.limit = Clamp(m_LinearLimit.limit, 0.001f, kMax);
    m_LinearLimit.bounciness = Clamp(m_LinearLimit.bounciness, 0.0f, 1.0f);
    m_LinearLimit.contactDistance = Clamp(m_LinearLimit.contactDistance, 0.0f, kMax);
    const float low = Clamp(m_LowAngularXLimit.limit, -177.0f, 177.0f);
    const float high = Clamp(m_HighAngularXLimit.limit, -177.0f, 177.0f);
    m_LowAngularXLimit.limit = std::min(low, high);
    m_HighAngularXLimit.limit = std::max(low, high);
    for (SoftJointLimit* l : {&m_LowAngularXLimit, &m_HighAngularXLimit})
    {
        l->bounciness = Clamp(l->bounciness, 0.0f, 1.0f);
        l->contactDistance = Clamp(l->contactDistance, 0.0f, kMax);
    }
    CheckSwing(m_AngularYLimit);
    CheckSwing(m_AngularZLimit);
    CheckSpring(m_LinearLimitSpring);
    CheckSpring(m_AngularXLimitSpring);
    CheckSpring(m_AngularYZLimitSpring);
    for (JointDrive* d : {&m_XDrive, &m_YDrive, &m_ZDrive, &m_AngularXDrive, &m_AngularYZDrive, &m_SlerpDrive})
        CheckDrive(*d);
    m_ProjectionDistance = Clamp(m_ProjectionDistance, 0.0f, kMax);
    m_ProjectionAngle = Clamp(m_ProjectionAngle, 0.0f, 180.0f);
    m_TargetPosition = ClampVector(m_TargetPosition);
    m_TargetVelocity = ClampVector(m_TargetVelocity);
    m_TargetAngularVelocity = ClampVector(m_TargetAngularVelocity);
    const Quaternionf& q = m_TargetRotation;
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
        m_TargetRotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
}

template <class TransferFunction>
void ConfigurableJoint::TransferFields(TransferFunction& transfer)
{
    using namespace d6joints_detail;
    transfer.SetVersion(2);
    TransferHead(transfer, true, true);
    transfer.Transfer(m_SecondaryAxis, "m_SecondaryAxis");
    transfer.Transfer(m_XMotion, "m_XMotion");
    transfer.Transfer(m_YMotion, "m_YMotion");
    transfer.Transfer(m_ZMotion, "m_ZMotion");
    transfer.Transfer(m_AngularXMotion, "m_AngularXMotion");
    transfer.Transfer(m_AngularYMotion, "m_AngularYMotion");
    transfer.Transfer(m_AngularZMotion, "m_AngularZMotion");
    SoftJointLimitSpringField linearSpring{&m_LinearLimitSpring};
    transfer.Transfer(linearSpring, "m_LinearLimitSpring");
    SoftJointLimitField linear{&m_LinearLimit};
    transfer.Transfer(linear, "m_LinearLimit");
    SoftJointLimitSpringField twistSpring{&m_AngularXLimitSpring};
    transfer.Transfer(twistSpring, "m_AngularXLimitSpring");
    SoftJointLimitField low{&m_LowAngularXLimit}, high{&m_HighAngularXLimit};
    transfer.Transfer(low, "m_LowAngularXLimit");
    transfer.Transfer(high, "m_HighAngularXLimit");
    SoftJointLimitSpringField swingSpring{&m_AngularYZLimitSpring};
    transfer.Transfer(swingSpring, "m_AngularYZLimitSpring");
    SoftJointLimitField y{&m_AngularYLimit}, z{&m_AngularZLimit};
    transfer.Transfer(y, "m_AngularYLimit");
    transfer.Transfer(z, "m_AngularZLimit");
    transfer.Transfer(m_TargetPosition, "m_TargetPosition");
    transfer.Transfer(m_TargetVelocity, "m_TargetVelocity");
    JointDriveField xDrive{&m_XDrive}, yDrive{&m_YDrive}, zDrive{&m_ZDrive};
    transfer.Transfer(xDrive, "m_XDrive");
    transfer.Transfer(yDrive, "m_YDrive");
    transfer.Transfer(zDrive, "m_ZDrive");
    QuaternionField targetRotation{&m_TargetRotation};
    transfer.Transfer(targetRotation, "m_TargetRotation");
    transfer.Transfer(m_TargetAngularVelocity, "m_TargetAngularVelocity");
    transfer.Transfer(m_RotationDriveMode, "m_RotationDriveMode");
    JointDriveField twist{&m_AngularXDrive}, swing{&m_AngularYZDrive}, slerp{&m_SlerpDrive};
    transfer.Transfer(twist, "m_AngularXDrive");
    transfer.Transfer(swing, "m_AngularYZDrive");
    transfer.Transfer(slerp, "m_SlerpDrive");
    transfer.Transfer(m_ProjectionMode, "m_ProjectionMode");
    transfer.Transfer(m_ProjectionDistance, "m_ProjectionDistance");
    transfer.Transfer(m_ProjectionAngle, "m_ProjectionAngle");
    transfer.Transfer(m_ConfiguredInWorldSpace, "m_ConfiguredInWorldSpace");
    transfer.Transfer(m_SwapBodies, "m_SwapBodies");
    transfer.Align();
    TransferTail(transfer);
    if (transfer.IsReading() && transfer.IsVersionAtMost(1))
    {
        static const char* const kLinear[] = {"m_LinearLimit"};
        static const char* const kTwist[] = {"m_LowAngularXLimit", "m_HighAngularXLimit"};
        static const char* const kSwing[] = {"m_AngularYLimit", "m_AngularZLimit"};
        SoftJointLimit* const linearLimits[] = {&m_LinearLimit};
        SoftJointLimit* const twistLimits[] = {&m_LowAngularXLimit, &m_HighAngularXLimit};
        SoftJointLimit* const swingLimits[] = {&m_AngularYLimit, &m_AngularZLimit};
        ReadLegacyLimits(transfer, kLinear, linearLimits, 1, m_LinearLimitSpring);
        ReadLegacyLimits(transfer, kTwist, twistLimits, 2, m_AngularXLimitSpring);
        ReadLegacyLimits(transfer, kSwing, swingLimits, 2, m_AngularYZLimitSpring);
    }
}
void ConfigurableJoint::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void ConfigurableJoint::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void ConfigurableJoint::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void ConfigurableJoint::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void ConfigurableJoint::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void ConfigurableJoint::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void ConfigurableJoint::CalculateWorldFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const
{
    d6joints_detail::SecondAxisFrame(GetGameObject().GetTransform(), m_Anchor, m_Axis, m_SecondaryAxis,
                                     m_ConfiguredInWorldSpace, anchor, axis, normal);
}

void ConfigurableJoint::ApplySettings()
{
    using namespace d6joints_detail;
    physx::PxD6Joint* d6 = static_cast<physx::PxD6Joint*>(m_Joint);
    d6->setMotion(physx::PxD6Axis::eX, Motion(m_XMotion));
    d6->setMotion(physx::PxD6Axis::eY, Motion(m_YMotion));
    d6->setMotion(physx::PxD6Axis::eZ, Motion(m_ZMotion));
    d6->setMotion(physx::PxD6Axis::eSWING1, Motion(m_AngularYMotion));
    d6->setMotion(physx::PxD6Axis::eSWING2, Motion(m_AngularZMotion));
    d6->setMotion(physx::PxD6Axis::eTWIST, Motion(m_AngularXMotion));

    // Linear limit: a zero extent locks the limited axes instead.
    if (m_LinearLimit.limit == 0.0f)
    {
        const int32_t motions[3] = {m_XMotion, m_YMotion, m_ZMotion};
        const physx::PxD6Axis::Enum axes[3] = {physx::PxD6Axis::eX, physx::PxD6Axis::eY, physx::PxD6Axis::eZ};
        for (int i = 0; i < 3; ++i)
            if (motions[i] == 1)
                d6->setMotion(axes[i], physx::PxD6Motion::eLOCKED);
    }
    else
    {
        physx::PxJointLinearLimit limit;
        limit.value = m_LinearLimit.limit;
        limit.restitution = m_LinearLimit.bounciness;
        limit.bounceThreshold = 0.0f;
        limit.stiffness = m_LinearLimitSpring.spring;
        limit.damping = m_LinearLimitSpring.damper;
        float contact = m_LinearLimit.contactDistance > 0.0f ? m_LinearLimit.contactDistance : 0.01f;
        contact = std::max(contact, 0.2f);
        limit.contactDistance = m_LinearLimit.bounciness > 0.0f ? 1e-5f : contact;
        d6->setLinearLimit(limit);
    }

    // Swing cone.
    physx::PxJointLimitCone cone;
    cone.yAngle = m_AngularYLimit.limit == 0.0f ? 1.5707964f : Radians(m_AngularYLimit.limit);
    cone.zAngle = m_AngularZLimit.limit == 0.0f ? 1.5707964f : Radians(m_AngularZLimit.limit);
    cone.restitution = m_AngularYLimit.bounciness;
    cone.bounceThreshold = 0.5f;
    cone.stiffness = m_AngularYZLimitSpring.spring;
    cone.damping = m_AngularYZLimitSpring.damper;
    cone.contactDistance = JointLimitContactDistance(m_AngularYLimit.contactDistance, std::min(cone.yAngle, cone.zAngle),
                                                     m_AngularYLimit.bounciness);
    d6->setSwingLimit(cone);
    if (m_AngularYMotion == 1 && m_AngularYLimit.limit == 0.0f)
        d6->setMotion(physx::PxD6Axis::eSWING1, physx::PxD6Motion::eLOCKED);
    if (m_AngularZMotion == 1 && m_AngularZLimit.limit == 0.0f)
        d6->setMotion(physx::PxD6Axis::eSWING2, physx::PxD6Motion::eLOCKED);

    // Twist pair (no sign change here).
    physx::PxJointAngularLimitPair pair;
    pair.lower = Radians(m_LowAngularXLimit.limit);
    pair.upper = Radians(m_HighAngularXLimit.limit);
    const float range = pair.upper - pair.lower;
    float contact = m_LowAngularXLimit.contactDistance > 0.0f
                        ? Clamp(Radians(m_LowAngularXLimit.contactDistance), 0.0f, range)
                        : std::min(0.49f * range, 0.1f);
    contact = std::max(contact, 0.2f);
    pair.restitution = m_LowAngularXLimit.bounciness;
    pair.contactDistance = pair.restitution > 0.0f ? 1e-5f : contact;
    pair.bounceThreshold = 0.5f;
    pair.stiffness = m_AngularXLimitSpring.spring;
    pair.damping = m_AngularXLimitSpring.damper;
    d6->setTwistLimit(pair);
    if (m_LowAngularXLimit.limit == m_HighAngularXLimit.limit && m_AngularXMotion == 1)
        d6->setMotion(physx::PxD6Axis::eTWIST, physx::PxD6Motion::eLOCKED);

    // Drives.
    d6->setDrive(physx::PxD6Drive::eX, KitDrive(m_XDrive));
    d6->setDrive(physx::PxD6Drive::eY, KitDrive(m_YDrive));
    d6->setDrive(physx::PxD6Drive::eZ, KitDrive(m_ZDrive));
    if (m_RotationDriveMode != 0)
        d6->setDrive(physx::PxD6Drive::eSLERP, KitDrive(m_SlerpDrive));
    else
    {
        d6->setDrive(physx::PxD6Drive::eTWIST, KitDrive(m_AngularXDrive));
        d6->setDrive(physx::PxD6Drive::eSWING, KitDrive(m_AngularYZDrive));
    }
    d6->setDrivePosition(physx::PxTransform(ToPx(m_TargetPosition), ToPx(m_TargetRotation)));
    d6->setDriveVelocity(ToPx(m_TargetVelocity), ToPx(m_TargetAngularVelocity));

    m_Joint->setProjectionLinearTolerance(m_ProjectionDistance);
    m_Joint->setProjectionAngularTolerance(Radians(m_ProjectionAngle));
    m_Joint->setConstraintFlag(physx::PxConstraintFlag::ePROJECTION, m_ProjectionMode == 1);
}

void ConfigurableJoint::Create()
{
    ReleaseIfBroken();
    physx::PxPhysics* physics = GetPhysicsSDK();
    Rigidbody* body = OwnBody();
    if (m_Joint == nullptr && physics != nullptr && body != nullptr)
    {
        body->Create(true);
        Rigidbody* connected = GetConnectedBody();
        physx::PxRigidActor* own = body->GetActor();
        physx::PxRigidActor* other = connected != nullptr ? connected->GetActor() : nullptr;
        m_Joint = m_SwapBodies && other != nullptr
                      ? physx::PxD6JointCreate(*physics, other, physx::PxTransform(), own, physx::PxTransform())
                      : physx::PxD6JointCreate(*physics, own, physx::PxTransform(), other, physx::PxTransform());
    }
    if (m_Joint == nullptr)
        return;
    ApplySettings();
    // The own body's frame is computed straight into its kit slot, so a swapped joint needs no
    // exchange of frames afterwards.
    FinishCreate(m_SwapBodies);
}

void ConfigurableJoint::SetProjection(int32_t mode, float distance, float angle)
{
    m_ProjectionMode = mode;
    m_ProjectionDistance = distance;
    m_ProjectionAngle = angle;
    Recreate();
}

void ConfigurableJoint::Recreate()
{
    if (GetGameObjectPtr() != nullptr && GetGameObject().IsActive())
        Create();
}

void ConfigurableJoint::SetMotions(int32_t x, int32_t y, int32_t z, int32_t angularX, int32_t angularY, int32_t angularZ)
{
    m_XMotion = x;
    m_YMotion = y;
    m_ZMotion = z;
    m_AngularXMotion = angularX;
    m_AngularYMotion = angularY;
    m_AngularZMotion = angularZ;
    Recreate();
}
void ConfigurableJoint::SetLinearLimit(const SoftJointLimit& limit, const SoftJointLimitSpring& spring)
{
    m_LinearLimit = limit;
    m_LinearLimitSpring = spring;
    Recreate();
}
void ConfigurableJoint::SetTwistLimits(const SoftJointLimit& low, const SoftJointLimit& high,
                                       const SoftJointLimitSpring& spring)
{
    m_LowAngularXLimit = low;
    m_HighAngularXLimit = high;
    m_AngularXLimitSpring = spring;
    Recreate();
}
void ConfigurableJoint::SetSwingLimits(const SoftJointLimit& y, const SoftJointLimit& z, const SoftJointLimitSpring& spring)
{
    m_AngularYLimit = y;
    m_AngularZLimit = z;
    m_AngularYZLimitSpring = spring;
    Recreate();
}
void ConfigurableJoint::SetLinearDrives(const JointDrive& x, const JointDrive& y, const JointDrive& z)
{
    m_XDrive = x;
    m_YDrive = y;
    m_ZDrive = z;
    Recreate();
}
void ConfigurableJoint::SetAngularDrives(int32_t rotationDriveMode, const JointDrive& twist, const JointDrive& swing,
                                         const JointDrive& slerp)
{
    m_RotationDriveMode = rotationDriveMode;
    m_AngularXDrive = twist;
    m_AngularYZDrive = swing;
    m_SlerpDrive = slerp;
    Recreate();
}
void ConfigurableJoint::SetTargets(const Vector3f& position, const Vector3f& velocity, const Quaternionf& rotation,
                                   const Vector3f& angularVelocity)
{
    m_TargetPosition = position;
    m_TargetVelocity = velocity;
    m_TargetRotation = rotation;
    m_TargetAngularVelocity = angularVelocity;
    Recreate();
}
void ConfigurableJoint::SetSecondaryAxis(const Vector3f& axis)
{
    m_SecondaryAxis = axis;
    UpdateFrames(1);
}
void ConfigurableJoint::SetConfiguredInWorldSpace(bool on)
{
    m_ConfiguredInWorldSpace = on;
    UpdateFrames(1);
}
void ConfigurableJoint::SetSwapBodies(bool on)
{
    if (on == m_SwapBodies)
        return;
    m_SwapBodies = on;
    // The kit slots change: a new kit joint.
    ReleaseKitJoint();
    Recreate();
}
