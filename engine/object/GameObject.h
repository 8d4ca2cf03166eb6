#pragma once
// A node of the scene: name, layer, tag, own active flag and an ordered list of components,
// the Transform at index 0. Activation, immediate destruction and the load-time repairs live
// in GameObjectActivation.cpp; the serialized form's bodies are installed by the serializer
// library (SetGameObjectTransferFunctions).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/InternedString.h"
#include "engine/object/Component.h"

class Transform;
class MessageIdentifier;
struct MessageData;
class GenericSlowGarbageCollector;

// {runtime type index of the component's class, component}: class tests and message dispatch
// read the index without touching the component.
struct ComponentPair
{
    int32_t typeIndex;
    Component* component;

    uint32_t GetTypeIndex() const { return uint32_t(typeIndex); }
    Component* GetComponentPtr() const { return component; }
};

ComponentPair MakeComponentPair(Object* object);

// Activation state bits.
enum GameObjectActivationState : uint32_t
{
    kActivatingChildren = 0x1,
    kActivatingComponents = 0x2,
    kDeactivatingChildren = 0x4,
    kDeactivatingComponents = 0x8,
    kBeingDestroyed = 0x10,
    kAnyActivationInProgress = 0xF,
};

class GameObject;

// A link of one of the two active lists; a list head is a node without owner.
struct GameObjectListNode
{
    GameObjectListNode* next = nullptr;
    GameObjectListNode* prev = nullptr;
    GameObject* owner = nullptr;

    bool IsLinked() const { return next != nullptr; }
};

// The two lists of active game objects with their sentinel heads: tagged (tag not 0) first.
struct ActiveGameObjectLists
{
    GameObjectListNode tagged;
    GameObjectListNode untagged;
};

class GameObject : public EditorExtension
{
public:
    typedef dynamic_array<ComponentPair> Container;

    explicit GameObject(MemLabelId label);
    ~GameObject() override;

    // ---- Object operations, in the object's slot order
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override;
    void SetHideFlags(uint32_t value) override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    static const Type* GetTypeStatic();
    // Class functions: the active lists' block (label BaseObject) is made and freed here.
    static void InitializeClass();
    static void CleanupClass();

    // ---- component list (main thread; indexes are positions in the list)
    int GetComponentCount() const { return int(m_Component.size()); }
    Component& GetComponentAtIndex(int i) const { return *m_Component[i].component; }
    Component* GetComponentPtrAtIndex(int i) const { return m_Component[i].component; }
    uint32_t GetComponentTypeIndexAtIndex(int i) const { return m_Component[i].GetTypeIndex(); }
    int GetComponentIndex(const Component* component) const;
    Component* QueryComponentByType(const Type* type) const;
    Component* QueryComponentExactType(const Type* type) const;
    template <typename T>
    T* QueryComponent() const
    {
        return static_cast<T*>(QueryComponentByType(TypeOf<T>()));
    }
    // The Transform at index 0 (or the first Transform-derived component when the list is not
    // yet in order); null when there is none.
    Transform* QueryTransform() const;
    Transform& GetTransform() const { return *QueryTransform(); }

    // The three add paths refuse (log an error, change nothing, answer false) a null component,
    // one already in this list and one another game object owns: listed twice, it would stay in
    // one list after the other destroyed it.
    bool AddComponentInternal(Component* component);
    bool InsertComponentAtFront(Component* component);
    bool AddComponentNoNotify(Component* component);
    void RemoveComponentAtIndex(int index);
    // Loading and cloning fill the list directly.
    Container& GetComponentContainerInternal() { return m_Component; }
    const Container& GetComponentContainer() const { return m_Component; }

    // ---- layer, tag, name, flags
    uint32_t GetLayer() const { return m_Layer; }
    uint32_t GetLayerMask() const { return 1u << m_Layer; }
    void SetLayer(uint32_t layer);
    uint16_t GetTag() const { return m_Tag; }
    void SetTag(uint32_t tag);
    bool IsStatic() const { return false; }
    void SetIsStatic(bool) {}
    bool IsStaticBatchable() const { return false; }
    // The scene of the root of the transform hierarchy; -1 (as a handle) when it is in none.
    intptr_t GetTransformSceneHandle() const;
    void CopyDataFrom(const GameObject& source);
    uint64_t GetMaskWord() const { return m_MaskWord; }

    // ---- activation (GameObjectActivation.cpp)
    // The cached answer inline: every per-frame script call asks.
    bool IsActive() const { return m_ActiveCache <= 1 ? m_ActiveCache != 0 : ComputeAndCacheActive(); }
    // What IsActive reads, for a walk over behaviours to fetch ahead of its calls.
    const void* ActiveCacheAddress() const { return &m_ActiveCache; }
    bool IsSelfActive() const { return m_IsActive != 0; }
    // Sets the own flag only (loading, tests); the caller runs activation.
    void SetSelfActive(bool active) { m_IsActive = active ? 1 : 0; }
    bool ComputeActiveInHierarchy() const;
    void Activate();
    void Deactivate(int mode = kNormalDeactivate);
    void SetActive(bool flag);
    void UpdateActiveAfterReparent();
    void MarkBeingDestroyed();
    uint32_t GetActivationState() const { return m_ActivationState; }
    bool IsBeingDestroyed() const { return (m_ActivationState & kBeingDestroyed) != 0; }
    bool IsActivating() const { return (m_ActivationState & kAnyActivationInProgress) != 0; }
    // Sets the state word directly (loaders and tests that stage an activation in progress).
    void SetActivationStateInternal(uint32_t state) { m_ActivationState = state; }
    // Marks the active-in-hierarchy cache unknown.
    void InvalidateActiveCache() { m_ActiveCache = 255; }
    bool EnsureUniqueTransform(bool preferLater, bool fixPersistent);
    void ReplaceTransform(Transform* newTransform);

    // ---- messages
    void SendMessage(const MessageIdentifier& message, MessageData& data);
    // Calls `visit` with each component once, in list order, the list read again after every
    // call: a component a visit removes moves no other out of its turn, components added are
    // reached. Ends when `visit` answers false or this game object no longer exists.
    void VisitEachComponentOnce(bool (*visit)(const ComponentPair& pair, void* user), void* user);
    bool WillHandleMessage(const MessageIdentifier& message) const;
    uint32_t GetSupportedMessages() const { return m_SupportedMessages; }
    void UpdateSupportedMessages();
    void UpdateActiveList();
    bool IsInActiveList() const { return m_ActiveListNode.IsLinked(); }

    // ---- garbage-collection walk
    void CollectComponentReferences(GenericSlowGarbageCollector& collector);

    static ActiveGameObjectLists* GetActiveGameObjectLists();

    // Reading sets the tag and layer without the notifications of SetTag and SetLayer.
    void SetLayerInternal(uint32_t layer) { m_Layer = layer; }
    void SetTagInternal(uint16_t tag) { m_Tag = tag; }
    void SetNameWithLabel(const char* name, MemLabelId label) { m_Name.assign(name, label); }

private:
    friend class GameObjectActivation;
    // The serializer library's transfer bodies reach the fields in place.
    friend struct GameObjectTransferAccess;
    void AttachComponent(Component* component);
    bool CanListComponent(const Component* component) const;
    bool ComputeAndCacheActive() const;
    void LinkIntoActiveList();
    void UnlinkFromActiveList();
    void RecomputeActiveAfterChange(bool& changed);

    Container m_Component;
    uint64_t m_MaskWord;
    uint32_t m_Layer;
    uint16_t m_Tag;
    uint8_t m_IsActive;
    mutable uint8_t m_ActiveCache;
    uint32_t m_ActivationState;
    uint32_t m_SupportedMessages;
    InternedString m_Name;
    GameObjectListNode m_ActiveListNode;
};

// Dispatches to one object by its own runtime type index when its class supports the message.
void SendMessageToObject(Object* object, const MessageIdentifier& message, MessageData& data);
// Sends the message to every game object that is active in hierarchy.
void BroadcastMessageToAllGameObjects(const MessageIdentifier& message, MessageData& data);
// The first component of the class (or derived) on the game object, then up its parents.
Component* FindComponentInParents(GameObject* go, const Type* type);
// (name, component class names ..., null) -> a new active game object with those components.
GameObject* CreateGameObjectWithComponents(const char* name, ...);
// Deletes the object now, or logs why it may not and leaves it alive.
void DestroyObjectImmediate(Object* object, bool force = false);
// The run-time component creation by class: production (BaseObject, runtime id), attachment,
// Reset, ResetToContext, PostLoad (4). Null when the class cannot be produced.
Component* AddComponentOfType(GameObject& go, const Type* type);

// The game-object services that modules above this library provide (component rules, object
// destruction). Each hook may be null: the object model then uses its own form built on the
// native class tables (the native required-component table, immediate deletion).
struct GameObjectServiceHooks
{
    // False with the reason in error (a static text or one the callee keeps) when the
    // component may not be removed.
    bool (*canRemoveComponent)(Component* component, const char** error) = nullptr;
    // Deactivate (2), mark, detach from the parent, delete every object of the hierarchy.
    void (*destroyGameObjectHierarchy)(GameObject* go) = nullptr;
    // Adds a component by class name with its checks; false with an error text.
    bool (*addComponentByName)(GameObject* go, const char* className, const char** error) = nullptr;
    // True for a script behaviour that is already being destroyed.
    bool (*isScriptBeingDestroyed)(Component* component) = nullptr;
};
void SetGameObjectServiceHooks(const GameObjectServiceHooks* hooks);
const GameObjectServiceHooks& GetGameObjectServiceHooks();

// The object model's own forms of the services above (used when no hook is installed).
bool CanRemoveComponentNative(Component* component, const char** error);
void DestroyGameObjectHierarchyNative(GameObject* go);

// Loads from disk: a file's game object and component links can disagree. Run on what a load
// brings in, before any of it wakes, they make them agree, logging an error per repair: a game
// object keeps the listed components that name it, once each (one that names none is adopted),
// its first Transform only, and its entries naming no object as the readers leave them; a
// component naming a game object that does not list it is detached (a Transform's links cut with
// it, as a Transform's of no game object are). The component form leaves
// one whose game object is not yet integrated alone. Classes are read from the runtime type
// index, as the object model reads them.
void RepairLoadedGameObjectComponents(GameObject& go);
void RepairLoadedComponentOwner(Component& component);
// The same, told already whether the game object the component names lists it (a caller that
// has looked, over a whole load, without a walk of that list for each component).
void RepairLoadedComponentOwner(Component& component, bool listedByItsGameObject);
// Some game object integrated ahead of a component it lists (one not integrated yet, whose links
// were not known) waits for that component's integration to settle its entry.
bool ComponentLinkRepairsWaitForComponents();
// A hostile file can hold a bad entry for every object in it: of one load's repairs (one
// RepairComponentLinks or one call of the repairs alone) the first are logged one line each,
// then one line with how many there were in all.
constexpr int kLoggedComponentLinkRepairs = 16;
// Holds one load's count of repairs on this thread (the outermost scope logs the count at its end).
class ComponentLinkRepairLogScope
{
public:
    ComponentLinkRepairLogScope();
    ~ComponentLinkRepairLogScope();
    ComponentLinkRepairLogScope(const ComponentLinkRepairLogScope&) = delete;
    ComponentLinkRepairLogScope& operator=(const ComponentLinkRepairLogScope&) = delete;

private:
    bool m_Outermost;
};
// The game-object record makes the engine's GameObject (a test program may give it a stand-in
// class of its own, whose objects are no game objects in memory).
bool GameObjectRecordMakesGameObjects();

// The six transfer bodies of GameObject, installed by the serializer library.
struct GameObjectTransferFunctions
{
    void (*binaryWrite)(GameObject& self, BinaryWriteTransfer& transfer) = nullptr;
    void (*binaryRead)(GameObject& self, BinaryReadTransfer& transfer) = nullptr;
    void (*remap)(GameObject& self, PPtrRemapTransfer& transfer) = nullptr;
    void (*buildTypeTree)(GameObject& self, TypeTreeBuildTransfer& transfer) = nullptr;
    void (*swappedBinaryRead)(GameObject& self, SwappedBinaryReadTransfer& transfer) = nullptr;
    void (*readTypeTree)(GameObject& self, TypeTreeReadTransfer& transfer) = nullptr;
};
void SetGameObjectTransferFunctions(const GameObjectTransferFunctions* functions);
const GameObjectTransferFunctions& GetGameObjectTransferFunctions();

// Gives GameObject its factory and class functions unless a module set them already.
void SetGameObjectClassImplementation();
