#pragma once
// The cache of scriptable-object assets shared by AssetID (audio items and the scripts' data
// assets): the reference-counted cache design with the real-time clock, a sweep every frame
// without a limit, no load throttle and no name normalisation; entries wait 30 s.
#include "framework/pools/RefCountedCache.h"

namespace VelmoraRuntime
{
struct AssetCachePolicy : CachePolicyDefaults
{
    static bool IsAsset(QuarnEngine::Object* asset);
    static managed::TypeObject* RequestType();
    static float Now();
    static constexpr float kSweepInterval = 0.0f;
    static constexpr int32_t kSweepLimit = -1;
    static constexpr int32_t kMaxLoading = -1;
    static constexpr float kReleaseTime = 30.0f;
    static constexpr float kEntryDelay = 30.0f;
    static constexpr bool kEntryTakesReleaseTime = false;
    static constexpr bool kOverReleaseError = false;
    static void Normalise(AssetID&) {}
    static const char* ChannelName() { return "AssetCache"; }
    static const char* EntryChannelName() { return "AssetCacheEntry"; }
};

class AssetCache : public managed::Object, public RefCountedCache<AssetCachePolicy>
{
    MANAGED_OBJECT(AssetCache)
public:
    using managed::Object::Release;
    using RefCountedCache<AssetCachePolicy>::Release;

    // Registers the per-frame update with the scheduler (never removed).
    AssetCache();
    // The shared instance, made on first use.
    static AssetCache* Instance();

    // The scripts' forms.
    managed::Ref<managed::Object> LoadAsyncCallback(const AssetID& id, DoneCallback done) { return LoadAsync(id, std::move(done)); }
    void ReleaseAsset(QuarnEngine::Object* asset, bool unloadNow) { Release(asset, unloadNow); }
};

// Registers the class in "VelmoraRuntime.dll" with the members the scripts reach.
managed::Class* RegisterAssetCacheClass();
} // namespace VelmoraRuntime
