#pragma once
// A collider made from a mesh: its triangles as a kit triangle mesh, or the convex hull of its
// vertices. Uses the mesh's shared kit mesh (cooked once, scaled at the shape) unless the
// transform must be baked in (skew, a negative axis), the hull is inflated or the mesh changed
// since its shared data was made; then it cooks a private one.
#include "engine/graphics/mesh/Mesh.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsManager.h"

class Matrix3x3f;

class MeshCollider : public Collider
{
public:
    explicit MeshCollider(MemLabelId label);
    ~MeshCollider() override;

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

    void SetIsTrigger(bool trigger) override;
    void Create(Rigidbody* ignoreBody) override;
    void ScaleChanged() override;
    void Cleanup() override;
    void TransformChanged(uint32_t mask) override;

    void SetConvex(bool convex);
    bool GetConvex() const { return m_Convex; }
    void SetSharedMesh(int32_t meshInstanceID);
    Mesh* GetSharedMesh() const;
    int32_t GetSharedMeshID() const { return m_Mesh; }
    void SetInflateMesh(bool inflate);
    bool GetInflateMesh() const { return m_InflateMesh; }
    void SetSkinWidth(float width);
    float GetSkinWidth() const { return m_SkinWidth; }
    bool IsUsingSharedKitMesh() const { return m_Shared; }
    bool NeedsRebuild() const { return m_NeedsRebuild; }

    // The body's list of concave mesh colliders forgets this one (the body goes away).
    void ForgetConcaveBody() { m_ConcaveBody = nullptr; }

    // Mesh messages.
    void DidModifyMesh() { m_NeedsRebuild = true; }
    void DidDeleteMesh() { Cleanup(); }

    static void RegisterClass();

private:
    // The kit mesh for the current transform (PxBase*), with the mesh scale for the shape.
    void* ObtainKitMesh(physx::PxMeshScale& scale, bool& shared);
    void BuildShape(void* kitMesh, const physx::PxMeshScale& scale, Rigidbody* ignoreBody);
    void QueueDeferred(const char* message);
    bool IsActiveAndEnabled() const;

    bool m_Convex;
    bool m_InflateMesh;
    float m_SkinWidth;
    int32_t m_Mesh;

    bool m_Shared;
    int32_t m_MeshInUse;
    bool m_InflateInUse;
    float m_SkinWidthInUse;
    bool m_NeedsRebuild;
    void* m_PrivateKitMesh;
    MeshUserNode m_MeshUser;
    Rigidbody* m_ConcaveBody;
    DeferredColliderMessage m_Deferred;
};

// The mesh of a mesh filter on the same object (renderer module); 0 while none answers.
struct MeshColliderHooks
{
    int32_t (*getMeshFilterMesh)(GameObject& gameObject) = nullptr;
};
MeshColliderHooks& GetMeshColliderHooks();
