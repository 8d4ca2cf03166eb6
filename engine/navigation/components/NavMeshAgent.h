#pragma once
// NavMeshAgent (class 195): the behaviour that puts its game object into the crowd and keeps the
// two in step. Enabled on an active object in play mode it owns one crowd agent made under its
// transform from its settings scaled by the transform's world scale; the navigation manager
// pushes transform moves into the crowd and writes the simulation back after every crowd update.
#include <cstdint>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/Behaviour.h"

struct MemberSettings;
struct TransformHierarchy;

class NavMeshAgent : public Behaviour
{
public:
    enum SyncFlags : uint8_t
    {
        kSyncPosition = 1,
        kSyncRotation = 2,
        kSyncUpAxis = 4,
    };

    explicit NavMeshAgent(MemLabelId label);
    ~NavMeshAgent() override;

    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    // Sizes the agent from its renderer's bounds and picks the nearest agent type.
    void ResetToRendererBounds();
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction> void TransferFields(TransferFunction& transfer);
    void AddToManager() override;
    void RemoveFromManager() override;

    void HandleNavMeshAdded();
    void AddToCrowd();
    void RemoveFromCrowd();
    void UpdateCrowdParameters();
    void FillMemberSettings(MemberSettings& params) const;
    void ComputeScaledSize(float& radius, float& height) const;
    void ChangeBaseOffset(float offset);
    // The base offset scaled by the object's up scale; a scale that makes it no finite number (an
    // infinite scale times an offset of 0 is NaN) leaves the offset unscaled.
    static float ScaledBaseOffset(float offset, float scaleY);
    void SynchronizeSimulationIfMoved();
    void MoveTransformToSimulation();
    uint64_t GetTraversalLink() const;
    void SetTraversalLink(uint64_t ref);
    Vector3f GetSurfaceUp() const;
    // Carries the crowd agent's result into the transform node (no message sent); returns
    // 1 (position changed) | 2 (rotation changed). Runs on job workers.
    int WriteSimulationToTransform(TransformHierarchy& hierarchy, uint32_t index, float dt) const;

    uint64_t GetCrowdHandle() const { return m_CrowdHandle; }
    int32_t GetRegistryIndex() const { return m_RegistryIndex; }
    int32_t& RegistryIndexRef() { return m_RegistryIndex; }
    uint8_t GetSyncFlags() const { return m_SyncFlags; }
    void SetSyncFlags(uint8_t flags) { m_SyncFlags = flags; }

    static void RegisterClass();
    static void OnClassStartup();
    static void OnClassShutdown();
    static int GetTransformChangeSystem();
    static int GetScaleChangeSystem();

    int32_t m_AgentTypeID;
    float m_Radius;
    float m_Height;
    float m_BaseOffset;
    float m_Speed;
    float m_AngularSpeed;
    float m_Acceleration;
    float m_StoppingDistance;
    int32_t m_ObstacleAvoidanceType;
    uint32_t m_WalkableMask;
    int32_t avoidancePriority;
    bool m_AutoTraverseOffMeshLink;
    bool m_AutoBraking;
    bool m_AutoRepath;

private:
    void SetDefaults();

    uint64_t m_CrowdHandle;
    int32_t m_RegistryIndex;
    uint8_t m_SyncFlags;
};

// The rotation the write-back gives a node whose up axis (world direction u) should follow the
// surface up n while keeping the heading f (public for its tests): shortest arc, then the turn
// about n that brings the forward back into the plane. An up axis opposite to n turns by pi
// about the world image of the local X axis.
Quaternionf AlignUpAxis(const Quaternionf& worldRotation, const Vector3f& u, const Vector3f& n,
                        const Vector3f& localXWorld);
