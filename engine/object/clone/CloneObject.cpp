#include "engine/object/clone/CloneObject.h"

#include <algorithm>
#include <cstring>
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/AwakeFromLoadQueue.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/object/ComponentSetEpoch.h"

namespace
{
PrepareScriptCloneFunction gPrepareScriptClone = nullptr;

constexpr size_t kCloneBlockSize = 256;
constexpr uint32_t kCloneWriteOptions = kCopySerializedState;                                          // 0x4000
constexpr uint32_t kCloneReadOptions = kReadIntoClone | kCopySerializedState | kDontCallScriptCallbacks; // 0x10004080
constexpr uint32_t kCloneRemapOptions = kCopySerializedState | kDontCallScriptCallbacks;               // 0x4080

class RemapFunctorTempRemapTable : public GenerateIDFunctor
{
public:
    explicit RemapFunctorTempRemapTable(const TempRemapTable& table) : m_Table(table) {}
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t) override
    {
        return RemapTempRemapTable(m_Table, instanceID);
    }

private:
    const TempRemapTable& m_Table;
};

// A pair of the remap table with the two objects, so the later steps need no id lookups.
struct CloneEntry
{
    int32_t source;
    int32_t clone;
    Object* sourceObject;
    Object* cloneObject;
};
typedef dynamic_array<CloneEntry> CloneEntries;

void AddPair(CloneEntries& entries, Object& source, Object& clone)
{
    entries.push_back(CloneEntry{source.GetInstanceID(), clone.GetInstanceID(), &source, &clone});
}

// Up to this many bytes the subtree copy's scratch arrays live on the stack.
constexpr size_t kStackScratchBytes = 2000;

template <typename T>
struct ScratchArray
{
    T* data;
    bool heap;
    ScratchArray(T* stack, size_t stackCount, size_t count)
    {
        heap = count > stackCount;
        data = heap ? static_cast<T*>(QUARN_MALLOC(kMemTempAlloc, count * sizeof(T))) : stack;
    }
    ~ScratchArray()
    {
        if (heap)
            QUARN_FREE(kMemTempAlloc, data);
    }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
};

// Copies the game objects of source's transform subtree, with their components produced but
// not yet filled; the copied transforms take the source nodes' values and links.
void CopyTransformSubtree(Transform& source, Transform* parent, CloneEntries& remap)
{
    source.EnsureHierarchy();
    const uint32_t count = source.GetHierarchy()->deepChildCount[source.GetNodeIndex()];
    TransformHierarchy* to = nullptr;
    if (parent != nullptr)
    {
        // Growing the parent's block may move the source too (it may live in the same block),
        // so the source's block and node are read only afterwards.
        parent->EnsureHierarchy();
        parent->ReserveHierarchyCapacity(count);
        to = parent->GetHierarchy();
    }
    else
        to = TransformHierarchy::Create(count, kMemTransform);
    TransformHierarchy& from = *source.GetHierarchy();
    const int32_t sourceFirst = int32_t(source.GetNodeIndex());
    const int32_t first = to->TakeRun(count);

    const TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    const uint32_t freshMask = dispatch != nullptr ? dispatch->GetHasChangedSystemMask() : 0;

    Transform* stackNodes[kStackScratchBytes / sizeof(Transform*)];
    int32_t stackIndexes[kStackScratchBytes / sizeof(int32_t)];
    ScratchArray<Transform*> nodes(stackNodes, kStackScratchBytes / sizeof(Transform*) - 1, count);
    ScratchArray<int32_t> indexes(stackIndexes, kStackScratchBytes / sizeof(int32_t) - 1, count);

    int32_t src = sourceFirst;
    int32_t dst = first;
    for (uint32_t n = 0; n < count; ++n, src = from.nextIndices[src], dst = to->nextIndices[dst])
    {
        CopyTransformNodeFresh(from, uint32_t(src), *to, uint32_t(dst), freshMask);
        nodes.data[n] = from.transforms[src];
        indexes.data[n] = dst;
    }

    for (uint32_t n = 0; n < count; ++n)
    {
        Transform* sourceTransform = nodes.data[n];
        GameObject* sourceGO = sourceTransform->GetGameObjectPtr();
        Transform* cloneTransform = nullptr;
        if (sourceGO != nullptr)
        {
            GameObject* go = static_cast<GameObject*>(
                Object::Produce(TypeOf<GameObject>(), 0, kMemBaseObject, kCreateObjectDefaultNoLock));
            AddPair(remap, *sourceGO, *go);
            go->CopyDataFrom(*sourceGO);
            GameObject::Container& list = go->GetComponentContainerInternal();
            BumpComponentSetEpoch();
            list.reserve(size_t(sourceGO->GetComponentCount()));
            for (int i = 0; i < sourceGO->GetComponentCount(); ++i)
            {
                Component* sourceComponent = sourceGO->GetComponentPtrAtIndex(i);
                Object* clone = sourceComponent != nullptr ? ProduceClone(*sourceComponent) : nullptr;
                list.push_back(MakeComponentPair(clone));
                if (clone == nullptr)
                    continue;
                static_cast<Component*>(clone)->SetGameObjectInternal(go);
                AddPair(remap, *sourceComponent, *clone);
                if (sourceComponent == sourceTransform)
                    cloneTransform = static_cast<Transform*>(clone);
            }
        }
        if (cloneTransform == nullptr)
        {
            // A transform without game object still needs its node's owner.
            cloneTransform = static_cast<Transform*>(ProduceClone(*sourceTransform));
            AddPair(remap, *sourceTransform, *cloneTransform);
        }
        to->transforms[indexes.data[n]] = cloneTransform;
    }

    to->parentIndices[first] = parent != nullptr ? int32_t(parent->GetNodeIndex()) : -1;
    if (parent != nullptr)
    {
        to->LinkRunAfter(parent->GetLastDescendantIndex(), first, to->RunLast(first, count));
        to->AddToDeepChildCounts(int32_t(parent->GetNodeIndex()), int32_t(count));
    }
    to->RelinkTransforms(first, count, from, sourceFirst);
    if (parent != nullptr)
        parent->m_Children.push_back(to->transforms[first]);
}

Transform* TransformOf(Object* object)
{
    if (object == nullptr)
        return nullptr;
    if (object->Is<GameObject>())
        return static_cast<GameObject*>(object)->QueryTransform();
    if (object->Is<Transform>())
        return static_cast<Transform*>(object);
    if (object->Is<Component>())
    {
        GameObject* go = static_cast<Component*>(object)->GetGameObjectPtr();
        return go != nullptr ? go->QueryTransform() : nullptr;
    }
    return nullptr;
}

void RenameClone(Object& clone, Object& source)
{
    core::string name(source.GetName(), kMemTempAlloc);
    name += "(Clone)";
    clone.SetName(name.c_str());
}

void SendChildrenChanged(Transform& parent)
{
    if (GameObject* go = parent.GetGameObjectPtr())
    {
        MessageData data;
        go->SendMessage(Messages::kOnTransformChildrenChanged, data);
    }
}

void PlaceClone(Object* clone, const Vector3f& position, const Quaternionf& rotation)
{
    Transform* t = TransformOf(clone);
    if (t == nullptr)
        return;
    if (t->GetTypeRecord() == TypeOf<RectTransform>())
        t->PostLoad(kDefaultAwakeFromLoad);
    t->SetPosition(position);
    t->SetRotation(rotation);
}
} // namespace

void SetPrepareScriptCloneFunction(PrepareScriptCloneFunction function)
{
    gPrepareScriptClone = function;
}

int32_t RemapTempRemapTable(const TempRemapTable& table, int32_t instanceID)
{
    const RemapPair* it = std::lower_bound(table.begin(), table.end(), instanceID,
                                           [](const RemapPair& p, int32_t id) { return p.source < id; });
    if (it != table.end() && it->source == instanceID)
        return it->clone;
    return instanceID;
}

Object* ProduceClone(Object& source)
{
    Object* clone = Object::Produce(source.GetTypeRecord(), 0, kMemBaseObject, kCreateObjectDefaultNoLock);
    if (clone != nullptr && gPrepareScriptClone != nullptr && clone->IsDerivedFrom(&TypeStorage::ManagedBehaviour))
        gPrepareScriptClone(*clone, source);
    return clone;
}

namespace
{
Object* CloneObjectImplInternal(Object& source, Transform* parent, TempRemapTable& remap, CloneEntries& entries)
{
    {
        ObjectCreationLockScope lock;
        Transform* subtree = nullptr;
        if (source.Is<GameObject>())
            subtree = static_cast<GameObject&>(source).QueryTransform();
        else if (source.Is<Component>() && static_cast<Component&>(source).GetGameObjectPtr() != nullptr)
            subtree = static_cast<Component&>(source).GetGameObjectPtr()->QueryTransform();
        if (subtree != nullptr)
            CopyTransformSubtree(*subtree, parent, entries);
        else if (source.Is<GameObject>() || source.Is<Component>())
        {
            // A game object without a Transform (or a detached component): itself alone.
            Object* clone = ProduceClone(source);
            if (clone == nullptr)
                return nullptr;
            AddPair(entries, source, *clone);
            if (source.Is<GameObject>())
            {
                GameObject& sourceGO = static_cast<GameObject&>(source);
                GameObject& go = static_cast<GameObject&>(*clone);
                go.CopyDataFrom(sourceGO);
                BumpComponentSetEpoch();
                for (int i = 0; i < sourceGO.GetComponentCount(); ++i)
                {
                    Component* sc = sourceGO.GetComponentPtrAtIndex(i);
                    Object* cc = sc != nullptr ? ProduceClone(*sc) : nullptr;
                    go.GetComponentContainerInternal().push_back(MakeComponentPair(cc));
                    if (cc == nullptr)
                        continue;
                    static_cast<Component*>(cc)->SetGameObjectInternal(&go);
                    AddPair(entries, *sc, *cc);
                }
            }
        }
        else
        {
            Object* clone = ProduceClone(source);
            if (clone == nullptr)
                return nullptr;
            AddPair(entries, source, *clone);
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const CloneEntry& a, const CloneEntry& b) { return a.source < b.source; });
    remap.resize_uninitialized(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        remap[i] = RemapPair{entries[i].source, entries[i].clone};

    BlockMemoryCacheWriter writer(kMemTempAlloc, kCloneBlockSize);
    RemapFunctorTempRemapTable functor(remap);
    PPtrRemapTransfer remapTransfer(kCloneRemapOptions, true);
    remapTransfer.SetGenerateIDFunctor(&functor);
    const Type* gameObjectType = TypeOf<GameObject>();
    const Type* transformType = TypeOf<Transform>();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        Object* from = entries[i].sourceObject;
        Object* to = entries[i].cloneObject;
        if (from == nullptr || to == nullptr)
            continue;
        const Type* type = from->GetTypeRecord();
        if (type == gameObjectType || type == transformType)
            continue;
        BinaryWriteTransfer write(kCloneWriteOptions);
        write.GetCachedWriter().InitWrite(writer);
        from->Transfer(write);
        write.GetCachedWriter().CompleteWriting();

        MemoryCacherReadBlocks reader(writer.GetBlocks(), writer.GetFileLength(), kCloneBlockSize);
        BinaryReadTransfer read(kCloneReadOptions);
        read.GetCachedReader().InitRead(reader, 0, writer.GetFileLength());
        to->Transfer(read);
        read.GetCachedReader().End();

        to->Transfer(remapTransfer);
    }
    const int32_t resultID = RemapTempRemapTable(remap, source.GetInstanceID());
    const CloneEntry* it = std::lower_bound(entries.begin(), entries.end(), source.GetInstanceID(),
                                            [](const CloneEntry& e, int32_t id) { return e.source < id; });
    return it != entries.end() && it->clone == resultID ? it->cloneObject : nullptr;
}

// Wakes the queued clones (visible again) and, since the awake may have replaced the
// transform component, points a transform result at its game object's current one.
void AwakeQueuedClones(AwakeFromLoadQueue& queue, Object** result)
{
    queue.PersistentManagerAwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad, false);
    if (result != nullptr && *result != nullptr && (*result)->Is<Transform>())
    {
        GameObject* go = static_cast<Transform*>(*result)->GetGameObjectPtr();
        if (go != nullptr)
            *result = go->QueryTransform();
    }
}

// The finishing step over the entries: the clones were all just made, no lookups are needed.
void AwakeAndActivateEntries(Object** result, const CloneEntries& entries)
{
    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        Object* clone = entries[i].cloneObject;
        clone->SetHideFlags(0);
        queue.Add(*clone);
    }
    AwakeQueuedClones(queue, result);
}
} // namespace

Object* CloneObjectImpl(Object& source, Transform* parent, TempRemapTable& remap)
{
    CloneEntries entries(kMemTempAlloc);
    entries.reserve(remap.capacity());
    return CloneObjectImplInternal(source, parent, remap, entries);
}

void AwakeAndActivateClonedObjects(Object** result, const TempRemapTable& remap)
{
    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Reserve(remap.size());
    for (size_t i = 0; i < remap.size(); ++i)
    {
        Object* clone = FindObjectInInstanceIDMap(remap[i].clone);
        if (clone == nullptr)
            continue;
        clone->SetHideFlags(0);
        queue.Add(*clone);
    }
    AwakeQueuedClones(queue, result);
}

Object* CloneObject(Object& source)
{
    TempRemapTable remap(kMemTempAlloc);
    CloneEntries entries(kMemTempAlloc);
    remap.reserve(64);
    entries.reserve(64);
    Object* clone = CloneObjectImplInternal(source, nullptr, remap, entries);
    if (clone == nullptr)
        return nullptr;
    RenameClone(*clone, source);
    AwakeAndActivateEntries(&clone, entries);
    return clone;
}

Object* CloneObjectWithParent(Object& source, Transform& parent, bool worldPositionStays)
{
    TempRemapTable remap(kMemTempAlloc);
    CloneEntries entries(kMemTempAlloc);
    remap.reserve(64);
    entries.reserve(64);
    Object* clone = CloneObjectImplInternal(source, &parent, remap, entries);
    if (clone == nullptr)
        return nullptr;
    RenameClone(*clone, source);
    Transform* sourceTransform = TransformOf(&source);
    Transform* cloneTransform = TransformOf(clone);
    if (worldPositionStays && sourceTransform != nullptr && cloneTransform != nullptr)
    {
        const bool rect = sourceTransform->GetTypeRecord() == TypeOf<RectTransform>();
        Vector3f rectPosition;
        float rectSize[2] = {0.0f, 0.0f};
        if (rect)
            static_cast<RectTransform*>(sourceTransform)->GetWorldPositionAndSize(rectPosition, rectSize);
        const Vector3f position = sourceTransform->GetPosition();
        const Quaternionf rotation = sourceTransform->GetRotation();
        const Matrix3x3f scale = sourceTransform->GetWorldScaleMatrix();
        SetWorldPositionRotationAndScaleMatrix(*cloneTransform->GetHierarchy(), int32_t(cloneTransform->GetNodeIndex()),
                                               position, rotation, scale);
        if (rect && cloneTransform->Is<RectTransform>())
            static_cast<RectTransform*>(cloneTransform)->RestoreWorldPositionAndSize(rectPosition, rectSize, false);
    }
    AwakeAndActivateEntries(&clone, entries);
    SendChildrenChanged(parent);
    return clone;
}

Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation)
{
    TempRemapTable remap(kMemTempAlloc);
    CloneEntries entries(kMemTempAlloc);
    remap.reserve(64);
    entries.reserve(64);
    Object* clone = CloneObjectImplInternal(source, nullptr, remap, entries);
    if (clone == nullptr)
        return nullptr;
    RenameClone(*clone, source);
    PlaceClone(clone, position, rotation);
    AwakeAndActivateEntries(&clone, entries);
    return clone;
}

Object* InstantiateObjectWithParent(Object& source, Transform& parent, const Vector3f& position,
                                    const Quaternionf& rotation)
{
    GameObject* parentGO = parent.GetGameObjectPtr();
    if (parentGO != nullptr && parentGO->IsBeingDestroyed())
    {
        ErrorStringObject("Cannot instantiate objects with a parent which is being destroyed. New object will be "
                          "created without a parent.",
                          parentGO->GetInstanceID());
        return InstantiateObject(source, position, rotation);
    }
    TempRemapTable remap(kMemTempAlloc);
    CloneEntries entries(kMemTempAlloc);
    remap.reserve(64);
    entries.reserve(64);
    Object* clone = CloneObjectImplInternal(source, &parent, remap, entries);
    if (clone == nullptr)
        return nullptr;
    RenameClone(*clone, source);
    PlaceClone(clone, position, rotation);
    AwakeAndActivateEntries(&clone, entries);
    SendChildrenChanged(parent);
    return clone;
}
