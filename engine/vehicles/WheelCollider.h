#pragma once
// A collider without a kit shape: one wheel of the kit vehicle (no drive train) that the vehicles
// module keeps for the nearest body. The body's wheels share that vehicle, at most 20 of them.
#include <cstdint>
#include "engine/core/math/Vector3f.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/WheelFriction.h"

namespace physx
{
class PxVehicleNoDrive;
}

class WheelCollider : public Collider
{
public:
    explicit WheelCollider(MemLabelId label);
    ~WheelCollider() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void SmartReset() override;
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
    void Deactivate(int mode) override;

    bool SupportsMaterial() const override { return false; }
    Rigidbody* GetRigidbody() const override { return m_AttachedBody; }
    void Create(Rigidbody* ignoreBody) override;
    void ScaleChanged() override {}
    void Cleanup() override;
    void CreateIfActive() override;
    void TransformChanged(uint32_t mask) override;
    void LayersChanged() override;

    // Setters: validated, then pushed to the kit vehicle when the wheel has a slot.
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    const JointSpring& GetSuspensionSpring() const { return m_SuspensionSpring; }
    void SetSuspensionSpring(const JointSpring& spring);
    float GetSuspensionDistance() const { return m_SuspensionDistance; }
    void SetSuspensionDistance(float distance);
    float GetForceAppPointDistance() const { return m_ForceAppPointDistance; }
    void SetForceAppPointDistance(float distance);
    float GetMass() const { return m_Mass; }
    void SetMass(float mass);
    float GetWheelDampingRate() const { return m_WheelDampingRate; }
    void SetWheelDampingRate(float rate);
    const WheelFrictionCurve& GetForwardFriction() const { return m_Friction.forward; }
    void SetForwardFriction(const WheelFrictionCurve& curve);
    const WheelFrictionCurve& GetSidewaysFriction() const { return m_Friction.sideways; }
    void SetSidewaysFriction(const WheelFrictionCurve& curve);
    // Both curves, next to each other: the tire force function's shader data.
    const WheelFrictionCurves& GetFrictionCurves() const { return m_Friction; }

    int32_t GetWheelIndex() const { return m_WheelIndex; }
    // The module let go of the vehicle (scene resources released): no slot, no body.
    void ForgetSlot()
    {
        m_WheelIndex = -1;
        m_AttachedBody = nullptr;
    }
    // Geometry of the slot on the body's vehicle: centre offset and force points from the world
    // centre, the body's centre of mass and the world sizes.
    void UpdateGeometry(Rigidbody& body, physx::PxVehicleNoDrive& vehicle, int32_t slot);
    void SetupWheel(Rigidbody& body, physx::PxVehicleNoDrive& vehicle, int32_t slot);

    // World sizes (the transform's world Y scale).
    float WorldRadius() const;
    float WorldSuspensionDistance() const;
    float WorldForcePointDistance() const;

    static void RegisterClass();

private:
    void CreateWheel(Rigidbody& body);
    // The kit vehicle the wheel's slot lives on, when its body has an actor.
    physx::PxVehicleNoDrive* SlotVehicle() const;
    void WakeBody() const;
    void PushRadiusAndInertia(physx::PxVehicleNoDrive& vehicle) const;
    void PushTravel(physx::PxVehicleNoDrive& vehicle) const;

    Vector3f m_Center;
    float m_Radius;
    JointSpring m_SuspensionSpring;
    float m_SuspensionDistance;
    float m_ForceAppPointDistance;
    float m_Mass;
    float m_WheelDampingRate;
    WheelFrictionCurves m_Friction;

    Rigidbody* m_AttachedBody;
    int32_t m_WheelIndex;
};
