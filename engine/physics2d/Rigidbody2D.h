#pragma once
// The component that puts its game object under 2D physics: one library body carrying the
// fixtures of the colliders on its object and on descendants without a nearer body, kept in
// step with the serialized fields and the transform, with the pose history for interpolation.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector2f.h"
#include "engine/object/Component.h"
#include "engine/physics/PhysicsLists.h"
#include "engine/physics2d/PhysicsManager2D.h"

class b2Body;
class b2Joint;
class Collider2D;

enum RigidbodyType2D
{
    kRigidbodyDynamic = 0,
    kRigidbodyKinematic = 1,
    kRigidbodyStatic = 2,
};

class Rigidbody2D : public Component
{
public:
    explicit Rigidbody2D(MemLabelId label);
    ~Rigidbody2D() override;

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
    void Deactivate(int mode) override;

    void CreateBody();
    b2Body* GetBody() const { return m_Body; }
    int GetBodyType() const { return m_BodyType; }
    void SetBodyType(int type, bool forced = false);
    float GetMass() const { return m_Mass; }
    void SetMass(float mass);
    float GetGravityScale() const { return m_GravityScale; }
    void SetGravityScale(float scale);
    int GetSleepMode() const { return m_SleepingMode; }
    void SetSleepMode(int mode);
    void SetSleeping(bool asleep);
    bool IsSleeping() const;
    int32_t GetMaterial() const { return m_Material; }
    void SetMaterial(int32_t materialInstanceID);
    bool GetUseAutoMass() const { return m_UseAutoMass; }
    void SetUseAutoMass(bool value) { m_UseAutoMass = value; }
    bool GetUseFullKinematicContacts() const { return m_UseFullKinematicContacts; }
    void SetUseFullKinematicContacts(bool value) { m_UseFullKinematicContacts = value; }
    bool GetSimulated() const { return m_Simulated; }
    void SetSimulated(bool simulated);
    int GetInterpolation() const { return m_Interpolate; }
    void SetInterpolation(int mode);
    int GetConstraints() const { return m_Constraints; }
    void SetConstraints(int constraints);
    float GetLinearDrag() const { return m_LinearDrag; }
    float GetAngularDrag() const { return m_AngularDrag; }

    // Forces act only on dynamic bodies; each wakes a sleeping body.
    void AddForce(const Vector2f& force, bool impulse);
    void AddRelativeForce(const Vector2f& force, bool impulse);
    void AddTorque(float torque, bool impulse);
    void MoveRotation(float angleDegrees);
    Vector2f GetVelocity() const;
    float GetAngularVelocity() const;

    int GetAttachedColliders(dynamic_array<Collider2D*>& out) const;
    static Rigidbody2D* FindAttachedRigidbody(GameObject& go, const Rigidbody2D* excluded);
    void UpdateConstraints(bool removeOnly);
    void RecreateJoints();
    void RefreshAttachedColliders();
    void PreserveContacts();
    void RestorePendingMove();
    void ResetPoseHistory();
    // The mass rule, run after every mass reset of the library body.
    void ApplyMassRule();
    void TransformChanged(uint32_t flags);
    // The world is going: the body and its joints go with it.
    void ForgetLibraryBody();
    // The colliders on this body re-read whether this object hears collision messages.
    void SupportedMessagesDidChange(uint32_t mask) override;

    PoseHistory2D& GetPoseHistory() { return m_PoseHistory; }
    PhysicsListNode<Rigidbody2D>& GetDepthNode() { return m_DepthNode; }
    int GetDepthListIndex() const { return m_DepthIndex; }
    void SetDepthListIndex(int index) { m_DepthIndex = index; }
    b2Joint* GetConstraintJoint(int index) const { return m_ConstraintJoints[index]; }

    static void InitializeClass();
    static void CleanupClass() {}
    static void RegisterClassImplementation();

private:
    void DestroyConstraintJoints();

    int32_t m_BodyType;
    bool m_Simulated;
    bool m_UseFullKinematicContacts;
    bool m_UseAutoMass;
    float m_Mass;
    float m_LinearDrag;
    float m_AngularDrag;
    float m_GravityScale;
    int32_t m_Material;
    int32_t m_Interpolate;
    int32_t m_SleepingMode;
    int32_t m_CollisionDetection;
    int32_t m_Constraints;

    b2Body* m_Body;
    b2Joint* m_ConstraintJoints[2];
    PhysicsListNode<Rigidbody2D> m_DepthNode;
    int m_DepthIndex;
    bool m_UseCustomCenterOfMass;
    Vector2f m_CustomCenterOfMass;
    bool m_UseCustomInertia;
    float m_CustomInertia;
    PoseHistory2D m_PoseHistory;
};

// The library body's mass reset followed by the mass rule of its Rigidbody2D.
void ResetBodyMass2D(b2Body* body);
// The twist of a rotation about z, in radians.
float TwistAngleZ(const Quaternionf& q);
// The Rigidbody2D that owns a library body, or null (the ground body).
Rigidbody2D* RigidbodyOfBody(const b2Body* body);
