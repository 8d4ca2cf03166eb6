#pragma once
// The joints on the kit's six-degree joint: the character joint (ragdoll limbs: locked linear
// motions, an asymmetric twist range and two swing ranges with soft limits) and the
// configurable joint (every motion locked, limited or free, limit springs, six drives,
// world-space configuration and swapped bodies).
#include <cstdint>
#include "engine/core/math/Quaternionf.h"
#include "engine/physics/Joint.h"

struct SoftJointLimit
{
    float limit = 0.0f;
    float bounciness = 0.0f;
    float contactDistance = 0.0f;
};
struct SoftJointLimitSpring
{
    float spring = 0.0f;
    float damper = 0.0f;
};
struct JointDrive
{
    float positionSpring = 0.0f;
    float positionDamper = 0.0f;
    float maximumForce = 3.40282347e+38f;
};

// The kit's angular limit contact distance: the stored one (degrees) in radians when above 0,
// else min(0.49 × range, 0.1); at least 0.2; 1e-5 with any bounciness.
float JointLimitContactDistance(float contactDistanceDegrees, float range, float bounciness);

class CharacterJoint : public Joint
{
public:
    explicit CharacterJoint(MemLabelId label);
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
    void CalculateWorldFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const override;
    void Create() override;

    virtual void SetSwingAxis(const Vector3f& axis);
    void SetLowTwistLimit(const SoftJointLimit& value);
    void SetHighTwistLimit(const SoftJointLimit& value);
    void SetSwing1Limit(const SoftJointLimit& value);
    void SetSwing2Limit(const SoftJointLimit& value);
    void SetTwistLimitSpring(const SoftJointLimitSpring& value);
    void SetSwingLimitSpring(const SoftJointLimitSpring& value);
    void SetProjection(bool enable, float distance, float angle);

    const Vector3f& GetSwingAxis() const { return m_SwingAxis; }
    const SoftJointLimit& GetLowTwistLimit() const { return m_LowTwistLimit; }
    const SoftJointLimit& GetHighTwistLimit() const { return m_HighTwistLimit; }
    const SoftJointLimit& GetSwing1Limit() const { return m_Swing1Limit; }
    const SoftJointLimit& GetSwing2Limit() const { return m_Swing2Limit; }
    const SoftJointLimitSpring& GetTwistLimitSpring() const { return m_TwistLimitSpring; }
    const SoftJointLimitSpring& GetSwingLimitSpring() const { return m_SwingLimitSpring; }

private:
    void ApplySwingLimit(const SoftJointLimit& limit, bool first);

    Vector3f m_SwingAxis;
    SoftJointLimitSpring m_TwistLimitSpring;
    SoftJointLimit m_LowTwistLimit;
    SoftJointLimit m_HighTwistLimit;
    SoftJointLimitSpring m_SwingLimitSpring;
    SoftJointLimit m_Swing1Limit;
    SoftJointLimit m_Swing2Limit;
    bool m_EnableProjection;
    float m_ProjectionDistance;
    float m_ProjectionAngle;
};

class ConfigurableJoint : public Joint
{
public:
    explicit ConfigurableJoint(MemLabelId label);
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
    void CalculateWorldFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const override;
    void Create() override;

    // Setters store and re-create (which re-applies every setting to the existing kit joint).
    void SetMotions(int32_t x, int32_t y, int32_t z, int32_t angularX, int32_t angularY, int32_t angularZ);
    void SetLinearLimit(const SoftJointLimit& limit, const SoftJointLimitSpring& spring);
    void SetTwistLimits(const SoftJointLimit& low, const SoftJointLimit& high, const SoftJointLimitSpring& spring);
    void SetSwingLimits(const SoftJointLimit& y, const SoftJointLimit& z, const SoftJointLimitSpring& spring);
    void SetLinearDrives(const JointDrive& x, const JointDrive& y, const JointDrive& z);
    void SetAngularDrives(int32_t rotationDriveMode, const JointDrive& twist, const JointDrive& swing, const JointDrive& slerp);
    void SetTargets(const Vector3f& position, const Vector3f& velocity, const Quaternionf& rotation,
                    const Vector3f& angularVelocity);
    void SetSecondaryAxis(const Vector3f& axis);
    void SetConfiguredInWorldSpace(bool on);
    void SetSwapBodies(bool on);
    void SetProjection(int32_t mode, float distance, float angle);

    const SoftJointLimit& GetLinearLimit() const { return m_LinearLimit; }
    const SoftJointLimit& GetLowAngularXLimit() const { return m_LowAngularXLimit; }
    const SoftJointLimit& GetHighAngularXLimit() const { return m_HighAngularXLimit; }
    const SoftJointLimit& GetAngularYLimit() const { return m_AngularYLimit; }
    const SoftJointLimit& GetAngularZLimit() const { return m_AngularZLimit; }
    const SoftJointLimitSpring& GetLinearLimitSpring() const { return m_LinearLimitSpring; }
    const SoftJointLimitSpring& GetAngularXLimitSpring() const { return m_AngularXLimitSpring; }
    const SoftJointLimitSpring& GetAngularYZLimitSpring() const { return m_AngularYZLimitSpring; }
    const JointDrive& GetXDrive() const { return m_XDrive; }
    const Quaternionf& GetTargetRotation() const { return m_TargetRotation; }
    bool GetSwapBodies() const { return m_SwapBodies; }

private:
    void ApplySettings();
    void Recreate();

    Vector3f m_SecondaryAxis;
    int32_t m_XMotion, m_YMotion, m_ZMotion;
    int32_t m_AngularXMotion, m_AngularYMotion, m_AngularZMotion;
    SoftJointLimitSpring m_LinearLimitSpring;
    SoftJointLimit m_LinearLimit;
    SoftJointLimitSpring m_AngularXLimitSpring;
    SoftJointLimit m_LowAngularXLimit;
    SoftJointLimit m_HighAngularXLimit;
    SoftJointLimitSpring m_AngularYZLimitSpring;
    SoftJointLimit m_AngularYLimit;
    SoftJointLimit m_AngularZLimit;
    Vector3f m_TargetPosition;
    Vector3f m_TargetVelocity;
    JointDrive m_XDrive, m_YDrive, m_ZDrive;
    Quaternionf m_TargetRotation;
    Vector3f m_TargetAngularVelocity;
    int32_t m_RotationDriveMode;
    JointDrive m_AngularXDrive;
    JointDrive m_AngularYZDrive;
    JointDrive m_SlerpDrive;
    int32_t m_ProjectionMode;
    float m_ProjectionDistance;
    float m_ProjectionAngle;
    bool m_ConfiguredInWorldSpace;
    bool m_SwapBodies;
};

void RegisterD6JointClasses();
