#pragma once
// The process-wide owner of the game object pools: prefab pools keyed by prefab, asset pools
// keyed by AssetID (their prefab loaded through PrefabPool and given back when the pool goes),
// the map of instances handed out, the hidden root free instances wait under, and a per-frame
// sweep that trims free instances and drops unused pools. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include "engine/scripting/api/ConditionalYield.h"
#include "framework/pools/GameObjectPool.h"

namespace VelmoraRuntime
{
// The request for one instance of an asset pool.
class PoolHandle : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(PoolHandle)
public:
    PoolHandle(GameObjectPool* pool, InstantiateQueue* queue, int32_t flag);
    // Clears the pool's Pending flag (atomic: this may run on any thread).
    void Finalize() override;

    bool KeepWaiting() override;
    managed::Ref<QuarnEngine::Object> GetInstance();
    const std::string& GetError() const { return m_Error; }
    void SetInstance(QuarnEngine::Object* instance) { m_Instance = instance; }
    int32_t GetFlag() const { return m_Flag; }

private:
    managed::Ref<GameObjectPool> m_Pool;
    managed::Ref<InstantiateQueue> m_Queue;
    int32_t m_Flag = 0;
    bool m_Started = false;
    std::string m_Error;
    managed::Ref<QuarnEngine::Object> m_Instance;
};

class PoolManager : public managed::Object
{
    MANAGED_OBJECT(PoolManager)
public:
    static const char* const kName;

    // Makes the root object and registers the sweep.
    PoolManager();
    static PoolManager* Instance();

    float get_DefaultReleaseTime() const { return m_DefaultReleaseTime; }
    void set_DefaultReleaseTime(float value);
    int32_t get_DefaultMaxCount() const { return m_DefaultMaxCount; }
    void set_DefaultMaxCount(int32_t value);

    managed::Ref<QuarnEngine::Object> Spawn(QuarnEngine::Object* prefab, QuarnEngine::Object* parent);
    // The prefab given as one of its components: the instance's component of that type, or
    // null with an error on the manager's channel (the instance then stays out).
    managed::Ref<QuarnEngine::Object> SpawnComponent(QuarnEngine::Object* prefabComponent, managed::TypeObject* type,
                                                     QuarnEngine::Object* parent);
    managed::Ref<PoolHandle> LoadAsync(const AssetID& id, InstantiateQueue* queue = nullptr, int32_t flag = 0);
    managed::Ref<PoolHandle> LoadAsyncByName(const std::string& bundle, const std::string& asset,
                                             InstantiateQueue* queue = nullptr, int32_t flag = 0);
    // Runs the spawn coroutine (Scheduler.RunCoroutine): waits on LoadAsync's handle, then calls
    // back exactly once with the instance, or with null when the prefab could not be loaded.
    managed::Ref<managed::Object> SpawnAsync(const AssetID& id, InstantiateQueue* queue, int32_t flag,
                                             InstanceCallback callback);
    // The short forms: no queue and flag 0; the AssetID built from a bundle and an asset name.
    managed::Ref<managed::Object> SpawnAsync(const AssetID& id, InstanceCallback callback);
    managed::Ref<managed::Object> SpawnAsyncByName(const std::string& bundle, const std::string& asset,
                                                   InstanceCallback callback);
    managed::Ref<managed::Object> SpawnAsyncByName(const std::string& bundle, const std::string& asset,
                                                   InstantiateQueue* queue, int32_t flag, InstanceCallback callback);
    void Release(QuarnEngine::Object* instance, bool destroy);
    using managed::Object::Release;
    void SetReleaseTime(const AssetID& id, int32_t seconds);
    void Clear();
    void ReleaseUnused();
    // The per-frame sweep.
    void SweepPools();

    GameObjectPool* FindPool(const AssetID& id) const;
    GameObjectPool* FindPool(QuarnEngine::Object* prefab) const;
    int32_t PoolCount() const { return int32_t(m_AssetPools.size() + m_PrefabPools.size()); }
    bool IsOut(QuarnEngine::Object* instance) const { return m_InstancePools->count(instance) != 0; }
    QuarnEngine::Object* Root() const { return m_Root.Get(); }

private:
    template <typename Map, typename Work>
    void DropWhere(Map& map, Work work);
    // Whether a pool keeps the instance free (released already).
    bool HoldsFree(QuarnEngine::Object* instance) const;
    // Instances handed out that scripts destroyed instead of releasing stop counting as out.
    void ForgetDestroyed();

    std::unordered_map<AssetID, managed::Ref<GameObjectPool>, AssetIDComparer, AssetIDComparer> m_AssetPools;
    std::unordered_map<QuarnEngine::Object*, managed::Ref<GameObjectPool>> m_PrefabPools;
    std::shared_ptr<InstancePoolMap> m_InstancePools = std::make_shared<InstancePoolMap>();
    managed::Ref<QuarnEngine::Object> m_Root;
    float m_DefaultReleaseTime = 30.0f;
    int32_t m_DefaultMaxCount = 16;
    // When the sweep next looks for destroyed instances (real time).
    float m_NextForget = 0.0f;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);

public:
    ~PoolManager() override { *m_Alive = false; }
};

managed::Class* RegisterPoolManagerClasses();
} // namespace VelmoraRuntime
