#pragma once
// The surface of 3D colliders: two frictions, a bounciness and their combine modes, mirrored by
// one kit material per loaded material.
#include "engine/object/NamedObject.h"

namespace physx
{
class PxMaterial;
}
class Collider;

class PhysicMaterial : public NamedObject
{
public:
    explicit PhysicMaterial(MemLabelId label);
    ~PhysicMaterial() override;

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

    // Pushes the values to `target`, or to the material's own kit material when null.
    void UpdateKitMaterial(physx::PxMaterial* target = nullptr);
    physx::PxMaterial* GetKitMaterial() const { return m_KitMaterial; }
    // Releases the kit material (the scene is being re-created or the kit shuts down).
    void ReleaseKitMaterial();

    float GetDynamicFriction() const { return m_DynamicFriction; }
    void SetDynamicFriction(float v) { m_DynamicFriction = v; }
    float GetStaticFriction() const { return m_StaticFriction; }
    void SetStaticFriction(float v) { m_StaticFriction = v; }
    float GetBounciness() const { return m_Bounciness; }
    void SetBounciness(float v) { m_Bounciness = v; }
    int GetFrictionCombine() const { return m_FrictionCombine; }
    void SetFrictionCombine(int v) { m_FrictionCombine = v; }
    int GetBounceCombine() const { return m_BounceCombine; }
    void SetBounceCombine(int v) { m_BounceCombine = v; }
    int32_t GetOwner() const { return m_Owner; }
    void SetOwner(int32_t instanceID) { m_Owner = instanceID; }

    static void InitializeClass();
    static void CleanupClass() {}
    static void RegisterClassImplementation();

private:
    float m_DynamicFriction;
    float m_StaticFriction;
    float m_Bounciness;
    int32_t m_FrictionCombine;
    int32_t m_BounceCombine;
    physx::PxMaterial* m_KitMaterial;
    int32_t m_Owner;
};

// The collider's private material copy, made on first use.
PhysicMaterial* GetInstancedPhysicMaterial(PhysicMaterial* referenced, Collider& collider);
