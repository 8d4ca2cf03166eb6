#pragma once
// The three primitive colliders: box, sphere and capsule, stored in the game object's local
// space and turned into kit geometry with the transform's lossy world scale.
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsManager.h"

class BoxCollider : public Collider
{
public:
    explicit BoxCollider(MemLabelId label);
    ~BoxCollider() override;
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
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

    void Create(Rigidbody* ignoreBody) override;
    void ScaleChanged() override;
    void Cleanup() override;
    void GetShapeWorldMatrix(const Transform& transform, Vector3f& position, Quaternionf& rotation) const override;
    void TransformChanged(uint32_t mask) override;
    void UpdateStaticPose() override;
    void SmartReset() override;

    const Vector3f& GetSize() const { return m_Size; }
    void SetSize(const Vector3f& size);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    // World half extents of the box (absolute, at least 1.1920929e-7), queueing the
    // negative-scale warning when a shape exists.
    physx::PxVec3 ComputeHalfExtents();
    // The half extents with an extra scale on top of the world scale (tree colliders), no warning.
    physx::PxVec3 ComputeHalfExtents(const Vector3f& extraScale) const;

private:
    Vector3f m_Size;
    Vector3f m_Center;
    DeferredColliderMessage m_NegativeScaleMessage;
    DeferredColliderMessage m_StaticMeshMessage;
};

class SphereCollider : public Collider
{
public:
    explicit SphereCollider(MemLabelId label);
    void PostLoad(int mode) override;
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

    void Create(Rigidbody* ignoreBody) override;
    void ScaleChanged() override;
    void GetShapeWorldMatrix(const Transform& transform, Vector3f& position, Quaternionf& rotation) const override;
    void TransformChanged(uint32_t mask) override;
    void UpdateStaticPose() override;
    void GetBounds(Vector3f& center, Vector3f& extents) const override;
    void SmartReset() override;

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float ComputeWorldRadius() const;
    float ComputeWorldRadius(const Vector3f& extraScale) const;

private:
    float m_Radius;
    Vector3f m_Center;
};

class CapsuleCollider : public Collider
{
public:
    explicit CapsuleCollider(MemLabelId label);
    void PostLoad(int mode) override;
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

    void Create(Rigidbody* ignoreBody) override;
    void ScaleChanged() override;
    void GetShapeWorldMatrix(const Transform& transform, Vector3f& position, Quaternionf& rotation) const override;
    void TransformChanged(uint32_t mask) override;
    void UpdateStaticPose() override;
    void SmartReset() override;

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    int GetDirection() const { return m_Direction; }
    void SetDirection(int direction);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    // Kit radius and half height from the current scale.
    void ComputeGeometry(float& radius, float& halfHeight) const;
    void ComputeGeometry(const Vector3f& extraScale, float& radius, float& halfHeight) const;
    // The rotation that lays the kit's X-axis capsule along the direction axis.
    Quaternionf GetAxisRotation() const;

private:
    float m_Radius;
    float m_Height;
    int32_t m_Direction;
    Vector3f m_Center;
};

void RegisterPhysicsClasses();
