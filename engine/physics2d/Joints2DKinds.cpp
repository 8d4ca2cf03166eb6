// The nine concrete 2D joints: fields, clamps, version upgrades, their library joint definitions
// and the live updates of a mode-16 post-load.
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <box2d/b2_body.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_friction_joint.h>
#include <box2d/b2_motor_joint.h>
#include <box2d/b2_mouse_joint.h>
#include <box2d/b2_prismatic_joint.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_weld_joint.h>
#include <box2d/b2_wheel_joint.h>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/physics2d/Joints2D.h"
#include "engine/physics2d/Physics2DTransferFields.h"
#include "engine/physics2d/Rigidbody2D.h"

namespace
{
const float kDegToRad2D = 0.017453292f;
const float kRadToDeg2D = 57.29578f;
const float kJointLimit2D = 1000000.0f;
// The longest length the library keeps for a distance bound (its own ceiling).
const float kUnboundedLength2D = 100000.0f;
// The post-load mode of values written into a live component.
const int kLiveValuesMode2D = 16;

// A clamp that also turns NaN into the lower bound (the library asserts on invalid values).
float ClampJoint2D(float value, float lower, float upper)
{
    // NaN is no value: in a range about zero it takes the neutral 0 (the low end made a NaN
    // motor speed a full-speed reverse motor and NaN limits an open hinge).
    if (value != value)
        return lower < 0.0f && upper > 0.0f ? 0.0f : lower;
    if (!(value >= lower))
        return lower;
    return value > upper ? upper : value;
}

bool IsFiniteJointPoint2D(const Vector2f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

struct MotorField2D
{
    JointMotor2D* value;
    static const char* GetTypeString() { return "JointMotor2D"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value->m_MotorSpeed, "m_MotorSpeed");
        transfer.Transfer(value->m_MaximumMotorForce, "m_MaximumMotorForce");
    }
};
struct AngleLimitsField2D
{
    JointAngleLimits2D* value;
    static const char* GetTypeString() { return "JointAngleLimits2D"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value->m_LowerAngle, "m_LowerAngle");
        transfer.Transfer(value->m_UpperAngle, "m_UpperAngle");
    }
};
struct TranslationLimitsField2D
{
    JointTranslationLimits2D* value;
    static const char* GetTypeString() { return "JointTranslationLimits2D"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value->m_LowerTranslation, "m_LowerTranslation");
        transfer.Transfer(value->m_UpperTranslation, "m_UpperTranslation");
    }
};
struct SuspensionField2D
{
    JointSuspension2D* value;
    static const char* GetTypeString() { return "JointSuspension2D"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value->m_DampingRatio, "m_DampingRatio");
        transfer.Transfer(value->m_Frequency, "m_Frequency");
        transfer.Transfer(value->m_Angle, "m_Angle");
    }
};

void ClampMotor2D(JointMotor2D& motor)
{
    motor.m_MotorSpeed = ClampJoint2D(motor.m_MotorSpeed, -kJointLimit2D, kJointLimit2D);
    motor.m_MaximumMotorForce = ClampJoint2D(motor.m_MaximumMotorForce, 0.0f, kJointLimit2D);
}

// A distance joint's length and range; the library clamps each bound by the other, so the range
// is widened first and then narrowed.
void ApplyDistanceRange2D(b2DistanceJoint& joint, float length, float minimum, float maximum)
{
    joint.SetLength(length);
    joint.SetMaxLength(kUnboundedLength2D);
    joint.SetMinLength(minimum);
    joint.SetMaxLength(maximum);
}

Vector2f TransformScale2D(const Component* owner)
{
    Transform* t = owner != nullptr && owner->GetGameObjectPtr() != nullptr ? owner->GetGameObject().QueryTransform()
                                                                            : nullptr;
    const Vector3f s = t != nullptr ? t->GetWorldScale() : Vector3f(1.0f, 1.0f, 1.0f);
    return Vector2f(s.x, s.y);
}

template <class T>
Object* ProduceJoint2D(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) T(label);
}

template <class T>
void RegisterJointImplementation2D(Type& type)
{
    ClassImplementation implementation;
    implementation.factory = ProduceJoint2D<T>;
    implementation.size = int32_t(sizeof(T));
    SetClassImplementation(type, implementation);
}
} // namespace

#define QUARN_JOINT2D_DEFINE_COMMON(Class)                                                                             \
    const Type* Class::GetTypeRecord() const { return &TypeStorage::Class; }                                           \
    const Type* Class::GetTypeStatic() { return &TypeStorage::Class; }                                                 \
    void Class::RegisterClassImplementation() { RegisterJointImplementation2D<Class>(TypeStorage::Class); }          \
    void Class::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }                                  \
    void Class::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }                                   \
    void Class::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }                                    \
    void Class::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }                                \
    void Class::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }                            \
    void Class::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

QUARN_JOINT2D_DEFINE_COMMON(DistanceJoint2D)
QUARN_JOINT2D_DEFINE_COMMON(SpringJoint2D)
QUARN_JOINT2D_DEFINE_COMMON(FixedJoint2D)
QUARN_JOINT2D_DEFINE_COMMON(FrictionJoint2D)
QUARN_JOINT2D_DEFINE_COMMON(RelativeJoint2D)
QUARN_JOINT2D_DEFINE_COMMON(TargetJoint2D)
QUARN_JOINT2D_DEFINE_COMMON(HingeJoint2D)
QUARN_JOINT2D_DEFINE_COMMON(SliderJoint2D)
QUARN_JOINT2D_DEFINE_COMMON(WheelJoint2D)
#undef QUARN_JOINT2D_DEFINE_COMMON

// ---- DistanceJoint2D ----------------------------------------------------------------------

DistanceJoint2D::DistanceJoint2D(MemLabelId label)
    : AnchoredJoint2D(label), m_AutoConfigureDistance(true), m_Distance(1.0f), m_MaxDistanceOnly(false)
{
}

void DistanceJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    m_Anchor = m_ConnectedAnchor = Vector2f(0.0f, 0.0f);
    m_AutoConfigureConnectedAnchor = false;
    m_AutoConfigureDistance = true;
    m_Distance = 1.0f;
    m_MaxDistanceOnly = false;
}

void DistanceJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    m_Distance = ClampJoint2D(m_Distance, 0.005f, kJointLimit2D);
}

template <class TransferFunction>
void DistanceJoint2D::TransferFields(TransferFunction& transfer)
{
    TransferAnchoredFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_AutoConfigureDistance, "m_AutoConfigureDistance");
        transfer.Align();
        transfer.Transfer(m_Distance, "m_Distance");
        transfer.Transfer(m_MaxDistanceOnly, "m_MaxDistanceOnly");
        transfer.Align();
        if (transfer.IsReading() && transfer.IsVersionAtMost(3))
            m_AutoConfigureDistance = false;
    }
}

void DistanceJoint2D::CreateJoint()
{
    if (!CanCreate())
        return;
    Vector2f a, b;
    ComputeLocalAnchors(a, b);
    if (m_AutoConfigureDistance)
        m_Distance = ClampJoint2D(GetAnchorDistance(a, b), 0.005f, kJointLimit2D);
    b2DistanceJointDef def;
    def.localAnchorA.Set(a.x, a.y);
    def.localAnchorB.Set(b.x, b.y);
    def.length = m_Distance;
    // A rope keeps only the maximum; otherwise both bounds hold the distance (rigid).
    def.minLength = m_MaxDistanceOnly ? 0.0f : m_Distance;
    def.maxLength = m_Distance;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    CreateLibraryJoint(def);
    m_JointIsRope = m_MaxDistanceOnly;
}

void DistanceJoint2D::PostLoad(int mode)
{
    AnchoredJoint2D::PostLoad(mode);
    if ((mode & kLiveValuesMode2D) == 0)
        return;
    m_Distance = ClampJoint2D(m_Distance, 0.005f, kJointLimit2D);
    if (m_Joint == nullptr)
        return;
    b2DistanceJoint& joint = *static_cast<b2DistanceJoint*>(m_Joint);
    if (m_JointIsRope)
        ApplyDistanceRange2D(joint, m_Distance, 0.0f, m_Distance);
    else
        ApplyDistanceRange2D(joint, m_Distance, m_Distance, m_Distance);
}

// ---- SpringJoint2D ------------------------------------------------------------------------

SpringJoint2D::SpringJoint2D(MemLabelId label)
    : AnchoredJoint2D(label), m_AutoConfigureDistance(true), m_Distance(1.0f), m_DampingRatio(0.0f), m_Frequency(1.0f)
{
}

void SpringJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    m_AutoConfigureConnectedAnchor = false;
    m_AutoConfigureDistance = true;
    m_Distance = 1.0f;
    m_DampingRatio = 0.0f;
    m_Frequency = 1.0f;
}

void SpringJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    m_Distance = ClampJoint2D(m_Distance, 0.005f, kJointLimit2D);
    m_DampingRatio = ClampJoint2D(m_DampingRatio, 0.0f, 1.0f);
    m_Frequency = ClampJoint2D(m_Frequency, 0.0f, kJointLimit2D);
}

template <class TransferFunction>
void SpringJoint2D::TransferFields(TransferFunction& transfer)
{
    TransferAnchoredFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_AutoConfigureDistance, "m_AutoConfigureDistance");
        transfer.Align();
        transfer.Transfer(m_Distance, "m_Distance");
        transfer.Transfer(m_DampingRatio, "m_DampingRatio");
        transfer.Transfer(m_Frequency, "m_Frequency");
        if (transfer.IsReading() && transfer.IsVersionAtMost(3))
            m_AutoConfigureDistance = false;
    }
}

void SpringJoint2D::CreateJoint()
{
    if (!CanCreate())
        return;
    Vector2f a, b;
    ComputeLocalAnchors(a, b);
    if (m_AutoConfigureDistance)
        m_Distance = ClampJoint2D(GetAnchorDistance(a, b), 0.005f, kJointLimit2D);
    b2DistanceJointDef def;
    def.localAnchorA.Set(a.x, a.y);
    def.localAnchorB.Set(b.x, b.y);
    def.length = m_Distance;
    // A frequency of 0 is a rigid rod; otherwise a spring free in both directions.
    const bool rigid = !(m_Frequency > 0.0f);
    def.minLength = rigid ? m_Distance : 0.0f;
    def.maxLength = rigid ? m_Distance : kUnboundedLength2D;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    b2Body* own = GetOwnBody();
    b2Body* connected = GetConnectedBody();
    if (!rigid && own != nullptr && connected != nullptr)
        b2LinearStiffness(def.stiffness, def.damping, m_Frequency, m_DampingRatio, own, connected);
    CreateLibraryJoint(def);
}

void SpringJoint2D::RefreshSpringStiffness()
{
    if (m_Joint == nullptr)
        return;
    b2DistanceJoint& joint = *static_cast<b2DistanceJoint*>(m_Joint);
    float stiffness = 0.0f, damping = 0.0f;
    if (m_Frequency > 0.0f)
        b2LinearStiffness(stiffness, damping, m_Frequency, m_DampingRatio, joint.GetBodyA(), joint.GetBodyB());
    joint.SetStiffness(stiffness);
    joint.SetDamping(damping);
}

void SpringJoint2D::PostLoad(int mode)
{
    AnchoredJoint2D::PostLoad(mode);
    if ((mode & kLiveValuesMode2D) == 0)
        return;
    m_Distance = ClampJoint2D(m_Distance, 0.005f, kJointLimit2D);
    m_DampingRatio = ClampJoint2D(m_DampingRatio, 0.0f, 1.0f);
    m_Frequency = ClampJoint2D(m_Frequency, 0.0f, kJointLimit2D);
    if (m_Joint == nullptr)
        return;
    const bool rigid = !(m_Frequency > 0.0f);
    ApplyDistanceRange2D(*static_cast<b2DistanceJoint*>(m_Joint), m_Distance, rigid ? m_Distance : 0.0f,
                         rigid ? m_Distance : kUnboundedLength2D);
    RefreshSpringStiffness();
}

// ---- FixedJoint2D -------------------------------------------------------------------------

FixedJoint2D::FixedJoint2D(MemLabelId label) : AnchoredJoint2D(label), m_DampingRatio(0.0f), m_Frequency(0.0f) {}

void FixedJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    m_DampingRatio = 0.0f;
    m_Frequency = 0.0f;
}

void FixedJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    m_DampingRatio = ClampJoint2D(m_DampingRatio, 0.0f, 1.0f);
    m_Frequency = ClampJoint2D(m_Frequency, 0.0f, kJointLimit2D);
}

template <class TransferFunction>
void FixedJoint2D::TransferFields(TransferFunction& transfer)
{
    TransferAnchoredFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_DampingRatio, "m_DampingRatio");
        transfer.Transfer(m_Frequency, "m_Frequency");
    }
}

void FixedJoint2D::CreateJoint()
{
    if (!CanCreate())
        return;
    b2WeldJointDef def;
    def.referenceAngle = ReferenceAngle();
    Vector2f a, b;
    ComputeLocalAnchors(a, b);
    def.localAnchorA.Set(a.x, a.y);
    def.localAnchorB.Set(b.x, b.y);
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    b2Body* own = GetOwnBody();
    b2Body* connected = GetConnectedBody();
    if (m_Frequency > 0.0f && own != nullptr && connected != nullptr)
        b2AngularStiffness(def.stiffness, def.damping, m_Frequency, m_DampingRatio, own, connected);
    CreateLibraryJoint(def);
}

void FixedJoint2D::DestroyJoint(bool discardSavedState)
{
    KeepReferenceAngle(discardSavedState,
                       m_Joint != nullptr ? static_cast<b2WeldJoint*>(m_Joint)->GetReferenceAngle() : 0.0f);
    AnchoredJoint2D::DestroyJoint(discardSavedState);
}

void FixedJoint2D::RefreshSpringStiffness()
{
    if (m_Joint == nullptr)
        return;
    b2WeldJoint& joint = *static_cast<b2WeldJoint*>(m_Joint);
    float stiffness = 0.0f, damping = 0.0f;
    if (m_Frequency > 0.0f)
        b2AngularStiffness(stiffness, damping, m_Frequency, m_DampingRatio, joint.GetBodyA(), joint.GetBodyB());
    joint.SetStiffness(stiffness);
    joint.SetDamping(damping);
}

void FixedJoint2D::PostLoad(int mode)
{
    AnchoredJoint2D::PostLoad(mode);
    if ((mode & kLiveValuesMode2D) == 0)
        return;
    m_DampingRatio = ClampJoint2D(m_DampingRatio, 0.0f, 1.0f);
    m_Frequency = ClampJoint2D(m_Frequency, 0.0f, kJointLimit2D);
    RefreshSpringStiffness();
}

// ---- FrictionJoint2D ----------------------------------------------------------------------

FrictionJoint2D::FrictionJoint2D(MemLabelId label) : AnchoredJoint2D(label), m_MaxForce(1.0f), m_MaxTorque(1.0f) {}

void FrictionJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    m_MaxForce = 1.0f;
    m_MaxTorque = 1.0f;
}

void FrictionJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    m_MaxForce = ClampJoint2D(m_MaxForce, 0.0f, kJointLimit2D);
    m_MaxTorque = ClampJoint2D(m_MaxTorque, 0.0f, kJointLimit2D);
}

template <class TransferFunction>
void FrictionJoint2D::TransferFields(TransferFunction& transfer)
{
    TransferAnchoredFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_MaxForce, "m_MaxForce");
        transfer.Transfer(m_MaxTorque, "m_MaxTorque");
    }
}

void FrictionJoint2D::CreateJoint()
{
    if (!CanCreate())
        return;
    b2FrictionJointDef def;
    Vector2f a, b;
    ComputeLocalAnchors(a, b);
    def.localAnchorA.Set(a.x, a.y);
    def.localAnchorB.Set(b.x, b.y);
    def.maxForce = m_MaxForce;
    def.maxTorque = m_MaxTorque;
    CreateLibraryJoint(def);
}

void FrictionJoint2D::PostLoad(int mode)
{
    AnchoredJoint2D::PostLoad(mode);
    if ((mode & kLiveValuesMode2D) == 0)
        return;
    m_MaxForce = ClampJoint2D(m_MaxForce, 0.0f, kJointLimit2D);
    m_MaxTorque = ClampJoint2D(m_MaxTorque, 0.0f, kJointLimit2D);
    if (m_Joint == nullptr)
        return;
    b2FrictionJoint& joint = *static_cast<b2FrictionJoint*>(m_Joint);
    joint.SetMaxForce(m_MaxForce);
    joint.SetMaxTorque(m_MaxTorque);
}

// ---- RelativeJoint2D ----------------------------------------------------------------------

RelativeJoint2D::RelativeJoint2D(MemLabelId label)
    : Joint2D(label), m_MaxForce(10000.0f), m_MaxTorque(10000.0f), m_CorrectionScale(0.3f),
      m_AutoConfigureOffset(true), m_LinearOffset(0.0f, 0.0f), m_AngularOffset(0.0f)
{
}

void RelativeJoint2D::Reset()
{
    Joint2D::Reset();
    m_MaxForce = 10000.0f;
    m_MaxTorque = 10000.0f;
    m_CorrectionScale = 0.3f;
    m_AutoConfigureOffset = true;
    m_LinearOffset = Vector2f(0.0f, 0.0f);
    m_AngularOffset = 0.0f;
}

void RelativeJoint2D::CheckConsistency()
{
    Joint2D::CheckConsistency();
    m_MaxForce = ClampJoint2D(m_MaxForce, 0.0f, kJointLimit2D);
    m_MaxTorque = ClampJoint2D(m_MaxTorque, 0.0f, kJointLimit2D);
    m_CorrectionScale = ClampJoint2D(m_CorrectionScale, 0.0f, 1.0f);
    if (!IsFiniteJointPoint2D(m_LinearOffset))
        m_LinearOffset = Vector2f(0.0f, 0.0f);
    if (!std::isfinite(m_AngularOffset))
        m_AngularOffset = 0.0f;
}

template <class TransferFunction>
void RelativeJoint2D::TransferFields(TransferFunction& transfer)
{
    TransferJointFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_MaxForce, "m_MaxForce");
        transfer.Transfer(m_MaxTorque, "m_MaxTorque");
        transfer.Transfer(m_CorrectionScale, "m_CorrectionScale");
        transfer.Transfer(m_AutoConfigureOffset, "m_AutoConfigureOffset");
        transfer.Align();
        physics2dtransfer::Vector2Field offset{&m_LinearOffset};
        transfer.Transfer(offset, "m_LinearOffset", 0x200000u);
        transfer.Transfer(m_AngularOffset, "m_AngularOffset");
    }
}

void RelativeJoint2D::CreateJoint()
{
    if (!CanCreate())
        return;
    b2Body* own = GetOwnBody();
    b2Body* connected = GetConnectedBody();
    if (m_AutoConfigureOffset && own != nullptr && connected != nullptr)
    {
        const b2Vec2 d = connected->GetPosition() - own->GetPosition();
        const float a = own->GetAngle();
        const float c = std::cos(a), s = std::sin(a);
        m_LinearOffset = Vector2f(d.x * c + d.y * s, d.y * c - d.x * s);
        m_AngularOffset = (connected->GetAngle() - a) * kRadToDeg2D;
    }
    b2MotorJointDef def;
    def.linearOffset.Set(m_LinearOffset.x, m_LinearOffset.y);
    def.angularOffset = m_AngularOffset * kDegToRad2D;
    def.maxForce = m_MaxForce;
    def.maxTorque = m_MaxTorque;
    def.correctionFactor = m_CorrectionScale;
    CreateLibraryJoint(def);
}

void RelativeJoint2D::PostLoad(int mode)
{
    Joint2D::PostLoad(mode);
    if ((mode & kLiveValuesMode2D) == 0)
        return;
    m_MaxForce = ClampJoint2D(m_MaxForce, 0.0f, kJointLimit2D);
    m_MaxTorque = ClampJoint2D(m_MaxTorque, 0.0f, kJointLimit2D);
    m_CorrectionScale = ClampJoint2D(m_CorrectionScale, 0.0f, 1.0f);
    if (!IsFiniteJointPoint2D(m_LinearOffset))
        m_LinearOffset = Vector2f(0.0f, 0.0f);
    if (!std::isfinite(m_AngularOffset))
        m_AngularOffset = 0.0f;
    if (m_Joint == nullptr)
        return;
    b2MotorJoint& joint = *static_cast<b2MotorJoint*>(m_Joint);
    joint.SetMaxForce(m_MaxForce);
    joint.SetMaxTorque(m_MaxTorque);
    joint.SetCorrectionFactor(m_CorrectionScale);
    joint.SetLinearOffset(b2Vec2(m_LinearOffset.x, m_LinearOffset.y));
    joint.SetAngularOffset(m_AngularOffset * kDegToRad2D);
}

// ---- TargetJoint2D ------------------------------------------------------------------------

TargetJoint2D::TargetJoint2D(MemLabelId label)
    : Joint2D(label), m_Anchor(0.0f, 0.0f), m_Target(0.0f, 0.0f), m_AutoConfigureTarget(true), m_MaxForce(10000.0f),
      m_DampingRatio(1.0f), m_Frequency(5.0f)
{
}

void TargetJoint2D::Reset()
{
    Joint2D::Reset();
    m_Anchor = m_Target = Vector2f(0.0f, 0.0f);
    m_AutoConfigureTarget = true;
    m_MaxForce = 10000.0f;
    m_DampingRatio = 1.0f;
    m_Frequency = 5.0f;
}

void TargetJoint2D::SmartReset()
{
    Transform* t = GetGameObjectPtr() != nullptr ? GetGameObject().QueryTransform() : nullptr;
    if (t == nullptr)
        return;
    const Vector3f p = t->GetPosition();
    m_Target = Vector2f(p.x, p.y);
}

void TargetJoint2D::CheckConsistency()
{
    Joint2D::CheckConsistency();
    if (!IsFiniteJointPoint2D(m_Target))
        m_Target = Vector2f(0.0f, 0.0f);
    if (!IsFiniteJointPoint2D(m_Anchor))
        m_Anchor = Vector2f(0.0f, 0.0f);
    m_MaxForce = ClampJoint2D(m_MaxForce, 0.0f, kJointLimit2D);
    m_DampingRatio = ClampJoint2D(m_DampingRatio, 0.0f, 1.0f);
    m_Frequency = ClampJoint2D(m_Frequency, 0.0f, kJointLimit2D);
    m_ConnectedRigidBody = 0;
    m_EnableCollision = true;
}

template <class TransferFunction>
void TargetJoint2D::TransferFields(TransferFunction& transfer)
{
    TransferJointFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        physics2dtransfer::Vector2Field anchor{&m_Anchor}, target{&m_Target};
        transfer.Transfer(anchor, "m_Anchor");
        transfer.Transfer(target, "m_Target");
        transfer.Transfer(m_AutoConfigureTarget, "m_AutoConfigureTarget");
        transfer.Align();
        transfer.Transfer(m_MaxForce, "m_MaxForce");
        transfer.Transfer(m_DampingRatio, "m_DampingRatio");
        transfer.Transfer(m_Frequency, "m_Frequency");
    }
}

void TargetJoint2D::CreateJoint()
{
    if (GetGameObjectPtr() == nullptr || !GetGameObject().IsActive())
        return;
    if (m_AutoConfigureTarget)
        SmartReset();
    m_ConnectedRigidBody = 0;
    m_EnableCollision = true;
    b2Body* own = GetOwnBody();
    PhysicsManager2D* manager = GetPhysicsManager2DPtr();
    b2Body* ground = manager != nullptr ? manager->GetGroundBody() : nullptr;
    if (own == nullptr || ground == nullptr || !IsFiniteJointPoint2D(m_Target))
        return;
    const Vector2f scale = TransformScale2D(this);
    const b2Vec2 localAnchor(m_Anchor.x * scale.x, m_Anchor.y * scale.y);
    b2MouseJointDef def;
    // The library keeps the body point under the initial target as the anchor: the joint is
    // made with its target on the wanted anchor and then pointed at the real target.
    def.target = own->GetWorldPoint(localAnchor);
    def.maxForce = m_MaxForce;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    b2LinearStiffness(def.stiffness, def.damping, m_Frequency, m_DampingRatio, ground, own);
    CreateLibraryJoint(def);
    if (m_Joint != nullptr)
        static_cast<b2MouseJoint*>(m_Joint)->SetTarget(b2Vec2(m_Target.x, m_Target.y));
}

void TargetJoint2D::RefreshSpringStiffness()
{
    if (m_Joint == nullptr)
        return;
    b2MouseJoint& joint = *static_cast<b2MouseJoint*>(m_Joint);
    float stiffness = 0.0f, damping = 0.0f;
    b2LinearStiffness(stiffness, damping, m_Frequency, m_DampingRatio, joint.GetBodyA(), joint.GetBodyB());
    joint.SetStiffness(stiffness);
    joint.SetDamping(damping);
}

void TargetJoint2D::PostLoad(int mode)
{
    Joint2D::PostLoad(mode);
    if ((mode & kLiveValuesMode2D) == 0)
        return;
    if (!IsFiniteJointPoint2D(m_Target))
        m_Target = Vector2f(0.0f, 0.0f);
    m_MaxForce = ClampJoint2D(m_MaxForce, 0.0f, kJointLimit2D);
    m_DampingRatio = ClampJoint2D(m_DampingRatio, 0.0f, 1.0f);
    m_Frequency = ClampJoint2D(m_Frequency, 0.0f, kJointLimit2D);
    if (m_Joint == nullptr)
        return;
    b2MouseJoint& joint = *static_cast<b2MouseJoint*>(m_Joint);
    joint.SetTarget(b2Vec2(m_Target.x, m_Target.y));
    joint.SetMaxForce(m_MaxForce);
    RefreshSpringStiffness();
}

// ---- HingeJoint2D -------------------------------------------------------------------------

HingeJoint2D::HingeJoint2D(MemLabelId label) : AnchoredJoint2D(label), m_UseMotor(false), m_UseLimits(false) {}

void HingeJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    m_UseMotor = false;
    m_Motor = JointMotor2D();
    m_UseLimits = false;
    m_AngleLimits = JointAngleLimits2D();
}

void HingeJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    ClampMotor2D(m_Motor);
    m_AngleLimits.m_LowerAngle = ClampJoint2D(m_AngleLimits.m_LowerAngle, -kJointLimit2D, kJointLimit2D);
    m_AngleLimits.m_UpperAngle = ClampJoint2D(m_AngleLimits.m_UpperAngle, -kJointLimit2D, kJointLimit2D);
}

template <class TransferFunction>
void HingeJoint2D::TransferFields(TransferFunction& transfer)
{
    TransferAnchoredFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        MotorField2D motor{&m_Motor};
        AngleLimitsField2D limits{&m_AngleLimits};
        transfer.Transfer(m_UseMotor, "m_UseMotor");
        transfer.Align();
        transfer.Transfer(motor, "m_Motor");
        transfer.Transfer(m_UseLimits, "m_UseLimits");
        transfer.Align();
        transfer.Transfer(limits, "m_AngleLimits");
    }
}

void HingeJoint2D::CreateJoint()
{
    if (!CanCreate())
        return;
    b2RevoluteJointDef def;
    def.referenceAngle = ReferenceAngle();
    def.enableLimit = m_UseLimits;
    def.lowerAngle = std::min(m_AngleLimits.m_LowerAngle, m_AngleLimits.m_UpperAngle) * kDegToRad2D;
    def.upperAngle = std::max(m_AngleLimits.m_LowerAngle, m_AngleLimits.m_UpperAngle) * kDegToRad2D;
    def.enableMotor = m_UseMotor;
    def.motorSpeed = m_Motor.m_MotorSpeed * kDegToRad2D;
    def.maxMotorTorque = m_Motor.m_MaximumMotorForce;
    Vector2f a, b;
    ComputeLocalAnchors(a, b);
    def.localAnchorA.Set(a.x, a.y);
    def.localAnchorB.Set(b.x, b.y);
    CreateLibraryJoint(def);
}

void HingeJoint2D::DestroyJoint(bool discardSavedState)
{
    KeepReferenceAngle(discardSavedState,
                       m_Joint != nullptr ? static_cast<b2RevoluteJoint*>(m_Joint)->GetReferenceAngle() : 0.0f);
    AnchoredJoint2D::DestroyJoint(discardSavedState);
}

void HingeJoint2D::SetMotor(const JointMotor2D& motor)
{
    m_Motor = motor;
    ClampMotor2D(m_Motor);
    m_UseMotor = true;
    if (m_Joint == nullptr)
        return;
    b2RevoluteJoint& joint = *static_cast<b2RevoluteJoint*>(m_Joint);
    joint.EnableMotor(true);
    joint.SetMotorSpeed(m_Motor.m_MotorSpeed * kDegToRad2D);
    joint.SetMaxMotorTorque(m_Motor.m_MaximumMotorForce);
}

void HingeJoint2D::SetLimits(const JointAngleLimits2D& limits)
{
    m_AngleLimits.m_LowerAngle = ClampJoint2D(limits.m_LowerAngle, -kJointLimit2D, kJointLimit2D);
    m_AngleLimits.m_UpperAngle = ClampJoint2D(limits.m_UpperAngle, -kJointLimit2D, kJointLimit2D);
    m_UseLimits = true;
    if (m_Joint == nullptr)
        return;
    b2RevoluteJoint& joint = *static_cast<b2RevoluteJoint*>(m_Joint);
    joint.EnableLimit(true);
    joint.SetLimits(std::min(m_AngleLimits.m_LowerAngle, m_AngleLimits.m_UpperAngle) * kDegToRad2D,
                    std::max(m_AngleLimits.m_LowerAngle, m_AngleLimits.m_UpperAngle) * kDegToRad2D);
}

void HingeJoint2D::PostLoad(int mode)
{
    AnchoredJoint2D::PostLoad(mode);
    if ((mode & kLiveValuesMode2D) == 0)
        return;
    const bool useMotor = m_UseMotor, useLimits = m_UseLimits;
    SetMotor(m_Motor);
    SetLimits(m_AngleLimits);
    m_UseMotor = useMotor;
    m_UseLimits = useLimits;
    if (m_Joint == nullptr)
        return;
    b2RevoluteJoint& joint = *static_cast<b2RevoluteJoint*>(m_Joint);
    joint.EnableMotor(m_UseMotor);
    joint.EnableLimit(m_UseLimits);
}

// ---- SliderJoint2D ------------------------------------------------------------------------

SliderJoint2D::SliderJoint2D(MemLabelId label)
    : AnchoredJoint2D(label), m_AutoConfigureAngle(true), m_Angle(0.0f), m_UseMotor(false), m_UseLimits(false)
{
}

void SliderJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    m_AutoConfigureConnectedAnchor = false;
    m_AutoConfigureAngle = true;
    m_Angle = 0.0f;
    m_UseMotor = false;
    m_Motor = JointMotor2D();
    m_UseLimits = false;
    m_TranslationLimits = JointTranslationLimits2D();
}

void SliderJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    m_Angle = ClampJoint2D(m_Angle, -kJointLimit2D, kJointLimit2D);
    ClampMotor2D(m_Motor);
    JointTranslationLimits2D& l = m_TranslationLimits;
    l.m_LowerTranslation = ClampJoint2D(l.m_LowerTranslation, -kJointLimit2D, kJointLimit2D);
    l.m_UpperTranslation = ClampJoint2D(l.m_UpperTranslation, -kJointLimit2D, kJointLimit2D);
    l.m_UpperTranslation = std::max(l.m_UpperTranslation, l.m_LowerTranslation);
}

template <class TransferFunction>
void SliderJoint2D::TransferFields(TransferFunction& transfer)
{
    TransferAnchoredFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        MotorField2D motor{&m_Motor};
        TranslationLimitsField2D limits{&m_TranslationLimits};
        transfer.Transfer(m_AutoConfigureAngle, "m_AutoConfigureAngle");
        transfer.Align();
        transfer.Transfer(m_Angle, "m_Angle");
        transfer.Transfer(m_UseMotor, "m_UseMotor");
        transfer.Align();
        transfer.Transfer(motor, "m_Motor");
        transfer.Transfer(m_UseLimits, "m_UseLimits");
        transfer.Align();
        transfer.Transfer(limits, "m_TranslationLimits");
        if (transfer.IsReading())
        {
            if (transfer.IsVersionAtMost(1))
                m_Angle -= 90.0f;
            else if (transfer.IsVersionAtMost(3))
            {
                m_AutoConfigureAngle = false;
                m_Motor.m_MotorSpeed *= kDegToRad2D;
            }
        }
    }
}

void SliderJoint2D::AutoConfigureAngle(const Vector2f& localA, const Vector2f& localB)
{
    b2Body* own = GetOwnBody();
    b2Body* connected = GetConnectedBody();
    if (own == nullptr || connected == nullptr)
        return;
    const b2Vec2 wa = own->GetWorldPoint(b2Vec2(localA.x, localA.y));
    const b2Vec2 wb = connected->GetWorldPoint(b2Vec2(localB.x, localB.y));
    const b2Vec2 d = wb - wa;
    m_Angle = d.x == 0.0f && d.y == 0.0f ? 0.0f
                                         : ClampJoint2D(std::atan2(d.y, d.x) * kRadToDeg2D, -kJointLimit2D, kJointLimit2D);
}

void SliderJoint2D::CreateJoint()
{
    if (!CanCreate())
        return;
    b2PrismaticJointDef def;
    def.referenceAngle = ReferenceAngle();
    def.enableLimit = m_UseLimits;
    def.lowerTranslation = std::min(m_TranslationLimits.m_LowerTranslation, m_TranslationLimits.m_UpperTranslation);
    def.upperTranslation = std::max(m_TranslationLimits.m_LowerTranslation, m_TranslationLimits.m_UpperTranslation);
    def.enableMotor = m_UseMotor;
    def.maxMotorForce = m_Motor.m_MaximumMotorForce;
    def.motorSpeed = m_Motor.m_MotorSpeed;
    Vector2f a, b;
    ComputeLocalAnchors(a, b);
    def.localAnchorA.Set(a.x, a.y);
    def.localAnchorB.Set(b.x, b.y);
    if (m_AutoConfigureAngle)
        AutoConfigureAngle(a, b);
    const float r = m_Angle * kDegToRad2D;
    def.localAxisA.Set(std::cos(r), std::sin(r));
    CreateLibraryJoint(def);
}

void SliderJoint2D::DestroyJoint(bool discardSavedState)
{
    KeepReferenceAngle(discardSavedState,
                       m_Joint != nullptr ? static_cast<b2PrismaticJoint*>(m_Joint)->GetReferenceAngle() : 0.0f);
    AnchoredJoint2D::DestroyJoint(discardSavedState);
}

void SliderJoint2D::SetMotor(const JointMotor2D& motor)
{
    m_Motor = motor;
    ClampMotor2D(m_Motor);
    m_UseMotor = true;
    if (m_Joint == nullptr)
        return;
    b2PrismaticJoint& joint = *static_cast<b2PrismaticJoint*>(m_Joint);
    joint.EnableMotor(true);
    joint.SetMotorSpeed(m_Motor.m_MotorSpeed);
    joint.SetMaxMotorForce(m_Motor.m_MaximumMotorForce);
}

void SliderJoint2D::SetLimits(const JointTranslationLimits2D& limits)
{
    m_TranslationLimits.m_LowerTranslation = ClampJoint2D(limits.m_LowerTranslation, -kJointLimit2D, kJointLimit2D);
    m_TranslationLimits.m_UpperTranslation =
        std::max(ClampJoint2D(limits.m_UpperTranslation, -kJointLimit2D, kJointLimit2D),
                 m_TranslationLimits.m_LowerTranslation);
    m_UseLimits = true;
    if (m_Joint == nullptr)
        return;
    b2PrismaticJoint& joint = *static_cast<b2PrismaticJoint*>(m_Joint);
    joint.EnableLimit(true);
    joint.SetLimits(m_TranslationLimits.m_LowerTranslation, m_TranslationLimits.m_UpperTranslation);
}

void SliderJoint2D::PostLoad(int mode)
{
    AnchoredJoint2D::PostLoad(mode);
    if ((mode & kLiveValuesMode2D) == 0)
        return;
    const bool useMotor = m_UseMotor, useLimits = m_UseLimits;
    SetMotor(m_Motor);
    SetLimits(m_TranslationLimits);
    m_UseMotor = useMotor;
    m_UseLimits = useLimits;
    if (m_Joint == nullptr)
        return;
    b2PrismaticJoint& joint = *static_cast<b2PrismaticJoint*>(m_Joint);
    joint.EnableMotor(m_UseMotor);
    joint.EnableLimit(m_UseLimits);
}

// ---- WheelJoint2D -------------------------------------------------------------------------

WheelJoint2D::WheelJoint2D(MemLabelId label) : AnchoredJoint2D(label), m_UseMotor(false) {}

void WheelJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    m_Suspension = JointSuspension2D();
    m_UseMotor = false;
    m_Motor = JointMotor2D();
}

void WheelJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    m_Suspension.m_DampingRatio = ClampJoint2D(m_Suspension.m_DampingRatio, 0.0f, 1.0f);
    m_Suspension.m_Frequency = ClampJoint2D(m_Suspension.m_Frequency, 0.0f, kJointLimit2D);
    m_Suspension.m_Angle = ClampJoint2D(m_Suspension.m_Angle, -kJointLimit2D, kJointLimit2D);
    ClampMotor2D(m_Motor);
}

template <class TransferFunction>
void WheelJoint2D::TransferFields(TransferFunction& transfer)
{
    TransferAnchoredFields(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        SuspensionField2D suspension{&m_Suspension};
        MotorField2D motor{&m_Motor};
        transfer.Transfer(suspension, "m_Suspension");
        transfer.Transfer(m_UseMotor, "m_UseMotor");
        transfer.Align();
        transfer.Transfer(motor, "m_Motor");
    }
}

void WheelJoint2D::CreateJoint()
{
    if (!CanCreate() || GetConnectedRigidbody() == nullptr)
        return;
    b2Body* own = GetOwnBody();
    b2Body* connected = GetConnectedBody();
    if (own == nullptr || connected == nullptr)
        return;
    b2WheelJointDef def;
    def.enableMotor = m_UseMotor;
    def.motorSpeed = m_Motor.m_MotorSpeed * kDegToRad2D;
    def.maxMotorTorque = m_Motor.m_MaximumMotorForce;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    if (m_Suspension.m_Frequency > 0.0f)
        b2LinearStiffness(def.stiffness, def.damping, m_Suspension.m_Frequency, m_Suspension.m_DampingRatio, own,
                          connected);
    const float r = ((m_Suspension.m_Angle / 360.0f) * 2.0f) * 3.1415927f;
    def.localAxisA.Set(std::cos(r), std::sin(r));
    const Vector2f sA = OwnScale();
    const Vector2f sB = ConnectedScale();
    def.localAnchorA.Set(m_Anchor.x * sA.x, m_Anchor.y * sA.y);
    def.localAnchorB.Set(m_ConnectedAnchor.x * sB.x, m_ConnectedAnchor.y * sB.y);
    CreateLibraryJoint(def);
}

void WheelJoint2D::RefreshSpringStiffness()
{
    if (m_Joint == nullptr)
        return;
    b2WheelJoint& joint = *static_cast<b2WheelJoint*>(m_Joint);
    float stiffness = 0.0f, damping = 0.0f;
    if (m_Suspension.m_Frequency > 0.0f)
        b2LinearStiffness(stiffness, damping, m_Suspension.m_Frequency, m_Suspension.m_DampingRatio, joint.GetBodyA(),
                          joint.GetBodyB());
    joint.SetStiffness(stiffness);
    joint.SetDamping(damping);
}

void WheelJoint2D::SetMotor(const JointMotor2D& motor)
{
    m_Motor = motor;
    m_UseMotor = true;
    if (m_Joint == nullptr)
        return;
    b2WheelJoint& joint = *static_cast<b2WheelJoint*>(m_Joint);
    joint.EnableMotor(true);
    joint.SetMotorSpeed(m_Motor.m_MotorSpeed * kDegToRad2D);
    joint.SetMaxMotorTorque(m_Motor.m_MaximumMotorForce);
}

void WheelJoint2D::PostLoad(int mode)
{
    AnchoredJoint2D::PostLoad(mode);
    if ((mode & kLiveValuesMode2D) == 0)
        return;
    const bool useMotor = m_UseMotor;
    SetMotor(m_Motor);
    m_UseMotor = useMotor;
    if (m_Joint != nullptr)
        static_cast<b2WheelJoint*>(m_Joint)->EnableMotor(m_UseMotor);
}

// ---- registration -------------------------------------------------------------------------

void RegisterJoint2DClasses()
{
    DistanceJoint2D::RegisterClassImplementation();
    SpringJoint2D::RegisterClassImplementation();
    FixedJoint2D::RegisterClassImplementation();
    FrictionJoint2D::RegisterClassImplementation();
    RelativeJoint2D::RegisterClassImplementation();
    TargetJoint2D::RegisterClassImplementation();
    HingeJoint2D::RegisterClassImplementation();
    SliderJoint2D::RegisterClassImplementation();
    WheelJoint2D::RegisterClassImplementation();
    static const bool renamed = [] {
        const char* classes[] = {"Joint2D",        "AnchoredJoint2D", "DistanceJoint2D", "SpringJoint2D",
                                 "FixedJoint2D",   "FrictionJoint2D", "RelativeJoint2D", "TargetJoint2D",
                                 "HingeJoint2D",   "SliderJoint2D",   "WheelJoint2D"};
        for (const char* name : classes)
            RegisterFieldRename(name, "m_CollideConnected", "m_EnableCollision");
        return true;
    }();
    (void)renamed;
}
