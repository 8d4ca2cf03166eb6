#pragma once
// The cache of textures shared by AssetID: the reference-counted cache design on game time, a
// sweep once a second unloading at most one expired entry (the texture object is unloaded too),
// throttled loads (three at once), entries waiting 15 s, and names given the image extension
// unless they carry one of the two kept ones, then lower-cased. An immediate load asks the
// asset manager's load-now path. Main thread only.
#include <functional>
#include "framework/pools/RefCountedCache.h"

namespace VelmoraRuntime
{
struct TextureCachePolicy : CachePolicyDefaults
{
    // Any texture (the class or one derived from it).
    static bool IsAsset(QuarnEngine::Object* asset);
    static managed::TypeObject* RequestType();
    static float Now();
    static constexpr float kSweepInterval = 1.0f;
    static constexpr int32_t kSweepLimit = 1;
    static constexpr int32_t kMaxLoading = 3;
    static constexpr float kReleaseTime = 15.0f;
    static constexpr float kEntryDelay = 15.0f;
    static constexpr bool kEntryTakesReleaseTime = false;
    static constexpr bool kOverReleaseError = true;
    static constexpr bool kImmediateLoadNow = true;
    static void Normalise(AssetID& id);
    // Resources.UnloadAsset on the texture.
    static void OnUnload(QuarnEngine::Object* asset);
    static const char* ChannelName() { return "TextureCache"; }
    static const char* EntryChannelName() { return "TextureCacheEntry"; }
};

class TextureCache : public managed::Object, public RefCountedCache<TextureCachePolicy>
{
    MANAGED_OBJECT(TextureCache)
public:
    using managed::Object::Release;
    using RefCountedCache<TextureCachePolicy>::Release;

    TextureCache();
    static TextureCache* Instance();

    // The flag selects the load path: true loads at once through the asset manager's load-now
    // request, false through the throttle.
    void LoadTexture(const AssetID& id, DoneCallback done, bool flag) { LoadAsync(id, std::move(done), flag); }
    void ReleaseTexture(QuarnEngine::Object* texture, bool unloadNow) { Release(texture, unloadNow); }
};

managed::Class* RegisterTextureCacheClass();
} // namespace VelmoraRuntime
