#include "framework/pools/AssetReferenceTracker.h"

#include <exception>
#include <mutex>
#include <vector>
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "framework/logging/LogChannel.h"
#include "framework/pools/WeakValueDictionary.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraRuntime
{
namespace referencetracker_detail
{
struct TrackerState
{
    WeakValueDictionary<int32_t, PrefabInstanceHolder> prefabHolders;
    std::mutex prefabLock;
    std::vector<managed::Ref<QuarnEngine::Object>> pendingPrefabs;
    float lastPurgeTime = 0;
    const PrefabCacheCalls* calls = nullptr;
};
TrackerState& State()
{
    static TrackerState* state = new TrackerState();
    return *state;
}
LogChannel* Log()
{
    static managed::Ref<LogChannel> channel = LogChannel::Get(AssetReferenceTracker::kChannelName);
    return channel.Get();
}
bool Alive(QuarnEngine::Object* o) { return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(o); }
} // namespace referencetracker_detail

const char* const AssetReferenceTracker::kChannelName = "AssetReferenceTracker";

PrefabInstanceHolder::~PrefabInstanceHolder() = default;

void PrefabInstanceHolder::SetAsset(QuarnEngine::Object* asset)
{
    if (m_Asset.Get() == asset || (m_Asset && asset != nullptr && QuarnEngine::ObjectIdentity::op_Equality(m_Asset.Get(), asset)))
        return;
    if (m_Asset)
        Release(false);
    m_Asset = asset;
    Retain();
}

void PrefabInstanceHolder::Retain()
{
    if (!referencetracker_detail::Alive(m_Asset.Get()) || m_Retained)
        return;
    const PrefabCacheCalls* calls = AssetReferenceTracker::GetPrefabCacheCalls();
    m_Retained = calls != nullptr && calls->Retain(m_Asset.Get());
}

void PrefabInstanceHolder::Release(bool fromFinalizer)
{
    if (!m_Retained || !referencetracker_detail::Alive(m_Asset.Get()))
        return;
    m_Retained = false;
    managed::Ref<QuarnEngine::Object> asset = std::move(m_Asset);
    if (fromFinalizer)
    {
        AssetReferenceTracker::QueuePrefabRelease(asset.Get());
        return;
    }
    const PrefabCacheCalls* calls = AssetReferenceTracker::GetPrefabCacheCalls();
    if (calls != nullptr)
        calls->Release(asset.Get(), false);
}

void PrefabInstanceHolder::Finalize()
{
    try
    {
        Release(true);
    }
    catch (...)
    {
        // A destructor must not throw: say what failed, then still hand the reference back
        // through the queue so the pool entry does not stay counted for ever.
        try
        {
            referencetracker_detail::Log()->LogText(LogLevel::Error, "PrefabInstanceHolder finalizer failed; releasing its prefab later");
        }
        catch (...)
        {
        }
        if (m_Retained && m_Asset)
        {
            m_Retained = false;
            std::lock_guard<std::mutex> lock(referencetracker_detail::State().prefabLock);
            referencetracker_detail::State().pendingPrefabs.push_back(std::move(m_Asset));
        }
    }
    m_Asset = nullptr;
}

void AssetReferenceTracker::SetPrefabCacheCalls(const PrefabCacheCalls* calls)
{
    referencetracker_detail::State().calls = calls;
}

const PrefabCacheCalls* AssetReferenceTracker::GetPrefabCacheCalls() { return referencetracker_detail::State().calls; }

managed::Ref<PrefabInstanceHolder> AssetReferenceTracker::GetPrefabInstanceHolder(QuarnEngine::Object* instance,
                                                                                  QuarnEngine::Object* prefab)
{
    Install();
    int32_t key = QuarnEngine::ObjectIdentity::GetInstanceID(instance);
    referencetracker_detail::TrackerState& s = referencetracker_detail::State();
    managed::Ref<PrefabInstanceHolder> holder;
    if (!s.prefabHolders.TryGetValue(key, holder))
    {
        holder = managed::New<PrefabInstanceHolder>();
        s.prefabHolders.Add(key, holder.Get());
    }
    holder->SetAsset(prefab);
    return holder;
}

void AssetReferenceTracker::QueuePrefabRelease(QuarnEngine::Object* prefab)
{
    referencetracker_detail::TrackerState& s = referencetracker_detail::State();
    std::lock_guard<std::mutex> lock(s.prefabLock);
    s.pendingPrefabs.push_back(managed::Ref<QuarnEngine::Object>(prefab));
}

void AssetReferenceTracker::Update()
{
    referencetracker_detail::TrackerState& s = referencetracker_detail::State();
    std::vector<managed::Ref<QuarnEngine::Object>> pending;
    {
        std::lock_guard<std::mutex> lock(s.prefabLock);
        pending.swap(s.pendingPrefabs);
    }
    // The cache releases run outside the lock: they log and may reach script code.
    for (size_t i = pending.size(); i-- > 0;)
        if (s.calls != nullptr)
            s.calls->Release(pending[i].Get(), false);
    pending.clear();
    float now = EngineCalls::Time();
    if (now - s.lastPurgeTime >= kPurgeInterval)
    {
        s.lastPurgeTime = now;
        s.prefabHolders.Purge();
    }
}

void AssetReferenceTracker::Install() { Scheduler::SetReleaseTick(&AssetReferenceTracker::Update); }

int32_t AssetReferenceTracker::PendingPrefabReleaseCount()
{
    referencetracker_detail::TrackerState& s = referencetracker_detail::State();
    std::lock_guard<std::mutex> lock(s.prefabLock);
    return int32_t(s.pendingPrefabs.size());
}

int32_t AssetReferenceTracker::PrefabHolderEntryCount() { return referencetracker_detail::State().prefabHolders.get_Count(); }

void AssetReferenceTracker::Reset()
{
    referencetracker_detail::TrackerState& s = referencetracker_detail::State();
    s.prefabHolders = WeakValueDictionary<int32_t, PrefabInstanceHolder>();
    std::lock_guard<std::mutex> lock(s.prefabLock);
    s.pendingPrefabs.clear();
    s.lastPurgeTime = 0;
}

managed::Class* RegisterPrefabInstanceHolderClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<PrefabInstanceHolder>(*image, "VelmoraRuntime", "PrefabInstanceHolder")
            .Method("SetAsset", &PrefabInstanceHolder::SetAsset)
            .Method("Retain", &PrefabInstanceHolder::Retain)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
