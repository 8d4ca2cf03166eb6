// Activation of game object subtrees, immediate destruction, and the repairs a loaded game
// object and component make to themselves.
#include "engine/object/AwakeFromLoadQueue.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/RequiredComponents.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/object/ComponentSetEpoch.h"

// ---------------------------------------------------------------- active in hierarchy

bool GameObject::ComputeAndCacheActive() const
{
    // Up to the first game object that decides (one inactive itself, a root, or one whose parent's
    // activity is cached), then up again caching that answer on each: every one below it is
    // active itself, so its activity is the decider's. No stack frame an ancestor: a loaded
    // hierarchy may be any depth.
    const GameObject* decider = this;
    bool active;
    for (;;)
    {
        if (decider->m_IsActive == 0 || decider->IsPersistent())
        {
            active = false;
            break;
        }
        Transform* transform = decider->QueryTransform();
        Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        const GameObject* parentGO = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
        if (parentGO == nullptr)
        {
            active = true;
            break;
        }
        // Cached as active itself for now: fathers that come round a loop (a file's, before its
        // Transforms are repaired) end the walk there.
        decider->m_ActiveCache = 1;
        if (parentGO->m_ActiveCache <= 1)
        {
            active = parentGO->m_ActiveCache != 0;
            break;
        }
        decider = parentGO;
    }
    for (const GameObject* go = this;; go = go->QueryTransform()->GetParent()->GetGameObjectPtr())
    {
        go->m_ActiveCache = active ? 1 : 0;
        if (go == decider)
            break;
    }
    return active;
}

bool GameObject::ComputeActiveInHierarchy() const
{
    const GameObject* go = this;
    for (;;)
    {
        Transform* transform = go->QueryTransform();
        Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        GameObject* parentGO = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
        if (parentGO == nullptr)
            return go->m_IsActive != 0;
        if (!go->m_IsActive)
            return false;
        go = parentGO;
    }
}

// ---------------------------------------------------------------- activation update

class GameObjectActivation
{
public:
    // One game object of the walk: what its visit found before its children, and where in its
    // children the walk is.
    struct Visit
    {
        GameObject* go;
        Transform* transform;
        size_t nextChild;
        bool changed;
        bool active;
    };

    // Children before each game object's components, depth first, with a list of the game
    // objects on the way down in place of a stack frame each (a loaded hierarchy may be any
    // depth). Each child list is re-read: a child's Deactivate may reparent.
    static void Update(GameObject& root, int mode, AwakeFromLoadQueue& queue)
    {
        Visit first;
        if (!Enter(root, first))
            return;
        // A game object without children (most activations: a cell, a piece of text) is left
        // at once, as the walk would, without allocating its list.
        if (first.transform == nullptr || first.transform->GetChildren().empty())
        {
            Leave(first, mode, queue);
            return;
        }
        dynamic_array<Visit> path(kMemTempAlloc);
        path.push_back(first);
        while (!path.empty())
        {
            Visit& top = path.back();
            GameObject* child = nullptr;
            if (top.transform != nullptr)
            {
                const Transform::TransformList& children = top.transform->GetChildren();
                while (child == nullptr && top.nextChild < children.size())
                    child = children[top.nextChild++]->GetGameObjectPtr();
            }
            if (child != nullptr)
            {
                Visit next;
                if (Enter(*child, next))
                    path.push_back(next);
                continue;
            }
            const Visit done = top;
            path.pop_back();
            Leave(done, mode, queue);
        }
    }

    static bool Enter(GameObject& go, Visit& visit)
    {
        if (go.m_ActivationState & kAnyActivationInProgress)
        {
            ErrorStringObject("GameObject is already being activated or deactivated.", go.GetInstanceID());
            return false;
        }
        bool changed;
        if (go.m_ActiveCache > 1)
        {
            changed = true;
            go.IsActive();
        }
        else
        {
            const uint8_t old = go.m_ActiveCache;
            go.m_ActiveCache = 255;
            go.IsActive();
            changed = go.m_ActiveCache != old;
        }
        const bool active = go.m_ActiveCache == 1;
        go.m_ActivationState = active ? kActivatingChildren : kDeactivatingChildren;
        visit = Visit{&go, go.QueryTransform(), 0, changed, active};
        return true;
    }

    static void Leave(const Visit& visit, int mode, AwakeFromLoadQueue& queue)
    {
        GameObject& go = *visit.go;
        const bool active = visit.active;
        if (visit.changed)
        {
            go.m_ActivationState = active ? kActivatingComponents : kDeactivatingComponents;
            for (size_t i = 0; i < go.m_Component.size(); ++i)
            {
                Component* component = go.m_Component[i].component;
                if (component == nullptr)
                    continue;
                if (active)
                {
                    component->SetGameObjectInternal(&go);
                    queue.Add(*component);
                }
                else
                    component->Deactivate(mode);
            }
            if (active)
            {
                go.UnlinkFromActiveList();
                go.LinkIntoActiveList();
            }
            else
                go.UnlinkFromActiveList();
        }
        go.m_ActivationState = 0;
    }

    static void Run(GameObject& go, int mode)
    {
        AwakeFromLoadQueue queue(kMemTempAlloc);
        Update(go, mode, queue);
        queue.PersistentManagerAwakeFromLoad(kActivateAwakeFromLoad, false);
    }
};

void GameObject::Activate()
{
    if (IsActive())
        return;
    if (IsBeingDestroyed())
    {
        ErrorStringObject("GameObjects can not be made active when they are being destroyed.", GetInstanceID());
        return;
    }
    m_IsActive = 1;
    GameObjectActivation::Run(*this, kNormalDeactivate);
}

void GameObject::Deactivate(int mode)
{
    if (IsActive())
    {
        m_IsActive = 0;
        GameObjectActivation::Run(*this, mode);
    }
    else
        m_IsActive = 0;
}

void GameObject::SetActive(bool flag)
{
    if (flag)
        Activate();
    else
        Deactivate(kNormalDeactivate);
}

void GameObject::UpdateActiveAfterReparent()
{
    if (m_ActiveCache > 1)
        return;
    // A leaf whose activity the new parent leaves as it was: the activation pass would find
    // nothing changed and wake nothing, so it is not run (pooled objects moving between two
    // active parents).
    const Transform* transform = QueryTransform();
    if (m_ActivationState == 0 && transform != nullptr && transform->GetChildren().empty())
    {
        const uint8_t cached = m_ActiveCache;
        m_ActiveCache = 255;
        IsActive();
        const bool unchanged = m_ActiveCache == cached;
        m_ActiveCache = cached;
        if (unchanged)
            return;
    }
    GameObjectActivation::Run(*this, kNormalDeactivate);
}

void GameObject::MarkBeingDestroyed()
{
    m_ActivationState = kBeingDestroyed;
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (m_Component[i].component != nullptr)
            m_Component[i].component->WillDestroyComponent();
}

// ---------------------------------------------------------------- immediate destruction

namespace
{
bool IsTransformIndex(uint32_t typeIndex)
{
    return ::IsDerivedFrom(typeIndex, TypeOf<Transform>());
}

// Every game object of the hierarchy below go's transform, go first (depth first, each before
// its descendants), with a list of pending game objects in place of a stack frame each: a loaded
// hierarchy may be any depth.
void CollectHierarchy(GameObject& go, dynamic_array<GameObject*>& out)
{
    dynamic_array<GameObject*> pending(kMemTempAlloc);
    pending.push_back(&go);
    while (!pending.empty())
    {
        GameObject* next = pending.back();
        pending.pop_back();
        out.push_back(next);
        Transform* transform = next->QueryTransform();
        if (transform == nullptr)
            continue;
        const Transform::TransformList& children = transform->GetChildren();
        for (size_t i = children.size(); i-- > 0;)
            if (GameObject* child = children[i]->GetGameObjectPtr())
                pending.push_back(child);
    }
}
} // namespace

bool CanRemoveComponentNative(Component* component, const char** error)
{
    static char buffer[1024];
    GameObject* go = component != nullptr ? component->GetGameObjectPtr() : nullptr;
    if (go == nullptr)
    {
        *error = "The component is not attached to a game object.";
        return false;
    }
    if (component->Is<Transform>())
    {
        snprintf(buffer, sizeof(buffer),
                 "Can't destroy Transform component of '%s'. If you want to destroy the game object, please call "
                 "'Destroy' on the game object instead. Destroying the transform component is not allowed.",
                 go->GetName());
        *error = buffer;
        return false;
    }
    // Classes of the other components that need this component's class.
    const NativeRequiredComponents table = GetNativeRequiredComponents();
    const uint32_t removedIndex = component->GetRuntimeTypeIndex();
    core::string requiring;
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Component* other = go->GetComponentPtrAtIndex(i);
        if (other == nullptr || other == component)
            continue;
        for (size_t r = 0; r < table.count; ++r)
        {
            const NativeRequiredComponent& row = table.rows[r];
            if (!row.component->IsRegistered() || !row.required->IsRegistered())
                continue;
            if (!other->IsDerivedFrom(row.component) || !::IsDerivedFrom(removedIndex, row.required))
                continue;
            // Another component of the required class keeps the requirement satisfied.
            bool satisfied = false;
            for (int j = 0; j < go->GetComponentCount() && !satisfied; ++j)
            {
                Component* c = go->GetComponentPtrAtIndex(j);
                satisfied = c != nullptr && c != component && c->IsDerivedFrom(row.required);
            }
            if (!satisfied)
            {
                if (!requiring.empty())
                    requiring += ", ";
                requiring += other->GetTypeRecord()->GetName();
            }
            break;
        }
    }
    if (requiring.empty())
        return true;
    snprintf(buffer, sizeof(buffer), "Can't remove %s because %s depends on it", component->GetTypeRecord()->GetName(),
             requiring.c_str());
    *error = buffer;
    return false;
}

void DestroyGameObjectHierarchyNative(GameObject* go)
{
    if (go == nullptr)
        return;
    go->Deactivate(kWillDestroyGameObjectDeactivate);
    dynamic_array<GameObject*> all(kMemTempAlloc);
    CollectHierarchy(*go, all);
    for (size_t i = 0; i < all.size(); ++i)
        all[i]->MarkBeingDestroyed();
    if (Transform* transform = go->QueryTransform())
    {
        if (transform->GetParent() != nullptr)
        {
            transform->RemoveFromParentForDestroy(true);
            transform->m_Father = nullptr;
        }
    }
    // Deepest first: a root transform releases the hierarchy block its descendants still read.
    for (size_t i = all.size(); i-- > 0;)
    {
        GameObject* victim = all[i];
        for (int c = victim->GetComponentCount(); c-- > 0;)
        {
            Component* component = victim->GetComponentPtrAtIndex(c);
            if (component == nullptr)
                continue;
            component->SetGameObjectInternal(nullptr);
            DeleteObject(component);
        }
        victim->GetComponentContainerInternal().clear();
        BumpComponentSetEpoch();
        DeleteObject(victim);
    }
}

void DestroyObjectImmediate(Object* object, bool force)
{
    if (object == nullptr)
        return;
    const GameObjectServiceHooks& hooks = GetGameObjectServiceHooks();
    if (object->Is<Component>())
    {
        Component* component = static_cast<Component*>(object);
        if (hooks.isScriptBeingDestroyed != nullptr && hooks.isScriptBeingDestroyed(component))
        {
            ErrorString("Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable "
                        "or OnDestroy.");
            return;
        }
        GameObject* go = component->GetGameObjectPtr();
        if (go == nullptr)
        {
            component->WillDestroyComponent();
            DeleteObject(component);
            return;
        }
        if (GetObjectRestrictionFlags() & kDisableImmediateDestruction)
        {
            ErrorStringObject("Destroying components immediately is not permitted during physics trigger/contact, "
                              "animation event callbacks or OnValidate. You must use Destroy instead.",
                              component->GetInstanceID());
            return;
        }
        if (go->IsBeingDestroyed())
        {
            ErrorString("Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable "
                        "or OnDestroy.");
            return;
        }
        if (go->IsActivating())
        {
            ErrorStringObject("Cannot destroy Component while GameObject is being activated or deactivated.",
                              go->GetInstanceID());
            return;
        }
        if (!force)
        {
            const char* error = "";
            const bool removable = hooks.canRemoveComponent != nullptr ? hooks.canRemoveComponent(component, &error)
                                                                       : CanRemoveComponentNative(component, &error);
            if (!removable)
            {
                ErrorStringObject(error != nullptr ? error : "", component->GetInstanceID());
                return;
            }
        }
        if (component->Is<Transform>())
        {
            const char* className = component->GetTypeRecord()->GetName();
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, component->GetInstanceID(),
                                "Can't destroy %s component of '%s'. If you want to destroy the game object, please "
                                "call 'Destroy' on the game object instead. Destroying the %s component is not "
                                "allowed.",
                                className, go->GetName(), className);
            return;
        }
        const int32_t id = component->GetInstanceID();
        if (go->IsActive())
        {
            component->Deactivate(kWillDestroySingleComponentDeactivate);
            if (FindObjectInInstanceIDMap(id) != component)
                return;
        }
        component->WillDestroyComponent();
        if (FindObjectInInstanceIDMap(id) != component)
            return;
        GameObject* owner = component->GetGameObjectPtr();
        const int index = owner != nullptr ? owner->GetComponentIndex(component) : -1;
        if (index == -1)
            ErrorString("Component Removing internal failure");
        else
            owner->RemoveComponentAtIndex(index);
        DeleteObject(component);
        return;
    }
    if (object->Is<GameObject>())
    {
        GameObject* go = static_cast<GameObject*>(object);
        if (GetObjectRestrictionFlags() & kDisableImmediateDestruction)
        {
            ErrorStringObject("Destroying GameObjects immediately is not permitted during physics trigger/contact, "
                              "animation event callbacks or OnValidate. You must use Destroy instead.",
                              go->GetInstanceID());
            return;
        }
        if (go->IsBeingDestroyed())
        {
            ErrorString("Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable "
                        "or OnDestroy.");
            return;
        }
        if (go->IsActivating())
        {
            ErrorStringObject("Cannot destroy GameObject while it is being activated or deactivated.",
                              go->GetInstanceID());
            return;
        }
        Transform* transform = go->QueryTransform();
        Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        GameObject* parentGO = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
        if (parentGO != nullptr &&
            (parentGO->GetActivationState() & (kActivatingChildren | kDeactivatingChildren)) != 0)
        {
            ErrorStringObject("Cannot destroy GameObject while it's parent is being activated or deactivated.",
                              go->GetInstanceID());
            return;
        }
        if (hooks.destroyGameObjectHierarchy != nullptr)
            hooks.destroyGameObjectHierarchy(go);
        else
            DestroyGameObjectHierarchyNative(go);
        return;
    }
    if (object->IsDerivedFrom(&TypeStorage::AssetBundle))
    {
        ErrorStringObject("Destroying AssetBundle directly is not permitted.\nUse AssetBundle.UnloadBundle to destroy "
                          "an AssetBundle.",
                          object->GetInstanceID());
        return;
    }
    DeleteObject(object);
}

// ---------------------------------------------------------------- load consistency

void GameObject::CheckConsistency()
{
    Container& list = m_Component;
    // 1. Duplicate entries (two null entries count as equal).
    for (size_t i = 0; i < list.size(); ++i)
    {
        const int32_t idI = list[i].component != nullptr ? list[i].component->GetInstanceID() : 0;
        for (size_t j = i + 1; j < list.size();)
        {
            const int32_t idJ = list[j].component != nullptr ? list[j].component->GetInstanceID() : 0;
            if (idI != idJ)
            {
                ++j;
                continue;
            }
            const char* className = list[i].component != nullptr ? list[i].component->GetTypeRecord()->GetName() : "";
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                "Object %s (named '%s') has multiple entries of the same %s component. Removing it!",
                                "GameObject", GetName(), className);
            list.erase(list.begin() + j);
        }
    }
    // 2. Components that are not available.
    for (size_t i = 0; i < list.size();)
    {
        const int32_t id = list[i].component != nullptr ? list[i].component->GetInstanceID() : 0;
        if (IsObjectAvailable(id))
        {
            ++i;
            continue;
        }
        ErrorStringObject("Component could not be loaded when loading game object. Cleaning up!", GetInstanceID());
        list.erase(list.begin() + i);
    }
    // 3. Refresh the stored class indexes.
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = MakeComponentPair(list[i].component);
    // 4. Owner links.
    for (size_t i = 0; i < list.size();)
    {
        Component* component = list[i].component;
        GameObject* owner = component != nullptr ? component->GetGameObjectPtr() : this;
        if (owner == this)
        {
            ++i;
            continue;
        }
        const char* className = component->GetTypeRecord()->GetName();
        if (owner == nullptr)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                                "Component (%s) has a broken GameObject reference. Fixing!", className);
            component->SetGameObjectInternal(this);
            ++i;
            continue;
        }
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Failed to load component (%s)! Removing it!", className);
        component->SetHideFlags(61);
        list.erase(list.begin() + i);
    }
    // 5. Exactly one Transform, at index 0.
    if (!EnsureUniqueTransform(false, false))
    {
        if (IsPersistent())
            ErrorStringObject("Prefab has multiple Transform components! Removing them automatically would not be safe.",
                              GetInstanceID());
        else
            ErrorStringObject("GameObject has multiple Transform components! Merged into single one.", GetInstanceID());
    }
}

// ---------------------------------------------------------------- links a load brings in

namespace
{
// A detached Transform leaves its tree: its father and children let go of it and it of them,
// so no walk down a game object's hierarchy meets a Transform without a game object.
void CutLinksOfDetachedTransform(Transform& t)
{
    if (Transform* father = t.m_Father)
    {
        Transform::TransformList& list = father->m_Children;
        list.erase(std::remove(list.begin(), list.end(), &t), list.end());
        t.m_Father = nullptr;
    }
    for (Transform* child : t.m_Children)
        if (child != nullptr && child->m_Father == &t)
            child->m_Father = nullptr;
    t.m_Children.clear();
}

// The same, for a tree that may have woken: integrated an object at a time, a Transform's wake
// builds the hierarchy block of its whole tree, integrated or not. The blocks holding the
// Transform, its father or its children are dissolved before the links change, and every
// Transform they held gets a block of its tree's again after, so no block keeps a node its links
// no longer reach; one that became a root joins the scene as its wake would have made it.
void DetachTransformFromTree(Transform& t)
{
    dynamic_array<Transform*> held(kMemTempAlloc);
    auto dissolve = [&held](Transform* x) {
        TransformHierarchy* h = x != nullptr ? x->GetHierarchy() : nullptr;
        if (h == nullptr)
            return;
        int32_t node = 0;
        for (uint32_t n = h->GetCount(); n > 0; --n, node = h->nextIndices[node])
            held.push_back(h->transforms[node]);
        x->DissolveHierarchy();
    };
    dissolve(t.m_Father);
    dissolve(&t);
    for (Transform* child : t.m_Children)
        dissolve(child);
    CutLinksOfDetachedTransform(t);
    for (Transform* x : held)
    {
        if (x->GetHierarchy() == nullptr)
            Transform::BuildHierarchyForRoot(x);
        if (x->GetParent() == nullptr && FindObjectInInstanceIDMap(x->GetInstanceID()) == x)
            x->JoinLoadingSceneIfRoot();
    }
}

// A component leaves the game object it names (a Transform its tree too).
void DetachComponent(Component& c)
{
    c.SetGameObjectInternal(nullptr);
    if (c.IsDerivedFrom(TypeOf<Transform>()))
        DetachTransformFromTree(static_cast<Transform&>(c));
}
} // namespace

namespace
{
// One load's repairs on this thread: how many, and whether a scope counts them.
thread_local int t_ComponentLinkRepairs = 0;
thread_local bool t_ComponentLinkRepairScope = false;

void LogComponentLinkRepair(const char* message, int32_t instanceID)
{
    if (++t_ComponentLinkRepairs <= kLoggedComponentLinkRepairs)
        ErrorStringObject(message, instanceID);
}

// Entries a game object keeps, looked up without a walk of the kept ones for each entry once the
// list is long (a hostile list of many thousands would otherwise cost their square).
class KeptComponents
{
public:
    bool Contains(const GameObject::Container& list, size_t kept, const Component* c) const
    {
        if (!m_Set.empty())
            return m_Set.count(c) != 0;
        for (size_t k = 0; k < kept; ++k)
            if (list[k].component == c)
                return true;
        return false;
    }
    void Add(const GameObject::Container& list, size_t kept, const Component* c)
    {
        if (m_Set.empty() && kept + 1 > kLinearKept)
            for (size_t k = 0; k < kept; ++k)
                m_Set.insert(list[k].component);
        if (!m_Set.empty() || kept + 1 > kLinearKept)
            m_Set.insert(c);
    }

private:
    static constexpr size_t kLinearKept = 32;
    std::unordered_set<const Component*> m_Set;
};
} // namespace

namespace
{
// Game objects that kept a listed component not integrated yet (its links not known then), by the
// component's instance id: that component's own integration settles them (a game object
// integrated alone, ahead of its components, cannot look at them).
std::mutex gUncheckedMutex;
std::unordered_multimap<int32_t, int32_t> gUncheckedListings;
// The other way round: components integrated naming a game object not integrated yet (its list
// not settled then), by the game object's instance id; that game object's repair settles them
// before it wakes.
std::unordered_multimap<int32_t, int32_t> gUncheckedOwners;

void RemoveEntry(GameObject& go, const Component* c)
{
    GameObject::Container& list = go.GetComponentContainerInternal();
    list.erase(std::remove_if(list.begin(), list.end(), [c](const ComponentPair& p) { return p.component == c; }),
               list.end());
    BumpComponentSetEpoch();
}

// Whether `go` lists a Transform other than `t` that names it.
bool HasAnotherTransform(const GameObject& go, const Component& t)
{
    const Type* transformType = TypeOf<Transform>();
    for (const ComponentPair& pair : go.GetComponentContainer())
    {
        const Component* c = pair.component;
        if (c != nullptr && c != &t && reinterpret_cast<const Object*>(c)->IsDerivedFrom(transformType) &&
            c->GetGameObjectPtr() == &go)
            return true;
    }
    return false;
}

// The game objects that kept `component` unchecked, now that it is integrated: the first one
// still listing it adopts it when it names none (unless that would give it a second Transform),
// the others lose their entry. True when it was adopted.
bool SettleUncheckedListings(Component& component)
{
    std::vector<int32_t> listers;
    {
        std::lock_guard<std::mutex> lock(gUncheckedMutex);
        if (gUncheckedListings.empty())
            return false;
        auto range = gUncheckedListings.equal_range(component.GetInstanceID());
        for (auto it = range.first; it != range.second; ++it)
            listers.push_back(it->second);
        gUncheckedListings.erase(range.first, range.second);
    }
    bool adopted = false;
    const bool isTransform = component.IsDerivedFrom(TypeOf<Transform>());
    for (int32_t id : listers)
    {
        Object* o = FindObjectInInstanceIDMap(id);
        if (o == nullptr || !o->Is<GameObject>())
            continue;
        GameObject& go = static_cast<GameObject&>(*o);
        if (go.GetComponentIndex(&component) == -1 || component.GetGameObjectPtr() == &go)
            continue;
        // A Transform is adopted unless the game object has another one naming it, wherever in
        // its list (the first entry may be this one, kept unchecked ahead of it).
        if (component.GetGameObjectPtr() == nullptr && !(isTransform && HasAnotherTransform(go, component)))
        {
            LogComponentLinkRepair("Component names no game object; the game object listing it adopts it",
                                   component.GetInstanceID());
            component.SetGameObjectInternal(&go);
            adopted = true;
            continue;
        }
        LogComponentLinkRepair("Game object lists a component of another game object; the entry is removed",
                               go.GetInstanceID());
        RemoveEntry(go, &component);
    }
    return adopted;
}
} // namespace

namespace
{
// The components integrated ahead of `go` naming it: those it does not list (`listed` answers
// from its repaired list) are detached.
template <typename Listed>
void SettleUncheckedOwners(GameObject& go, Listed&& listed)
{
    std::vector<int32_t> named;
    {
        std::lock_guard<std::mutex> lock(gUncheckedMutex);
        if (gUncheckedOwners.empty())
            return;
        auto range = gUncheckedOwners.equal_range(go.GetInstanceID());
        for (auto it = range.first; it != range.second; ++it)
            named.push_back(it->second);
        gUncheckedOwners.erase(range.first, range.second);
    }
    for (int32_t id : named)
    {
        Object* o = FindObjectInInstanceIDMap(id);
        if (o == nullptr || !o->Is<Component>())
            continue;
        Component& c = static_cast<Component&>(*o);
        if (c.GetGameObjectPtr() != &go || listed(&c))
            continue;
        LogComponentLinkRepair("Component names a game object that does not list it; it is detached", id);
        DetachComponent(c);
    }
}
} // namespace

bool ComponentLinkRepairsWaitForComponents()
{
    std::lock_guard<std::mutex> lock(gUncheckedMutex);
    return !gUncheckedListings.empty();
}

ComponentLinkRepairLogScope::ComponentLinkRepairLogScope() : m_Outermost(!t_ComponentLinkRepairScope)
{
    if (m_Outermost)
    {
        t_ComponentLinkRepairScope = true;
        t_ComponentLinkRepairs = 0;
    }
}

ComponentLinkRepairLogScope::~ComponentLinkRepairLogScope()
{
    if (!m_Outermost)
        return;
    if (t_ComponentLinkRepairs > kLoggedComponentLinkRepairs)
    {
        char line[160];
        std::snprintf(line, sizeof(line), "Further repairs of component links not logged: %d in all in this load",
                      t_ComponentLinkRepairs);
        ErrorString(line);
    }
    t_ComponentLinkRepairScope = false;
    t_ComponentLinkRepairs = 0;
}

void RepairLoadedGameObjectComponents(GameObject& go)
{
    ComponentLinkRepairLogScope logScope;
    GameObject::Container& list = go.GetComponentContainerInternal();
    KeptComponents keptSet;
    const Type* componentType = TypeOf<Component>();
    size_t kept = 0;
    bool hasTransform = false;
    for (size_t i = 0; i < list.size(); ++i)
    {
        Component* c = list[i].component;
        // An entry naming no object is kept as the readers leave it: they store a reference to
        // nothing, to a missing object or to one that is not a component as null, and every walk
        // of a list skips null entries (real levels hold them).
        if (c == nullptr)
        {
            list[kept++] = list[i];
            continue;
        }
        // The class as the object model reads it: the runtime type index against Component's range.
        if (!reinterpret_cast<Object*>(c)->IsDerivedFrom(componentType))
        {
            LogComponentLinkRepair("Game object lists an object that is not a component; the entry is removed",
                              go.GetInstanceID());
            continue;
        }
        // Ahead of the checks below, so that one not integrated yet (kept unchecked) is kept once
        // too: its own integration only checks that it is listed.
        if (keptSet.Contains(list, kept, c))
        {
            LogComponentLinkRepair("Game object lists a component twice; the second entry is removed", go.GetInstanceID());
            continue;
        }
        GameObject* owner = c->GetGameObjectPtr();
        // A component not integrated yet may not have been read: what it names is not known, and
        // it is checked when it is integrated.
        if (owner == nullptr && FindObjectInInstanceIDMap(c->GetInstanceID()) != c)
        {
            {
                std::lock_guard<std::mutex> lock(gUncheckedMutex);
                gUncheckedListings.emplace(c->GetInstanceID(), go.GetInstanceID());
            }
            keptSet.Add(list, kept, c);
            list[kept++] = list[i];
            continue;
        }
        if (owner == nullptr)
        {
            LogComponentLinkRepair("Component names no game object; the game object listing it adopts it",
                              c->GetInstanceID());
            c->SetGameObjectInternal(&go);
            owner = &go;
        }
        if (owner != &go)
        {
            LogComponentLinkRepair("Game object lists a component of another game object; the entry is removed",
                              go.GetInstanceID());
            continue;
        }
        // One Transform a game object: a second one naming it would put the game object twice in
        // its own hierarchy's walks (below the first one, a loop when it lies under it).
        if (reinterpret_cast<Object*>(c)->IsDerivedFrom(TypeOf<Transform>()))
        {
            if (hasTransform)
            {
                LogComponentLinkRepair("Game object lists a second Transform naming it; the entry is removed and the "
                                  "Transform detached",
                                  go.GetInstanceID());
                DetachComponent(*c);
                continue;
            }
            hasTransform = true;
        }
        // The class index as the object has it now, not as it was when the list was read.
        keptSet.Add(list, kept, c);
        list[kept++] = MakeComponentPair(c);
    }
    if (kept != list.size())
    {
        list.resize_uninitialized(kept);
        BumpComponentSetEpoch();
    }
    SettleUncheckedOwners(go, [&](const Component* c) { return keptSet.Contains(list, kept, c); });
}

void RepairLoadedComponentOwner(Component& component)
{
    GameObject* go = component.GetGameObjectPtr();
    const bool listed = go != nullptr && reinterpret_cast<Object*>(go)->IsDerivedFrom(TypeOf<GameObject>()) &&
                        go->GetComponentIndex(&component) != -1;
    RepairLoadedComponentOwner(component, listed);
}

void RepairLoadedComponentOwner(Component& component, bool listedByItsGameObject)
{
    ComponentLinkRepairLogScope logScope;
    if (SettleUncheckedListings(component))
        return;
    GameObject* go = component.GetGameObjectPtr();
    if (go == nullptr)
    {
        // No game object lists it (one listing it adopted it first). A Transform of no game
        // object leaves the tree it was read into: a walk down a game object's hierarchy would
        // meet it, and destroying that hierarchy would not destroy it.
        if (!component.IsDerivedFrom(TypeOf<Transform>()))
            return;
        Transform& t = static_cast<Transform&>(component);
        if (t.m_Father == nullptr && t.m_Children.empty())
            return;
        LogComponentLinkRepair("Transform names no game object and none lists it; it is detached from its hierarchy",
                          component.GetInstanceID());
        DetachTransformFromTree(t);
        return;
    }
    // Not a game object, or one not integrated yet whose list may still be read: only the former
    // is repaired here; the latter settles it when it is integrated, before it wakes.
    const bool isGameObject = reinterpret_cast<Object*>(go)->IsDerivedFrom(TypeOf<GameObject>());
    if (isGameObject && listedByItsGameObject)
        return;
    if (isGameObject && FindObjectInInstanceIDMap(reinterpret_cast<Object*>(go)->GetInstanceID()) != go)
    {
        std::lock_guard<std::mutex> lock(gUncheckedMutex);
        gUncheckedOwners.emplace(reinterpret_cast<Object*>(go)->GetInstanceID(), component.GetInstanceID());
        return;
    }
    LogComponentLinkRepair("Component names a game object that does not list it; it is detached",
                      component.GetInstanceID());
    DetachComponent(component);
}

namespace
{
GameObject* RootGameObject(Transform* t)
{
    return t->GetRoot()->GetGameObjectPtr();
}

// The live hierarchy blocks are dissolved around a structural repair and rebuilt after, so the
// node arrays never see the links half changed.
void DissolveTree(Transform* t, bool& dissolved)
{
    if (t != nullptr && t->GetHierarchy() != nullptr)
    {
        t->GetRoot()->DissolveHierarchy();
        dissolved = true;
    }
}

void AppendChildrenOf(Transform* from, Transform* to)
{
    for (size_t i = 0; i < from->m_Children.size(); ++i)
    {
        Transform* child = from->m_Children[i];
        if (child == nullptr || child == to)
            continue;
        if (to->FindChild(child) == to->m_Children.data() + to->m_Children.size())
            to->m_Children.push_back(child);
        child->m_Father = to;
    }
    from->m_Children.clear();
}

void ApplyValues(Transform* to, const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    to->m_LocalPosition = position;
    to->m_LocalRotation = rotation;
    to->m_LocalScale = scale;
    if (to->Is<RectTransform>())
        static_cast<RectTransform*>(to)->SetAnchoredPositionRaw(Vector2f(position.x, position.y));
}
} // namespace

// Merges R (removed) into S (survivor); R's entry leaves this game object and R is deleted.
static void MergeTransform(GameObject& go, Transform* r, Transform* s, bool copyValues)
{
    GameObject* rootGO = RootGameObject(r);
    bool deactivated = false;
    if (rootGO != nullptr && rootGO->IsActive())
    {
        rootGO->Deactivate(kNormalDeactivate);
        deactivated = true;
    }
    bool dissolved = false;
    DissolveTree(r, dissolved);
    DissolveTree(s, dissolved);

    if (r->IsInSceneRootList() && (!s->IsInSceneRootList() || s->GetScene() != r->GetScene()))
    {
        SceneHandle scene = r->GetScene();
        s->RemoveFromSceneRootList();
        r->RemoveFromSceneRootList();
        s->AddToSceneRootList(scene);
    }
    if (Transform* parent = r->m_Father)
    {
        Transform* const* at = parent->FindChild(r);
        const bool found = at != parent->m_Children.data() + parent->m_Children.size();
        if (s->m_Father == nullptr && found)
        {
            *const_cast<Transform**>(at) = s;
            s->m_Father = parent;
            s->RemoveFromSceneRootList();
        }
        else if (found)
            parent->m_Children.erase(const_cast<Transform**>(at));
        r->m_Father = nullptr;
    }
    AppendChildrenOf(r, s);
    if (copyValues)
        ApplyValues(s, r->m_LocalPosition, r->m_LocalRotation, r->m_LocalScale);

    r->RemoveFromSceneRootList();
    const int index = go.GetComponentIndex(r);
    if (index != -1)
        go.RemoveComponentAtIndex(index);
    DeleteObject(r);
    if (dissolved)
        Transform::BuildHierarchyForRoot(s->GetRoot());
    if (deactivated)
        if (GameObject* g = RootGameObject(s))
            g->Activate();
}

bool GameObject::EnsureUniqueTransform(bool preferLater, bool fixPersistent)
{
    Transform* kept = nullptr;
    int count = 0;
    bool differentClassesMet = false;
    for (size_t i = 0; i < m_Component.size();)
    {
        if (m_Component[i].component == nullptr || !IsTransformIndex(m_Component[i].GetTypeIndex()))
        {
            ++i;
            continue;
        }
        Transform* t = static_cast<Transform*>(m_Component[i].component);
        ++count;
        if (kept == nullptr)
        {
            kept = t;
            ++i;
            continue;
        }
        if (!fixPersistent && IsPersistent())
            return false;
        const size_t before = m_Component.size();
        if (!differentClassesMet && t->GetRuntimeTypeIndex() != kept->GetRuntimeTypeIndex())
        {
            differentClassesMet = true;
            if (!kept->Is<RectTransform>() || preferLater)
            {
                Transform* old = kept;
                kept = t;
                MergeTransform(*this, old, kept, true);
            }
            else
                MergeTransform(*this, t, kept, true);
        }
        else
            MergeTransform(*this, t, kept, false);
        // One entry left the list: continue at the same position when it was at or before i.
        if (m_Component.size() < before)
        {
            const int keptIndex = GetComponentIndex(kept);
            i = keptIndex >= 0 ? size_t(keptIndex) + 1 : i;
        }
        else
            ++i;
    }
    if (kept == nullptr)
    {
        ErrorStringObject("Transform component could not be found on game object. Adding one!", GetInstanceID());
        kept = static_cast<Transform*>(AddComponentOfType(*this, TypeOf<Transform>()));
    }
    if (kept != nullptr)
    {
        const int index = GetComponentIndex(kept);
        if (index > 0)
        {
            const ComponentPair pair = m_Component[index];
            for (int k = index; k > 0; --k)
                m_Component[k] = m_Component[k - 1];
            m_Component[0] = pair;
        }
    }
    return count <= 1;
}

void GameObject::ReplaceTransform(Transform* n)
{
    if (n == nullptr || m_Component.empty() || !IsTransformIndex(m_Component[0].GetTypeIndex()))
        return;
    Transform* c = static_cast<Transform*>(m_Component[0].component);
    if (c == n)
        return;
    bool dissolved = false;
    DissolveTree(c, dissolved);
    DissolveTree(n, dissolved);
    if (Transform* parent = c->m_Father)
    {
        Transform* const* at = parent->FindChild(c);
        if (at != parent->m_Children.data() + parent->m_Children.size())
            *const_cast<Transform**>(at) = n;
        else
            parent->m_Children.push_back(n);
        n->m_Father = parent;
        c->m_Father = nullptr;
    }
    else if (c->IsInSceneRootList())
    {
        SceneHandle scene = c->GetScene();
        c->RemoveFromSceneRootList();
        n->AddToSceneRootList(scene);
    }
    AppendChildrenOf(c, n);
    ApplyValues(n, c->m_LocalPosition, c->m_LocalRotation, c->m_LocalScale);
    m_Component[0] = MakeComponentPair(n);
    // A new transform may already sit in the list elsewhere (added before the swap).
    for (size_t i = 1; i < m_Component.size(); ++i)
        if (m_Component[i].component == n)
        {
            m_Component.erase(m_Component.begin() + i);
            BumpComponentSetEpoch();
            break;
        }
    if (dissolved || n->GetHierarchy() == nullptr)
        Transform::BuildHierarchyForRoot(n->GetRoot());
    AttachComponent(n);
    c->SetGameObjectInternal(nullptr);
    DeleteObject(c);
}
