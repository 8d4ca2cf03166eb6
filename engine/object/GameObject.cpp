#include "engine/object/GameObject.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include "engine/object/ComponentSetEpoch.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/InstanceIDListing.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/Messages.h"
#include "engine/object/transform/Transform.h"

std::atomic<uint64_t> g_ComponentSetEpoch{0};

namespace
{
ActiveGameObjectLists* gActiveLists = nullptr;
GameObjectTransferFunctions gGameObjectTransfers;
GameObjectServiceHooks gServiceHooks;

const uint64_t kInitialMaskWord = 0x8000000000000000ull;

void InitHead(GameObjectListNode& head)
{
    head.next = &head;
    head.prev = &head;
    head.owner = nullptr;
}

template <typename Kind>
void Forward(void (*body)(GameObject&, Kind&), GameObject& self, Kind& transfer)
{
    if (body != nullptr)
        body(self, transfer);
}

Object* ProduceGameObject(MemLabelId label, int)
{
    return QUARN_NEW_ALIGNED(GameObject, label, 16)(label);
}
} // namespace

// ---------------------------------------------------------------- class set-up

void SetGameObjectClassImplementation()
{
    if (GetClassImplementation(TypeStorage::GameObject) != nullptr)
        return;
    ClassImplementation impl;
    impl.factory = ProduceGameObject;
    impl.size = int32_t(sizeof(GameObject));
    impl.initializeClass = GameObject::InitializeClass;
    impl.cleanupClass = GameObject::CleanupClass;
    SetClassImplementation(TypeStorage::GameObject, impl);
}

bool GameObjectRecordMakesGameObjects()
{
    return TypeStorage::GameObject.GetFactory() == ProduceGameObject;
}

void GameObject::InitializeClass()
{
    if (gActiveLists != nullptr)
        return;
    gActiveLists = QUARN_NEW(ActiveGameObjectLists, kMemBaseObject)();
    InitHead(gActiveLists->tagged);
    InitHead(gActiveLists->untagged);
}

void GameObject::CleanupClass()
{
    if (gActiveLists == nullptr)
        return;
    // Whatever is still linked keeps no pointer into the freed block.
    for (GameObjectListNode* head : {&gActiveLists->tagged, &gActiveLists->untagged})
    {
        GameObjectListNode* n = head->next;
        while (n != head)
        {
            GameObjectListNode* next = n->next;
            n->next = nullptr;
            n->prev = nullptr;
            n = next;
        }
    }
    QUARN_DELETE(gActiveLists, kMemBaseObject);
    gActiveLists = nullptr;
}

ActiveGameObjectLists* GameObject::GetActiveGameObjectLists()
{
    // Made on first use too, so a program that never ran the class functions still links.
    if (gActiveLists == nullptr)
        InitializeClass();
    return gActiveLists;
}

void SetGameObjectTransferFunctions(const GameObjectTransferFunctions* functions)
{
    gGameObjectTransfers = functions != nullptr ? *functions : GameObjectTransferFunctions();
}
const GameObjectTransferFunctions& GetGameObjectTransferFunctions()
{
    return gGameObjectTransfers;
}

void SetGameObjectServiceHooks(const GameObjectServiceHooks* hooks)
{
    gServiceHooks = hooks != nullptr ? *hooks : GameObjectServiceHooks();
}
const GameObjectServiceHooks& GetGameObjectServiceHooks()
{
    return gServiceHooks;
}

// ---------------------------------------------------------------- construction

GameObject::GameObject(MemLabelId label)
    : EditorExtension(label)
    , m_Component(label)
    , m_MaskWord(kInitialMaskWord)
    , m_Layer(0)
    , m_Tag(0)
    , m_IsActive(0)
    , m_ActiveCache(255)
    , m_ActivationState(0)
    , m_SupportedMessages(0)
{
}

GameObject::~GameObject()
{
    // A deleted game object must not stay reachable from the active lists.
    UnlinkFromActiveList();
}

const Type* GameObject::GetTypeRecord() const
{
    return &TypeStorage::GameObject;
}
const Type* GameObject::GetTypeStatic()
{
    return &TypeStorage::GameObject;
}

void GameObject::Reset()
{
    m_Layer = 0;
    m_Tag = 0;
    m_MaskWord = kInitialMaskWord;
}

void GameObject::SetName(const char* name)
{
    m_Name.assign(name != nullptr ? name : "", GetMemoryLabel());
}

void GameObject::SetHideFlags(uint32_t value)
{
    Object::SetHideFlags(value);
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (m_Component[i].component != nullptr)
            m_Component[i].component->SetHideFlags(value);
}

void GameObject::PostLoad(int mode)
{
    if (mode == kDidLoadFromDisk)
        m_ActiveCache = 255;
    UpdateSupportedMessages();
    UpdateActiveList();
}

void GameObject::Transfer(BinaryWriteTransfer& t) { Forward(gGameObjectTransfers.binaryWrite, *this, t); }
void GameObject::Transfer(BinaryReadTransfer& t) { Forward(gGameObjectTransfers.binaryRead, *this, t); }
void GameObject::Transfer(PPtrRemapTransfer& t) { Forward(gGameObjectTransfers.remap, *this, t); }
void GameObject::Transfer(TypeTreeBuildTransfer& t) { Forward(gGameObjectTransfers.buildTypeTree, *this, t); }
void GameObject::Transfer(SwappedBinaryReadTransfer& t) { Forward(gGameObjectTransfers.swappedBinaryRead, *this, t); }
void GameObject::Transfer(TypeTreeReadTransfer& t) { Forward(gGameObjectTransfers.readTypeTree, *this, t); }

// ---------------------------------------------------------------- component list

ComponentPair MakeComponentPair(Object* object)
{
    if (object == nullptr)
        return ComponentPair{-1, nullptr};
    return ComponentPair{int32_t(object->GetRuntimeTypeIndex()), static_cast<Component*>(object)};
}

int GameObject::GetComponentIndex(const Component* component) const
{
    const int32_t count = int32_t(m_Component.size());
    for (int32_t i = 0; i < count; ++i)
        if (m_Component[i].component == component)
            return i;
    return -1;
}

Component* GameObject::QueryComponentByType(const Type* type) const
{
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (::IsDerivedFrom(m_Component[i].GetTypeIndex(), type))
            return m_Component[i].component;
    return nullptr;
}

Component* GameObject::QueryComponentExactType(const Type* type) const
{
    const uint32_t index = type->GetRuntimeTypeIndex();
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (m_Component[i].GetTypeIndex() == index)
            return m_Component[i].component;
    return nullptr;
}

Transform* GameObject::QueryTransform() const
{
    const Type* transformType = TypeOf<Transform>();
    if (!m_Component.empty() && ::IsDerivedFrom(m_Component[0].GetTypeIndex(), transformType))
        return static_cast<Transform*>(m_Component[0].component);
    return static_cast<Transform*>(QueryComponentByType(transformType));
}

void GameObject::AttachComponent(Component* component)
{
    component->SetGameObjectInternal(this);
    component->SetHideFlags(GetHideFlags());
    UpdateSupportedMessages();
    // A component added after the transform joined its hierarchy may handle the transform's
    // change message (a camera does): the transform's node learns it, or it never sends. So does
    // a transform put in place of another (a rect transform handles it), whose node was filled
    // before it had this game object.
    if (Transform* transform = QueryTransform())
        transform->SupportedMessagesChanged(WillHandleMessage(Messages::kOnTransformChanged));
    component->PostLoad(IsActive() ? kActivateAwakeFromLoad : kDefaultAwakeFromLoad);
}

bool GameObject::CanListComponent(const Component* component) const
{
    if (component == nullptr)
    {
        ErrorStringObject("Can't add a null component to a game object.", GetInstanceID());
        return false;
    }
    const GameObject* owner = component->GetGameObjectPtr();
    if (owner != nullptr && owner != this)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Can't add component (%s) to game object '%s': it belongs to game object '%s'. Remove "
                            "it there first.",
                            component->GetTypeRecord()->GetName(), GetName(), owner->GetName());
        return false;
    }
    if (GetComponentIndex(component) != -1)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Can't add component (%s) to game object '%s' twice.", component->GetTypeRecord()->GetName(),
                            GetName());
        return false;
    }
    return true;
}

bool GameObject::AddComponentInternal(Component* component)
{
    if (!CanListComponent(component))
        return false;
    BumpComponentSetEpoch();
    m_Component.push_back(MakeComponentPair(component));
    AttachComponent(component);
    return true;
}

bool GameObject::InsertComponentAtFront(Component* component)
{
    if (!CanListComponent(component))
        return false;
    BumpComponentSetEpoch();
    m_Component.insert(m_Component.begin(), MakeComponentPair(component));
    AttachComponent(component);
    return true;
}

bool GameObject::AddComponentNoNotify(Component* component)
{
    if (!CanListComponent(component))
        return false;
    BumpComponentSetEpoch();
    m_Component.push_back(MakeComponentPair(component));
    component->SetGameObjectInternal(this);
    return true;
}

void GameObject::RemoveComponentAtIndex(int index)
{
    BumpComponentSetEpoch();
    Component* component = m_Component[index].component;
    m_Component.erase(m_Component.begin() + index);
    if (component != nullptr)
        component->SetGameObjectInternal(nullptr);
    MessageData data;
    data.type = TypeOf<Component>();
    data.pointer = component;
    SendMessage(Messages::kOnDidRemoveComponent, data);
    UpdateSupportedMessages();
}

// ---------------------------------------------------------------- layer, tag, name

void GameObject::SetLayer(uint32_t layer)
{
    if (layer >= 32)
    {
        ErrorString("A game object can only be in one layer. The layer needs to be in the range [0...31]");
        return;
    }
    m_Layer = layer;
    MessageData data;
    SendMessage(Messages::kOnLayersChanged, data);
}

void GameObject::SetTag(uint32_t tag)
{
    m_Tag = uint16_t(tag);
    if (IsActive())
        UpdateActiveList();
    MessageData data;
    SendMessage(Messages::kOnLayersChanged, data);
}

intptr_t GameObject::GetTransformSceneHandle() const
{
    Transform* transform = QueryTransform();
    if (transform == nullptr)
        return -1;
    Transform* root = transform->GetRoot();
    if (root == nullptr || !root->IsInSceneRootList())
        return -1;
    return reinterpret_cast<intptr_t>(root->GetScene());
}

void GameObject::CopyDataFrom(const GameObject& source)
{
    m_Layer = source.m_Layer;
    m_Tag = source.m_Tag;
    m_IsActive = source.m_IsActive;
    m_ActiveCache = 255;
    m_Name.assign(source.m_Name.c_str(), GetMemoryLabel());
}

// ---------------------------------------------------------------- active lists

void GameObject::UnlinkFromActiveList()
{
    GameObjectListNode& n = m_ActiveListNode;
    if (!n.IsLinked())
        return;
    n.prev->next = n.next;
    n.next->prev = n.prev;
    n.next = nullptr;
    n.prev = nullptr;
}

void GameObject::LinkIntoActiveList()
{
    ActiveGameObjectLists* lists = GetActiveGameObjectLists();
    GameObjectListNode& head = m_Tag != 0 ? lists->tagged : lists->untagged;
    GameObjectListNode& n = m_ActiveListNode;
    n.owner = this;
    n.prev = &head;
    n.next = head.next;
    head.next->prev = &n;
    head.next = &n;
}

void GameObject::UpdateActiveList()
{
    UnlinkFromActiveList();
    if (IsActive())
        LinkIntoActiveList();
}

// ---------------------------------------------------------------- messages

void GameObject::UpdateSupportedMessages()
{
    const uint32_t old = m_SupportedMessages;
    m_SupportedMessages = 0;
    if (IsBeingDestroyed())
        return;
    uint32_t mask = 0;
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (m_Component[i].component != nullptr)
            mask |= m_Component[i].component->GetSupportedMessages();
    m_SupportedMessages = mask;
    if (mask == old)
        return;
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (m_Component[i].component != nullptr)
            m_Component[i].component->SupportedMessagesDidChange(mask);
}

void GameObject::VisitEachComponentOnce(bool (*visit)(const ComponentPair& pair, void* user), void* user)
{
    // The components visited in order, by id (a component made since may reuse a destroyed
    // one's memory); one outside the instance-id map (id 0) by address. While no component list
    // anywhere changes, the next one is simply the following entry. The count changes for any
    // object (a receiver enabling a script, adding a component elsewhere): such a visit costs a
    // pass over the entries visited, not a search of them per entry (which made a send to 2000
    // components whose receivers each did so take a second).
    struct Visited
    {
        int32_t id;
        uintptr_t address; // 0 for a component in the instance-id map
        bool operator<(const Visited& other) const
        {
            return id != other.id ? id < other.id : address < other.address;
        }
        bool operator==(const Visited& other) const { return id == other.id && address == other.address; }
    };
    auto keyOf = [](const Component* component) {
        const int32_t id = component->GetInstanceID();
        return Visited{id, id != 0 ? 0 : reinterpret_cast<uintptr_t>(component)};
    };
    const size_t kInline = 16;
    Visited inlineVisited[kInline];
    dynamic_array<Visited> moreVisited(kMemTempAlloc);
    dynamic_array<Visited> sorted(kMemTempAlloc);
    size_t visitedCount = 0;
    auto visitedAt = [&](size_t v) -> const Visited& {
        return v < kInline ? inlineVisited[v] : moreVisited[v - kInline];
    };
    const int32_t selfID = GetInstanceID();
    const bool listedAtStart = IsListedInInstanceIDMap(*this);
    const uint64_t erasesAtStart = GetInstanceIDMapEraseCount();
    bool behind = false;
    for (size_t i = 0; i < m_Component.size();)
    {
        const ComponentPair pair = m_Component[i];
        if (pair.component == nullptr)
        {
            ++i;
            continue;
        }
        const Visited entry = keyOf(pair.component);
        if (visitedCount < kInline)
            inlineVisited[visitedCount] = entry;
        else
            moreVisited.push_back(entry);
        ++visitedCount;
        const uint64_t epoch = GetComponentSetEpoch();
        if (!visit(pair, user))
            return;
        const bool changed = GetComponentSetEpoch() != epoch;
        if (!changed && !behind)
        {
            ++i;
            continue;
        }
        // A visit changed a component list (perhaps destroying this object, which an object
        // outside the instance-id map cannot tell): the next is the first entry not visited yet.
        // While nothing has left the map, an object listed at the start is still the one its
        // id finds (disabling a behaviour changes the count but destroys nothing): no look-up.
        // (Nothing of the object is read here: the visit may have freed it.)
        if (changed && selfID != 0 && !(listedAtStart && GetInstanceIDMapEraseCount() == erasesAtStart) &&
            FindObjectInInstanceIDMap(selfID) != this)
            return;
        if (changed && !behind)
        {
            // This object's list unchanged up to here (the change was elsewhere, or after this
            // entry): the entries so far are exactly those visited, in order.
            bool samePrefix = visitedCount == i + 1 && i < m_Component.size();
            for (size_t k = 0; samePrefix && k <= i; ++k)
                samePrefix =
                    m_Component[k].component != nullptr && keyOf(m_Component[k].component) == visitedAt(k);
            if (samePrefix)
            {
                ++i;
                continue;
            }
        }
        sorted.resize_uninitialized(visitedCount);
        for (size_t v = 0; v < visitedCount; ++v)
            sorted[v] = visitedAt(v);
        std::sort(sorted.begin(), sorted.end());
        auto wasVisited = [&](size_t index) {
            return m_Component[index].component == nullptr ||
                   std::binary_search(sorted.begin(), sorted.end(), keyOf(m_Component[index].component));
        };
        i = 0;
        while (i < m_Component.size() && wasVisited(i))
            ++i;
        // Entries visited already may lie after the next one (one put at the front moved them
        // back): until the walk passes them, each next is looked for this way.
        behind = false;
        for (size_t k = i + 1; !behind && k < m_Component.size(); ++k)
            behind = m_Component[k].component != nullptr && wasVisited(k);
    }
}

namespace gameobject_send_detail
{
struct NativeSend
{
    const MessageHandler* handler;
    const MessageIdentifier* message;
    MessageData* data;
};
bool SendToComponent(const ComponentPair& pair, void* user)
{
    NativeSend& send = *static_cast<NativeSend*>(user);
    if (send.handler->IsSupported(send.message->messageID, pair.GetTypeIndex()))
        send.handler->HandleMessage(pair.component, pair.GetTypeIndex(), *send.message, *send.data);
    return true;
}
} // namespace gameobject_send_detail

void GameObject::SendMessage(const MessageIdentifier& message, MessageData& data)
{
    if (GetObjectRestrictionFlags() & kWarnOnSendMessage)
        WarningString("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate");
    gameobject_send_detail::NativeSend send{&GetMessageHandler(), &message, &data};
    VisitEachComponentOnce(gameobject_send_detail::SendToComponent, &send);
}

bool GameObject::WillHandleMessage(const MessageIdentifier& message) const
{
    const MessageHandler& handler = GetMessageHandler();
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        const ComponentPair& pair = m_Component[i];
        if (!handler.IsSupported(message.messageID, pair.GetTypeIndex()))
            continue;
        const ClassMessageCallbacks* callbacks = handler.GetClassCallbacks(pair.GetTypeIndex());
        if (callbacks != nullptr && MessageHandler::WillHandleMessage(*callbacks, pair.component, message))
            return true;
    }
    return false;
}

void SendMessageToObject(Object* object, const MessageIdentifier& message, MessageData& data)
{
    if (object == nullptr)
        return;
    const MessageHandler& handler = GetMessageHandler();
    const uint32_t index = object->GetRuntimeTypeIndex();
    if (handler.IsSupported(message.messageID, index))
        handler.HandleMessage(object, index, message, data);
}

void BroadcastMessageToAllGameObjects(const MessageIdentifier& message, MessageData& data)
{
    // When no class takes the message, no game object can receive it: the walk over every
    // object (a scene load broadcasts to all of them) is skipped. Under the send-message
    // restriction each active object's send warns, so the walk still runs there.
    if ((GetObjectRestrictionFlags() & kWarnOnSendMessage) == 0)
    {
        const MessageHandler& handler = GetMessageHandler();
        bool received = false;
        for (int c = 0; c < handler.GetClassCount() && !received; ++c)
            received = handler.IsSupported(message.messageID, uint32_t(c));
        if (!received)
            return;
    }
    InstanceIDArray ids(kMemTempAlloc);
    FindInstanceIDsOfType(TypeOf<GameObject>(), ids, false);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        // An earlier receiver may have destroyed it.
        Object* object = FindObjectInInstanceIDMap(ids[i]);
        if (object == nullptr || !object->IsDerivedFrom(TypeOf<GameObject>()))
            continue;
        GameObject* go = static_cast<GameObject*>(object);
        if (go->IsActive())
            go->SendMessage(message, data);
    }
}

// ---------------------------------------------------------------- garbage-collection walk

void GameObject::CollectComponentReferences(GenericSlowGarbageCollector& collector)
{
    MarkObjectReachableFunction mark = GetMarkObjectReachableFunction();
    if (mark == nullptr)
        return;
    for (size_t i = 0; i < m_Component.size(); ++i)
        mark(m_Component[i].component != nullptr ? m_Component[i].component->GetInstanceID() : 0, collector);
}

// ---------------------------------------------------------------- module-level operations

Component* FindComponentInParents(GameObject* go, const Type* type)
{
    if (go == nullptr)
        return nullptr;
    Transform* transform = go->QueryTransform();
    if (transform == nullptr)
        return nullptr;
    for (Transform* t = transform; t != nullptr; t = t->GetParent())
    {
        GameObject* owner = t->GetGameObjectPtr();
        if (owner == nullptr)
            continue;
        if (Component* found = owner->QueryComponentByType(type))
            return found;
    }
    return nullptr;
}

Component* AddComponentOfType(GameObject& go, const Type* type)
{
    if (type == nullptr || !type->IsDerivedFrom(TypeOf<Component>()))
        return nullptr;
    Object* object = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    Component* component = static_cast<Component*>(object);
    go.AddComponentInternal(component);
    component->Reset();
    component->ResetToContext();
    component->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return component;
}

namespace
{
bool AddComponentByNameNative(GameObject* go, const char* className, const char** error)
{
    const Type* type = GetTypeRegistry() != nullptr ? GetTypeRegistry()->FindTypeByName(className) : nullptr;
    if (type == nullptr || !type->IsDerivedFrom(TypeOf<Component>()) || type->IsAbstract() ||
        AddComponentOfType(*go, type) == nullptr)
    {
        *error = "Can't add component because the class does not exist or cannot be added.";
        return false;
    }
    return true;
}
} // namespace

GameObject* CreateGameObjectWithComponents(const char* name, ...)
{
    Object* object = Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    GameObject* go = static_cast<GameObject*>(object);
    go->Reset();
    go->SetName(name);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();

    va_list args;
    va_start(args, name);
    for (const char* className = va_arg(args, const char*); className != nullptr;
         className = va_arg(args, const char*))
    {
        const char* error = "";
        const bool added = gServiceHooks.addComponentByName != nullptr
                               ? gServiceHooks.addComponentByName(go, className, &error)
                               : AddComponentByNameNative(go, className, &error);
        if (!added)
            ErrorStringObject(error != nullptr ? error : "", go->GetInstanceID());
    }
    va_end(args);
    return go;
}
