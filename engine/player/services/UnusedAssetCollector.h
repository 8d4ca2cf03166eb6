#pragma once
// The mark-and-sweep pass that unloads assets nothing uses any more. Scene components,
// project-wide managers, objects flagged keep-loaded, asset references, registered root
// callbacks and (when asked) objects reachable from managed script objects are roots; every
// candidate not reached from them through object references is deleted in batches.
// Main thread only, while nothing loads.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/object/serialize/PPtrRemapTransfer.h"

class Object;
struct CollectorState;

// Position of the collector's root callbacks in EngineCallbacks; each is called with the
// collector (GenericSlowGarbageCollector*) and marks the ids it keeps alive. An array of its
// own: a shared one would call these with another event's arguments.
const int kGarbageCollectorRootCallbacks = kUnusedAssetRootCallbacks;

// The marking functor: its reference visitor hands every object reference of a traversed
// object to GenerateInstanceID, which marks it and leaves it unchanged.
class GenericSlowGarbageCollector : public GenerateIDFunctor
{
public:
    explicit GenericSlowGarbageCollector(CollectorState& state);
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override;
    ~GenericSlowGarbageCollector() override;

    CollectorState& GetState() { return m_State; }
    dynamic_array<uint32_t>& GetStack() { return m_Stack; }
    PPtrRemapTransfer& GetTransfer() { return m_Transfer; }
    uint32_t processedSharedEntries = 0;

private:
    CollectorState& m_State;
    dynamic_array<uint32_t> m_Stack;
    PPtrRemapTransfer m_Transfer;
};

void CollectUnusedAssets(bool followManagedReferences);
// Marks the object of the id reachable when the pass knows it (0 and unknown ids are ignored).
void MarkObjectReachable(int32_t instanceID, GenericSlowGarbageCollector& collector);

// The types whose references are never followed (by runtime type index).
void BuildNoTraversalTypes();
bool IsNoTraversalType(uint32_t runtimeTypeIndex);

// What the managed runtime and asset-bundle loading add to the pass; a null hook is absent.
struct UnusedAssetCollectorHooks
{
    // Marks the assets of finished asset-bundle load-asset operations whose results wait.
    void (*markPendingLoadResults)(GenericSlowGarbageCollector& collector) = nullptr;
    // Run first, before the pass finds the loaded objects: the script bridges collect what their
    // scripts let go (their finalisers may destroy objects, so never during the walk).
    void (*settleManagedRoots)() = nullptr;
    // Managed liveness walk from the static fields: reports the native objects reached.
    void (*markFromManagedStatics)(GenericSlowGarbageCollector& collector) = nullptr;
    // For a script behaviour: its script, its managed wrapper and its coroutines' objects.
    void (*markManagedBehaviour)(Object* behaviour, GenericSlowGarbageCollector& collector) = nullptr;
    // The unload notification of a script behaviour about to be deleted as unused.
    void (*unloadManagedBehaviour)(Object* behaviour) = nullptr;
};
void SetUnusedAssetCollectorHooks(const UnusedAssetCollectorHooks& hooks);
const UnusedAssetCollectorHooks& GetUnusedAssetCollectorHooks();

// What the last pass did (for inspection).
struct UnusedAssetCollectionResult
{
    int32_t countBefore = 0;
    int32_t countAfter = 0;
    int32_t unloaded = 0;
};
const UnusedAssetCollectionResult& GetLastUnusedAssetCollectionResult();
