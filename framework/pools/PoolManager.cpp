#include "framework/pools/PoolManager.h"

#include "framework/logging/LogChannel.h"
#include "framework/pools/LayerUtility.h"
#include "framework/pools/PrefabPool.h"
#include "framework/pools/Singleton.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace VelmoraRuntime
{
namespace poolmanager_detail
{
void Log(LogLevel level, const std::string& text) { CacheSupport::LogOn(PoolManager::kName, int32_t(level), text); }
bool Alive(QuarnEngine::Object* o) { return CacheSupport::Alive(o); }
} // namespace poolmanager_detail

const char* const PoolManager::kName = "PoolManager";

// ---- PoolHandle ---------------------------------------------------------------------------
PoolHandle::PoolHandle(GameObjectPool* pool, InstantiateQueue* queue, int32_t flag) : m_Pool(pool), m_Queue(queue), m_Flag(flag) {}

void PoolHandle::Finalize()
{
    if (m_Pool)
        m_Pool->Pending.store(false);
}

bool PoolHandle::KeepWaiting()
{
    if (!m_Pool->Error.empty())
    {
        m_Pool->Pending.store(false);
        m_Error = m_Pool->Error;
        return false;
    }
    if (!m_Pool->IsLoaded())
        return true;
    if (!m_Queue)
        return false;
    if (!m_Started)
    {
        m_Started = true;
        managed::Ref<PoolHandle> self(this);
        m_Pool->SpawnAsync(m_Queue.Get(), [self](QuarnEngine::Object* made) { self->SetInstance(made); }, m_Flag);
    }
    return !m_Instance;
}

managed::Ref<QuarnEngine::Object> PoolHandle::GetInstance()
{
    if (!m_Pool->IsLoaded())
        return nullptr;
    if (!m_Queue && !m_Instance)
        m_Instance = m_Pool->Spawn(nullptr);
    m_Pool->Pending.store(false);
    return m_Instance;
}

// ---- PoolManager --------------------------------------------------------------------------
PoolManager::PoolManager()
{
    m_Root = GetPoolEngineCalls().makeRoot(kName);
    std::weak_ptr<bool> alive = m_Alive;
    Scheduler::AddFrameListener([this, alive] {
        if (std::shared_ptr<bool> flag = alive.lock(); flag && *flag)
            SweepPools();
    });
}

PoolManager* PoolManager::Instance() { return Singleton<PoolManager>::Instance(); }

void PoolManager::set_DefaultReleaseTime(float value)
{
    m_DefaultReleaseTime = value;
    for (auto& pair : m_AssetPools)
        pair.second->SetReleaseTime(value);
    for (auto& pair : m_PrefabPools)
        pair.second->SetReleaseTime(value);
}

void PoolManager::set_DefaultMaxCount(int32_t value)
{
    m_DefaultMaxCount = value;
    for (auto& pair : m_AssetPools)
        pair.second->SetMaxCount(value);
    for (auto& pair : m_PrefabPools)
        pair.second->SetMaxCount(value);
}

managed::Ref<QuarnEngine::Object> PoolManager::Spawn(QuarnEngine::Object* prefab, QuarnEngine::Object* parent)
{
    if (prefab == nullptr)
    {
        poolmanager_detail::Log(LogLevel::Error, "Spawn: the prefab is null");
        managed::RaiseException("System", "ArgumentNullException", "Value cannot be null.\nParameter name: key");
    }
    auto it = m_PrefabPools.find(prefab);
    if (it == m_PrefabPools.end())
    {
        managed::Ref<GameObjectPool> pool = managed::New<GameObjectPool>(std::weak_ptr<InstancePoolMap>(m_InstancePools));
        pool->SetReleaseTime(m_DefaultReleaseTime);
        pool->SetMaxCount(m_DefaultMaxCount);
        it = m_PrefabPools.emplace(prefab, pool).first;
        pool->SetPrefab(prefab);
    }
    return it->second->Spawn(parent);
}

managed::Ref<QuarnEngine::Object> PoolManager::SpawnComponent(QuarnEngine::Object* prefabComponent, managed::TypeObject* type,
                                                              QuarnEngine::Object* parent)
{
    managed::Ref<QuarnEngine::Object> prefab =
        prefabComponent != nullptr ? GetHierarchyCalls().gameObjectOf(prefabComponent) : managed::Ref<QuarnEngine::Object>();
    managed::Ref<QuarnEngine::Object> instance = Spawn(prefab.Get(), parent);
    managed::Ref<QuarnEngine::Object> component =
        type != nullptr ? PrefabPool::FindComponent(instance.Get(), type->GetTypeClass()) : managed::Ref<QuarnEngine::Object>();
    if (!poolmanager_detail::Alive(component.Get()))
    {
        managed::Ref<managed::String> name = type != nullptr ? type->get_FullName() : managed::Ref<managed::String>();
        std::string text = name ? managed::Utf8Of(managed::ViewOf(name.Get())) : std::string("(null type)");
        poolmanager_detail::Log(LogLevel::Error, "Spawn: the instance has no " + text);
        return nullptr;
    }
    return component;
}

managed::Ref<PoolHandle> PoolManager::LoadAsync(const AssetID& id, InstantiateQueue* queue, int32_t flag)
{
    if (id.IsEmpty())
        poolmanager_detail::Log(LogLevel::Error, "LoadAsync: the asset id is empty");
    auto it = m_AssetPools.find(id);
    if (it == m_AssetPools.end())
    {
        managed::Ref<GameObjectPool> pool = managed::New<GameObjectPool>(std::weak_ptr<InstancePoolMap>(m_InstancePools));
        pool->SetReleaseTime(m_DefaultReleaseTime);
        pool->SetMaxCount(m_DefaultMaxCount);
        it = m_AssetPools.emplace(id, pool).first;
        pool->LoadPrefab(id);
    }
    return managed::New<PoolHandle>(it->second.Get(), queue, flag);
}

managed::Ref<PoolHandle> PoolManager::LoadAsyncByName(const std::string& bundle, const std::string& asset,
                                                      InstantiateQueue* queue, int32_t flag)
{
    AssetID id(managed::String::NewUTF8(bundle.c_str()).Get(), managed::String::NewUTF8(asset.c_str()).Get());
    return LoadAsync(id, queue, flag);
}

namespace poolmanager_detail
{
managed::Enumerator SpawnRoutine(managed::Ref<PoolHandle> handle, InstanceCallback callback)
{
    if (handle->KeepWaiting())
        co_yield managed::Ref<managed::Object>(handle.Get());
    if (handle->GetError().empty())
        callback(handle->GetInstance().Get());
    else
        callback(nullptr);
}
} // namespace poolmanager_detail

managed::Ref<managed::Object> PoolManager::SpawnAsync(const AssetID& id, InstantiateQueue* queue, int32_t flag,
                                                      InstanceCallback callback)
{
    managed::Ref<PoolHandle> handle = LoadAsync(id, queue, flag);
    return CacheSupport::GetCalls().run(poolmanager_detail::SpawnRoutine(handle, std::move(callback)).Get());
}

managed::Ref<managed::Object> PoolManager::SpawnAsync(const AssetID& id, InstanceCallback callback)
{
    return SpawnAsync(id, nullptr, 0, std::move(callback));
}

managed::Ref<managed::Object> PoolManager::SpawnAsyncByName(const std::string& bundle, const std::string& asset,
                                                            InstanceCallback callback)
{
    return SpawnAsyncByName(bundle, asset, nullptr, 0, std::move(callback));
}

managed::Ref<managed::Object> PoolManager::SpawnAsyncByName(const std::string& bundle, const std::string& asset,
                                                            InstantiateQueue* queue, int32_t flag, InstanceCallback callback)
{
    AssetID id(managed::String::NewUTF8(bundle.c_str()).Get(), managed::String::NewUTF8(asset.c_str()).Get());
    return SpawnAsync(id, queue, flag, std::move(callback));
}

void PoolManager::Release(QuarnEngine::Object* instance, bool destroy)
{
    const PoolEngineCalls& e = GetPoolEngineCalls();
    if (!poolmanager_detail::Alive(instance))
    {
        poolmanager_detail::Log(LogLevel::Error, "Release: the instance is null");
        return;
    }
    if (poolmanager_detail::Alive(m_Root.Get()))
    {
        auto it = m_InstancePools->find(instance);
        if (it != m_InstancePools->end())
        {
            managed::Ref<GameObjectPool> pool = it->second.pool;
            m_InstancePools->erase(it);
            // Under the inactive root the instance is inactive whatever its own flag, so the
            // re-parenting alone deactivates it (one activation pass, not two); its own flag is
            // cleared as well only when the root is active. With the root at the origin the
            // world position is kept without computing it.
            QuarnEngine::Object* root = m_Root.Get();
            const bool rootHides = e.activeSelf != nullptr && !e.activeSelf(root);
            if (!rootHides)
                e.setActive(instance, false);
            e.setParent(instance, root, !(e.atOrigin != nullptr && e.atOrigin(root)));
            pool->Release(instance, destroy);
            return;
        }
        // A second release of an instance already free: it is the pool's now, so it stays.
        if (HoldsFree(instance))
        {
            poolmanager_detail::Log(LogLevel::Warning, "Release: " + e.name(instance) + " was released already");
            return;
        }
        poolmanager_detail::Log(LogLevel::Warning, "Release: " + e.name(instance) + " was not spawned by the pools");
    }
    e.destroy(instance);
}

void PoolManager::SetReleaseTime(const AssetID& id, int32_t seconds)
{
    auto it = m_AssetPools.find(id);
    if (it != m_AssetPools.end())
        it->second->SetReleaseTime(float(seconds));
}

template <typename Map, typename Work>
void PoolManager::DropWhere(Map& map, Work work)
{
    std::vector<typename Map::key_type> dropped;
    for (auto& pair : map)
    {
        GameObjectPool* pool = pair.second.Get();
        if (!pool->Error.empty())
        {
            dropped.push_back(pair.first);
            continue;
        }
        work(pool);
        if (pool->Pending.load() || pool->FreeCount() > 0 || pool->SpawnedCount > 0)
            continue;
        pool->UnloadPrefab();
        dropped.push_back(pair.first);
    }
    for (const auto& key : dropped)
        map.erase(key);
}

bool PoolManager::HoldsFree(QuarnEngine::Object* instance) const
{
    for (const auto& pair : m_AssetPools)
        if (pair.second->HoldsFree(instance))
            return true;
    for (const auto& pair : m_PrefabPools)
        if (pair.second->HoldsFree(instance))
            return true;
    return false;
}

void PoolManager::ForgetDestroyed()
{
    for (auto it = m_InstancePools->begin(); it != m_InstancePools->end();)
    {
        if (poolmanager_detail::Alive(it->second.instance.Get()))
        {
            ++it;
            continue;
        }
        --it->second.pool->SpawnedCount;
        it = m_InstancePools->erase(it);
    }
}

void PoolManager::SweepPools()
{
    // The walk over every instance out costs about 8 ns each (40 us a frame with 5000 out), so
    // a destroyed one is forgotten within a second, not within the frame.
    const float now = EngineCalls::RealtimeSinceStartup();
    if (!(now < m_NextForget))
    {
        ForgetDestroyed();
        m_NextForget = now + 1.0f;
    }
    DropWhere(m_AssetPools, [](GameObjectPool* p) { p->Sweep(); });
    DropWhere(m_PrefabPools, [](GameObjectPool* p) { p->Sweep(); });
}

void PoolManager::ReleaseUnused()
{
    ForgetDestroyed();
    DropWhere(m_AssetPools, [](GameObjectPool* p) { p->Clear(); });
    DropWhere(m_PrefabPools, [](GameObjectPool* p) { p->Clear(); });
}

void PoolManager::Clear()
{
    for (auto& pair : m_AssetPools)
        pair.second->Clear();
    m_AssetPools.clear();
    for (auto& pair : m_PrefabPools)
        pair.second->Clear();
    m_PrefabPools.clear();
    m_InstancePools->clear();
}

GameObjectPool* PoolManager::FindPool(const AssetID& id) const
{
    auto it = m_AssetPools.find(id);
    return it != m_AssetPools.end() ? it->second.Get() : nullptr;
}

GameObjectPool* PoolManager::FindPool(QuarnEngine::Object* prefab) const
{
    auto it = m_PrefabPools.find(prefab);
    return it != m_PrefabPools.end() ? it->second.Get() : nullptr;
}

managed::Class* RegisterPoolManagerClasses()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<InstantiateQueue>(*image, "VelmoraRuntime", "InstantiateQueue")
            .Constructor()
            .Method("Dispose", &InstantiateQueue::Dispose)
            .Method("get_Global", &InstantiateQueue::get_Global)
            .Method("set_Global", &InstantiateQueue::set_Global)
            .Method("get_MaxPerFrame", &InstantiateQueue::get_MaxPerFrame)
            .Method("set_MaxPerFrame", &InstantiateQueue::set_MaxPerFrame)
            .Get();
        managed::ClassBuilder<PoolHandle>(*image, "VelmoraRuntime", "PoolHandle")
            .Parent(QuarnEngine::ConditionalYield::StaticClass())
            .Method("GetInstance", &PoolHandle::GetInstance)
            .Get();
        typedef void (PoolManager::*ReleaseForm)(QuarnEngine::Object*, bool);
        typedef managed::Ref<PoolHandle> (PoolManager::*LoadById)(const AssetID&, InstantiateQueue*, int32_t);
        typedef managed::Ref<managed::Object> (PoolManager::*SpawnById)(const AssetID&, InstantiateQueue*, int32_t,
                                                                         InstanceCallback);
        typedef managed::Ref<managed::Object> (PoolManager::*SpawnByIdShort)(const AssetID&, InstanceCallback);
        typedef managed::Ref<managed::Object> (PoolManager::*SpawnByName)(const std::string&, const std::string&,
                                                                           InstantiateQueue*, int32_t, InstanceCallback);
        typedef managed::Ref<managed::Object> (PoolManager::*SpawnByNameShort)(const std::string&, const std::string&,
                                                                                InstanceCallback);
        return managed::ClassBuilder<PoolManager>(*image, "VelmoraRuntime", "PoolManager")
            .Constructor()
            .Method("get_Instance", &PoolManager::Instance)
            .Method("get_DefaultReleaseTime", &PoolManager::get_DefaultReleaseTime)
            .Method("set_DefaultReleaseTime", &PoolManager::set_DefaultReleaseTime)
            .Method("get_DefaultMaxCount", &PoolManager::get_DefaultMaxCount)
            .Method("set_DefaultMaxCount", &PoolManager::set_DefaultMaxCount)
            .Method("Spawn", &PoolManager::Spawn)
            .Method("LoadAsync", static_cast<LoadById>(&PoolManager::LoadAsync))
            .Method("LoadAsync", &PoolManager::LoadAsyncByName)
            .Method("SpawnAsync", static_cast<SpawnById>(&PoolManager::SpawnAsync))
            .Method("SpawnAsync", static_cast<SpawnByIdShort>(&PoolManager::SpawnAsync))
            .Method("SpawnAsync", static_cast<SpawnByName>(&PoolManager::SpawnAsyncByName))
            .Method("SpawnAsync", static_cast<SpawnByNameShort>(&PoolManager::SpawnAsyncByName))
            .Method("Release", static_cast<ReleaseForm>(&PoolManager::Release))
            .Method("SetReleaseTime", &PoolManager::SetReleaseTime)
            .Method("Clear", &PoolManager::Clear)
            .Method("ReleaseUnused", &PoolManager::ReleaseUnused)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
