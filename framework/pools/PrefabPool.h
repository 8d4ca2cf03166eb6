#pragma once
// Loaded prefabs shared by AssetID: every load takes one reference on the prefab's entry, every
// instance made with Instantiate holds one more while it exists (through its InstanceHandle's
// holder and the asset reference tracker), Release drops one. An entry without references is
// given back (its bundle unloaded) after its delay: the pool's ReleaseTime, or the prefab's own
// PoolStrategy times. Loads from bundles on the device are throttled (MaxLoading + pending / 5);
// the sweep runs once a second and gives back at most five prefabs. Main thread only.
#include "engine/scripting/api/ManagedBehaviour.h"
#include "framework/pools/AssetReferenceTracker.h"
#include "framework/pools/RefCountedCache.h"

namespace VelmoraRuntime
{
// The component an instance made by the pool carries: it keeps the instance's holder alive.
class InstanceHandle : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(InstanceHandle)
public:
    managed::Ref<PrefabInstanceHolder> Tracker;
};

struct PrefabPoolPolicy : CachePolicyDefaults
{
    static const char* const kSuffix;
    static bool IsAsset(QuarnEngine::Object* asset);
    static managed::TypeObject* RequestType();
    static float Now();
    static constexpr float kSweepInterval = 1.0f;
    static constexpr int32_t kSweepLimit = 5;
    static constexpr int32_t kMaxLoading = 1;
    static constexpr float kReleaseTime = 30.0f;
    static constexpr float kEntryDelay = 30.0f;
    static constexpr bool kEntryTakesReleaseTime = true;
    static constexpr bool kOverReleaseError = true;
    // Appends the prefab suffix unless present (case-insensitive), then lower-cases the name.
    static void Normalise(AssetID& id);
    // The prefab's PoolStrategy is looked up; its InstanceReleaseTime is the first delay.
    static void OnLoaded(CacheEntry* entry);
    // ReleaseDelay = value; CurrentDelay = the strategy's PrefabReleaseTime, else value.
    static void ApplyReleaseTime(CacheEntry* entry, float value);
    static const char* ChannelName() { return "PrefabPool"; }
    static const char* EntryChannelName() { return "PrefabCacheEntry"; }
};

// The engine calls the pool makes (the scripting API's; tests give their own).
struct PrefabPoolCalls
{
    managed::Ref<QuarnEngine::Object> (*instantiate)(QuarnEngine::Object* prefab);
    managed::Ref<QuarnEngine::Object> (*getComponent)(QuarnEngine::Object* gameObject, managed::TypeObject* type);
    managed::Ref<QuarnEngine::Object> (*addComponent)(QuarnEngine::Object* gameObject, managed::TypeObject* type);
};

class PrefabPool : public managed::Object, public RefCountedCache<PrefabPoolPolicy>
{
    MANAGED_OBJECT(PrefabPool)
public:
    using managed::Object::Release;
    using RefCountedCache<PrefabPoolPolicy>::Release;

    // Registers the per-frame update with the scheduler (never removed).
    PrefabPool();
    // The shared pool, made on first use; it also answers the asset reference tracker.
    static PrefabPool* Instance();

    // A new instance holding one reference on the prefab; null (logged) for a null prefab.
    managed::Ref<QuarnEngine::Object> Instantiate(QuarnEngine::Object* prefab);

    static void SetCalls(const PrefabPoolCalls* calls);
    static const PrefabPoolCalls& GetCalls();
    // The game object's component of that script class (or one derived from it), else null;
    // an answer of another class counts as none, so callers may cast what they get.
    static managed::Ref<QuarnEngine::Object> FindComponent(QuarnEngine::Object* gameObject, managed::Class* klass);

    // The scripts' forms.
    managed::Ref<managed::Object> LoadAsyncCallback(const AssetID& id, DoneCallback done, bool immediate)
    {
        return LoadAsync(id, std::move(done), immediate);
    }
    void ReleasePrefab(QuarnEngine::Object* prefab, bool unloadNow) { Release(prefab, unloadNow); }
};

managed::Class* RegisterInstanceHandleClass();
// Registers the pool in "VelmoraRuntime.dll" with the members the scripts reach.
managed::Class* RegisterPrefabPoolClass();
} // namespace VelmoraRuntime
