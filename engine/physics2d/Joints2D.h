#pragma once
// The 2D joint components: Joint2D (one library joint between the own Rigidbody2D and a
// connected body or the world's ground body; creation, re-creation, destruction, break limits,
// the kept reference angle), AnchoredJoint2D (anchors and the automatic connected anchor) and the
// nine concrete joints. The library takes stiffness and damping where the components store a
// frequency and a damping ratio: they are computed from the bodies' masses at creation and again
// whenever a body's mass changes.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector2f.h"
#include "engine/object/Behaviour.h"
#include "engine/physics2d/PhysicsManager2D.h"

class b2Body;
class b2Joint;
struct b2JointDef;
class Rigidbody2D;

class Joint2D : public Behaviour, public BreakableJoint2D
{
public:
    explicit Joint2D(MemLabelId label);
    ~Joint2D() override;

    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Deactivate(int mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    virtual void CreateJoint() = 0;
    virtual void DestroyJoint(bool discardSavedState);
    virtual bool OwnBodyIsB() const { return false; }
    virtual bool HasConnectedBody() const { return true; }
    // A body's mass changed: springs recompute their stiffness (nothing for rigid joints).
    virtual void RefreshSpringStiffness() {}

    // BreakableJoint2D.
    b2Joint* GetLibraryJoint() const override { return m_Joint; }
    float GetBreakForce() const override { return m_BreakForce; }
    float GetBreakTorque() const override { return m_BreakTorque; }
    Component* GetJointComponent() const override { return const_cast<Joint2D*>(this); }

    void ReCreate(bool discardSavedState);
    b2Body* GetOwnBody() const;
    b2Body* GetConnectedBody() const;
    Rigidbody2D* GetConnectedRigidbody() const;
    // The world is going: its joints go with it.
    void ForgetLibraryJoint() { m_Joint = nullptr; }

    bool GetEnableCollision() const { return m_EnableCollision; }
    void SetEnableCollision(bool enable) { m_EnableCollision = enable; }
    int32_t GetConnectedRigidbodyID() const { return m_ConnectedRigidBody; }
    void SetConnectedRigidbodyID(int32_t instanceID) { m_ConnectedRigidBody = instanceID; }
    void SetBreakForce(float force);
    void SetBreakTorque(float torque);

    template <class TransferFunction>
    void TransferJointFields(TransferFunction& transfer);

protected:
    bool CanCreate() const;
    void CreateLibraryJoint(b2JointDef& definition);
    void UpdateBreakableRegistration();
    // The reference angle a fixed, hinge or slider joint starts with.
    float ReferenceAngle() const;
    // Saves (or forgets) the live joint's reference angle before it goes.
    void KeepReferenceAngle(bool discardSavedState, float liveAngle);

    bool m_EnableCollision;
    int32_t m_ConnectedRigidBody;
    float m_BreakForce;
    float m_BreakTorque;

    b2Joint* m_Joint;
    int32_t m_PreviousConnectedBody;
    float m_SavedReferenceAngle;
    bool m_ReferenceAngleSaved;
};

class AnchoredJoint2D : public Joint2D
{
public:
    explicit AnchoredJoint2D(MemLabelId label);
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    virtual void SetAnchor(const Vector2f& anchor);
    virtual void SetConnectedAnchor(const Vector2f& anchor);
    const Vector2f& GetAnchor() const { return m_Anchor; }
    const Vector2f& GetConnectedAnchor() const { return m_ConnectedAnchor; }
    bool GetAutoConfigureConnectedAnchor() const { return m_AutoConfigureConnectedAnchor; }
    void SetAutoConfigureConnectedAnchor(bool value) { m_AutoConfigureConnectedAnchor = value; }

    void ComputeLocalAnchors(Vector2f& localA, Vector2f& localB);
    float GetAnchorDistance(const Vector2f& localA, const Vector2f& localB) const;

    template <class TransferFunction>
    void TransferAnchoredFields(TransferFunction& transfer);

    bool m_AutoConfigureConnectedAnchor;
    Vector2f m_Anchor;
    Vector2f m_ConnectedAnchor;

protected:
    Vector2f OwnScale() const;
    Vector2f ConnectedScale() const;
};

#define QUARN_JOINT2D_TRANSFERS                                                                                        \
    void Transfer(BinaryWriteTransfer& transfer) override;                                                            \
    void Transfer(BinaryReadTransfer& transfer) override;                                                             \
    void Transfer(PPtrRemapTransfer& transfer) override;                                                              \
    void Transfer(TypeTreeBuildTransfer& transfer) override;                                                          \
    void Transfer(SwappedBinaryReadTransfer& transfer) override;                                                      \
    void Transfer(TypeTreeReadTransfer& transfer) override;                                                           \
    template <class TransferFunction>                                                                                  \
    void TransferFields(TransferFunction& transfer);                                                                   \
    const Type* GetTypeRecord() const override;                                                                        \
    static const Type* GetTypeStatic();                                                                                \
    static void RegisterClassImplementation();

class DistanceJoint2D : public AnchoredJoint2D
{
public:
    explicit DistanceJoint2D(MemLabelId label);
    QUARN_JOINT2D_TRANSFERS
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void CreateJoint() override;

    bool m_AutoConfigureDistance;
    float m_Distance;
    bool m_MaxDistanceOnly;
    // Whether the live library joint was made as a rope (the switch applies at re-creation).
    bool m_JointIsRope = false;
};

class SpringJoint2D : public AnchoredJoint2D
{
public:
    explicit SpringJoint2D(MemLabelId label);
    QUARN_JOINT2D_TRANSFERS
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void CreateJoint() override;
    void RefreshSpringStiffness() override;

    bool m_AutoConfigureDistance;
    float m_Distance;
    float m_DampingRatio;
    float m_Frequency;
};

class FixedJoint2D : public AnchoredJoint2D
{
public:
    explicit FixedJoint2D(MemLabelId label);
    QUARN_JOINT2D_TRANSFERS
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void CreateJoint() override;
    void DestroyJoint(bool discardSavedState) override;
    void RefreshSpringStiffness() override;

    float m_DampingRatio;
    float m_Frequency;
};

class FrictionJoint2D : public AnchoredJoint2D
{
public:
    explicit FrictionJoint2D(MemLabelId label);
    QUARN_JOINT2D_TRANSFERS
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void CreateJoint() override;

    float m_MaxForce;
    float m_MaxTorque;
};

class RelativeJoint2D : public Joint2D
{
public:
    explicit RelativeJoint2D(MemLabelId label);
    QUARN_JOINT2D_TRANSFERS
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void CreateJoint() override;

    float m_MaxForce;
    float m_MaxTorque;
    float m_CorrectionScale;
    bool m_AutoConfigureOffset;
    Vector2f m_LinearOffset;
    // Degrees on every path (creation, auto-configuration and the live update).
    float m_AngularOffset;
};

class TargetJoint2D : public Joint2D
{
public:
    explicit TargetJoint2D(MemLabelId label);
    QUARN_JOINT2D_TRANSFERS
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void SmartReset();
    void CreateJoint() override;
    bool OwnBodyIsB() const override { return true; }
    bool HasConnectedBody() const override { return false; }
    void RefreshSpringStiffness() override;

    Vector2f m_Anchor;
    Vector2f m_Target;
    bool m_AutoConfigureTarget;
    float m_MaxForce;
    float m_DampingRatio;
    float m_Frequency;
};

struct JointMotor2D
{
    float m_MotorSpeed = 0.0f;
    float m_MaximumMotorForce = 10000.0f;
};
struct JointAngleLimits2D
{
    float m_LowerAngle = 0.0f;
    float m_UpperAngle = 359.0f;
};
struct JointTranslationLimits2D
{
    float m_LowerTranslation = 0.0f;
    float m_UpperTranslation = 0.0f;
};
struct JointSuspension2D
{
    float m_DampingRatio = 0.7f;
    float m_Frequency = 2.0f;
    float m_Angle = 90.0f;
};

class HingeJoint2D : public AnchoredJoint2D
{
public:
    explicit HingeJoint2D(MemLabelId label);
    QUARN_JOINT2D_TRANSFERS
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void CreateJoint() override;
    void DestroyJoint(bool discardSavedState) override;
    void SetMotor(const JointMotor2D& motor);
    void SetLimits(const JointAngleLimits2D& limits);

    bool m_UseMotor;
    JointMotor2D m_Motor;
    bool m_UseLimits;
    JointAngleLimits2D m_AngleLimits;
};

class SliderJoint2D : public AnchoredJoint2D
{
public:
    explicit SliderJoint2D(MemLabelId label);
    QUARN_JOINT2D_TRANSFERS
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void CreateJoint() override;
    void DestroyJoint(bool discardSavedState) override;
    void SetMotor(const JointMotor2D& motor);
    void SetLimits(const JointTranslationLimits2D& limits);
    void AutoConfigureAngle(const Vector2f& localA, const Vector2f& localB);

    bool m_AutoConfigureAngle;
    float m_Angle;
    bool m_UseMotor;
    JointMotor2D m_Motor;
    bool m_UseLimits;
    JointTranslationLimits2D m_TranslationLimits;
};

class WheelJoint2D : public AnchoredJoint2D
{
public:
    explicit WheelJoint2D(MemLabelId label);
    QUARN_JOINT2D_TRANSFERS
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void CreateJoint() override;
    void SetMotor(const JointMotor2D& motor);
    void RefreshSpringStiffness() override;

    JointSuspension2D m_Suspension;
    bool m_UseMotor;
    JointMotor2D m_Motor;
};

#undef QUARN_JOINT2D_TRANSFERS

// The joint component a library joint stands for (its user data), or null.
Joint2D* JointOfLibraryJoint(const b2Joint* joint);
// Every joint component attached to a library body.
void CollectBodyJoints2D(b2Body* body, dynamic_array<Joint2D*>& out);
void RegisterJoint2DClasses();
