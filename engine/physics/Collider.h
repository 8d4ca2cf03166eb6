#pragma once
// The abstract collider: owns one kit shape on its body's dynamic actor or on a static actor of
// its own, and keeps its material, trigger flag, contact offset, filter data and local pose in
// step with the component and its transform hierarchy.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Component.h"
#include "platform/physkit/PhysKit.h"

class Rigidbody;
class PhysicMaterial;
class Transform;
class MessageIdentifier;

class Collider : public Component
{
public:
    explicit Collider(MemLabelId label);
    ~Collider() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void SupportedMessagesDidChange(uint32_t mask) override;
    void Deactivate(int mode) override;
    bool HasEnabledFlag() const override { return true; }
    bool GetEnabled() const override { return m_Enabled; }
    void SetEnabled(bool enabled) override;

    template <class TransferFunction>
    void TransferColliderFields(TransferFunction& transfer);

    virtual bool SupportsMaterial() const { return true; }
    virtual bool SupportsTrigger() const { return true; }
    virtual void SetIsTrigger(bool trigger);
    bool GetIsTrigger() const { return m_IsTrigger; }
    virtual Rigidbody* GetRigidbody() const;
    // World bounds as center and extents.
    virtual void GetBounds(Vector3f& center, Vector3f& extents) const;
    virtual void Create(Rigidbody* ignoreBody) = 0;
    virtual void ScaleChanged() = 0;
    virtual void Cleanup();
    // Cleanup of a shape that leaves a body which stays (disabled, deactivated, destroyed).
    void CleanupAndRefreshBody();
    void ReCreate();
    virtual void CreateIfActive();
    void ForceRecreate();
    // Shape frame for a transform (translation and rotation only).
    virtual void GetShapeWorldMatrix(const Transform& transform, Vector3f& position, Quaternionf& rotation) const;
    virtual void TransformChanged(uint32_t mask);
    virtual void UpdateStaticPose();
    virtual void SmartReset() {}
    // A texture coordinate of its own for a ray hit at a world point (the terrain's); false for
    // colliders whose coordinates come from their mesh.
    virtual bool GetRaycastTexCoord(const Vector3f& point, float& u, float& v) const
    {
        (void)point;
        u = v = 0.0f;
        return false;
    }

    void SetMaterial(int32_t materialInstanceID);
    int32_t GetMaterialID() const { return m_Material; }
    PhysicMaterial* GetSharedMaterial() const;
    // The collider's own instance of its material, made on first use.
    PhysicMaterial* GetMaterial();
    void SetContactOffset(float offset);
    float GetContactOffset() const { return m_ContactOffset; }
    void SetIgnoreCollision(Collider& other, bool ignore);
    bool IsIgnoring(const Collider& other) const;
    virtual void LayersChanged();
    void ClosestPointOnBounds(const Vector3f& point, Vector3f& closest, float& squaredDistance) const;
    // One ray against this collider's shape; true with the hit when the kit reports one at a
    // distance above 0 (a ray starting on the surface hits nothing).
    struct RayHit
    {
        Vector3f point;
        Vector3f normal;
        float distance = 0.0f;
    };
    bool Raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, RayHit& hit) const;
    void GetShapeWorldBounds(Vector3f& center, Vector3f& extents) const;

    physx::PxShape* GetShape() const { return m_Shape; }
    void ApplyCollisionsDisabled(bool disabled);
    void ApplyContinuousMode(int mode);
    Rigidbody* FindNewAttachedRigidbody(Rigidbody* ignoreBody) const;

    static void InitializeClass();
    static void CleanupClass() {}

protected:
    // Creation once the subclass built its geometry.
    void CreateWithGeometry(const physx::PxGeometry& geometry, Rigidbody* ignoreBody);
    void CreateShape(const physx::PxGeometry& geometry, physx::PxRigidActor& actor, int continuousMode,
                     bool collisionsDisabled);
    // The shape's pose against a body's transform; false (with its error) when not finite.
    bool CalculateLocalPose(const Transform& bodyTransform, physx::PxTransform& pose) const;
    void SetShapeLocalPose(const physx::PxTransform& pose);
    void ApplyShapeFlags();
    physx::PxMaterial* ResolveKitMaterial() const;
    uint32_t RequestedPairFlags(uint32_t colliderMask, uint32_t bodyMask) const;
    physx::PxFilterData MakeSimulationFilterData(bool dynamicActor) const;
    Transform& GetColliderTransform() const;
    void TransformChangedBase(uint32_t mask);
    // The subclass part of a transform change (scale, pose, mass).
    void TransformChangedShape(uint32_t mask);
    void SetStaticPose(const Vector3f& position, const Quaternionf& rotation);

    int32_t m_Material;
    bool m_IsTrigger;
    bool m_Enabled;
    physx::PxShape* m_Shape;
    float m_ContactOffset;
    dynamic_array<Collider*> m_IgnoredColliders;
};

// Messages registered for every collider class: "OnLayersChanged", "ForceRecreateCollider" and
// "OnTransformChanged" (heard only while the physics manager listens).
void RegisterColliderMessages(const Type* colliderClass);
// The bit of a message in a game object's supported-message mask (0 when it is not tracked).
uint32_t PhysicsMessageMaskBit(const MessageIdentifier& message);
