#include "framework/pools/NestedPrefab.h"

#include "engine/scripting/api/Debug.h"
#include "framework/pools/GameObjectPool.h"
#include "framework/pools/LayerUtility.h"
#include "framework/pools/PoolManager.h"
#include "framework/pools/RefCountedCache.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraRuntime
{
const char* const NestedPrefab::kMenuPath = "Velmora/Prefab/Nested Prefab";

namespace nestedprefab_detail
{
bool Alive(QuarnEngine::Object* o) { return CacheSupport::Alive(o); }
void Warn(const std::string& text)
{
    managed::Ref<managed::String> message = managed::String::NewUTF8(text.c_str());
    QuarnEngine::Debug::LogWarning(message.Get());
}
} // namespace nestedprefab_detail

struct NestedPrefabLoader
{
    static managed::Enumerator Load(managed::Ref<NestedPrefab> self, AssetID id)
    {
        managed::Ref<PoolHandle> handle = PoolManager::Instance()->LoadAsync(id, InstantiateQueue::get_Global(), 0);
        if (handle->KeepWaiting())
            co_yield managed::Ref<managed::Object>(handle.Get());
        if (!handle->GetError().empty())
        {
            nestedprefab_detail::Warn("NestedPrefab could not load " + CacheSupport::IdText(id) + ": " + handle->GetError());
            co_return;
        }
        self->ReleaseInstance();
        self->Instance = handle->GetInstance();
        if (!self->Instance)
        {
            nestedprefab_detail::Warn("NestedPrefab got no instance of " + CacheSupport::IdText(id));
            co_return;
        }
        if (!self->Wanted)
        {
            self->ReleaseInstance();
            co_return;
        }
        if (!self->m_Asset.Equals(id))
        {
            self->Reload();
            co_return;
        }
        const HierarchyCalls& h = GetHierarchyCalls();
        managed::Ref<QuarnEngine::Object> own = h.gameObjectOf(self.Get());
        GetPoolEngineCalls().setParent(self->Instance.Get(), own.Get(), false);
        if (self->ApplyLayer)
            LayerUtility::SetLayerRecursively(self->Instance.Get(), h.getLayer(own.Get()));
        if (self->Callback)
            self->Callback(self->Instance.Get());
    }
};

void NestedPrefab::set_Asset(const AssetID& id)
{
    if (m_Asset.Equals(id))
        return;
    m_Asset = id;
    if (GetHierarchyCalls().isActiveAndEnabled(this))
        Dirty = true;
}

void NestedPrefab::SetCallback(std::function<void(QuarnEngine::Object*)> callback)
{
    if (!Instance)
        Callback = std::move(callback);
    else if (callback)
        callback(Instance.Get());
}

void NestedPrefab::OnEnable()
{
    if (!Wanted && !m_Asset.IsEmpty())
        Wanted = Dirty = true;
}

void NestedPrefab::OnDisable()
{
    Wanted = false;
    ReleaseInstance();
}

void NestedPrefab::Update()
{
    if (!Dirty)
        return;
    Dirty = false;
    Reload();
}

void NestedPrefab::OnDestroy()
{
    if (nestedprefab_detail::Alive(Instance.Get()))
    {
        if (EngineCalls::IsPlaying())
            PoolManager::Instance()->Release(Instance.Get(), false);
        else
            GetHierarchyCalls().destroyImmediate(Instance.Get());
    }
    Instance = nullptr;
}

void NestedPrefab::ReleaseInstance()
{
    if (!nestedprefab_detail::Alive(Instance.Get()))
        return;
    if (EngineCalls::IsPlaying())
    {
        // Still shown until the next drain, so a swap does not flicker.
        managed::Ref<QuarnEngine::Object> instance = std::move(Instance);
        Scheduler::Delay([instance] {
            if (nestedprefab_detail::Alive(instance.Get()))
                PoolManager::Instance()->Release(instance.Get(), false);
        });
        return;
    }
    GetHierarchyCalls().destroyImmediate(Instance.Get());
    Instance = nullptr;
}

void NestedPrefab::Reload()
{
    ReleaseInstance();
    if (m_Asset.IsEmpty())
        return;
    managed::Enumerator routine = NestedPrefabLoader::Load(managed::Ref<NestedPrefab>(this), m_Asset);
    CacheSupport::GetCalls().run(routine.Get());
}

managed::Class* RegisterNestedPrefabClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<NestedPrefab>(*image, "VelmoraRuntime", "NestedPrefab")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("ApplyLayer", &NestedPrefab::ApplyLayer)
            .Field("m_Unused", &NestedPrefab::m_Unused)
            .Method("get_Asset", &NestedPrefab::get_Asset)
            .Method("set_Asset", &NestedPrefab::set_Asset)
            .Method("OnEnable", &NestedPrefab::OnEnable)
            .Method("OnDisable", &NestedPrefab::OnDisable)
            .Method("Update", &NestedPrefab::Update)
            .Method("OnDestroy", &NestedPrefab::OnDestroy)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
