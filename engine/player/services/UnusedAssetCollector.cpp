#include "engine/player/services/UnusedAssetCollector.h"

#include <time.h>
#include <atomic>
#include <sparsehash/dense_hash_map>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/AssetReference.h"
#include "engine/object/BaseClasses.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/InstanceIDToObjectMap.h"
#include "engine/object/LabelAllocator.h"
#include "engine/object/ObjectHashes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/BatchDelete.h"

namespace
{
const uint32_t kTypeIndexMask = 0x1FFFFFFFu;
const uint32_t kReachedBit = 0x20000000u;
const uint32_t kPersistentBit = 0x40000000u;
const uint32_t kKeepLoadedBit = 0x80000000u;
const uint32_t kHideFlagDontUnloadUnusedAsset = 32;
const uint32_t kCollectorTransferOptions = 0x2002000u;

uint64_t gNoTraversalTypes[kMaxRuntimeTypeCount / 64];
UnusedAssetCollectorHooks gCollectorHooks;
UnusedAssetCollectionResult gLastResult;
bool gAssetReferenceRootRegistered = false;

double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void SetNoTraversalBit(const Type& type)
{
    if (type.IsRegistered() && type.runtimeTypeIndex < kMaxRuntimeTypeCount)
        gNoTraversalTypes[type.runtimeTypeIndex / 64] |= uint64_t(1) << (type.runtimeTypeIndex % 64);
}

int32_t CountLoadedObjects()
{
    ObjectCreationLockScope lock;
    InstanceIDToObjectMap* map = GetInstanceIDToObjectMap();
    return map != nullptr ? int32_t(map->size()) : 0;
}

void MarkAssetReferences(GenericSlowGarbageCollector* collector)
{
    ForEachAssetReference(
        GetAssetReferenceStorage(),
        [](int32_t instanceID, void* user) {
            MarkObjectReachable(instanceID, *static_cast<GenericSlowGarbageCollector*>(user));
        },
        collector);
}

void EnsureAssetReferenceRoot()
{
    if (gAssetReferenceRootRegistered)
        return;
    gAssetReferenceRootRegistered = true;
    EngineCallbacks::Get()[kGarbageCollectorRootCallbacks].Register(MarkAssetReferences);
}
} // namespace

struct CollectorEntry
{
    Object* object;
    uint32_t flags;
};

typedef google::dense_hash_map<int32_t, uint32_t, IntegerJenkinsHash, std::equal_to<int32_t>,
                               LabelAllocator<std::pair<const int32_t, uint32_t>, kMemGarbageCollector>>
    CollectorIDMap;

struct CollectorState
{
    dynamic_array<CollectorEntry> entries; // label DynamicArray
    dynamic_array<uint32_t> sharedWork;
    std::atomic<int32_t> sharedWorkCount{0};
    CollectorIDMap map;
    bool followManagedReferences = false;
    double markTime = 0.0;
};

void BuildNoTraversalTypes()
{
    for (uint64_t& word : gNoTraversalTypes)
        word = 0;
    const Type* types[] = {&TypeStorage::AssetBundle,   &TypeStorage::TagManager,         &TypeStorage::CubemapArray,    &TypeStorage::Cubemap,       &TypeStorage::CustomRenderTexture,
                           &TypeStorage::RenderTexture, &TypeStorage::LowerResBlitTexture, &TypeStorage::SparseTexture,  &TypeStorage::Texture,       &TypeStorage::Texture2D,
                           &TypeStorage::Texture2DArray, &TypeStorage::Texture3D,         &TypeStorage::Mesh,            &TypeStorage::ResourceManager, &TypeStorage::ManagedScript,
                           &TypeStorage::NetworkManager, &TypeStorage::PreloadData,       &TypeStorage::BaseVideoTexture, &TypeStorage::WebCamTexture};
    for (const Type* type : types)
        SetNoTraversalBit(*type);
}

bool IsNoTraversalType(uint32_t runtimeTypeIndex)
{
    if (runtimeTypeIndex >= kMaxRuntimeTypeCount)
        return false;
    return (gNoTraversalTypes[runtimeTypeIndex / 64] >> (runtimeTypeIndex % 64)) & 1;
}

void SetUnusedAssetCollectorHooks(const UnusedAssetCollectorHooks& hooks)
{
    gCollectorHooks = hooks;
}

const UnusedAssetCollectorHooks& GetUnusedAssetCollectorHooks()
{
    return gCollectorHooks;
}

const UnusedAssetCollectionResult& GetLastUnusedAssetCollectionResult()
{
    return gLastResult;
}

GenericSlowGarbageCollector::GenericSlowGarbageCollector(CollectorState& state)
    : m_State(state), m_Stack(kMemDynamicArray), m_Transfer(kCollectorTransferOptions, false)
{
    m_Stack.reserve(state.entries.size());
    m_Transfer.SetGenerateIDFunctor(this);
}

GenericSlowGarbageCollector::~GenericSlowGarbageCollector() {}

int32_t GenericSlowGarbageCollector::GenerateInstanceID(int32_t instanceID, uint32_t)
{
    MarkObjectReachable(instanceID, *this);
    return instanceID;
}

namespace
{
// Marks the entry of an id reached; true, with its index, when it was not reached before and
// its class is traversed (its references are to be followed).
bool MarkReached(CollectorState& state, int32_t instanceID, uint32_t& index)
{
    if (instanceID == 0)
        return false;
    CollectorIDMap::const_iterator it = state.map.find(instanceID);
    if (it == state.map.end())
        return false;
    CollectorEntry& entry = state.entries[it->second];
    if ((entry.flags & kReachedBit) != 0)
        return false;
    entry.flags |= kReachedBit;
    index = it->second;
    return !IsNoTraversalType(entry.flags & kTypeIndexMask);
}
} // namespace

void MarkObjectReachable(int32_t instanceID, GenericSlowGarbageCollector& collector)
{
    uint32_t index;
    if (MarkReached(collector.GetState(), instanceID, index))
        collector.GetStack().push_back(index);
}

namespace
{
// Marks an id found before marking starts: onto the shared work list.
void MarkSharedRoot(CollectorState& state, int32_t instanceID)
{
    uint32_t index;
    if (MarkReached(state, instanceID, index))
        state.sharedWork.push_back(index);
}

void MarkRoot(CollectorState& state, uint32_t index)
{
    CollectorEntry& entry = state.entries[index];
    entry.flags |= kReachedBit;
    if (!IsNoTraversalType(entry.flags & kTypeIndexMask))
        state.sharedWork.push_back(index);
}

// Frequent classes are walked by hand; the rest through their reference visitor.
void Traverse(GenericSlowGarbageCollector& collector, uint32_t index)
{
    const CollectorEntry entry = collector.GetState().entries[index];
    Object* object = entry.object;
    const bool persistent = (entry.flags & kPersistentBit) != 0;
    const uint32_t typeIndex = entry.flags & kTypeIndexMask;

    if (typeIndex == TypeStorage::GameObject.runtimeTypeIndex)
    {
        // Only persistent game objects are entries.
        static_cast<GameObject*>(object)->CollectComponentReferences(collector);
        return;
    }
    if (typeIndex == TypeStorage::Transform.runtimeTypeIndex)
    {
        Transform* transform = static_cast<Transform*>(object);
        if (persistent && transform->GetGameObjectPtr() != nullptr)
            MarkObjectReachable(transform->GetGameObjectPtr()->GetInstanceID(), collector);
        for (Transform* child : transform->GetChildren())
            MarkObjectReachable(child != nullptr ? child->GetInstanceID() : 0, collector);
        MarkObjectReachable(transform->GetParent() != nullptr ? transform->GetParent()->GetInstanceID() : 0,
                            collector);
        return;
    }
    if (typeIndex == TypeStorage::ManagedBehaviour.runtimeTypeIndex && collector.GetState().followManagedReferences)
    {
        Component* behaviour = static_cast<Component*>(object);
        if (persistent && behaviour->GetGameObjectPtr() != nullptr)
            MarkObjectReachable(behaviour->GetGameObjectPtr()->GetInstanceID(), collector);
        if (gCollectorHooks.markManagedBehaviour != nullptr)
            gCollectorHooks.markManagedBehaviour(object, collector);
        return;
    }
    object->Transfer(collector.GetTransfer());
}

void FindLiveObjects(CollectorState& state)
{
    ObjectArray objects(kMemTempAlloc);
    FindObjectsOfType(TypeOf<Object>(), objects, false);
    state.entries.reserve(objects.size());
    for (Object* object : objects)
    {
        uint32_t flags = object->GetRuntimeTypeIndex() & kTypeIndexMask;
        if (object->IsPersistent())
            flags |= kPersistentBit;
        if ((object->GetHideFlags() & kHideFlagDontUnloadUnusedAsset) != 0)
            flags |= kKeepLoadedBit;
        state.entries.push_back(CollectorEntry{object, flags});
    }

    // Filter: a removed entry is replaced by the last one, examined at the same index.
    size_t i = 0;
    while (i < state.entries.size())
    {
        Object* object = state.entries[i].object;
        const uint32_t flags = state.entries[i].flags;
        const uint32_t typeIndex = flags & kTypeIndexMask;
        const bool keepLoaded = (flags & kKeepLoadedBit) != 0;
        bool remove = false;
        bool root = false;
        if ((flags & kPersistentBit) != 0)
        {
            remove = IsDerivedFrom(typeIndex, &TypeStorage::AssetBundle);
            root = keepLoaded;
        }
        else if (typeIndex == TypeStorage::GameObject.runtimeTypeIndex ||
                 typeIndex == TypeStorage::Transform.runtimeTypeIndex)
        {
            remove = true;
        }
        else if (typeIndex == TypeStorage::ManagedBehaviour.runtimeTypeIndex)
        {
            root = static_cast<Component*>(object)->GetGameObjectPtr() != nullptr || keepLoaded;
        }
        else if (IsDerivedFrom(typeIndex, &TypeStorage::Component))
        {
            root = true;
        }
        else
        {
            remove = IsDerivedFrom(typeIndex, &TypeStorage::AssetBundle);
            root = keepLoaded;
        }

        if (remove)
        {
            state.entries[i] = state.entries.back();
            state.entries.pop_back();
            continue;
        }
        if (root)
            MarkRoot(state, uint32_t(i));
        ++i;
    }
}

void CreateObjectMapping(CollectorState& state)
{
    state.map.set_empty_key(-1);
    state.map.set_deleted_key(-2);
    state.map.resize(state.entries.size() * 2);
    for (size_t i = 0; i < state.entries.size(); ++i)
        if ((state.entries[i].flags & kReachedBit) == 0)
            state.map.insert(std::make_pair(state.entries[i].object->GetInstanceID(), uint32_t(i)));
}

void MarkObjects(CollectorState& state)
{
    const double start = Now();
    for (int slot = 0; slot < kGlobalManagerCount; ++slot)
        if (GameManager* manager = GetGameManager(slot))
            MarkSharedRoot(state, manager->GetInstanceID());

    GenericSlowGarbageCollector collector(state);
    // Pending load results are marked like managers: onto the shared list, from the
    // collector's stack where the hook pushes them.
    if (gCollectorHooks.markPendingLoadResults != nullptr)
    {
        gCollectorHooks.markPendingLoadResults(collector);
        for (uint32_t index : collector.GetStack())
            state.sharedWork.push_back(index);
        collector.GetStack().clear();
    }

    state.sharedWorkCount.store(int32_t(state.sharedWork.size()));
    EngineCallbacks::Get()[kGarbageCollectorRootCallbacks].Invoke<GenericSlowGarbageCollector*>(&collector);
    if (state.followManagedReferences && gCollectorHooks.markFromManagedStatics != nullptr)
        gCollectorHooks.markFromManagedStatics(collector);

    for (;;)
    {
        const int32_t index = state.sharedWorkCount.fetch_sub(1) - 1;
        if (index >= 0)
        {
            Traverse(collector, state.sharedWork[size_t(index)]);
            ++collector.processedSharedEntries;
        }
        else if (collector.GetStack().empty())
        {
            break;
        }
        while (!collector.GetStack().empty())
        {
            const uint32_t next = collector.GetStack().back();
            collector.GetStack().pop_back();
            Traverse(collector, next);
        }
    }
    state.markTime += Now() - start;
}
} // namespace

void CollectUnusedAssets(bool followManagedReferences)
{
    if (followManagedReferences && gCollectorHooks.settleManagedRoots != nullptr)
        gCollectorHooks.settleManagedRoots();
    EnsureAssetReferenceRoot();
    // The object model's walk operations (a game object's components, a component's owner)
    // mark through this.
    SetMarkObjectReachableFunction(MarkObjectReachable);
    const double start = Now();
    const int32_t countBefore = CountLoadedObjects();

    CollectorState state;
    state.followManagedReferences = followManagedReferences;

    const double findStart = Now();
    FindLiveObjects(state);
    const double mappingStart = Now();
    CreateObjectMapping(state);
    const double markStart = Now();
    MarkObjects(state);
    const double markEnd = Now();

    if (CountLoadedObjects() != countBefore)
        ErrorString("UnloadUnusedAssets incorrect caused some assets to load. This can easily cause deadlocks or "
                    "crashes.");

    const double deleteStart = Now();
    dynamic_array<int32_t> unused(kMemTempAlloc);
    dynamic_array<int32_t> behaviours(kMemTempAlloc);
    for (const CollectorEntry& entry : state.entries)
    {
        if ((entry.flags & kReachedBit) != 0)
            continue;
        unused.push_back(entry.object->GetInstanceID());
        if ((entry.flags & kTypeIndexMask) == TypeStorage::ManagedBehaviour.runtimeTypeIndex)
            behaviours.push_back(entry.object->GetInstanceID());
    }
    state.entries.clear_dealloc();
    for (int32_t id : behaviours)
    {
        Object* behaviour = FindObjectInInstanceIDMap(id);
        if (behaviour != nullptr && gCollectorHooks.unloadManagedBehaviour != nullptr)
            gCollectorHooks.unloadManagedBehaviour(behaviour);
    }
    DeleteObjectsByInstanceID(unused.data(), unused.size());
    // What was freed leaves the resident set too, not only the allocators' count.
    if (!unused.empty())
        ReturnFreedMemoryAfterDeletes();
    const double end = Now();

    const int32_t countNow = CountLoadedObjects();
    gLastResult.countBefore = countBefore;
    gLastResult.countAfter = countNow;
    gLastResult.unloaded = countBefore - countNow;
    ConsolePrintf("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n",
                  countBefore - countNow, countNow);
    ConsolePrintf("Total: %f ms (FindLiveObjects: %f ms CreateObjectMapping: %f ms MarkObjects: %f ms  "
                  "DeleteObjects: %f ms)\n\n",
                  (end - start) * 1000.0, (mappingStart - findStart) * 1000.0, (markStart - mappingStart) * 1000.0,
                  (markEnd - markStart) * 1000.0, (end - deleteStart) * 1000.0);
}
