#include "framework/pools/GameObjectPool.h"

#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/Vector3.h"
#include "framework/pools/BinaryHeap.h"
#include "framework/pools/PoolStrategy.h"
#include "framework/pools/PrefabPool.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "framework/utility/LinkedListHandle.h"
#include "platform/managed/Format.h"

namespace VelmoraRuntime
{
namespace gameobjectpool_detail
{
managed::Object* TransformOf(QuarnEngine::Object* go)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call("QuarnEngine.GameObject::get_transform");
    return call(go);
}
void EngineSetActive(QuarnEngine::Object* go, bool active)
{
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.GameObject::SetActive");
    call(go, active);
}
void EngineSetParent(QuarnEngine::Object* go, QuarnEngine::Object* parent, bool worldStays)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*, bool)> call("QuarnEngine.Transform::SetParent");
    managed::Ref<managed::Object> self(TransformOf(go));
    managed::Ref<managed::Object> to(parent != nullptr ? TransformOf(parent) : nullptr);
    call(self.Get(), to.Get(), worldStays);
}
void EngineCopyLocal(QuarnEngine::Object* prefab, QuarnEngine::Object* instance)
{
    typedef QuarnEngine::Vector3 V3;
    typedef QuarnEngine::Quaternion Q;
    static managed::InternalCall<void (*)(managed::Object*, V3*)> getPos("QuarnEngine.Transform::INTERNAL_get_localPosition");
    static managed::InternalCall<void (*)(managed::Object*, const V3*)> setPos("QuarnEngine.Transform::INTERNAL_set_localPosition");
    static managed::InternalCall<void (*)(managed::Object*, Q*)> getRot("QuarnEngine.Transform::INTERNAL_get_localRotation");
    static managed::InternalCall<void (*)(managed::Object*, const Q*)> setRot("QuarnEngine.Transform::INTERNAL_set_localRotation");
    static managed::InternalCall<void (*)(managed::Object*, V3*)> getScale("QuarnEngine.Transform::INTERNAL_get_localScale");
    static managed::InternalCall<void (*)(managed::Object*, const V3*)> setScale("QuarnEngine.Transform::INTERNAL_set_localScale");
    managed::Ref<managed::Object> from(TransformOf(prefab)), to(TransformOf(instance));
    V3 v{};
    Q q{};
    getPos(from.Get(), &v);
    setPos(to.Get(), &v);
    getRot(from.Get(), &q);
    setRot(to.Get(), &q);
    getScale(from.Get(), &v);
    setScale(to.Get(), &v);
}
void EngineDestroy(QuarnEngine::Object* o)
{
    static managed::InternalCall<void (*)(QuarnEngine::Object*, float)> call("QuarnEngine.Object::Destroy");
    call(o, 0.0f);
}
std::string EngineName(QuarnEngine::Object* o) { return CacheSupport::ObjectName(o); }
managed::Ref<QuarnEngine::Object> EngineMakeRoot(const char* name)
{
    managed::Ref<QuarnEngine::Object> root = EngineCalls::CreateGameObject(name);
    EngineSetActive(root.Get(), false);
    EngineCalls::DontDestroyOnLoad(root.Get());
    return root;
}
managed::Ref<QuarnEngine::Object> EngineStrategy(QuarnEngine::Object* prefab)
{
    return PrefabPool::FindComponent(prefab, RegisterPoolStrategyClass());
}
bool EngineActiveSelf(QuarnEngine::Object* go)
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.GameObject::get_activeSelf");
    return call(go);
}
bool EngineAtOrigin(QuarnEngine::Object* go)
{
    static managed::InternalCall<void (*)(managed::Object*, QuarnEngine::Matrix4x4*)> call(
        "QuarnEngine.Transform::INTERNAL_get_localToWorldMatrix");
    managed::Ref<managed::Object> transform(TransformOf(go));
    QuarnEngine::Matrix4x4 m{};
    call(transform.Get(), &m);
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            if (m.Get(row, column) != (row == column ? 1.0f : 0.0f))
                return false;
    return true;
}
const PoolEngineCalls kEngine = {&EngineSetActive, &EngineSetParent, &EngineCopyLocal, &EngineDestroy, &EngineName,
                                 &EngineMakeRoot,  &EngineStrategy,  &EngineActiveSelf, &EngineAtOrigin};
const PoolEngineCalls* g_Calls = &kEngine;

bool Alive(QuarnEngine::Object* o) { return CacheSupport::Alive(o); }
void ReportDestroyedFree(GameObjectPool* pool)
{
    std::string text = "A free instance of " + (Alive(pool->Prefab.Get()) ? g_Calls->name(pool->Prefab.Get()) : std::string("(no prefab)")) +
                       " was destroyed while pooled";
    CacheSupport::EngineError(text);
}
PoolStrategy* StrategyOf(GameObjectPool* pool)
{
    return Alive(pool->Strategy.Get()) ? dynamic_cast<PoolStrategy*>(pool->Strategy.Get()) : nullptr;
}
} // namespace gameobjectpool_detail

void SetPoolEngineCalls(const PoolEngineCalls* calls)
{
    gameobjectpool_detail::g_Calls = calls != nullptr ? calls : &gameobjectpool_detail::kEngine;
}
const PoolEngineCalls& GetPoolEngineCalls() { return *gameobjectpool_detail::g_Calls; }

bool GameObjectPool::IsActiveSelf(QuarnEngine::Object* instance)
{
    const PoolEngineCalls& e = GetPoolEngineCalls();
    return e.activeSelf != nullptr && e.activeSelf(instance);
}

bool GameObjectPool::IsLoaded() const { return gameobjectpool_detail::Alive(Prefab.Get()); }

managed::Ref<QuarnEngine::Object> GameObjectPool::TakeFree()
{
    while (!FreeItems.empty())
    {
        managed::Ref<QuarnEngine::Object> item = std::move(FreeItems.back().CacheObject);
        FreeItems.pop_back();
        if (gameobjectpool_detail::Alive(item.Get()))
            return item;
        gameobjectpool_detail::ReportDestroyedFree(this);
    }
    return nullptr;
}

void GameObjectPool::Record(QuarnEngine::Object* instance)
{
    // The manager went (a script's own, let go while this pool's loads waited): the instance is
    // the caller's alone; a release anywhere destroys it.
    std::shared_ptr<InstancePoolMap> map = InstancePools.lock();
    if (!map)
        return;
    if (!map->emplace(instance, OutInstance{managed::Ref<QuarnEngine::Object>(instance), managed::Ref<GameObjectPool>(this)})
             .second)
        managed::RaiseException("System", "ArgumentException", "An item with the same key has already been added.");
}

managed::Ref<QuarnEngine::Object> GameObjectPool::Spawn(QuarnEngine::Object* parent)
{
    const PoolEngineCalls& e = GetPoolEngineCalls();
    ++SpawnedCount;
    managed::Ref<QuarnEngine::Object> instance = TakeFree();
    if (instance)
    {
        // A free instance usually keeps its own active flag (the hidden root makes it inactive),
        // so activating it is left to the re-parenting: one activation pass instead of two. The
        // local values are overwritten with the prefab's next, so keeping the world position
        // while re-parenting would only be computed to be thrown away.
        if (!IsActiveSelf(instance.Get()))
            e.setActive(instance.Get(), true);
        e.setParent(instance.Get(), parent, false);
        e.copyLocalTransform(Prefab.Get(), instance.Get());
    }
    else
    {
        instance = PrefabPool::Instance()->Instantiate(Prefab.Get());
        if (!instance)
            managed::ThrowNullReference();
        e.setParent(instance.Get(), parent, false);
    }
    Record(instance.Get());
    return instance;
}

void GameObjectPool::SpawnAsync(InstantiateQueue* queue, InstanceCallback callback, int32_t)
{
    ++SpawnedCount;
    managed::Ref<QuarnEngine::Object> instance = TakeFree();
    if (!instance)
    {
        managed::Ref<GameObjectPool> self(this);
        queue->Instantiate(Prefab.Get(), [self, callback](QuarnEngine::Object* made) {
            self->Record(made);
            callback(made);
        });
        return;
    }
    const PoolEngineCalls& e = GetPoolEngineCalls();
    if (!IsActiveSelf(instance.Get()))
        e.setActive(instance.Get(), true);
    e.copyLocalTransform(Prefab.Get(), instance.Get());
    Record(instance.Get());
    callback(instance.Get());
}

void GameObjectPool::Release(QuarnEngine::Object* instance, bool destroy)
{
    --SpawnedCount;
    if (!destroy && FreeCount() < EffectiveMaxCount)
        FreeItems.push_back({managed::Ref<QuarnEngine::Object>(instance), EngineCalls::RealtimeSinceStartup()});
    else
        GetPoolEngineCalls().destroy(instance);
}

bool GameObjectPool::HoldsFree(QuarnEngine::Object* instance) const
{
    for (const CacheItem& item : FreeItems)
        if (item.CacheObject.Get() == instance)
            return true;
    return false;
}

void GameObjectPool::Sweep()
{
    float now = EngineCalls::RealtimeSinceStartup();
    std::vector<CacheItem> kept;
    kept.reserve(FreeItems.size());
    for (CacheItem& item : FreeItems)
    {
        if (!gameobjectpool_detail::Alive(item.CacheObject.Get()))
        {
            gameobjectpool_detail::ReportDestroyedFree(this);
            continue;
        }
        // The caches' rule: kept only while within the release time, so a NaN time (a script's
        // 0/0, a damaged strategy) keeps nothing rather than keeping it for good.
        if (!(now <= item.ReleaseTime + EffectiveReleaseTime))
        {
            GetPoolEngineCalls().destroy(item.CacheObject.Get());
            continue;
        }
        kept.push_back(std::move(item));
    }
    FreeItems.swap(kept);
}

void GameObjectPool::Clear()
{
    std::vector<CacheItem> items;
    items.swap(FreeItems);
    for (CacheItem& item : items)
        if (gameobjectpool_detail::Alive(item.CacheObject.Get()))
            GetPoolEngineCalls().destroy(item.CacheObject.Get());
}

void GameObjectPool::SetReleaseTime(float value)
{
    ReleaseTime = value;
    PoolStrategy* strategy = gameobjectpool_detail::StrategyOf(this);
    EffectiveReleaseTime = strategy != nullptr ? strategy->InstanceReleaseTime : value;
}

void GameObjectPool::SetMaxCount(int32_t value)
{
    MaxCount = value;
    PoolStrategy* strategy = gameobjectpool_detail::StrategyOf(this);
    EffectiveMaxCount = strategy != nullptr ? strategy->InstanceMaxCount : value;
}

void GameObjectPool::SetPrefab(QuarnEngine::Object* prefab)
{
    Prefab = prefab;
    Strategy = GetPoolEngineCalls().getStrategy(prefab);
    SetReleaseTime(ReleaseTime);
    SetMaxCount(MaxCount);
}

void GameObjectPool::LoadPrefab(const AssetID& id)
{
    Pending.store(true);
    managed::Ref<GameObjectPool> self(this);
    AssetID idCopy = id;
    PrefabPool::Instance()->LoadAsync(id, [self, idCopy](QuarnEngine::Object* prefab) {
        if (prefab == nullptr)
        {
            self->Error = "The pool's prefab " + CacheSupport::IdText(idCopy) + " could not be loaded";
            return;
        }
        self->SetPrefab(prefab);
        self->FromPrefabPool = true;
    });
}

void GameObjectPool::UnloadPrefab()
{
    if (gameobjectpool_detail::Alive(Prefab.Get()) && FromPrefabPool)
        PrefabPool::Instance()->Release(Prefab.Get(), false);
    Prefab = nullptr;
}

// ---- InstantiateQueue -----------------------------------------------------------------------
struct InstantiateQueue::Impl
{
    struct Waiting
    {
        managed::Ref<QuarnEngine::Object> prefab;
        InstanceCallback callback;
        int32_t priority = 0;
        bool operator<(const Waiting& other) const { return priority < other.priority; }
    };
    BinaryHeap<Waiting> waiting{16, [](const Waiting& a, const Waiting& b) {
                                    return a.priority < b.priority ? -1 : (b.priority < a.priority ? 1 : 0);
                                }};
    managed::Ref<LinkedListNode> listener;
};

namespace gameobjectpool_detail
{
managed::Ref<InstantiateQueue>& GlobalQueue()
{
    static managed::Ref<InstantiateQueue> global;
    return global;
}
} // namespace gameobjectpool_detail

InstantiateQueue::InstantiateQueue() : m_Impl(new Impl())
{
    // The listener holds the queue weakly through the impl: Dispose (or destruction) removes it.
    m_Impl->listener = Scheduler::AddFrameListener([this] { Step(); });
}

InstantiateQueue::~InstantiateQueue()
{
    Dispose();
    delete m_Impl;
}

void InstantiateQueue::Dispose()
{
    managed::Ref<LinkedListNode> listener = std::move(m_Impl->listener);
    if (listener && listener->GetList() != nullptr)
        Scheduler::RemoveFrameListener(listener.Get());
}

InstantiateQueue* InstantiateQueue::get_Global() { return gameobjectpool_detail::GlobalQueue().Get(); }
void InstantiateQueue::set_Global(InstantiateQueue* queue) { gameobjectpool_detail::GlobalQueue() = queue; }

void InstantiateQueue::Instantiate(QuarnEngine::Object* prefab, InstanceCallback callback)
{
    if (InstantiatedThisFrame < PerFrame())
    {
        managed::Ref<QuarnEngine::Object> instance = PrefabPool::Instance()->Instantiate(prefab);
        ++InstantiatedThisFrame;
        callback(instance.Get());
        return;
    }
    m_Impl->waiting.Push({managed::Ref<QuarnEngine::Object>(prefab), std::move(callback), 0});
}

void InstantiateQueue::Step()
{
    struct ResetCount
    {
        int32_t& count;
        ~ResetCount() { count = 0; }
    } reset{InstantiatedThisFrame};
    while (m_Impl->waiting.get_Count() > 0 && InstantiatedThisFrame < PerFrame())
    {
        Impl::Waiting next = m_Impl->waiting.Pop();
        managed::Ref<QuarnEngine::Object> instance = PrefabPool::Instance()->Instantiate(next.prefab.Get());
        ++InstantiatedThisFrame;
        next.callback(instance.Get());
    }
}

int32_t InstantiateQueue::PerFrame() const { return MaxPerFrame < 1 ? 1 : MaxPerFrame; }

int32_t InstantiateQueue::WaitingCount() const { return m_Impl->waiting.get_Count(); }
} // namespace VelmoraRuntime
