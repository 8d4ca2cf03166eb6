// The transfer bodies of Transform and RectTransform. They live here, not with the classes,
// because the transform classes sit in the library the serializers build on; the classes'
// slots forward to what InstallTransformTransfers puts in their tables.
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"

template <>
struct SerializeTraits<Quaternionf>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return "Quaternionf"; }
    template <typename TransferFunction>
    static void Transfer(Quaternionf& q, TransferFunction& transfer)
    {
        transfer.Transfer(q.x, "x");
        transfer.Transfer(q.y, "y");
        transfer.Transfer(q.z, "z");
        transfer.Transfer(q.w, "w");
    }
};

template <>
struct SerializeTraits<Vector3f>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return "Vector3f"; }
    template <typename TransferFunction>
    static void Transfer(Vector3f& v, TransferFunction& transfer)
    {
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
        transfer.Transfer(v.z, "z");
    }
};

template <>
struct SerializeTraits<Vector2f>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return "Vector2f"; }
    template <typename TransferFunction>
    static void Transfer(Vector2f& v, TransferFunction& transfer)
    {
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
    }
};

namespace
{
// The game object reference of a component, as its instance id.
struct GameObjectReference
{
    int32_t instanceID = 0;
    static const char* GetTypeString() { return "PPtr<GameObject>"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(instanceID);
    }
};

constexpr uint32_t kVectorMetaFlags = kTransferAsColorFlag;
constexpr uint32_t kChildrenMetaFlags = kStrongPPtrMask | kHideInEditorMask;
constexpr uint32_t kFatherMetaFlags = kHideInEditorMask;

template <typename Kind>
constexpr bool kIsTransformReadingKind = std::is_same_v<Kind, BinaryReadTransfer> ||
                                std::is_same_v<Kind, SwappedBinaryReadTransfer> ||
                                std::is_same_v<Kind, TypeTreeReadTransfer>;

Transform* ResolveTransform(int32_t instanceID)
{
    return PPtr<Transform>(instanceID).Dereference();
}

// Reading resolves at once; on the loading thread (option 0x800000) the persistent manager
// produces the object without its data, as a dereference there would read recursively.
Object* TransformResolveOnRead(int32_t instanceID, uint32_t options, const Type* required)
{
    if (instanceID == 0)
        return nullptr;
    Object* o = (options & kLoadFromSerializedFile) != 0 && GetPersistentManagerPtr() != nullptr
                    ? GetPersistentManagerPtr()->FindOrProduceObject(instanceID)
                    : PPtrDereference(instanceID);
    return o != nullptr && o->IsDerivedFrom(required) ? o : nullptr;
}

// Brings a transferred reference back into a pointer field: readers always resolve (an object
// that is not a Transform reads as null); the remap resolves only ids it replaced.
template <typename Kind>
void StoreTransform(Kind& transfer, Transform*& field, int32_t before, int32_t after)
{
    if constexpr (kIsTransformReadingKind<Kind>)
        field = static_cast<Transform*>(TransformResolveOnRead(after, transfer.GetFlags(), &TypeStorage::Transform));
    else if (std::is_same_v<Kind, PPtrRemapTransfer> && after != before)
        field = after != 0 ? ResolveTransform(after) : nullptr;
}

template <typename Kind>
void TransferComponent(Transform& self, Kind& transfer)
{
    GameObject* current = self.GetGameObjectPtr();
    GameObjectReference ref;
    ref.instanceID = current != nullptr ? reinterpret_cast<Object*>(current)->GetInstanceID() : 0;
    const int32_t before = ref.instanceID;
    transfer.Transfer(ref, "m_GameObject");
    const bool store = kIsTransformReadingKind<Kind> || (std::is_same_v<Kind, PPtrRemapTransfer> && ref.instanceID != before);
    if (!store)
        return;
    Object* o = nullptr;
    if constexpr (kIsTransformReadingKind<Kind>)
        o = TransformResolveOnRead(ref.instanceID, transfer.GetFlags(), &TypeStorage::GameObject);
    else
    {
        o = ref.instanceID != 0 ? PPtrDereference(ref.instanceID) : nullptr;
        if (o != nullptr && !o->IsDerivedFrom(&TypeStorage::GameObject))
            o = nullptr;
    }
    self.SetGameObjectInternal(reinterpret_cast<GameObject*>(o));
}

template <typename Kind>
void TransferTransformFields(Transform& self, Kind& transfer)
{
    const bool links = (transfer.GetFlags() & kCopySerializedState) == 0;
    if (links)
        TransferComponent(self, transfer);

    if constexpr (std::is_same_v<Kind, BinaryWriteTransfer>)
    {
        // The node holds the live values; the fields are only what was last loaded.
        if (self.GetHierarchy() != nullptr)
        {
            self.m_LocalRotation = self.GetLocalRotation();
            self.m_LocalPosition = self.GetLocalPosition();
            self.m_LocalScale = self.GetLocalScale();
        }
    }
    transfer.Transfer(self.m_LocalRotation, "m_LocalRotation", kVectorMetaFlags);
    transfer.Transfer(self.m_LocalPosition, "m_LocalPosition", kVectorMetaFlags);
    transfer.Transfer(self.m_LocalScale, "m_LocalScale", kVectorMetaFlags);
    if (!links)
        return;

    // References through a scratch array of ids; a type-tree read without the field keeps it.
    dynamic_array<PPtr<Transform>> children(kMemTempAlloc);
    children.resize(self.m_Children.size());
    for (size_t i = 0; i < self.m_Children.size(); ++i)
        children[i] = PPtr<Transform>(self.m_Children[i]);
    dynamic_array<int32_t> before(kMemTempAlloc);
    before.resize(children.size());
    for (size_t i = 0; i < children.size(); ++i)
        before[i] = children[i].GetInstanceID();
    transfer.Transfer(children, "m_Children", kChildrenMetaFlags);
    transfer.Align();
    if (kIsTransformReadingKind<Kind>)
        self.m_Children.resize(children.size());
    for (size_t i = 0; i < children.size() && i < self.m_Children.size(); ++i)
        StoreTransform(transfer, self.m_Children[i], i < before.size() ? before[i] : 0, children[i].GetInstanceID());

    PPtr<Transform> father(self.m_Father);
    const int32_t fatherBefore = father.GetInstanceID();
    transfer.Transfer(father, "m_Father", kFatherMetaFlags);
    StoreTransform(transfer, self.m_Father, fatherBefore, father.GetInstanceID());
}

template <typename Kind>
void TransferRectTransformFields(RectTransform& self, Kind& transfer)
{
    TransferTransformFields(self, transfer);
    transfer.Transfer(self.m_AnchorMin, "m_AnchorMin", kVectorMetaFlags);
    transfer.Transfer(self.m_AnchorMax, "m_AnchorMax", kVectorMetaFlags);
    transfer.Transfer(self.m_AnchoredPosition, "m_AnchoredPosition", kVectorMetaFlags);
    transfer.Transfer(self.m_SizeDelta, "m_SizeDelta", kVectorMetaFlags);
    transfer.Transfer(self.m_Pivot, "m_Pivot", kVectorMetaFlags);
    if (kIsTransformReadingKind<Kind>)
        self.SetRectDirty();
}

template <typename Kind>
void TransformBody(Transform& self, Kind& transfer)
{
    TransferTransformFields(self, transfer);
}

template <typename Kind>
void RectTransformBody(Transform& self, Kind& transfer)
{
    TransferRectTransformFields(static_cast<RectTransform&>(self), transfer);
}

} // namespace

void InstallTransformTransfers()
{
    TransformTransferFunctions plain;
    plain.binaryWrite = TransformBody<BinaryWriteTransfer>;
    plain.binaryRead = TransformBody<BinaryReadTransfer>;
    plain.remap = TransformBody<PPtrRemapTransfer>;
    plain.buildTypeTree = TransformBody<TypeTreeBuildTransfer>;
    plain.swappedBinaryRead = TransformBody<SwappedBinaryReadTransfer>;
    plain.readTypeTree = TransformBody<TypeTreeReadTransfer>;
    SetTransformTransferFunctions(false, &plain);

    TransformTransferFunctions rect;
    rect.binaryWrite = RectTransformBody<BinaryWriteTransfer>;
    rect.binaryRead = RectTransformBody<BinaryReadTransfer>;
    rect.remap = RectTransformBody<PPtrRemapTransfer>;
    rect.buildTypeTree = RectTransformBody<TypeTreeBuildTransfer>;
    rect.swappedBinaryRead = RectTransformBody<SwappedBinaryReadTransfer>;
    rect.readTypeTree = RectTransformBody<TypeTreeReadTransfer>;
    SetTransformTransferFunctions(true, &rect);

    // The table ignores a pair it already holds.
    RegisterFieldRename("RectTransform", "m_Position", "m_AnchoredPosition");
}

void UninstallTransformTransfers()
{
    SetTransformTransferFunctions(false, nullptr);
    SetTransformTransferFunctions(true, nullptr);
}
