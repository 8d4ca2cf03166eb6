#pragma once
// The cache of fonts loaded from bundles, shared by AssetID: the reference-counted cache design
// on real time, swept every frame without a limit, no load throttle and no name normalisation.
// New entries wait 30 s once loaded (no delay while loading), whatever ReleaseTime holds. Loads
// dropped by their callers go back as in every member of the design (see RefCountedCache.h).
// Main thread only.
#include "framework/pools/RefCountedCache.h"

namespace VelmoraRuntime
{
struct FontCachePolicy : CachePolicyDefaults
{
    // A font (the engine's font class or one derived from it).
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
    static void OnCreated(CacheEntry* entry) { entry->CurrentDelay = 0.0f; }
    static void Normalise(AssetID&) {}
    static const char* ChannelName() { return "FontCache"; }
    static const char* EntryChannelName() { return "FontCacheItem"; }
};

// The font cache's item and wait object are the shared design's entry and request.
using FontCacheItem = CacheEntry;
using FontLoadWait = WaitForRequest;

class FontCache : public managed::Object, public RefCountedCache<FontCachePolicy>
{
    MANAGED_OBJECT(FontCache)
public:
    using managed::Object::Release;
    using RefCountedCache<FontCachePolicy>::Release;

    // Registers the per-frame sweep with the scheduler (never removed).
    FontCache();
    // The shared instance, made on first use.
    static FontCache* Instance();

    managed::Ref<FontLoadWait> LoadFont(const AssetID& id) { return Load(id, false); }
    managed::Ref<managed::Object> LoadAsyncCallback(const AssetID& id, DoneCallback done) { return LoadAsync(id, std::move(done)); }
    void ReleaseFont(QuarnEngine::Object* font, bool releaseNow) { Release(font, releaseNow); }
};

// Registers the class in "VelmoraRuntime.dll" with the members the scripts reach.
managed::Class* RegisterFontCacheClass();
} // namespace VelmoraRuntime
