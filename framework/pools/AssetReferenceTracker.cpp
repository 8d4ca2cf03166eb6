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
    WeakValueDictionary<int32_t, SpriteHolder> spriteHolders;
    std::mutex prefabLock;
    std::vector<managed::Ref<QuarnEngine::Object>> pendingPrefabs;
    std::mutex spriteLock;
    std::vector<managed::Ref<QuarnEngine::Object>> pendingSprites;
    float lastPurgeTime = 0;
    const PrefabCacheCalls* calls = nullptr;
    const PrefabCacheCalls* spriteCalls = nullptr;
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

AssetHolder::~AssetHolder() = default;
PrefabInstanceHolder::~PrefabInstanceHolder() = default;
SpriteHolder::~SpriteHolder() = default;

void AssetHolder::SetAsset(QuarnEngine::Object* asset)
{
    if (m_Asset.Get() == asset || (m_Asset && asset != nullptr && QuarnEngine::ObjectIdentity::op_Equality(m_Asset.Get(), asset)))
        return;
    if (m_Asset)
        Release(false);
    m_Asset = asset;
    Retain();
}

void AssetHolder::Retain()
{
    if (!referencetracker_detail::Alive(m_Asset.Get()) || m_Retained)
        return;
    m_Retained = RetainInCache(m_Asset.Get());
}

void AssetHolder::Release(bool fromFinalizer)
{
    if (!m_Retained || !referencetracker_detail::Alive(m_Asset.Get()))
        return;
    m_Retained = false;
    managed::Ref<QuarnEngine::Object> asset = std::move(m_Asset);
    if (fromFinalizer)
    {
        QueueRelease(std::move(asset));
        return;
    }
    ReleaseInCache(asset.Get());
}

void AssetHolder::Finalize()
{
    try
    {
        Release(true);
    }
    catch (...)
    {
        // A destructor must not throw: say what failed, then still hand the reference back
        // through the queue so the cache entry does not stay counted for ever.
        try
        {
            referencetracker_detail::Log()->LogText(LogLevel::Error,
                                                    std::string(HolderName()) + " finalizer failed; releasing its asset later");
        }
        catch (...)
        {
        }
        if (m_Retained && m_Asset)
        {
            m_Retained = false;
            QueueRelease(std::move(m_Asset));
        }
    }
    m_Asset = nullptr;
}

bool PrefabInstanceHolder::RetainInCache(QuarnEngine::Object* asset)
{
    const PrefabCacheCalls* calls = AssetReferenceTracker::GetPrefabCacheCalls();
    return calls != nullptr && calls->Retain(asset);
}

void PrefabInstanceHolder::ReleaseInCache(QuarnEngine::Object* asset)
{
    if (const PrefabCacheCalls* calls = AssetReferenceTracker::GetPrefabCacheCalls())
        calls->Release(asset, false);
}

void PrefabInstanceHolder::QueueRelease(managed::Ref<QuarnEngine::Object> asset)
{
    std::lock_guard<std::mutex> lock(referencetracker_detail::State().prefabLock);
    referencetracker_detail::State().pendingPrefabs.push_back(std::move(asset));
}

bool SpriteHolder::RetainInCache(QuarnEngine::Object* asset)
{
    const PrefabCacheCalls* calls = AssetReferenceTracker::GetSpriteCacheCalls();
    return calls != nullptr && calls->Retain(asset);
}

void SpriteHolder::ReleaseInCache(QuarnEngine::Object* asset)
{
    if (const PrefabCacheCalls* calls = AssetReferenceTracker::GetSpriteCacheCalls())
        calls->Release(asset, false);
}

void SpriteHolder::QueueRelease(managed::Ref<QuarnEngine::Object> asset)
{
    std::lock_guard<std::mutex> lock(referencetracker_detail::State().spriteLock);
    referencetracker_detail::State().pendingSprites.push_back(std::move(asset));
}

void AssetReferenceTracker::SetPrefabCacheCalls(const PrefabCacheCalls* calls)
{
    referencetracker_detail::State().calls = calls;
}

const PrefabCacheCalls* AssetReferenceTracker::GetPrefabCacheCalls() { return referencetracker_detail::State().calls; }

void AssetReferenceTracker::SetSpriteCacheCalls(const PrefabCacheCalls* calls)
{
    referencetracker_detail::State().spriteCalls = calls;
}

const PrefabCacheCalls* AssetReferenceTracker::GetSpriteCacheCalls() { return referencetracker_detail::State().spriteCalls; }

managed::Ref<SpriteHolder> AssetReferenceTracker::GetSpriteHolder(QuarnEngine::Object* user, QuarnEngine::Object* sprite)
{
    Install();
    int32_t key = QuarnEngine::ObjectIdentity::GetInstanceID(user);
    referencetracker_detail::TrackerState& s = referencetracker_detail::State();
    managed::Ref<SpriteHolder> holder;
    if (!s.spriteHolders.TryGetValue(key, holder))
    {
        holder = managed::New<SpriteHolder>();
        s.spriteHolders.Add(key, holder.Get());
    }
    holder->SetAsset(sprite);
    return holder;
}

void AssetReferenceTracker::QueueSpriteRelease(QuarnEngine::Object* sprite)
{
    referencetracker_detail::TrackerState& s = referencetracker_detail::State();
    std::lock_guard<std::mutex> lock(s.spriteLock);
    s.pendingSprites.push_back(managed::Ref<QuarnEngine::Object>(sprite));
}

int32_t AssetReferenceTracker::PendingSpriteReleaseCount()
{
    referencetracker_detail::TrackerState& s = referencetracker_detail::State();
    std::lock_guard<std::mutex> lock(s.spriteLock);
    return int32_t(s.pendingSprites.size());
}

int32_t AssetReferenceTracker::SpriteHolderEntryCount() { return referencetracker_detail::State().spriteHolders.get_Count(); }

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
        std::lock_guard<std::mutex> lock(s.spriteLock);
        pending.swap(s.pendingSprites);
    }
    for (size_t i = pending.size(); i-- > 0;)
        if (s.spriteCalls != nullptr)
            s.spriteCalls->Release(pending[i].Get(), false);
    pending.clear();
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
        s.spriteHolders.Purge();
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
    s.spriteHolders = WeakValueDictionary<int32_t, SpriteHolder>();
    {
        std::lock_guard<std::mutex> lock(s.spriteLock);
        s.pendingSprites.clear();
    }
    std::lock_guard<std::mutex> lock(s.prefabLock);
    s.pendingPrefabs.clear();
    s.lastPurgeTime = 0;
}

managed::Class* RegisterPrefabInstanceHolderClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<AssetHolder>(*image, "VelmoraRuntime", "AssetHolder")
            .Method("SetAsset", &AssetHolder::SetAsset)
            .Method("Retain", &AssetHolder::Retain);
        return managed::ClassBuilder<PrefabInstanceHolder>(*image, "VelmoraRuntime", "PrefabInstanceHolder")
            .Parent(AssetHolder::StaticClass())
            .Get();
    }();
    return klass;
}

managed::Class* RegisterSpriteHolderClass()
{
    static managed::Class* klass = [] {
        RegisterPrefabInstanceHolderClass();
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<SpriteHolder>(*image, "VelmoraRuntime", "SpriteHolder")
            .Parent(AssetHolder::StaticClass())
            .Method("SetSprite", &SpriteHolder::SetSprite)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
