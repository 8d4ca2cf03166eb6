#include "framework/pools/PrefabPool.h"

#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "framework/pools/PoolStrategy.h"
#include "framework/pools/Singleton.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace VelmoraRuntime
{
namespace prefabpool_detail
{
managed::Ref<QuarnEngine::Object> EngineInstantiate(QuarnEngine::Object* prefab)
{
    return QuarnEngine::ObjectIdentity::Instantiate(prefab);
}
const PrefabPoolCalls kEngineCalls = {&EngineInstantiate, &EngineCalls::GetComponent, &EngineCalls::AddComponent};
const PrefabPoolCalls* g_Calls = &kEngineCalls;

managed::TypeObject* TypeOf(managed::Class* klass)
{
    static std::unordered_map<managed::Class*, managed::Ref<managed::TypeObject>> types;
    managed::Ref<managed::TypeObject>& type = types[klass];
    if (!type)
        type = managed::TypeObject::Of(klass);
    return type.Get();
}
PoolStrategy* StrategyOf(CacheEntry* entry) { return dynamic_cast<PoolStrategy*>(entry->Strategy.Get()); }
bool IsOfClass(QuarnEngine::Object* o, managed::Class* klass)
{
    managed::Class* own = o != nullptr ? o->GetClass() : nullptr;
    return own != nullptr && (own == klass || own->IsSubclassOf(klass, false));
}

bool SharedRetain(QuarnEngine::Object* prefab) { return PrefabPool::Instance()->Retain(prefab); }
void SharedRelease(QuarnEngine::Object* prefab, bool unloadNow) { PrefabPool::Instance()->Release(prefab, unloadNow); }
const PrefabCacheCalls kTrackerCalls = {&SharedRetain, &SharedRelease};
} // namespace prefabpool_detail

const char* const PrefabPoolPolicy::kSuffix = ".template";

bool PrefabPoolPolicy::IsAsset(QuarnEngine::Object* asset)
{
    managed::Class* go = QuarnEngine::RegisterGameObjectClass();
    return asset->GetClass() != nullptr && asset->GetClass()->IsSubclassOf(go, false);
}

managed::TypeObject* PrefabPoolPolicy::RequestType() { return prefabpool_detail::TypeOf(QuarnEngine::RegisterGameObjectClass()); }

float PrefabPoolPolicy::Now() { return EngineCalls::Time(); }

void PrefabPoolPolicy::Normalise(AssetID& id)
{
    std::u16string name(id.AssetName ? managed::ViewOf(id.AssetName.Get()) : std::u16string_view());
    std::u16string suffix;
    for (const char* p = kSuffix; *p != 0; ++p)
        suffix.push_back(char16_t(*p));
    std::u16string lower = CacheSupport::LowerName(name);
    if (lower.size() < suffix.size() || lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0)
        lower += suffix;
    std::string utf8 = managed::Utf8Of(lower);
    id.AssetName = managed::String::NewUTF8(utf8.c_str(), utf8.size());
}

void PrefabPoolPolicy::OnLoaded(CacheEntry* entry)
{
    entry->Strategy = PrefabPool::FindComponent(entry->Asset.Get(), RegisterPoolStrategyClass());
    PoolStrategy* strategy = prefabpool_detail::StrategyOf(entry);
    entry->CurrentDelay = strategy != nullptr ? strategy->InstanceReleaseTime : entry->ReleaseDelay;
}

void PrefabPoolPolicy::ApplyReleaseTime(CacheEntry* entry, float value)
{
    entry->ReleaseDelay = value;
    PoolStrategy* strategy = prefabpool_detail::StrategyOf(entry);
    entry->CurrentDelay = strategy != nullptr ? strategy->PrefabReleaseTime : value;
}

PrefabPool::PrefabPool()
{
    std::weak_ptr<bool> alive = AliveFlag();
    Scheduler::AddFrameListener([this, alive] {
        if (std::shared_ptr<bool> flag = alive.lock(); flag && *flag)
            Update();
    });
}

PrefabPool* PrefabPool::Instance()
{
    PrefabPool* pool = Singleton<PrefabPool>::Instance();
    // Installed whenever the tracker has none, not only when the pool is made: a tracker whose
    // calls were reset would otherwise leave the shared pool's instances uncounted for good.
    if (AssetReferenceTracker::GetPrefabCacheCalls() == nullptr)
        AssetReferenceTracker::SetPrefabCacheCalls(&prefabpool_detail::kTrackerCalls);
    return pool;
}

void PrefabPool::SetCalls(const PrefabPoolCalls* calls)
{
    prefabpool_detail::g_Calls = calls != nullptr ? calls : &prefabpool_detail::kEngineCalls;
}

const PrefabPoolCalls& PrefabPool::GetCalls() { return *prefabpool_detail::g_Calls; }

managed::Ref<QuarnEngine::Object> PrefabPool::FindComponent(QuarnEngine::Object* gameObject, managed::Class* klass)
{
    managed::TypeObject* type = prefabpool_detail::TypeOf(klass);
    managed::Ref<QuarnEngine::Object> found = GetCalls().getComponent(gameObject, type);
    return found && prefabpool_detail::IsOfClass(found.Get(), klass) ? found : managed::Ref<QuarnEngine::Object>();
}

managed::Ref<QuarnEngine::Object> PrefabPool::Instantiate(QuarnEngine::Object* prefab)
{
    if (prefab == nullptr)
    {
        CacheSupport::LogOn(PrefabPoolPolicy::ChannelName(), 3, "Instantiate: the prefab is null");
        return nullptr;
    }
    // The tracker retains through the shared pool: make sure it answers.
    Instance();
    managed::Ref<QuarnEngine::Object> instance = GetCalls().instantiate(prefab);
    if (!instance)
        return nullptr;
    managed::Ref<PrefabInstanceHolder> holder = AssetReferenceTracker::GetPrefabInstanceHolder(instance.Get(), prefab);
    managed::Ref<QuarnEngine::Object> handle = FindComponent(instance.Get(), RegisterInstanceHandleClass());
    if (!handle)
        handle = GetCalls().addComponent(instance.Get(), prefabpool_detail::TypeOf(RegisterInstanceHandleClass()));
    // Without the handle keeping it, the holder would die with this call and give the instance's
    // reference back while the instance lives.
    if (auto* h = dynamic_cast<InstanceHandle*>(handle.Get()))
        h->Tracker = holder;
    else
        CacheSupport::LogOn(PrefabPoolPolicy::ChannelName(), 3,
                            "Instantiate: no holder component on the instance of " + CacheSupport::ObjectName(prefab));
    return instance;
}

managed::Class* RegisterInstanceHandleClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        RegisterPrefabInstanceHolderClass();
        return managed::ClassBuilder<InstanceHandle>(*image, "VelmoraRuntime", "InstanceHandle")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("Tracker", &InstanceHandle::Tracker)
            .Get();
    }();
    return klass;
}

managed::Class* RegisterPrefabPoolClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<PrefabPool>(*image, "VelmoraRuntime", "PrefabPool")
            .Constructor()
            .Method("LoadAsync", &PrefabPool::LoadAsyncCallback)
            .Method("Instantiate", &PrefabPool::Instantiate)
            .Method("Retain", &PrefabPool::Retain)
            .Method("Release", &PrefabPool::ReleasePrefab)
            .Method("Clear", &PrefabPool::Clear)
            .Method("ClearUnused", &PrefabPool::ClearUnused)
            .Method("get_ReleaseTime", &PrefabPool::GetReleaseTime)
            .Method("set_ReleaseTime", &PrefabPool::SetReleaseTime)
            .Method("set_MaxLoading", &PrefabPool::SetMaxLoading)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
