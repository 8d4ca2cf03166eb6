#pragma once
// Joints: a component that ties its game object's rigid body to a connected body (or to the
// world) through one kit joint, with frames computed from the anchor and axis fields, break
// thresholds, collision and preprocessing switches and mass scales; and the fixed, spring and
// hinge joints on it.
#include <cstdint>
#include "engine/core/math/Vector3f.h"
#include "engine/object/Component.h"

class Rigidbody;
class Transform;
namespace physx
{
class PxJoint;
}

class Joint : public Component
{
public:
    explicit Joint(MemLabelId label);
    ~Joint() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void Deactivate(int mode) override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    virtual void SetAxis(const Vector3f& axis);
    virtual void SetAnchor(const Vector3f& anchor);
    virtual void SetConnectedAnchor(const Vector3f& anchor);
    virtual void SetAutoConfigureConnectedAnchor(bool on);
    virtual void SetEnableCollision(bool on);
    // World anchor, axis and normal (the normal is the axis crossed with the anchor).
    virtual void CalculateWorldFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const;
    virtual void Create() = 0;
    virtual void UpdateFrames(int mask);

    void ReleaseKitJoint();
    void FinishCreate(bool swapBodies);
    void SetupFrames(int mask);
    Vector3f CalculateConnectedAnchor(bool autoConfigure);
    void SetEnablePreprocessing(bool on);
    void SetMassScale(float scale);
    void SetConnectedMassScale(float scale);
    void SetBreakForce(float force);
    void SetBreakTorque(float torque);
    void SetConnectedBody(int32_t bodyInstanceID);
    // The force and torque the kit joint applied in the last step (zero without one).
    void GetAppliedForce(Vector3f& force, Vector3f& torque) const;
    // Hands the kit joint the current actors of the two bodies when one was made anew.
    void RefreshActors();

    const Vector3f& GetAxis() const { return m_Axis; }
    const Vector3f& GetAnchor() const { return m_Anchor; }
    const Vector3f& GetConnectedAnchor() const { return m_ConnectedAnchor; }
    bool GetAutoConfigureConnectedAnchor() const { return m_AutoConfigureConnectedAnchor; }
    Rigidbody* GetConnectedBody() const;
    int32_t GetConnectedBodyID() const { return m_ConnectedBody; }
    float GetBreakForce() const { return m_BreakForce; }
    float GetBreakTorque() const { return m_BreakTorque; }
    bool GetEnableCollision() const { return m_EnableCollision; }
    bool GetEnablePreprocessing() const { return m_EnablePreprocessing; }
    float GetMassScale() const { return m_MassScale; }
    float GetConnectedMassScale() const { return m_ConnectedMassScale; }
    physx::PxJoint* GetKitJoint() const { return m_Joint; }
    bool IsBroken() const;

    static void InitializeClass();
    static void CleanupClass() {}
    // Every live joint checks its kit actors before a step.
    static void RefreshAllJointActors();

protected:
    // Head forms of the stored data: the fixed joint keeps the connected body alone, the spring
    // joint has no axis.
    template <class TransferFunction>
    void TransferHead(TransferFunction& transfer, bool anchors, bool axis);
    template <class TransferFunction>
    void TransferTail(TransferFunction& transfer);
    Rigidbody* OwnBody() const;
    bool CanUpdateKitJoint() const;
    void Link();
    void Unlink();
    // Releases a broken kit joint; answers whether one (unbroken) remains.
    bool ReleaseIfBroken();

    int32_t m_ConnectedBody;
    Vector3f m_Anchor;
    Vector3f m_Axis;
    bool m_AutoConfigureConnectedAnchor;
    Vector3f m_ConnectedAnchor;
    float m_BreakForce;
    float m_BreakTorque;
    bool m_EnableCollision;
    bool m_EnablePreprocessing;
    float m_MassScale;
    float m_ConnectedMassScale;

    physx::PxJoint* m_Joint;
    bool m_FramesDirty;
    bool m_Swapped;
    Joint* m_NextLive;
    Joint* m_PreviousLive;
};

class FixedJoint : public Joint
{
public:
    explicit FixedJoint(MemLabelId label);
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void Create() override;
};

class SpringJoint : public Joint
{
public:
    explicit SpringJoint(MemLabelId label);
    void Reset() override;
    void CheckConsistency() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void Create() override;

    void SetSpring(float spring, float damper);
    void SetDistances(float minDistance, float maxDistance);
    void SetTolerance(float tolerance);
    float GetSpring() const { return m_Spring; }
    float GetDamper() const { return m_Damper; }
    float GetMinDistance() const { return m_MinDistance; }
    float GetMaxDistance() const { return m_MaxDistance; }
    float GetTolerance() const { return m_Tolerance; }

private:
    float m_Spring;
    float m_Damper;
    float m_MinDistance;
    float m_MaxDistance;
    float m_Tolerance;
};

struct JointSpring
{
    float spring = 0.0f;
    float damper = 0.0f;
    float targetPosition = 0.0f;
};
struct JointMotor
{
    float targetVelocity = 0.0f;
    float force = 0.0f;
    int32_t freeSpin = 0;
};
struct JointLimits
{
    float min = 0.0f;
    float max = 0.0f;
    float bounciness = 0.0f;
    float bounceMinVelocity = 0.2f;
    float contactDistance = 0.0f;
};

class HingeJoint : public Joint
{
public:
    explicit HingeJoint(MemLabelId label);
    void CheckConsistency() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void Create() override;

    void SetUseSpring(bool on);
    void SetSpring(const JointSpring& spring);
    void SetUseMotor(bool on);
    void SetMotor(const JointMotor& motor);
    void SetUseLimits(bool on);
    void SetLimits(const JointLimits& limits);
    bool GetUseSpring() const { return m_UseSpring; }
    bool GetUseMotor() const { return m_UseMotor; }
    bool GetUseLimits() const { return m_UseLimits; }
    const JointSpring& GetSpring() const { return m_Spring; }
    const JointMotor& GetMotor() const { return m_Motor; }
    const JointLimits& GetLimits() const { return m_Limits; }
    bool UsesD6() const { return m_UseD6; }
    // The hinge angle in degrees (the kit's angle turned the engine's way); 0 without a joint.
    float GetAngle() const;

    // The kit's lower and upper limit (radians) for engine limits in degrees.
    static void KitLimitAngles(const JointLimits& limits, float& lower, float& upper);
    // The kit's limit contact distance for a range (radians).
    static float LimitContactDistance(const JointLimits& limits, float range);

private:
    void ApplySettings(const void* frames);
    void ApplyLimitSwitch();
    void ApplyLimits();
    void SetTwistMotionFromLimits();
    void ApplySpring();
    void EnableMotor();
    void ApplyMotor();
    void WakeActors();

    bool m_UseSpring;
    JointSpring m_Spring;
    bool m_UseMotor;
    JointMotor m_Motor;
    bool m_UseLimits;
    JointLimits m_Limits;
    bool m_UseD6;
};

void RegisterJointClasses();
