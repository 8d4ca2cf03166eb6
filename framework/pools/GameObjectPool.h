#pragma once
// Released instances of one prefab kept inactive for reuse: reuse takes the last free item,
// free items expire after a release time and a pool keeps at most a maximum of them (both from
// the manager's defaults or the prefab's PoolStrategy). Instances handed out are recorded in
// the manager's instance map so they can be released without naming their pool. Main thread,
// except `Pending`, which a dropped PoolHandle clears from whatever thread releases it last.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "framework/assets/AssetID.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class Object;
}

namespace VelmoraRuntime
{
class GameObjectPool;
class InstantiateQueue;

// An instance handed out, held so that one a script destroyed instead of releasing can still be
// asked whether it is alive (and its address is not taken by a new instance meanwhile).
struct OutInstance;
typedef std::unordered_map<QuarnEngine::Object*, OutInstance> InstancePoolMap;
typedef std::function<void(QuarnEngine::Object*)> InstanceCallback;

// The engine calls the pools make (the scripting API's by internal-call name; tests give theirs).
struct PoolEngineCalls
{
    void (*setActive)(QuarnEngine::Object* gameObject, bool active);
    // Parent: a game object whose transform becomes the parent, or null for the scene root.
    void (*setParent)(QuarnEngine::Object* gameObject, QuarnEngine::Object* parent, bool worldPositionStays);
    // Local position, rotation and scale of the prefab's transform onto the instance's.
    void (*copyLocalTransform)(QuarnEngine::Object* prefab, QuarnEngine::Object* instance);
    void (*destroy)(QuarnEngine::Object* object);
    std::string (*name)(QuarnEngine::Object* object);
    // A new game object with that name, inactive and kept across scene loads.
    managed::Ref<QuarnEngine::Object> (*makeRoot)(const char* name);
    managed::Ref<QuarnEngine::Object> (*getStrategy)(QuarnEngine::Object* prefab);
    // The object's own active flag (GameObject.activeSelf). Null: not known, so the pools
    // always set the flag (the slower, plain path).
    bool (*activeSelf)(QuarnEngine::Object* gameObject);
    // Whether the object's transform maps local onto world values unchanged (identity
    // local-to-world). Null: not known.
    bool (*atOrigin)(QuarnEngine::Object* gameObject);
};
void SetPoolEngineCalls(const PoolEngineCalls* calls);
const PoolEngineCalls& GetPoolEngineCalls();

struct CacheItem
{
    managed::Ref<QuarnEngine::Object> CacheObject;
    float ReleaseTime = 0;
};

class GameObjectPool : public managed::Object
{
    MANAGED_OBJECT(GameObjectPool)
public:
    // The map is the manager's: a pool it made may outlive it (a handle a script keeps), and then
    // records nothing.
    explicit GameObjectPool(std::weak_ptr<InstancePoolMap> instancePools) : InstancePools(std::move(instancePools)) {}

    managed::Ref<QuarnEngine::Object> Prefab;
    std::weak_ptr<InstancePoolMap> InstancePools;
    managed::Ref<QuarnEngine::Object> Strategy;
    std::vector<CacheItem> FreeItems;
    int32_t SpawnedCount = 0;
    float ReleaseTime = 30.0f;
    int32_t MaxCount = 16;
    float EffectiveReleaseTime = 30.0f;
    int32_t EffectiveMaxCount = 16;
    bool FromPrefabPool = false;
    std::string Error;
    // Written by a dropped PoolHandle on any thread, read by the manager's sweep.
    std::atomic<bool> Pending{false};

    managed::Ref<QuarnEngine::Object> Spawn(QuarnEngine::Object* parent);
    void SpawnAsync(InstantiateQueue* queue, InstanceCallback callback, int32_t unused = 0);
    void Release(QuarnEngine::Object* instance, bool destroy);
    using managed::Object::Release;
    void Sweep();
    void Clear();
    int32_t FreeCount() const { return int32_t(FreeItems.size()); }
    bool HoldsFree(QuarnEngine::Object* instance) const;
    bool IsLoaded() const;
    void SetReleaseTime(float value);
    void SetMaxCount(int32_t value);
    void SetPrefab(QuarnEngine::Object* prefab);
    void LoadPrefab(const AssetID& id);
    void UnloadPrefab();

private:
    // The last alive free item, removed; destroyed ones are reported and skipped.
    managed::Ref<QuarnEngine::Object> TakeFree();
    void Record(QuarnEngine::Object* instance);

public:
    // The instance's own active flag; false when the engine calls cannot tell.
    static bool IsActiveSelf(QuarnEngine::Object* instance);
};

struct OutInstance
{
    managed::Ref<QuarnEngine::Object> instance;
    managed::Ref<GameObjectPool> pool;
};

// Spreads new instances over frames: at most MaxPerFrame per frame, the rest wait.
class InstantiateQueue : public managed::Object
{
    MANAGED_OBJECT(InstantiateQueue)
public:
    InstantiateQueue();
    ~InstantiateQueue() override;
    void Dispose();

    static InstantiateQueue* get_Global();
    static void set_Global(InstantiateQueue* queue);
    int32_t get_MaxPerFrame() const { return MaxPerFrame; }
    void set_MaxPerFrame(int32_t value) { MaxPerFrame = value; }

    void Instantiate(QuarnEngine::Object* prefab, InstanceCallback callback);
    // The per-frame step.
    void Step();
    int32_t WaitingCount() const;
    // MaxPerFrame, at least 1: a script's 0 or negative count would leave every queued spawn
    // waiting for good.
    int32_t PerFrame() const;

    int32_t InstantiatedThisFrame = 0;
    int32_t MaxPerFrame = 1;

private:
    struct Impl;
    Impl* m_Impl;
};
} // namespace VelmoraRuntime
