// The transfer bodies of GameObject and Component. They live above the serializers because the
// classes sit in the library the serializers build on; the classes' slots forward here.
#include "engine/object/clone/GameObjectTransfer.h"

#include <type_traits>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/ComponentSetEpoch.h"

struct GameObjectTransferAccess
{
    static GameObject::Container& Components(GameObject& go) { return go.m_Component; }
    static uint32_t& Layer(GameObject& go) { return go.m_Layer; }
    static uint16_t& Tag(GameObject& go) { return go.m_Tag; }
    static uint8_t& IsActive(GameObject& go) { return go.m_IsActive; }
    static InternedString& Name(GameObject& go) { return go.m_Name; }
};

namespace
{
constexpr uint32_t kReferenceMetaFlags = kStrongPPtrMask | kHideInEditorMask; // 0x41
constexpr int kGameObjectVersion = 5;

template <typename Kind>
constexpr bool kIsReadingKind = std::is_same_v<Kind, BinaryReadTransfer> ||
                                std::is_same_v<Kind, SwappedBinaryReadTransfer> ||
                                std::is_same_v<Kind, TypeTreeReadTransfer>;

// Reading resolves a reference at once: the lists hold pointers, not ids. On the loading
// thread (option 0x800000) the persistent manager produces the object without its data.
Object* ResolvePPtrOnRead(int32_t instanceID, uint32_t options, const Type* required)
{
    if (instanceID == 0)
        return nullptr;
    Object* o = nullptr;
    if ((options & kLoadFromSerializedFile) != 0 && GetPersistentManagerPtr() != nullptr)
        o = GetPersistentManagerPtr()->FindOrProduceObject(instanceID);
    else
        o = PPtrDereference(instanceID);
    if (o == nullptr || !o->IsDerivedFrom(required))
        return nullptr;
    return o;
}

// One element of the stored list: {"component": PPtr<Component>}.
struct StoredComponentPair
{
    PPtr<Component> component;
    static const char* GetTypeString() { return "ComponentPair"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(component, "component");
    }
};

// The list's form before version 5: {"first": old class number, "second": PPtr<Component>}.
struct StoredOldComponentPair
{
    int32_t first = 0;
    PPtr<Component> second;
    static const char* GetTypeString() { return "pair"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// The stored list seen through the game object's own: its elements are the list's pairs, each
// transferred as {"component": PPtr<Component>} and, on reading, resolved into its pair at once,
// so a load makes no temporary array of references per game object. The binary and remap kinds
// use it; the type-tree kinds, which record each field's place in memory, keep a real array.
class GameObjectStoredComponentList;

class GameObjectStoredComponentSlot
{
public:
    static const char* GetTypeString() { return "ComponentPair"; }
    template <typename Kind>
    void Transfer(Kind& transfer)
    {
        PPtr<Component> component(m_Pair->component);
        const int32_t before = component.GetInstanceID();
        transfer.Transfer(component, "component");
        const int32_t after = component.GetInstanceID();
        if constexpr (kIsReadingKind<Kind>)
        {
            Object* o = ResolvePPtrOnRead(after, transfer.GetFlags(), TypeOf<Component>());
            *m_Pair = ComponentPair{o != nullptr ? int32_t(o->GetRuntimeTypeIndex()) : 0, static_cast<Component*>(o)};
        }
        else if constexpr (std::is_same_v<Kind, PPtrRemapTransfer>)
        {
            if (after == before)
                return;
            BumpComponentSetEpoch();
            Object* o = after != 0 ? PPtrDereference(after) : nullptr;
            if (o != nullptr && !o->IsDerivedFrom(TypeOf<Component>()))
                o = nullptr;
            *m_Pair = ComponentPair{o != nullptr ? int32_t(o->GetRuntimeTypeIndex()) : 0, static_cast<Component*>(o)};
        }
    }

private:
    friend class GameObjectStoredComponentList;
    ComponentPair* m_Pair = nullptr;
};

class GameObjectStoredComponentList
{
public:
    typedef GameObjectStoredComponentSlot value_type;
    // Walks the list handing out one slot aimed at each pair in turn.
    class iterator
    {
    public:
        explicit iterator(ComponentPair* at) : m_At(at) {}
        GameObjectStoredComponentSlot& operator*()
        {
            m_Slot.m_Pair = m_At;
            return m_Slot;
        }
        iterator& operator++()
        {
            ++m_At;
            return *this;
        }
        bool operator!=(const iterator& other) const { return m_At != other.m_At; }

    private:
        ComponentPair* m_At;
        GameObjectStoredComponentSlot m_Slot;
    };

    explicit GameObjectStoredComponentList(GameObject::Container& list) : m_List(list) {}
    size_t size() const { return m_List.size(); }
    // Only readers resize: the list is replaced by the stored one.
    void resize(size_t count)
    {
        BumpComponentSetEpoch();
        m_List.resize_initialized(count, ComponentPair{-1, nullptr});
    }
    iterator begin() { return iterator(m_List.data()); }
    iterator end() { return iterator(m_List.data() + m_List.size()); }

private:
    GameObject::Container& m_List;
};
} // namespace

template <>
struct SerializeTraits<GameObjectStoredComponentList> : SerializeContainerTraits<GameObjectStoredComponentList>
{
};

namespace
{
template <typename Kind>
void TransferComponentList(GameObject& self, Kind& transfer)
{
    GameObject::Container& list = GameObjectTransferAccess::Components(self);
    if constexpr (std::is_same_v<Kind, TypeTreeBuildTransfer> || std::is_same_v<Kind, TypeTreeReadTransfer>)
    {
        dynamic_array<StoredComponentPair> stored(kMemTempAlloc);
        stored.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            stored[i].component = PPtr<Component>(list[i].component);
        transfer.Transfer(stored, "m_Component", kReferenceMetaFlags);
        if constexpr (kIsReadingKind<Kind>)
        {
            BumpComponentSetEpoch();
            list.resize_initialized(stored.size(), ComponentPair{-1, nullptr});
            for (size_t i = 0; i < stored.size(); ++i)
            {
                Object* o = ResolvePPtrOnRead(stored[i].component.GetInstanceID(), transfer.GetFlags(),
                                              TypeOf<Component>());
                list[i] =
                    ComponentPair{o != nullptr ? int32_t(o->GetRuntimeTypeIndex()) : 0, static_cast<Component*>(o)};
            }
        }
    }
    else
    {
        GameObjectStoredComponentList view(list);
        transfer.Transfer(view, "m_Component", kReferenceMetaFlags);
    }
}

void ReadOldComponentList(GameObject& self, TypeTreeReadTransfer& transfer)
{
    dynamic_array<StoredOldComponentPair> stored(kMemTempAlloc);
    transfer.Transfer(stored, "m_Component", kReferenceMetaFlags);
    GameObject::Container& list = GameObjectTransferAccess::Components(self);
    BumpComponentSetEpoch();
    list.clear();
    for (size_t i = 0; i < stored.size(); ++i)
    {
        Object* o = ResolvePPtrOnRead(stored[i].second.GetInstanceID(), transfer.GetFlags(), TypeOf<Component>());
        if (o != nullptr)
            list.push_back(MakeComponentPair(o));
    }
}

template <typename Kind>
void GameObjectBody(GameObject& self, Kind& transfer)
{
    transfer.SetVersion(kGameObjectVersion);
    bool oldForm = false;
    if constexpr (std::is_same_v<Kind, TypeTreeReadTransfer>)
        oldForm = transfer.IsVersionAtMost(4);
    if (oldForm)
    {
        if constexpr (std::is_same_v<Kind, TypeTreeReadTransfer>)
            ReadOldComponentList(self, transfer);
    }
    else if ((transfer.GetFlags() & kCopySerializedState) == 0)
        TransferComponentList(self, transfer);

    transfer.Transfer(GameObjectTransferAccess::Layer(self), "m_Layer");

    core::string name(kMemTempAlloc);
    if constexpr (!kIsReadingKind<Kind>)
        name = GameObjectTransferAccess::Name(self).c_str();
    transfer.Transfer(name, "m_Name");
    if constexpr (kIsReadingKind<Kind>)
    {
        if (!std::is_same_v<Kind, TypeTreeReadTransfer> || transfer.DidReadLastProperty())
            GameObjectTransferAccess::Name(self).assign(name.c_str(), kMemString);
    }

    transfer.Transfer(GameObjectTransferAccess::Tag(self), "m_Tag");
    bool active = GameObjectTransferAccess::IsActive(self) != 0;
    transfer.Transfer(active, "m_IsActive");
    if constexpr (kIsReadingKind<Kind>)
        GameObjectTransferAccess::IsActive(self) = active ? 1 : 0;

    if constexpr (std::is_same_v<Kind, TypeTreeReadTransfer>)
        if (transfer.IsVersionAtMost(3) && self.IsPersistent())
            GameObjectTransferAccess::IsActive(self) = 1;
}

template <typename Kind>
void ComponentBody(Component& self, Kind& transfer)
{
    if ((transfer.GetFlags() & kCopySerializedState) != 0)
        return;
    PPtr<GameObject> owner(self.GetGameObjectPtr());
    const int32_t before = owner.GetInstanceID();
    transfer.Transfer(owner, "m_GameObject", kReferenceMetaFlags);
    const bool store = kIsReadingKind<Kind> ||
                       (std::is_same_v<Kind, PPtrRemapTransfer> && owner.GetInstanceID() != before);
    if (!store)
        return;
    Object* o = nullptr;
    if constexpr (kIsReadingKind<Kind>)
        o = ResolvePPtrOnRead(owner.GetInstanceID(), transfer.GetFlags(), TypeOf<GameObject>());
    else
    {
        o = owner.GetInstanceID() != 0 ? PPtrDereference(owner.GetInstanceID()) : nullptr;
        if (o != nullptr && !o->IsDerivedFrom(TypeOf<GameObject>()))
            o = nullptr;
    }
    self.SetGameObjectInternal(static_cast<GameObject*>(o));
}
} // namespace

void InstallGameObjectTransfers()
{
    GameObjectTransferFunctions go;
    go.binaryWrite = GameObjectBody<BinaryWriteTransfer>;
    go.binaryRead = GameObjectBody<BinaryReadTransfer>;
    go.remap = GameObjectBody<PPtrRemapTransfer>;
    go.buildTypeTree = GameObjectBody<TypeTreeBuildTransfer>;
    go.swappedBinaryRead = GameObjectBody<SwappedBinaryReadTransfer>;
    go.readTypeTree = GameObjectBody<TypeTreeReadTransfer>;
    SetGameObjectTransferFunctions(&go);

    ComponentTransferFunctions component;
    component.binaryWrite = ComponentBody<BinaryWriteTransfer>;
    component.binaryRead = ComponentBody<BinaryReadTransfer>;
    component.remap = ComponentBody<PPtrRemapTransfer>;
    component.buildTypeTree = ComponentBody<TypeTreeBuildTransfer>;
    component.swappedBinaryRead = ComponentBody<SwappedBinaryReadTransfer>;
    component.readTypeTree = ComponentBody<TypeTreeReadTransfer>;
    SetComponentTransferFunctions(&component);
}

void UninstallGameObjectTransfers()
{
    SetGameObjectTransferFunctions(nullptr);
    SetComponentTransferFunctions(nullptr);
}
