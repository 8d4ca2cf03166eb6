#include "engine/sprites/SortingGroup.h"

#include <algorithm>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TagManager.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/player/PlayerLoop.h"

namespace sortinggroup_detail
{
SortingGroupManager* g_Manager = nullptr;

Object* ProduceSortingGroup(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) SortingGroup(label);
}

SortingGroup* GroupOn(GameObject& go)
{
    for (int c = 0; c < go.GetComponentCount(); ++c)
    {
        Component* component = go.GetComponentPtrAtIndex(c);
        if (component != nullptr && component->IsDerivedFrom(&TypeStorage::SortingGroup))
            return static_cast<SortingGroup*>(component);
    }
    return nullptr;
}

template <class F>
void ForEachRendererOn(GameObject& go, F&& f)
{
    for (int c = 0; c < go.GetComponentCount(); ++c)
    {
        Component* component = go.GetComponentPtrAtIndex(c);
        if (component != nullptr && component->IsDerivedFrom(&TypeStorage::Renderer))
            f(*static_cast<Renderer*>(component));
    }
}

void SetGroupIDOnAllEntries(Renderer& renderer, uint32_t id)
{
    for (int i = 0; i < renderer.GetSortingGroupEntryCount(); ++i)
        renderer.SetSortingGroupID(id, i);
}

// Every game object of the subtree, depth first in hierarchy order.
template <class F>
void ForEachGameObjectBelow(Transform& root, F&& f)
{
    if (root.IsAttached())
        f(root.GetGameObject());
    for (Transform* child : root.GetChildren())
        if (child != nullptr)
            ForEachGameObjectBelow(*child, f);
}

// Id assignment under a group: its own renderers and, down to nested active groups (whose
// parent id becomes the group's), every renderer below.
void AssignDescending(Transform& transform, uint32_t id)
{
    for (Transform* child : transform.GetChildren())
    {
        if (child == nullptr || !child->IsAttached())
            continue;
        GameObject& go = child->GetGameObject();
        SortingGroup* nested = GroupOn(go);
        if (nested != nullptr && nested->IsActiveGroup())
        {
            nested->SetParentGroupID(id);
            continue;
        }
        ForEachRendererOn(go, [id](Renderer& r) { SetGroupIDOnAllEntries(r, id); });
        AssignDescending(*child, id);
    }
}

void AssignIDs(SortingGroup& group)
{
    if (!group.IsAttached())
        return;
    const uint32_t id = group.IsEnabledAndRegistered() ? group.GetManagerIndex() : kNoSortingGroupID;
    GameObject& go = group.GetGameObject();
    ForEachRendererOn(go, [id](Renderer& r) { SetGroupIDOnAllEntries(r, id); });
    if (Transform* t = go.QueryComponent<Transform>())
        AssignDescending(*t, id);
}

void CollectSubtree(SortingGroup& group, dynamic_array<SortingGroup*>* groups, dynamic_array<Renderer*>* renderers)
{
    if (!group.IsAttached())
        return;
    Transform* t = group.GetGameObject().QueryComponent<Transform>();
    if (t == nullptr)
        return;
    ForEachGameObjectBelow(*t, [&](GameObject& go) {
        for (int c = 0; c < go.GetComponentCount(); ++c)
        {
            Component* component = go.GetComponentPtrAtIndex(c);
            if (component == nullptr)
                continue;
            if (groups != nullptr && component->IsDerivedFrom(&TypeStorage::SortingGroup))
                groups->push_back(static_cast<SortingGroup*>(component));
            else if (renderers != nullptr && component->IsDerivedFrom(&TypeStorage::Renderer))
                renderers->push_back(static_cast<Renderer*>(component));
        }
    });
}

void MarkAndInsert(SortingGroup& group)
{
    group.SetDirty(true);
    if (g_Manager != nullptr && group.GetManagerIndex() != kNoSortingGroupID)
        g_Manager->InsertDirty(group.GetDirtyNode());
}

struct NumberItem
{
    void* object;
    uint32_t key;
    int32_t entry; // -1 for a group
};

// Numbers the members of group id `c` from `counter`; nested active groups are numbered right
// after their own item. `depth` bounds the walk by the number of groups (ids from earlier
// hierarchies cannot make it loop).
uint32_t Numbering(uint32_t counter, uint32_t rootID, uint32_t c, const dynamic_array<Renderer*>& renderers,
                   const dynamic_array<SortingGroup*>& groups, size_t depth)
{
    dynamic_array<NumberItem> items(kMemTempAlloc);
    for (Renderer* r : renderers)
        for (int i = 0; i < r->GetSortingGroupEntryCount(); ++i)
            if (r->GetSortingGroupID(i) == c)
                items.push_back(NumberItem{r, uint32_t(r->GetSortingData(i) & 0xFFFFFFFFu), i});
    for (SortingGroup* g : groups)
        if (g->GetParentGroupID() == c && g->GetManagerIndex() != c)
            items.push_back(NumberItem{g, g->GetSortingKey(), -1});
    std::sort(items.begin(), items.end(), [](const NumberItem& a, const NumberItem& b) { return a.key < b.key; });
    for (const NumberItem& item : items)
    {
        if (item.entry < 0)
        {
            SortingGroup& h = *static_cast<SortingGroup*>(item.object);
            h.SetOrderInParent(counter);
            ++counter;
            if (h.IsActiveGroup() && depth < groups.size())
                counter = Numbering(counter, rootID != kNoSortingGroupID ? rootID : h.GetManagerIndex(),
                                    h.GetManagerIndex(), renderers, groups, depth + 1);
            h.SetDirty(false);
        }
        else
        {
            Renderer& r = *static_cast<Renderer*>(item.object);
            r.SetSortingGroupID(rootID, item.entry);
            r.SetSortingGroupOrder(counter, item.entry);
            ++counter;
        }
    }
    return counter;
}

void OnSortingGroupHierarchyChanged(const TransformAccess* entries, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* t = entries[i].hierarchy->transforms[entries[i].index];
        if (t != nullptr && t->IsAttached())
            if (SortingGroup* group = GroupOn(t->GetGameObject()))
                group->Refresh();
    }
}

void SetHierarchyInterest(SortingGroup& group, bool on)
{
    if (g_Manager == nullptr || g_Manager->GetHierarchySystem() < 0 || !group.IsAttached())
        return;
    if (Transform* t = group.GetGameObject().QueryComponent<Transform>())
        t->GetHierarchy()->SetSystemInterested(t->GetTransformAccess().index, g_Manager->GetHierarchySystem(), on);
}

void UpdateSlot()
{
    if (g_Manager != nullptr)
        g_Manager->Update();
}

void GetRecordsHook(dynamic_array<SortingGroupRecord>& out)
{
    if (g_Manager != nullptr)
        g_Manager->GetRecords(out);
    else
        out.clear();
}

void RefreshRendererHook(Renderer& renderer)
{
    SortingGroup::RendererSortingChanged(renderer);
}

void StartUp(void*)
{
    CreateSortingGroupManager();
}
void ShutDown(void*)
{
    DestroySortingGroupManager();
}
RegisterRuntimeInitializeAndCleanup g_ManagerRegistration(&StartUp, &ShutDown, 0);
} // namespace sortinggroup_detail

// ---- SortingGroup ---------------------------------------------------------------------------

SortingGroup::SortingGroup(MemLabelId label)
    : Behaviour(label), m_SortingLayerID(0), m_SortingLayer(0), m_SortingOrder(0), m_Dirty(false),
      m_ParentGroupID(kNoSortingGroupID), m_OrderInParent(0), m_ManagerIndex(kNoSortingGroupID)
{
    m_DirtyNode.owner = this;
}

SortingGroup::~SortingGroup()
{
    SortingGroupManager::UnlinkDirty(m_DirtyNode);
}

const Type* SortingGroup::GetTypeRecord() const
{
    return &TypeStorage::SortingGroup;
}

const Type* SortingGroup::GetTypeStatic()
{
    return &TypeStorage::SortingGroup;
}

void SortingGroup::CleanupBeforeDestroy()
{
    if (sortinggroup_detail::g_Manager != nullptr)
        sortinggroup_detail::g_Manager->RemoveGroup(*this);
    SortingGroupManager::UnlinkDirty(m_DirtyNode);
    Behaviour::CleanupBeforeDestroy();
}

void SortingGroup::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    if (mode == 0 || (mode & 0x04) != 0 || (mode & 0x10) != 0)
        Refresh();
}

void SortingGroup::ResetToContext()
{
    m_SortingLayerID = 0;
    m_SortingLayer = 0;
    m_SortingOrder = 0;
    Refresh();
}

void SortingGroup::WillDestroyComponent()
{
    if (GetEnabled() && IsAttached())
    {
        SetEnabled(false);
        Refresh();
    }
}

void SortingGroup::AddToManager()
{
    SortingGroupManager* manager = sortinggroup_detail::g_Manager;
    if (manager == nullptr)
        return;
    manager->AddGroup(*this);
    Refresh();
    sortinggroup_detail::SetHierarchyInterest(*this, true);
}

void SortingGroup::RemoveFromManager()
{
    sortinggroup_detail::SetHierarchyInterest(*this, false);
    Refresh();
    if (sortinggroup_detail::g_Manager != nullptr)
        sortinggroup_detail::g_Manager->RemoveGroup(*this);
    SortingGroupManager::UnlinkDirty(m_DirtyNode);
}

bool SortingGroup::IsActiveGroup() const
{
    return GetEnabled() && IsAddedToManager() && m_ManagerIndex != kNoSortingGroupID;
}

void SortingGroup::UpdateIfDirty()
{
    if (m_Dirty)
        UpdateSorting();
    SortingGroupManager::UnlinkDirty(m_DirtyNode);
}

SortingGroup* SortingGroup::FindEnclosingGroup(GameObject* go)
{
    while (go != nullptr)
    {
        Component* found = FindComponentInParents(go, &TypeStorage::SortingGroup);
        if (found == nullptr)
            return nullptr;
        SortingGroup* group = static_cast<SortingGroup*>(found);
        if (group->IsActiveGroup())
            return group;
        Transform* t = group->GetGameObject().QueryComponent<Transform>();
        Transform* parent = t != nullptr ? t->GetParent() : nullptr;
        go = parent != nullptr && parent->IsAttached() ? &parent->GetGameObject() : nullptr;
    }
    return nullptr;
}

void SortingGroup::Refresh()
{
    namespace d = sortinggroup_detail;
    m_ParentGroupID = kNoSortingGroupID;
    if (IsActiveGroup())
    {
        d::MarkAndInsert(*this);
        return;
    }
    if (!IsAttached())
        return;
    if (SortingGroup* enclosing = FindEnclosingGroup(&GetGameObject()))
    {
        d::MarkAndInsert(*enclosing);
        return;
    }
    dynamic_array<SortingGroup*> groups(kMemTempAlloc);
    d::CollectSubtree(*this, &groups, nullptr);
    for (SortingGroup* g : groups)
        if (g->GetParentGroupID() == m_ManagerIndex)
        {
            g->SetParentGroupID(kNoSortingGroupID);
            d::MarkAndInsert(*g);
        }
    d::AssignIDs(*this);
}

void SortingGroup::RendererSortingChanged(Renderer& renderer)
{
    SortingGroup* enclosing = renderer.IsAttached() ? FindEnclosingGroup(&renderer.GetGameObject()) : nullptr;
    if (enclosing != nullptr)
        sortinggroup_detail::MarkAndInsert(*enclosing);
    else
        sortinggroup_detail::SetGroupIDOnAllEntries(renderer, kNoSortingGroupID);
}

void SortingGroup::UpdateSorting()
{
    namespace d = sortinggroup_detail;
    // The outermost active group.
    SortingGroup* root = this;
    for (;;)
    {
        if (!root->IsAttached())
            return;
        Transform* t = root->GetGameObject().QueryComponent<Transform>();
        Transform* parent = t != nullptr ? t->GetParent() : nullptr;
        SortingGroup* outer =
            parent != nullptr && parent->IsAttached() ? FindEnclosingGroup(&parent->GetGameObject()) : nullptr;
        if (outer == nullptr || outer == root)
            break;
        root = outer;
    }
    if (root->m_ManagerIndex == kNoSortingGroupID)
        return;
    dynamic_array<SortingGroup*> groups(kMemTempAlloc);
    dynamic_array<Renderer*> renderers(kMemTempAlloc);
    d::CollectSubtree(*root, &groups, &renderers);
    for (SortingGroup* g : groups)
        if (g->IsActiveGroup())
        {
            d::AssignIDs(*g);
            g->SetDirty(false);
        }
    const size_t members = groups.size() + renderers.size();
    if (members > size_t(kSortingGroupMemberLimit))
    {
        ErrorStringMsg("Number of renderers and sorting groups handled (%d) is greater than the limit (%d), Sorting Group is disabled.",
                       int(members), kSortingGroupMemberLimit);
        return;
    }
    const uint32_t rootID = root->IsEnabledAndRegistered() ? root->m_ManagerIndex : kNoSortingGroupID;
    d::Numbering(1, rootID, root->m_ManagerIndex, renderers, groups, 0);
}

void SortingGroup::SetSortingLayerID(int32_t id)
{
    int16_t value;
    if (!ResolveSortingLayerValue(id, GetInstanceID(), value))
        return;
    m_SortingLayerID = id;
    m_SortingLayer = value;
    Refresh();
}

void SortingGroup::SetSortingOrder(int16_t order)
{
    m_SortingOrder = order;
    Refresh();
}

template <class TransferFunction>
void SortingGroup::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", kHideInEditorMask);
        transfer.Transfer(m_SortingLayer, "m_SortingLayer", kHideInEditorMask);
        transfer.Transfer(m_SortingOrder, "m_SortingOrder", kHideInEditorMask);
        transfer.Align();
    }
}

void SortingGroup::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void SortingGroup::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void SortingGroup::Transfer(PPtrRemapTransfer& transfer)
{
    TransferFields(transfer);
}
void SortingGroup::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void SortingGroup::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void SortingGroup::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

void SortingGroup::InitializeClass()
{
    namespace d = sortinggroup_detail;
    if (TransformChangeDispatch::Get() == nullptr)
        CreateTransformDispatches();
    if (d::g_Manager != nullptr && d::g_Manager->GetHierarchySystem() < 0)
        if (TransformHierarchyChangeDispatch* dispatch = TransformHierarchyChangeDispatch::Get())
            d::g_Manager->SetHierarchySystem(dispatch->RegisterSystem(4, &d::OnSortingGroupHierarchyChanged));
    GetRendererServices().refreshSortingGroup = &d::RefreshRendererHook;
    GetSortingGroupDataHooks().getRecords = &d::GetRecordsHook;
}

void SortingGroup::CleanupClass()
{
    namespace d = sortinggroup_detail;
    if (d::g_Manager != nullptr && d::g_Manager->GetHierarchySystem() >= 0)
    {
        int system = d::g_Manager->GetHierarchySystem();
        if (TransformHierarchyChangeDispatch* dispatch = TransformHierarchyChangeDispatch::Get())
            dispatch->UnregisterSystem(system);
        d::g_Manager->SetHierarchySystem(-1);
    }
    if (GetRendererServices().refreshSortingGroup == &d::RefreshRendererHook)
        GetRendererServices().refreshSortingGroup = nullptr;
    if (GetSortingGroupDataHooks().getRecords == &d::GetRecordsHook)
        GetSortingGroupDataHooks().getRecords = nullptr;
}

void RegisterSortingGroupClass()
{
    ClassImplementation implementation;
    implementation.factory = sortinggroup_detail::ProduceSortingGroup;
    implementation.size = int32_t(sizeof(SortingGroup));
    implementation.initializeClass = &SortingGroup::InitializeClass;
    implementation.cleanupClass = &SortingGroup::CleanupClass;
    SetClassImplementation(TypeStorage::SortingGroup, implementation);
}

// ---- SortingGroupManager --------------------------------------------------------------------

SortingGroupManager::SortingGroupManager()
    : m_Groups(kMemDynamicArray), m_Records(kMemDynamicArray), m_HierarchySystem(-1)
{
    m_Sentinel.prev = &m_Sentinel;
    m_Sentinel.next = &m_Sentinel;
}

SortingGroupManager::~SortingGroupManager()
{
    // The dirty list is cut loose: groups keep no pointer into it.
    SortingGroupDirtyNode* node = m_Sentinel.next;
    while (node != &m_Sentinel)
    {
        SortingGroupDirtyNode* next = node->next;
        node->prev = node->next = nullptr;
        node = next;
    }
    for (SortingGroup* g : m_Groups)
        g->SetManagerIndex(kNoSortingGroupID);
}

void SortingGroupManager::UnlinkDirty(SortingGroupDirtyNode& node)
{
    if (!node.IsLinked())
        return;
    node.prev->next = node.next;
    node.next->prev = node.prev;
    node.prev = node.next = nullptr;
}

void SortingGroupManager::InsertDirty(SortingGroupDirtyNode& node)
{
    if (m_Sentinel.next == &node)
        return;
    UnlinkDirty(node);
    node.prev = &m_Sentinel;
    node.next = m_Sentinel.next;
    m_Sentinel.next->prev = &node;
    m_Sentinel.next = &node;
}

void SortingGroupManager::MarkDirty(SortingGroup& group)
{
    group.SetDirty(true);
    InsertDirty(group.GetDirtyNode());
}

size_t SortingGroupManager::GetDirtyCount() const
{
    size_t n = 0;
    for (const SortingGroupDirtyNode* node = m_Sentinel.next; node != &m_Sentinel; node = node->next)
        ++n;
    return n;
}

void SortingGroupManager::AddGroup(SortingGroup& group)
{
    if (group.GetManagerIndex() != kNoSortingGroupID)
        return;
    group.SetManagerIndex(uint32_t(m_Groups.size()));
    m_Groups.push_back(&group);
}

void SortingGroupManager::RemoveGroup(SortingGroup& group)
{
    const uint32_t index = group.GetManagerIndex();
    if (index == kNoSortingGroupID || index >= m_Groups.size() || m_Groups[index] != &group)
        return;
    SortingGroup* last = m_Groups.back();
    m_Groups[index] = last;
    m_Groups.pop_back();
    // The records move with their groups: a nested group keeps its last record between
    // renumberings, so the moved one must not inherit the removed group's.
    if (m_Records.size() == m_Groups.size() + 1)
    {
        m_Records[index] = m_Records.back();
        m_Records.pop_back();
    }
    else
        while (m_Records.size() > m_Groups.size())
            m_Records.pop_back();
    if (last != &group)
    {
        last->SetManagerIndex(index);
        // Its renderers still carry the old id.
        if (last->IsActiveGroup())
            MarkDirty(*last);
    }
    group.SetManagerIndex(kNoSortingGroupID);
}

void SortingGroupManager::Update()
{
    if (m_Groups.empty())
        return;
    SortingGroupDirtyNode* node = m_Sentinel.next;
    while (node != &m_Sentinel)
    {
        SortingGroupDirtyNode* next = node->next;
        node->owner->UpdateIfDirty();
        node = next;
    }
    m_Records.resize_initialized(m_Groups.size(), SortingGroupRecord{Vector3f(0, 0, 0), Vector3f(1, 1, 1), 0x80008000u});
    for (size_t i = 0; i < m_Groups.size(); ++i)
    {
        SortingGroup& g = *m_Groups[i];
        if (g.GetParentGroupID() != kNoSortingGroupID)
            continue; // nested groups keep their last record
        SortingGroupRecord& r = m_Records[i];
        Transform* t = g.IsAttached() ? g.GetGameObject().QueryComponent<Transform>() : nullptr;
        r.centre = t != nullptr ? t->GetPosition() : Vector3f(0, 0, 0);
        r.extents = Vector3f(1, 1, 1);
        r.key = g.GetSortingKey();
    }
}

void SortingGroupManager::GetRecords(dynamic_array<SortingGroupRecord>& out) const
{
    out.assign(m_Records.begin(), m_Records.end());
}

SortingGroupManager* GetSortingGroupManagerPtr()
{
    return sortinggroup_detail::g_Manager;
}

void CreateSortingGroupManager()
{
    namespace d = sortinggroup_detail;
    if (d::g_Manager != nullptr)
        return;
    d::g_Manager = QUARN_NEW(SortingGroupManager, kMemManager)();
    PlayerLoopCallbacks[kSortingGroupUpdate] = &d::UpdateSlot;
    if (TransformHierarchyChangeDispatch* dispatch = TransformHierarchyChangeDispatch::Get())
        d::g_Manager->SetHierarchySystem(dispatch->RegisterSystem(4, &d::OnSortingGroupHierarchyChanged));
}

void DestroySortingGroupManager()
{
    namespace d = sortinggroup_detail;
    if (d::g_Manager == nullptr)
        return;
    if (PlayerLoopCallbacks[kSortingGroupUpdate] == &d::UpdateSlot)
        PlayerLoopCallbacks[kSortingGroupUpdate] = nullptr;
    int system = d::g_Manager->GetHierarchySystem();
    if (system >= 0)
        if (TransformHierarchyChangeDispatch* dispatch = TransformHierarchyChangeDispatch::Get())
            dispatch->UnregisterSystem(system);
    QUARN_DELETE(d::g_Manager, kMemManager);
    d::g_Manager = nullptr;
}
