#pragma once
// The cache of UI sprites shared by AssetID: the reference-counted cache design on game time,
// a sweep once a second unloading at most five expired entries, throttled loads from bundles on
// the device (four at once, one more per five waiting), and names given the image extension and
// lower-cased. SetImageSprite puts a sprite on an image and keeps one reference for as long as
// the image holds it (its SpriteHolder, kept alive by a SpriteKeeper on the image's object).
// Main thread only.
#include <functional>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "framework/pools/AssetReferenceTracker.h"
#include "framework/pools/RefCountedCache.h"

namespace VelmoraRuntime
{
struct ImageExtension
{
    // Appends `extension` unless the name already ends with one of the kept ones (an exact
    // comparison), then lower-cases the whole name.
    static void Apply(AssetID& id, const char* extension, const char* const* kept, int keptCount);
};

struct SpriteCachePolicy : CachePolicyDefaults
{
    static constexpr const char* kImageExtension = ".png";
    // Exactly a sprite (not a class derived from it).
    static bool IsAsset(QuarnEngine::Object* asset);
    static managed::TypeObject* RequestType();
    static float Now();
    static constexpr float kSweepInterval = 1.0f;
    static constexpr int32_t kSweepLimit = 5;
    static constexpr int32_t kMaxLoading = 4;
    static constexpr float kReleaseTime = 30.0f;
    static constexpr float kEntryDelay = 30.0f;
    static constexpr bool kEntryTakesReleaseTime = true;
    static constexpr bool kOverReleaseError = true;
    static constexpr bool kImmediateLoadNow = false;
    static void Normalise(AssetID& id);
    static const char* ChannelName() { return "SpriteCache"; }
    static const char* EntryChannelName() { return "SpriteCacheEntry"; }
};

// Keeps an image's sprite holder alive for as long as the image's game object lives.
class SpriteKeeper : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(SpriteKeeper)
public:
    managed::Ref<SpriteHolder> holder;
};

class SpriteCache : public managed::Object, public RefCountedCache<SpriteCachePolicy>
{
    MANAGED_OBJECT(SpriteCache)
public:
    using managed::Object::Release;
    using RefCountedCache<SpriteCachePolicy>::Release;

    // Registers the per-frame update with the scheduler (never removed).
    SpriteCache();
    // The shared instance, made on first use; the tracker's holders count in it.
    static SpriteCache* Instance();

    // The callback gets the sprite, or null after the error is logged. Answers the request (the
    // load's coroutine; null while the load waits in the throttle queue).
    managed::Ref<managed::Object> LoadSprite(const AssetID& id, DoneCallback done, bool immediate)
    {
        return LoadAsync(id, std::move(done), immediate);
    }
    void ReleaseSprite(QuarnEngine::Object* sprite, bool unloadNow) { Release(sprite, unloadNow); }
    // Nothing when either is missing; else the image's holder (fetched or made) takes the
    // sprite, the image shows it and its object's SpriteKeeper keeps the holder.
    static void SetImageSprite(QuarnEngine::Object* image, QuarnEngine::Object* sprite);
    // Kept for the scripts that call it: does nothing and answers true.
    bool CheckAsset(managed::String* text, const AssetID& id);
};

// Registers SpriteCache, SpriteKeeper and SpriteHolder in "VelmoraRuntime.dll" (once).
managed::Class* RegisterSpriteCacheClasses();
} // namespace VelmoraRuntime
