#pragma once
// The cache of materials loaded from bundles, shared by AssetID: the reference-counted cache
// design with the real-time clock, a sweep every frame without a limit, no load throttle and no
// name normalisation; entries wait 30 s. A release beyond the loads is refused with an error so
// the entry can still be given back. Main thread only.
#include "framework/pools/RefCountedCache.h"

namespace VelmoraRuntime
{
struct MaterialCachePolicy : CachePolicyDefaults
{
    // A material (the class or one derived from it).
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
    static constexpr bool kOverReleaseClamp = true;
    static void Normalise(AssetID&) {}
    static const char* ChannelName() { return "MaterialCache"; }
    static const char* EntryChannelName() { return "MaterialCacheEntry"; }
};

class MaterialCache : public managed::Object, public RefCountedCache<MaterialCachePolicy>
{
    MANAGED_OBJECT(MaterialCache)
public:
    using managed::Object::Release;
    using RefCountedCache<MaterialCachePolicy>::Release;

    // Registers the per-frame update with the scheduler (never removed).
    MaterialCache();
    // The shared instance, made on first use.
    static MaterialCache* Instance();

    // The scripts' forms.
    managed::Ref<managed::Object> LoadAsyncCallback(const AssetID& id, DoneCallback done) { return LoadAsync(id, std::move(done)); }
    void ReleaseMaterial(QuarnEngine::Object* material, bool unloadNow) { Release(material, unloadNow); }
};

// Registers the class in "VelmoraRuntime.dll" with the members the scripts reach.
managed::Class* RegisterMaterialCacheClass();
} // namespace VelmoraRuntime
