#pragma once
// The character controller: a collider whose capsule is a kit controller moved by scripts
// (Move, SimpleMove, root motion) instead of by the simulation. Obstacles touched during a move
// reach the game object's scripts as "OnControllerColliderHit".
#include <cstdint>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/physics/Collider.h"

namespace physx
{
class PxController;
}

class CharacterController;

// The query pre-filter of a controller's moves: its own shape and what its layers or ignore
// sets keep apart are skipped, as is everything of its own transform hierarchy.
class ControllerContactFilter : public physx::PxQueryFilterCallback
{
public:
    physx::PxQueryHitType::Enum preFilter(const physx::PxFilterData& filterData, const physx::PxShape* shape,
                                          const physx::PxRigidActor* actor, physx::PxU32& queryFlags) override;
    physx::PxQueryHitType::Enum postFilter(const physx::PxFilterData& filterData, const physx::PxQueryHit& hit) override;
    const physx::PxShape* ownShape = nullptr;
};

// One obstacle touched during a move: the message argument of "OnControllerColliderHit"
// (turned into the scripting ControllerColliderHit for script receivers).
struct ControllerHitRecord
{
    CharacterController* controller = nullptr;
    Collider* collider = nullptr;
    int32_t colliderID = 0;
    Vector3f point;
    Vector3f normal;
    Vector3f moveDirection;
    float moveLength = 0.0f;
};

class CharacterController : public Collider
{
public:
    explicit CharacterController(MemLabelId label);
    ~CharacterController() override;

    void PostLoad(int mode) override;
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

    bool SupportsMaterial() const override { return false; }
    bool SupportsTrigger() const override { return false; }
    void SetIsTrigger(bool trigger) override;
    void GetBounds(Vector3f& center, Vector3f& extents) const override;
    void Create(Rigidbody* ignoreBody) override;
    void ScaleChanged() override;
    void Cleanup() override;
    void TransformChanged(uint32_t mask) override;

    // Collision flags of the move (1 sides, 2 above, 4 below).
    int Move(const Vector3f& motion);
    // Moves at `speed` with gravity added; answers whether the move ended grounded.
    bool SimpleMove(const Vector3f& speed);
    // Root motion of an animator on the same object: the move and the new rotation; false when
    // the collider is disabled (the animator then applies the motion itself).
    bool ApplyRootMotion(const Vector3f& deltaPosition, const Quaternionf& rotation, float gravityWeight);
    // Logs what is wrong with the settings; true when none of its checks found a problem.
    bool ValidateSettings();
    // Kit capsule radius and cylinder height from the settings and the world scale.
    void GetScaledSize(float& radius, float& height) const;

    bool IsGrounded() const { return (m_CollisionFlags & 4) != 0; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    int GetCollisionFlags() const { return m_CollisionFlags; }
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetSlopeLimit() const { return m_SlopeLimit; }
    void SetSlopeLimit(float limit);
    float GetStepOffset() const { return m_StepOffset; }
    void SetStepOffset(float offset);
    float GetSkinWidth() const { return m_SkinWidth; }
    void SetSkinWidth(float width);
    float GetMinMoveDistance() const { return m_MinMoveDistance; }
    void SetMinMoveDistance(float distance);
    bool GetDetectCollisions() const { return m_DetectCollisions; }
    void SetDetectCollisions(bool detect);
    bool GetEnableOverlapRecovery() const { return m_EnableOverlapRecovery; }
    void SetEnableOverlapRecovery(bool enable);
    float GetVerticalSpeed() const { return m_VerticalSpeed; }

    physx::PxController* GetKitController() const { return m_Controller; }
    static void InitializeClass();
    static void CleanupClass();
    static void RegisterClass();

private:
    Vector3f WorldCenter() const;
    void UpdateKitSize();

    float m_Height;
    float m_Radius;
    float m_SlopeLimit;
    float m_StepOffset;
    float m_SkinWidth;
    float m_MinMoveDistance;
    Vector3f m_Center;

    physx::PxController* m_Controller;
    ControllerContactFilter m_ContactFilter;
    bool m_DetectCollisions;
    bool m_EnableOverlapRecovery;
    // Set while a move writes the transform, so the change does not come back as a teleport.
    bool m_WritingTransform;
    bool m_InPostLoad;
    // Its hit messages are being told: a move asked from one of them tells no hits of its own,
    // or a receiver moving on into what it hit would recurse without end.
    bool m_TellingHits;
    float m_VerticalSpeed;
    float m_HorizontalSpeedX;
    float m_HorizontalSpeedZ;
    Vector3f m_Velocity;
    int m_CollisionFlags;
    double m_LastMoveTime;
};

// The scripting ControllerColliderHit of a record (a new object each call); null when the
// scripting classes are not registered.
void* MakeScriptingControllerColliderHit(const ControllerHitRecord& record);
