#pragma once
// OffMeshLink (class 191): the behaviour that joins two points the navigation mesh does not join
// (a jump down a ledge). It keeps one NavMesh link between its start and end transforms while it
// is enabled on an active game object, made through the navigation manager, and re-makes it on
// request or when its ends drift. Main thread only.
#include <cstdint>
#include "engine/core/math/Vector3f.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Object.h"

class Transform;

class OffMeshLink : public Behaviour
{
public:
    explicit OffMeshLink(MemLabelId label);
    ~OffMeshLink() override;

    void PostLoad(int mode) override;
    void Reset() override;
    void ResetToRendererBounds() {}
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
    void HandleNavMeshCleanup();
    void UpdatePlayMode();
    void Rebuild();
    void RemoveLink();
    void CreateLink();
    bool EndsDrifted() const;

    uint64_t GetLinkHandle() const { return m_LinkHandle; }
    int32_t GetRegistryIndex() const { return m_RegistryIndex; }
    int32_t& RegistryIndexRef() { return m_RegistryIndex; }
    const Vector3f& GetPlacedStart() const { return m_PlacedStart; }
    const Vector3f& GetPlacedEnd() const { return m_PlacedEnd; }
    float GetUpdateTolerance() const { return m_UpdateTolerance; }
    bool GetNeedsRebuild() const { return m_NeedsRebuild; }

    static void RegisterClass();
    // Fills the navigation manager's link entries.
    static void InstallManagerServices();

    uint32_t m_AreaIndex;
    int32_t m_AgentTypeID;
    PPtr<Transform> m_Start;
    PPtr<Transform> m_End;
    float m_CostOverride;
    bool m_BiDirectional;
    bool m_Activated;
    bool m_AutoUpdatePositions;

private:
    uint64_t m_LinkHandle;
    int32_t m_RegistryIndex;
    Vector3f m_PlacedEnd;
    Vector3f m_PlacedStart;
    float m_UpdateTolerance;
    bool m_NeedsRebuild;
};
