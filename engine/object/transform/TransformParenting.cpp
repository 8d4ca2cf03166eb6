#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ComponentSetEpoch.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"

using namespace Messages;

namespace
{
uint8_t ActivationState(GameObject* go)
{
    return go ? uint8_t(go->GetActivationState()) : 0;
}

void SendToGameObject(GameObject* go, const MessageIdentifier& message)
{
    if (go)
    {
        MessageData data;
        go->SendMessage(message, data);
    }
}

void DispatchAncestors(TransformHierarchy* h, uint32_t index, uint32_t kinds)
{
    if (TransformHierarchyChangeDispatch* hd = TransformHierarchyChangeDispatch::Get())
        hd->DispatchAncestors(h, index, kinds);
}

void DispatchSubtree(TransformHierarchy* h, uint32_t index, uint32_t kinds)
{
    if (TransformHierarchyChangeDispatch* hd = TransformHierarchyChangeDispatch::Get())
        hd->DispatchSubtree(h, index, kinds);
}

// A transform whose local pose is exactly the identity has its parent's world placement.
bool PlacedAtIdentity(const Transform& t)
{
    const Vector3f position = t.GetLocalPosition(), scale = t.GetLocalScale();
    const Quaternionf rotation = t.GetLocalRotation();
    return position.x == 0.0f && position.y == 0.0f && position.z == 0.0f && rotation.x == 0.0f &&
           rotation.y == 0.0f && rotation.z == 0.0f && rotation.w == 1.0f && scale.x == 1.0f && scale.y == 1.0f &&
           scale.z == 1.0f;
}

// Whether two parents place their children alike: one is the other's child placed at the
// identity (a pool's root under its owner, say). Moving a transform between them keeps its world
// pose with its local values as they are, without the round trip through matrices.
bool SameWorldPlacement(const Transform* a, const Transform* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    return (b->GetParent() == a && PlacedAtIdentity(*b)) || (a->GetParent() == b && PlacedAtIdentity(*a));
}

// Copies the run of `count` nodes starting at `src` into free slots of `to`; answers the new first.
int32_t CopyRun(TransformHierarchy& from, int32_t src, uint32_t count, TransformHierarchy& to)
{
    const int32_t first = to.TakeRun(count);
    int32_t dst = first;
    for (uint32_t n = 0; n < count; ++n, src = from.nextIndices[src], dst = to.nextIndices[dst])
        CopyTransformNode(from, uint32_t(src), to, uint32_t(dst));
    return first;
}
} // namespace

Transform* const* Transform::FindChild(const Transform* child) const
{
    // From both ends at once: children taken out first to last or last to first (a list
    // cleared, a group emptied) are each found at once.
    size_t front = 0, back = m_Children.size();
    while (front < back)
    {
        if (m_Children[front] == child)
            return m_Children.data() + front;
        ++front;
        if (front < back && m_Children[--back] == child)
            return m_Children.data() + back;
    }
    return m_Children.data() + m_Children.size();
}

const char* Transform::GetGameObjectName() const
{
    return m_GameObject ? m_GameObject->GetName() : "";
}

void Transform::AddToSceneRootList(SceneHandle scene)
{
    if (m_InSceneRootList || scene == nullptr)
        return;
    m_Scene = scene;
    m_InSceneRootList = true;
    if (GetTransformSceneHooks().addRootTransform)
        GetTransformSceneHooks().addRootTransform(scene, this);
}

void Transform::RemoveFromSceneRootList()
{
    if (!m_InSceneRootList)
        return;
    if (GetTransformSceneHooks().removeRootTransform)
        GetTransformSceneHooks().removeRootTransform(m_Scene, this);
    m_InSceneRootList = false;
}

bool Transform::SetParent(Transform* newParent, int option)
{
    Transform* oldParent = m_Father;
    if (newParent == oldParent)
        return true;
    if ((ActivationState(m_GameObject) & 0x10) || (newParent && (ActivationState(newParent->m_GameObject) & 0x10)))
        return false;
    if ((oldParent && (ActivationState(oldParent->m_GameObject) & 0x0F)) ||
        (newParent && (ActivationState(newParent->m_GameObject) & 0x0F)))
    {
        ErrorStringObject("Cannot change GameObject hierarchy while activating or deactivating the parent.",
                          GetInstanceID());
        return false;
    }
    for (Transform* t = newParent; t != nullptr; t = t->m_Father)
        if (t == this)
            return false;

    EnsureHierarchy();
    if (newParent)
        newParent->EnsureHierarchy();

    // The scripts told of the move may destroy this object, either parent or anything else: after
    // each message only what is still there is used.
    const uint64_t epoch = GetComponentSetEpoch();
    const int32_t selfID = GetInstanceID();
    const int32_t newParentID = newParent ? newParent->GetInstanceID() : 0;
    {
        MessageData data;
        BroadcastMessage(kOnBeforeTransformParentChanged, data);
    }
    // Destroying the old parent took this object with it; without the new parent there is
    // nowhere to go. A receiver may also have moved this object or the new parent: the checks
    // hold for the tree as it is now.
    if (!StillThere(this, selfID, epoch) || !StillThere(newParent, newParentID, epoch))
        return false;
    oldParent = m_Father;
    if (newParent == oldParent)
        return true;
    for (Transform* t = newParent; t != nullptr; t = t->m_Father)
        if (t == this)
            return false;

    Vector3f worldPosition;
    Quaternionf worldRotation;
    Matrix3x3f worldScale;
    // A rect transform's placement also follows its parent's rectangle: always recomputed.
    const bool recomputeLocal = option == WorldPositionStays && (GetTypeRecord() == TypeOf<RectTransform>() ||
                                                                 !SameWorldPlacement(oldParent, newParent));
    if (recomputeLocal)
    {
        GetPositionAndRotation(worldPosition, worldRotation);
        worldScale = GetWorldScaleMatrix();
    }
    RectTransform* rect = GetTypeRecord() == TypeOf<RectTransform>() ? static_cast<RectTransform*>(this) : nullptr;
    // Only a move that keeps the world placement restores the rect's world position and size; with
    // the local values kept the anchored position and size delta stay, and the rect follows the new
    // parent's (the parent-change message recomputes it). A dirty rect is brought up to date before
    // the move either way.
    const bool keepRectWorld = rect != nullptr && option == WorldPositionStays;
    Vector3f rectWorldPosition;
    float rectSize[2] = {0, 0};
    if (keepRectWorld)
        rect->GetWorldPositionAndSize(rectWorldPosition, rectSize);
    else if (rect && rect->IsRectDirty())
        rect->UpdateRect();

    const bool wasRoot = oldParent == nullptr;
    if (oldParent)
    {
        Transform* const* at = oldParent->FindChild(this);
        if (at != oldParent->m_Children.data() + oldParent->m_Children.size())
            oldParent->m_Children.erase(const_cast<Transform**>(at));
    }
    int32_t after = -1;
    if (newParent)
    {
        if (wasRoot || oldParent->m_Hierarchy != newParent->m_Hierarchy)
        {
            const uint32_t needed = m_Hierarchy->deepChildCount[m_NodeIndex] + newParent->m_Hierarchy->GetCount();
            if (newParent->m_Hierarchy->capacity < needed)
                newParent->SetHierarchyCapacity(2 * needed);
        }
        after = newParent->GetLastDescendantIndex();
        newParent->m_Children.push_back(this);
    }
    m_Father = newParent;

    TransformHierarchy* oldH = m_Hierarchy;
    const int32_t self = int32_t(m_NodeIndex);
    const uint32_t d = oldH->deepChildCount[self];
    const int32_t last = oldH->RunLast(self, d);
    uint32_t kind = HierarchyReplaced | HierarchyParentChanged;
    if (newParent && wasRoot)
    {
        TransformHierarchy* nh = newParent->m_Hierarchy;
        const int32_t first = CopyRun(*oldH, self, d, *nh);
        nh->LinkRunAfter(after, first, nh->RunLast(first, d));
        nh->AddToDeepChildCounts(int32_t(newParent->m_NodeIndex), int32_t(d));
        ReEstablishIndices(nh, first);
        TransformHierarchy::Release(oldH);
    }
    else if (newParent && oldH == newParent->m_Hierarchy)
    {
        oldH->UnlinkRun(self, last);
        oldH->AddToDeepChildCounts(int32_t(oldParent->m_NodeIndex), -int32_t(d));
        oldH->LinkRunAfter(after, self, last);
        oldH->AddToDeepChildCounts(int32_t(newParent->m_NodeIndex), int32_t(d));
        ReEstablishIndices(oldH, self);
        kind = HierarchyParentChanged;
    }
    else if (newParent)
    {
        TransformHierarchy* nh = newParent->m_Hierarchy;
        const int32_t first = CopyRun(*oldH, self, d, *nh);
        oldH->UnlinkRun(self, last);
        oldH->AddToDeepChildCounts(int32_t(oldParent->m_NodeIndex), -int32_t(d));
        oldH->ReturnRun(self, last);
        nh->LinkRunAfter(after, first, nh->RunLast(first, d));
        nh->AddToDeepChildCounts(int32_t(newParent->m_NodeIndex), int32_t(d));
        ReEstablishIndices(nh, first);
    }
    else
    {
        TransformHierarchy* nh = TransformHierarchy::Create(d, GetMemoryLabel());
        CopyRun(*oldH, self, d, *nh);
        oldH->UnlinkRun(self, last);
        oldH->ReturnRun(self, last);
        oldH->AddToDeepChildCounts(int32_t(oldParent->m_NodeIndex), -int32_t(d));
        ReEstablishIndices(nh, 0);
    }

    MarkChanged(7);
    if (recomputeLocal)
        SetWorldPositionRotationAndScaleMatrix(*m_Hierarchy, int32_t(m_NodeIndex), worldPosition, worldRotation,
                                               worldScale);
    if (keepRectWorld)
        rect->RestoreWorldPositionAndSize(rectWorldPosition, rectSize, true);

    QueueForDispatch();
    DispatchSubtree(m_Hierarchy, m_NodeIndex, kind);
    if (oldParent)
        DispatchAncestors(oldParent->m_Hierarchy, oldParent->m_NodeIndex, HierarchyChildrenChanged);
    if (newParent)
        DispatchAncestors(newParent->m_Hierarchy, newParent->m_NodeIndex, HierarchyChildrenChanged);

    // The scene's root list is brought up to date before anyone is told: the receivers see the
    // object where it now is, and whatever they destroy the list holds no stale entry.
    if (wasRoot)
        RemoveFromSceneRootList();
    if (newParent == nullptr)
    {
        SceneHandle scene = nullptr;
        Transform* oldRoot = oldParent->GetRoot();
        if (oldRoot->m_InSceneRootList)
            scene = oldRoot->m_Scene;
        else if (GetTransformSceneHooks().getActiveScene)
            scene = GetTransformSceneHooks().getActiveScene();
        if (scene && !IsPersistent())
            AddToSceneRootList(scene);
    }

    const int32_t oldParentID = oldParent ? oldParent->GetInstanceID() : 0;
    SendTransformChangedAndRelatedMessages(ParentChanged | ScaleChanged | RotationChanged | PositionChanged);
    if (oldParent && StillThere(oldParent, oldParentID, epoch))
        SendToGameObject(oldParent->m_GameObject, kOnTransformChildrenChanged);
    if (newParent && StillThere(newParent, newParentID, epoch))
        SendToGameObject(newParent->m_GameObject, kOnTransformChildrenChanged);
    return true;
}

void Transform::SetSiblingIndex(int index, bool notify)
{
    Transform* parent = m_Father;
    if (parent == nullptr)
        return;
    TransformList& children = parent->m_Children;
    const size_t count = children.size();
    if (index >= 0 && size_t(index) < count && children[index] == this)
        return;
    size_t target = uint32_t(index);
    if (count == 0)
        target = 0;
    else if (target > count - 1)
        target = count - 1;
    Transform* const* at = parent->FindChild(this);
    // A transform missing from its parent's list (broken links) is not added by reordering.
    if (at == children.data() + count)
        return;
    children.erase(const_cast<Transform**>(at));
    children.insert(children.data() + target, this);

    if (m_Hierarchy)
    {
        TransformHierarchy& h = *m_Hierarchy;
        const int32_t self = int32_t(m_NodeIndex);
        const int32_t last = h.RunLast(self, h.deepChildCount[self]);
        h.UnlinkRun(self, last);
        const int32_t after = target == 0 ? int32_t(parent->m_NodeIndex) : children[target - 1]->GetLastDescendantIndex();
        h.LinkRunAfter(after, self, last);
    }
    if (notify)
    {
        if (parent->m_Hierarchy)
            DispatchAncestors(parent->m_Hierarchy, parent->m_NodeIndex, HierarchyChildrenChanged);
        if (m_Hierarchy)
            SendTransformChanged(SiblingOrderChanged);
        SendToGameObject(parent->m_GameObject, kOnTransformChildrenChanged);
    }
}

int Transform::GetSiblingIndex() const
{
    if (m_Father == nullptr)
        return 0;
    return int(m_Father->FindChild(this) - m_Father->m_Children.data());
}

void Transform::RemoveFromParentForDestroy(bool freeNodes)
{
    if (freeNodes && m_Hierarchy)
        DispatchSubtree(m_Hierarchy, m_NodeIndex, HierarchyTransformDestroyed);
    Transform* parent = m_Father;
    if (parent == nullptr)
        return;
    TransformList& children = parent->m_Children;
    if (!children.empty() && children[children.size() - 1] == this)
        children.pop_back();
    else
    {
        Transform* const* at = parent->FindChild(this);
        if (at != children.data() + children.size())
            children.erase(const_cast<Transform**>(at));
    }
    if (freeNodes && m_Hierarchy)
    {
        TransformHierarchy& h = *m_Hierarchy;
        const int32_t self = int32_t(m_NodeIndex);
        const uint32_t d = h.deepChildCount[self];
        const int32_t last = h.RunLast(self, d);
        h.UnlinkRun(self, last);
        h.ReturnRun(self, last);
        h.AddToDeepChildCounts(int32_t(parent->m_NodeIndex), -int32_t(d));
        DispatchAncestors(parent->m_Hierarchy, parent->m_NodeIndex, HierarchyChildrenChanged);
        SendToGameObject(parent->m_GameObject, kOnTransformChildrenChanged);
    }
}

void Transform::CleanupBeforeDestroy()
{
    if (m_Father == nullptr)
        RemoveFromSceneRootList();
    if (m_Hierarchy && m_NodeIndex == 0 && m_Hierarchy->transforms[0] == this)
        TransformHierarchy::Release(m_Hierarchy);
    if (m_Hierarchy != nullptr)
        AdvanceTransformPlacementEpoch();
    m_Hierarchy = nullptr;
    m_NodeIndex = uint32_t(-1);
}

namespace
{
int gFindDepth = 0;
struct FindDepthScope
{
    FindDepthScope() { ++gFindDepth; }
    ~FindDepthScope() { --gFindDepth; }
};

struct FindByPathState
{
    const char* path;
    bool rootsOnly;
    Transform* result;
};

bool VisitForPath(GameObject* go, void* user)
{
    FindByPathState& s = *static_cast<FindByPathState*>(user);
    const char* name = go->GetName();
    const size_t len = std::strlen(name);
    if (std::strncmp(s.path, name, len) != 0)
        return false;
    Transform* t = go->QueryTransform();
    if (t == nullptr || (s.rootsOnly && t->GetParent() != nullptr))
        return false;
    const char* rest = s.path + len;
    if (*rest == '/')
        ++rest;
    else if (*rest != 0)
        return false;
    if (*rest == 0)
    {
        if (go->IsActive())
        {
            s.result = t;
            return true;
        }
        return false;
    }
    if (Transform* found = t->Find(rest, true))
    {
        s.result = found;
        return true;
    }
    return false;
}
} // namespace

Transform* FindGameObjectByPath(const char* path)
{
    FindByPathState state{path, false, nullptr};
    if (*state.path == '/')
    {
        ++state.path;
        state.rootsOnly = true;
    }
    if (*state.path == 0)
        return nullptr;
    // The tagged list first, then the untagged one, each in the order its objects were linked
    // (from the head backwards).
    ActiveGameObjectLists* lists = GameObject::GetActiveGameObjectLists();
    for (GameObjectListNode* head : {&lists->tagged, &lists->untagged})
        for (GameObjectListNode* n = head->prev; n != head; n = n->prev)
            if (n->owner != nullptr && VisitForPath(n->owner, &state))
                return state.result;
    return state.result;
}

Transform* Transform::Find(const char* path, bool activeOnly)
{
    FindDepthScope depth;
    if (gFindDepth > 2000)
        return nullptr;
    if (path == nullptr || *path == 0)
        return this;
    if (path[0] == '.' && path[1] == '.' && (path[2] == 0 || path[2] == '/'))
    {
        if (path[2] == 0 || m_Father == nullptr)
            return m_Father;
        return m_Father->Find(path + 3, false);
    }
    if (path[0] == '/')
        return FindGameObjectByPath(path);
    const char* slash = std::strchr(path, '/');
    const size_t len = slash ? size_t(slash - path) : std::strlen(path);
    for (Transform* child : m_Children)
    {
        if (activeOnly && child->m_GameObject && !child->m_GameObject->IsActive())
            continue;
        const char* name = child->GetGameObjectName();
        if (std::strlen(name) != len || std::memcmp(name, path, len) != 0)
            continue;
        if (slash == nullptr)
            return child;
        if (Transform* found = child->Find(slash + 1, false))
            return found;
    }
    return nullptr;
}

core::string Transform::GetPath(const Transform* ancestor) const
{
    core::string path;
    path.reserve(512);
    if (this == ancestor)
        return path;
    // Collect the chain from self upwards, then join it top-down.
    dynamic_array<const Transform*> chain(kMemTempAlloc);
    for (const Transform* t = this; t != nullptr && t != ancestor; t = t->m_Father)
        chain.push_back(t);
    for (size_t i = chain.size(); i-- > 0;)
    {
        path.append(chain[i]->GetGameObjectName());
        if (i != 0)
            path.append("/");
    }
    return path;
}

bool Transform::IsChildOf(const Transform* other) const
{
    for (const Transform* t = this; t != nullptr; t = t->m_Father)
        if (t == other)
            return true;
    return false;
}

int Transform::GetDepth() const
{
    int depth = 0;
    for (const Transform* t = m_Father; t != nullptr; t = t->m_Father)
        ++depth;
    return depth;
}

namespace transform_broadcast_detail
{
struct Entry
{
    Transform* transform;
    int32_t id;
};
bool StillThere(const Entry& entry, uint64_t epoch)
{
    return Transform::StillThere(entry.transform, entry.id, epoch);
}
} // namespace transform_broadcast_detail

bool Transform::StillThere(const Transform* t, int32_t id, uint64_t epoch)
{
    return GetComponentSetEpoch() == epoch || id == 0 ||
           FindObjectInInstanceIDMap(id) == static_cast<const Object*>(t);
}

void Transform::BroadcastMessage(const MessageIdentifier& message, MessageData& data)
{
    // Each game object before its children, depth first; a list of the levels on the way down in
    // place of a stack frame each (a loaded tree may be any depth). A handler may destroy or
    // move any object of the tree, this one too: each level's children are taken once its own
    // handlers have run, and each is checked again at its turn, so one destroyed (with its
    // subtree) or moved away is passed over and its siblings keep their turns.
    using transform_broadcast_detail::Entry;
    using transform_broadcast_detail::StillThere;
    const uint64_t epoch = GetComponentSetEpoch();
    const Entry self{this, GetInstanceID()};
    if (m_GameObject)
        m_GameObject->SendMessage(message, data);
    if (!StillThere(self, epoch))
        return;
    // A transform without children (read after its own handlers ran) has nothing below it to
    // walk: most messages go to leaves, and the lists would be allocated for nothing.
    if (m_Children.empty())
        return;
    struct Level
    {
        Entry parent;
        size_t start; // its children: children[start, end), the next at `next`
        size_t next;
        size_t end;
    };
    dynamic_array<Entry> children(kMemTempAlloc);
    dynamic_array<Level> path(kMemTempAlloc);
    auto enter = [&](const Entry& parent) {
        const size_t start = children.size();
        for (Transform* child : parent.transform->m_Children)
            children.push_back(Entry{child, child->GetInstanceID()});
        path.push_back(Level{parent, start, start, children.size()});
    };
    enter(self);
    while (!path.empty())
    {
        Level& top = path.back();
        if (top.next >= top.end || !StillThere(top.parent, epoch))
        {
            children.resize_uninitialized(top.start);
            path.pop_back();
            continue;
        }
        const Entry child = children[top.next++];
        if (!StillThere(child, epoch) || child.transform->m_Father != top.parent.transform)
            continue;
        if (child.transform->m_GameObject)
            child.transform->m_GameObject->SendMessage(message, data);
        if (StillThere(child, epoch) && !child.transform->m_Children.empty())
            enter(child);
    }
}

// ---------------------------------------------------------------------------------------------
// Load

// A file's links can disagree with each other: fathers round a loop (a walk up to the root would
// never end), a child that is null, of another father, listed twice or not listed by its father.
// Before a loaded tree's hierarchy is first built, the loop is cut and every list of the tree
// made to hold its Transform's children once each, so the walks down end and visit each once.
void Transform::RepairLinksOfTree()
{
    // Two walkers up, one twice as fast: they meet only inside a loop.
    for (Transform *slow = this, *fast = this; fast != nullptr && fast->m_Father != nullptr;)
    {
        slow = slow->m_Father;
        fast = fast->m_Father->m_Father;
        if (slow == fast)
        {
            ErrorStringObject("Transform's parents form a loop; it is cut here", slow->GetInstanceID());
            TransformList& list = slow->m_Father->m_Children;
            list.erase(std::remove(list.begin(), list.end(), slow), list.end());
            slow->m_Father = nullptr;
            break;
        }
    }
    // Each father up to the root lists the Transform below it (not only this one's father): the
    // walk down from the root then reaches this one, and its block holds it.
    for (Transform* t = this; t->m_Father != nullptr; t = t->m_Father)
        if (t->m_Father->FindChild(t) == t->m_Father->m_Children.end())
            t->m_Father->m_Children.push_back(t);
    // Down from the root, keeping the children whose father each list's Transform is: the
    // fathers above a kept child end at the root, so no Transform is reached twice.
    dynamic_array<Transform*> pending(kMemTempAlloc);
    pending.push_back(GetRoot());
    while (!pending.empty())
    {
        Transform* t = pending.back();
        pending.pop_back();
        TransformList& list = t->m_Children;
        size_t kept = 0;
        for (size_t i = 0; i < list.size(); ++i)
        {
            Transform* child = list[i];
            if (child == nullptr || child->m_Father != t ||
                std::find(list.begin(), list.begin() + kept, child) != list.begin() + kept)
                continue;
            list[kept++] = child;
            pending.push_back(child);
        }
        if (kept != list.size())
        {
            ErrorStringObject("Transform's children did not match their parents; the list is repaired",
                              t->GetInstanceID());
            list.resize_uninitialized(kept);
        }
    }
}

void Transform::PostLoad(int mode)
{
    Component::PostLoad(mode);
    if (m_Hierarchy == nullptr)
    {
        RepairLinksOfTree();
        BuildHierarchyForRoot(this);
    }
    if (mode == 0)
    {
        TransformTRS& n = m_Hierarchy->localTransforms[m_NodeIndex];
        n.position = m_LocalPosition;
        n.rotation = m_LocalRotation;
        n.scale = m_LocalScale;
        m_Hierarchy->transformTypes[m_NodeIndex] = ComputeNodeTransformType(m_LocalScale);
        MarkChanged(7);
        SendTransformChanged(PositionChanged | RotationChanged | ScaleChanged | ChangedByRectLayout);
    }
    JoinLoadingSceneIfRoot();
}

void Transform::JoinLoadingSceneIfRoot()
{
    if (m_InSceneRootList)
        return;
    const TransformSceneHooks& hooks = GetTransformSceneHooks();
    SceneHandle scene = hooks.getLoadingScene ? hooks.getLoadingScene() : nullptr;
    if (scene == nullptr && hooks.getActiveScene)
        scene = hooks.getActiveScene();
    if (m_Father == nullptr && scene && !IsPersistent())
        AddToSceneRootList(scene);
}

namespace
{
bool IsNonFinite(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return (bits & 0x7F800000u) == 0x7F800000u;
}
void ZeroNonFinite(float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (IsNonFinite(values[i]))
            values[i] = 0.0f;
}
} // namespace

void Transform::CheckConsistency()
{
    Component::CheckConsistency();
    ZeroNonFinite(&m_LocalRotation.x, 4);
    ZeroNonFinite(&m_LocalPosition.x, 3);
    ZeroNonFinite(&m_LocalScale.x, 3);
    Quaternionf& q = m_LocalRotation;
    q = ScaledIntoFloatRange(q); // a stored rotation far from unit length whose squares overflow
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length < 1e-5f)
        q = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    else
        q = Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);

    if (m_Father && m_Father->FindChild(this) == m_Father->m_Children.data() + m_Father->m_Children.size())
        m_Father->m_Children.push_back(this);

    for (size_t i = 0; i < m_Children.size();)
    {
        Transform* child = m_Children[i];
        if (child == nullptr)
        {
            ErrorStringObject("CheckConsistency: Transform child can't be loaded", GetInstanceID());
            m_Children.erase(m_Children.data() + i);
            continue;
        }
        if (child->m_Father != this)
        {
            m_Children.erase(m_Children.data() + i);
            ErrorStringObject("CheckConsistency: Transform child has another parent", child->GetInstanceID());
            continue;
        }
        bool removed = false;
        for (size_t j = m_Children.size(); j-- > i + 1;)
        {
            if (m_Children[j] == child)
            {
                m_Children.erase(m_Children.data() + j);
                removed = true;
            }
        }
        if (removed)
            ErrorStringObject("CheckConsistency: Transform child is linked multiple times to parent; removed "
                              "extraneous links from parent",
                              child->GetInstanceID());
        ++i;
    }
}

// ---------------------------------------------------------------------------------------------
// Registration

namespace
{
template <typename T>
Object* ProduceTransform(MemLabelId label, int mode)
{
    return new (label, 16, __FILE__, __LINE__) T(label, mode);
}
} // namespace

void SetTransformClassImplementations()
{
    ClassImplementation transform;
    transform.factory = ProduceTransform<Transform>;
    transform.size = int32_t(sizeof(Transform));
    transform.initializeClass = Transform::InitializeClass;
    transform.cleanupClass = Transform::CleanupClass;
    SetClassImplementation(TypeStorage::Transform, transform);

    ClassImplementation rect;
    rect.factory = ProduceTransform<RectTransform>;
    rect.size = int32_t(sizeof(RectTransform));
    rect.initializeClass = RectTransform::InitializeClass;
    rect.cleanupClass = RectTransform::CleanupClass;
    SetClassImplementation(TypeStorage::RectTransform, rect);
}
