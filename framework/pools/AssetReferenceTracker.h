#pragma once
// Finds when a user of a pooled prefab goes away. Every instance made from a pooled prefab
// carries a holder (`PrefabInstanceHolder`, kept alive by the instance's holder component) that
// owns one reference on the prefab's pool entry; the tracker finds holders again by the
// instance id through a weak-value dictionary. When the instance dies its holder is released
// last from whatever thread drops it; its finaliser only queues the prefab (under a lock) and
// the main thread gives the queued references back in `Update`, step 6 of the scheduler's drain.
#include <cstdint>
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class Object;
}

namespace VelmoraRuntime
{
// The holder of one cache reference for one user (an image showing a cached sprite, an instance
// of a cached prefab); which cache it counts in is its class's.
class AssetHolder : public managed::Object
{
    MANAGED_OBJECT(AssetHolder)
public:
    AssetHolder() = default;
    ~AssetHolder() override;

    // The reference count's release stays reachable next to the holder's own.
    using managed::Object::Release;

    managed::Ref<QuarnEngine::Object> m_Asset;
    bool m_Retained = false;

    // Same object: nothing. Else the held asset is given back now, the new one held and retained.
    void SetAsset(QuarnEngine::Object* asset);
    // A live asset not yet retained: retained = the cache's Retain.
    void Retain();
    // Only when retained and the asset is alive: from the finaliser the asset is queued with
    // the tracker, else given back to the cache at once; the asset is forgotten.
    virtual void Release(bool fromFinalizer);
    // Never lets a failure out (it runs as a destructor): the failure is logged and a retained
    // reference is still queued for release.
    void Finalize() override;

protected:
    virtual bool RetainInCache(QuarnEngine::Object* asset) = 0;
    virtual void ReleaseInCache(QuarnEngine::Object* asset) = 0;
    // Any thread.
    virtual void QueueRelease(managed::Ref<QuarnEngine::Object> asset) = 0;
    virtual const char* HolderName() const = 0;
};

class PrefabInstanceHolder : public AssetHolder
{
    MANAGED_OBJECT(PrefabInstanceHolder)
public:
    PrefabInstanceHolder() = default;
    ~PrefabInstanceHolder() override;

protected:
    bool RetainInCache(QuarnEngine::Object* asset) override;
    void ReleaseInCache(QuarnEngine::Object* asset) override;
    void QueueRelease(managed::Ref<QuarnEngine::Object> asset) override;
    const char* HolderName() const override { return "PrefabInstanceHolder"; }
};

// The holder of an image's sprite reference in the sprite cache.
class SpriteHolder : public AssetHolder
{
    MANAGED_OBJECT(SpriteHolder)
public:
    SpriteHolder() = default;
    ~SpriteHolder() override;
    void SetSprite(QuarnEngine::Object* sprite) { SetAsset(sprite); }
    QuarnEngine::Object* GetSprite() const { return m_Asset.Get(); }

protected:
    bool RetainInCache(QuarnEngine::Object* asset) override;
    void ReleaseInCache(QuarnEngine::Object* asset) override;
    void QueueRelease(managed::Ref<QuarnEngine::Object> asset) override;
    const char* HolderName() const override { return "SpriteHolder"; }
};

// What the tracker asks of the prefab cache (the prefab pool installs itself; without one
// nothing is retained and releases are dropped).
struct PrefabCacheCalls
{
    bool (*Retain)(QuarnEngine::Object* prefab);
    void (*Release)(QuarnEngine::Object* prefab, bool unloadNow);
};

class AssetReferenceTracker
{
public:
    static constexpr float kPurgeInterval = 5.0f;
    static const char* const kChannelName;

    static void SetPrefabCacheCalls(const PrefabCacheCalls* calls);
    static const PrefabCacheCalls* GetPrefabCacheCalls();
    // The sprite cache's calls (the sprite cache installs itself; without it nothing is
    // retained and releases are dropped).
    static void SetSpriteCacheCalls(const PrefabCacheCalls* calls);
    static const PrefabCacheCalls* GetSpriteCacheCalls();
    // The live holder stored under the user's id, or a new one added; pointed at the sprite.
    static managed::Ref<SpriteHolder> GetSpriteHolder(QuarnEngine::Object* user, QuarnEngine::Object* sprite);
    // Any thread.
    static void QueueSpriteRelease(QuarnEngine::Object* sprite);
    static int32_t PendingSpriteReleaseCount();
    static int32_t SpriteHolderEntryCount();

    // The live holder stored under the instance's id, or a new one added; pointed at the prefab.
    static managed::Ref<PrefabInstanceHolder> GetPrefabInstanceHolder(QuarnEngine::Object* instance,
                                                                      QuarnEngine::Object* prefab);
    // Any thread.
    static void QueuePrefabRelease(QuarnEngine::Object* prefab);
    // Main thread, once per scheduler drain: gives back the queued sprites, then the queued
    // prefabs (each list last first), then
    // purges dead holder entries every kPurgeInterval seconds of Time.time.
    static void Update();
    // Installs Update as the scheduler's release step (done by the first tracker use).
    static void Install();

    static int32_t PendingPrefabReleaseCount();
    static int32_t PrefabHolderEntryCount();
    // Forgets holders, queue and purge time (tests and shutdown).
    static void Reset();
};

// The names of the released-object queue these operations also go by.
struct PoolReleaseQueue
{
    static void QueueSpriteRelease(QuarnEngine::Object* sprite) { AssetReferenceTracker::QueueSpriteRelease(sprite); }
    static managed::Ref<PrefabInstanceHolder> Track(QuarnEngine::Object* instance, QuarnEngine::Object* prefab)
    {
        return AssetReferenceTracker::GetPrefabInstanceHolder(instance, prefab);
    }
    static void QueuePrefabRelease(QuarnEngine::Object* prefab) { AssetReferenceTracker::QueuePrefabRelease(prefab); }
    static void Tick() { AssetReferenceTracker::Update(); }
};

managed::Class* RegisterPrefabInstanceHolderClass();
managed::Class* RegisterSpriteHolderClass();
} // namespace VelmoraRuntime
