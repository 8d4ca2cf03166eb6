#pragma once
// The component that makes a game object a simulated body: one dynamic kit actor carrying the
// shapes of every enabled collider on its object or on descendants without a nearer body.
#include <cstdint>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/Component.h"
#include "engine/physics/PhysicsLists.h"
#include "platform/physkit/PhysKit.h"

struct RigidbodyInterpolationInfo;
class Collider;
namespace physx
{
class PxVehicleNoDrive;
struct PxWheelQueryResult;
} // namespace physx

class MeshCollider;

class Rigidbody : public Component
{
public:
    explicit Rigidbody(MemLabelId label);
    ~Rigidbody() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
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
    void SupportedMessagesDidChange(uint32_t mask) override;
    void Deactivate(int mode) override;

    // Actor.
    void Create(bool inScene);
    void ReleaseActor(bool recreateColliders);
    physx::PxRigidDynamic* GetActor() const { return m_Actor; }
    bool IsInScene() const { return m_InScene; }
    void UpdateMassDistribution();
    // Concave mesh colliders attached to this body: re-created around kinematic switches.
    void AddConcaveMeshCollider(MeshCollider& collider);
    void RemoveConcaveMeshCollider(MeshCollider& collider);
    void UpdateInterpolationRecord();
    void PushPoseToKit();
    void RegisterWithManager();
    void TransformChanged(uint32_t mask);
    // Root motion: position delta, rotation, gravity weight; answers whether it consumed it.
    bool ApplyRootMotion(const Vector3f& deltaPosition, const Quaternionf& rotation, float gravityWeight);

    // Properties.
    Vector3f GetVelocity() const;
    void SetVelocity(const Vector3f& velocity);
    Vector3f GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3f& velocity);
    float GetDrag() const;
    void SetDrag(float drag);
    float GetAngularDrag() const;
    void SetAngularDrag(float drag);
    float GetMass() const;
    void SetMass(float mass);
    void SetDensity(float density);
    static float ClampedMass(float mass);
    bool GetUseGravity() const;
    void SetUseGravity(bool use);
    bool GetIsKinematic() const { return m_IsKinematic; }
    void SetIsKinematic(bool kinematic);
    bool GetFreezeRotation() const { return (m_Constraints & 112) == 112; }
    void SetFreezeRotation(bool freeze);
    int GetConstraints() const { return m_Constraints; }
    void SetConstraints(int constraints);
    int GetCollisionDetectionMode() const { return m_CollisionDetection; }
    void SetCollisionDetectionMode(int mode);
    bool GetDetectCollisions() const { return m_DetectCollisions; }
    void SetDetectCollisions(bool detect);
    int GetInterpolation() const { return m_Interpolate; }
    void SetInterpolation(int interpolation);
    Vector3f GetCenterOfMass() const;
    void SetCenterOfMass(const Vector3f& center);
    Vector3f GetWorldCenterOfMass() const;
    Quaternionf GetInertiaTensorRotation() const;
    void SetInertiaTensorRotation(const Quaternionf& rotation);
    Vector3f GetInertiaTensor() const;
    void SetInertiaTensor(const Vector3f& tensor);
    void ResetCenterOfMass();
    void ResetInertiaTensor();
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    void MovePosition(const Vector3f& position);
    void MoveRotation(const Quaternionf& rotation);
    void Sleep();
    bool IsSleeping() const;
    void WakeUp();
    int GetSolverIterations() const;
    void SetSolverIterations(int count);
    int GetSolverVelocityIterations() const;
    void SetSolverVelocityIterations(int count);
    float GetSleepThreshold() const;
    void SetSleepThreshold(float threshold);
    float GetMaxAngularVelocity() const;
    void SetMaxAngularVelocity(float velocity);
    float GetMaxDepenetrationVelocity() const;
    void SetMaxDepenetrationVelocity(float velocity);

    // Forces; modes as scripts pass them: 0 force, 1 impulse, 2 velocity change, 5 acceleration.
    void AddForce(const Vector3f& force, int mode);
    void AddRelativeForce(const Vector3f& force, int mode);
    void AddTorque(const Vector3f& torque, int mode);
    void AddRelativeTorque(const Vector3f& torque, int mode);
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode);
    void AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode);
    Vector3f ClosestPointOnBounds(const Vector3f& point, float* squaredDistance = nullptr) const;
    Vector3f GetPointVelocity(const Vector3f& worldPoint) const;
    Vector3f GetRelativePointVelocity(const Vector3f& offset) const;

    // The vehicle the vehicles module keeps for the wheel colliders on this body.
    physx::PxVehicleNoDrive* GetVehicle() const { return m_Vehicle; }
    int32_t GetVehicleIndex() const { return m_VehicleIndex; }
    physx::PxWheelQueryResult* GetWheelQueryResults() const { return m_WheelQueryResults; }
    void SetVehicle(physx::PxVehicleNoDrive* vehicle, int32_t index, physx::PxWheelQueryResult* results)
    {
        m_Vehicle = vehicle;
        m_VehicleIndex = index;
        m_WheelQueryResults = results;
    }
    void SetVehicleIndex(int32_t index) { m_VehicleIndex = index; }

    // Read by the step.
    bool GetKinematicPoseFlag() const { return (m_Flags & 1u) != 0; }
    RigidbodyInterpolationInfo* GetInterpolationInfo() const { return m_Interpolation; }
    PhysicsListNode<Rigidbody>& GetDepthNode() { return m_DepthNode; }
    uint32_t GetLayerCollisionMaskForSweep() const;

    static void InitializeClass();
    static void CleanupClass() {}

private:
    bool CheckUnitQuaternion(const Quaternionf& q) const;
    void SetKinematicTargetPart(const Vector3f* position, const Quaternionf* rotation);
    physx::PxForceMode::Enum ConvertForceMode(int mode, Vector3f& vector) const;
    bool ForceAllowed(const Vector3f& vector) const;
    void SetUseGravityInternal(bool use);
    // The vehicles module recomputes the sprung masses when the mass distribution changes.
    void TellVehiclesTheMass();

    float m_Mass;
    float m_Drag;
    float m_AngularDrag;
    bool m_UseGravity;
    bool m_IsKinematic;
    uint8_t m_Interpolate;
    int32_t m_Constraints;
    int32_t m_CollisionDetection;

    physx::PxRigidDynamic* m_Actor;
    dynamic_array<MeshCollider*> m_ConcaveMeshColliders;
    bool m_InScene;
    bool m_ImplicitTensor;
    bool m_ImplicitCenterOfMass;
    int32_t m_AppliedContinuousMode;
    bool m_AppliedDetectCollisions;
    bool m_DetectCollisions;
    uint32_t m_Flags;
    RigidbodyInterpolationInfo* m_Interpolation;
    PhysicsListNode<Rigidbody> m_DepthNode;
    physx::PxVehicleNoDrive* m_Vehicle = nullptr;
    int32_t m_VehicleIndex = -1;
    physx::PxWheelQueryResult* m_WheelQueryResults = nullptr;
};

// Wakes a dynamic, non-kinematic actor in a scene that sleeps.
void WakeUpActor(physx::PxRigidActor* actor);
// Applies the freeze constraints after a step (the manager's write-back calls it).
void EnforceBodyConstraints(Rigidbody& body);
