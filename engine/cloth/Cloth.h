#pragma once
// A behaviour that turns the mesh of the skinned mesh renderer on its game object into a kit
// cloth: welded vertices become particles, per-particle coefficients bound how far each may move
// from its skinned position (0 pins it), chosen sphere and capsule colliders collide with it.
// The cloth module steps it on its frame job and writes the result into the renderer's buffer.
#include <cstdint>
#include <utility>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/object/Behaviour.h"
#include "engine/object/BehaviourManager.h"
#include "engine/object/Object.h"

class CapsuleCollider;
class SphereCollider;
class SkinnedMeshRenderer;
namespace physx
{
class PxCloth;
class PxScene;
} // namespace physx

struct ClothConstrainCoefficients
{
    float maxDistance = 3.4028235e38f;
    float collisionSphereDistance = 3.4028235e38f;
    static const uint64_t kMinimumStreamSize = 8;
    static const char* GetTypeString() { return "ClothConstrainCoefficients"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ClothSphereColliderPair
{
    PPtr<SphereCollider> first;
    PPtr<SphereCollider> second;
    static const uint64_t kMinimumStreamSize = 8;
    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class Cloth : public Behaviour
{
public:
    explicit Cloth(MemLabelId label);
    ~Cloth() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    static void RegisterClass();
    void Reset() override;
    void PostLoad(int mode) override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    void WillDestroyComponent() override;
    void Deactivate(int mode) override;
    void SetEnabled(bool enabled) override;
    void LateUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // Building and settings.
    void Initialize();
    void ApplySettings();
    void SetBendingStiffness(float value);
    void SetStretchingStiffness(float value);
    void SetUseTethers(bool value);
    void SetDamping(float value);
    void SetUseVirtualParticles(bool value);
    void SetupCollision();
    void UpdateCollisionSpheres();
    void ReleaseKitCloth();
    void RequestSleep(bool on);
    // The frame exchange with the renderer (the cloth module's job and sync).
    void SetSkinnedVertices(const void* positions, const void* normals, int32_t stride);
    void ReadBackParticles();
    void ComputeNormals();
    // The renderer's pose taken on the main thread before the frame job (the skinning record).
    void CaptureSkinningRecord();
    // World bounds of the cloth (its local bounds carried by the transform's position and rotation).
    bool GetWorldBounds(Vector3f& outMin, Vector3f& outMax) const;

    physx::PxCloth* GetKitCloth() const { return m_KitCloth; }
    uint32_t GetParticleCount() const { return m_ParticleCount; }
    uint32_t GetMeshVertexCount() const { return m_MeshVertexCount; }
    int32_t GetCachedMeshID() const { return m_CachedMesh; }
    const dynamic_array<uint16_t>& GetRemap() const { return m_Remap; }
    const dynamic_array<uint16_t>& GetTriangles() const { return m_Triangles; }
    const dynamic_array<Vector3f>& GetParticlePositions() const { return m_ParticlePositions; }
    const dynamic_array<Vector3f>& GetParticleNormals() const { return m_ParticleNormals; }
    const Vector3f& GetBoundsCenter() const { return m_BoundsCenter; }
    const Vector3f& GetBoundsExtents() const { return m_BoundsExtents; }
    float GetBlendWeight() const { return m_BlendWeight; }
    void SetBlendWeight(float weight) { m_BlendWeight = weight; }
    bool GetTeleport() const { return m_Teleport != 0; }
    bool HasFixedParticles() const { return m_HasFixedParticles != 0; }
    int32_t GetSleepRequestCount() const { return m_SleepRequests; }

    // Serialized settings.
    float m_StretchingStiffness;
    float m_BendingStiffness;
    bool m_UseTethers;
    bool m_UseGravity;
    float m_Damping;
    Vector3f m_ExternalAcceleration;
    Vector3f m_RandomAcceleration;
    float m_WorldVelocityScale;
    float m_WorldAccelerationScale;
    float m_Friction;
    float m_CollisionMassScale;
    bool m_UseContinuousCollision;
    bool m_UseVirtualParticles;
    float m_SolverFrequency;
    float m_SleepThreshold;
    dynamic_array<ClothConstrainCoefficients> m_Coefficients;
    dynamic_array<PPtr<CapsuleCollider>> m_CapsuleColliders;
    dynamic_array<ClothSphereColliderPair> m_SphereColliders;

private:
    SkinnedMeshRenderer* FindRenderer() const;
    bool MeshChanged(SkinnedMeshRenderer& renderer) const;
    Matrix4x4f WorldToRigidLocal() const;

    Vector3f m_BoundsCenter, m_BoundsExtents;
    physx::PxCloth* m_KitCloth;
    physx::PxScene* m_Scene;
    int32_t m_CachedMesh;
    uint32_t m_ParticleCount;
    uint32_t m_MeshVertexCount;
    dynamic_array<uint16_t> m_Remap;
    dynamic_array<uint16_t> m_Triangles;
    dynamic_array<Vector3f> m_ParticlePositions;
    dynamic_array<Vector3f> m_ParticleNormals;
    dynamic_array<int32_t> m_SphereColliderIds;
    dynamic_array<float> m_CollisionSpheres; // four floats each
    uint8_t* m_OutPositions;
    uint8_t* m_OutNormals;
    int32_t m_OutStride;
    float m_BlendWeight, m_BlendTarget, m_BlendTime;
    int32_t m_SleepRequests;
    uint8_t m_SleptByComponent, m_WakePending, m_Teleport, m_HasFixedParticles;
    Vector3f m_LastPosition;
    // The skinning record of the frame: taken before the job, read by it.
    bool m_HasRecord;
    Vector3f m_RecordPosition, m_RecordScale;
    Quaternionf m_RecordRotation;
    BehaviourListNode m_LateNode;
};
