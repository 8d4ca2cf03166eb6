#pragma once
// Sorting groups: every renderer below a SortingGroup's game object sorts as one unit with the
// group's layer, order and position; inside the group the renderers keep a fixed order of their
// own from their sorting keys, nested groups following their place among the outer group's
// renderers. The one SortingGroupManager renumbers the groups that changed once a frame before
// rendering and publishes one record per group for the cameras. Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/renderer/SortingGroupData.h"
#include "engine/object/Behaviour.h"

class SortingGroup;
class Transform;
namespace Quarn
{
class Renderer;
}

// The most renderers and groups one root group numbers (groups plus renderers, root included).
const int kSortingGroupMemberLimit = 4095;

struct SortingGroupDirtyNode
{
    SortingGroupDirtyNode* prev = nullptr;
    SortingGroupDirtyNode* next = nullptr;
    SortingGroup* owner = nullptr;
    bool IsLinked() const { return prev != nullptr; }
};

// ((layer + 32768) << 16) | (order + 32768): keys compare like (layer, order) pairs.
inline uint32_t SortingKeyOf(int16_t layer, int16_t order)
{
    return (uint32_t(int32_t(layer) + 32768) << 16) | uint32_t(int32_t(order) + 32768);
}

class SortingGroup : public Behaviour
{
public:
    explicit SortingGroup(MemLabelId label);
    ~SortingGroup() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    // The object's second reset: layer id, layer and order 0, then a refresh.
    void ResetToContext() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    void WillDestroyComponent() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // The manager's call: renumbers when dirty; always leaves the dirty list.
    void UpdateIfDirty();
    // Records that the group or what it covers changed.
    void Refresh();
    // Renumbers the outermost active group this group lies in.
    void UpdateSorting();
    // A renderer's key changed: its enclosing group is marked, or it leaves every group.
    static void RendererSortingChanged(Quarn::Renderer& renderer);
    // The first active group on the game object or above it (null for none).
    static SortingGroup* FindEnclosingGroup(GameObject* go);

    // Enabled, registered with its managers and listed by the manager.
    bool IsActiveGroup() const;
    bool IsEnabledAndRegistered() const { return GetEnabled() && IsAddedToManager(); }

    int32_t GetSortingLayerID() const { return m_SortingLayerID; }
    // Refused with the invalid-layer error for an id that names no sorting layer.
    void SetSortingLayerID(int32_t id);
    int16_t GetSortingLayer() const { return m_SortingLayer; }
    int16_t GetSortingOrder() const { return m_SortingOrder; }
    void SetSortingOrder(int16_t order);
    uint32_t GetSortingKey() const { return SortingKeyOf(m_SortingLayer, m_SortingOrder); }
    bool IsDirty() const { return m_Dirty; }
    void SetDirty(bool dirty) { m_Dirty = dirty; }
    uint32_t GetParentGroupID() const { return m_ParentGroupID; }
    void SetParentGroupID(uint32_t id) { m_ParentGroupID = id & 0xFFFFFu; }
    uint32_t GetOrderInParent() const { return m_OrderInParent; }
    void SetOrderInParent(uint32_t order) { m_OrderInParent = order & 0xFFFu; }
    uint32_t GetManagerIndex() const { return m_ManagerIndex; }
    void SetManagerIndex(uint32_t index) { m_ManagerIndex = index; }
    SortingGroupDirtyNode& GetDirtyNode() { return m_DirtyNode; }

    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();

private:
    int32_t m_SortingLayerID;
    int16_t m_SortingLayer;
    int16_t m_SortingOrder;
    bool m_Dirty;
    uint32_t m_ParentGroupID : 20;
    uint32_t m_OrderInParent : 12;
    uint32_t m_ManagerIndex;
    SortingGroupDirtyNode m_DirtyNode;
};

class SortingGroupManager
{
public:
    SortingGroupManager();
    ~SortingGroupManager();
    SortingGroupManager(const SortingGroupManager&) = delete;
    SortingGroupManager& operator=(const SortingGroupManager&) = delete;

    // The per-frame step (player-loop slot kSortingGroupUpdate).
    void Update();
    void GetRecords(dynamic_array<SortingGroupRecord>& out) const;

    void AddGroup(SortingGroup& group);
    // The last group moves into the removed group's slot (and is renumbered next update).
    void RemoveGroup(SortingGroup& group);
    // Puts the node on the newest side of the dirty list (moving it there when listed).
    void InsertDirty(SortingGroupDirtyNode& node);
    static void UnlinkDirty(SortingGroupDirtyNode& node);
    void MarkDirty(SortingGroup& group);

    size_t GetGroupCount() const { return m_Groups.size(); }
    SortingGroup* GetGroup(size_t index) const { return m_Groups[index]; }
    const dynamic_array<SortingGroupRecord>& GetRecordArray() const { return m_Records; }
    size_t GetDirtyCount() const;
    int GetHierarchySystem() const { return m_HierarchySystem; }
    void SetHierarchySystem(int system) { m_HierarchySystem = system; }

private:
    dynamic_array<SortingGroup*> m_Groups;
    dynamic_array<SortingGroupRecord> m_Records;
    SortingGroupDirtyNode m_Sentinel;
    int m_HierarchySystem;
};

// Null before start-up and after shut-down.
SortingGroupManager* GetSortingGroupManagerPtr();
// Start-up and shut-down of the manager (runtime initialisation; tests call them directly).
void CreateSortingGroupManager();
void DestroySortingGroupManager();

void RegisterSortingGroupClass();
