#pragma once
// The shared design of the framework's reference-counted asset caches: one entry per AssetID,
// counted holders, a release delay after the last holder left, a sweep that forgets expired
// entries (giving their bundle back), failed entries dropped at the next sweep, and optional
// throttling of loads from bundles already on the device. What differs per cache is a policy:
//   static bool IsAsset(QuarnEngine::Object*)          the asset type test
//   static managed::TypeObject* RequestType()          the type asked of the bundle
//   static float Now()                                 the clock of releases and sweeps
//   static constexpr float kSweepInterval              0: every frame
//   static constexpr int32_t kSweepLimit               expired entries per sweep, < 0: none
//   static constexpr int32_t kMaxLoading               < 0: no throttle (LoadAsync starts at once)
//   static constexpr float kReleaseTime, kEntryDelay   cache default and new entries' delay
//   static constexpr bool kEntryTakesReleaseTime       new entries copy the cache's ReleaseTime
//   static constexpr bool kOverReleaseError            engine log error on a negative count
//   static constexpr bool kOverReleaseClamp            refuse a release below 0 (error on the channel)
//   static void Normalise(AssetID&)                    name normalisation of LoadAsync
//   static constexpr bool kImmediateLoadNow            an immediate load asks LoadNow (throttled members)
//   static void OnUnload(QuarnEngine::Object*)         after the bundle is given back (textures: the asset too),
//                                                      only for an asset the entry's own load brought into memory
//   static void OnCreated(CacheEntry*)                 a new entry's delays set (fonts: no delay until loaded)
//   static const char* ChannelName(), EntryChannelName()
// Loads their callers dropped, for every member: a load finishing after its entry left the
// cache (or the cache went) gives the bundle back and records nothing; a request that was being
// waited on and is let go before it answered (the waiting routine stopped: a component disabled
// mid-load) gives the load's reference back, so the entry is swept and its bundle given back as
// after a release. A request nobody waited on leaves the reference with the caller of Load,
// who releases it by the asset (loads that only take a reference).
// Main thread only; no locks.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "engine/scripting/api/ConditionalYield.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/RegistrationWatch.h"
#include "framework/assets/AssetID.h"

namespace QuarnEngine
{
class Object;
}

namespace VelmoraRuntime
{
class LoadObjectRequest;
class LogChannel;

// The non-template half: the asset manager seam and the log lines.
namespace CacheSupport
{
// Starts the asset load of an entry (AssetManager.LoadObject, or LoadObjectNowRequest when now).
typedef managed::Ref<LoadObjectRequest> (*LoadFunction)(const AssetID& id, managed::TypeObject* type, bool now);
// Runs a coroutine (Scheduler.RunCoroutine).
typedef managed::Ref<managed::Object> (*RunFunction)(managed::IEnumerator* routine);
// Gives a bundle back (AssetManager.UnloadAssetBundle).
typedef bool (*UnloadFunction)(const std::string& bundle);
// Whether a bundle's file is on the device (AssetManager.IsBundleLocal).
typedef bool (*LocalFunction)(const std::string& bundle);
struct Calls
{
    LoadFunction load;
    RunFunction run;
    UnloadFunction unload;
    LocalFunction isLocal;
};
// Null restores the asset manager and the scheduler.
void SetCalls(const Calls* calls);
const Calls& GetCalls();

// The asset manager's request, held as a plain object so users of this header need not see
// the request classes; the three readers below take it back.
managed::Ref<managed::Object> StartLoad(const AssetID& id, managed::TypeObject* type, bool now);
bool RequestDone(managed::Object* request);
const std::string& RequestError(managed::Object* request);
managed::Ref<QuarnEngine::Object> RequestAsset(managed::Object* request);
void UnloadBundle(const AssetID& id);
std::string IdText(const AssetID& id);
// Invariant-culture lower-casing of the scripts' alphabets (Latin, Latin-1, Greek, Cyrillic),
// the caches' name normalisation.
std::u16string LowerName(std::u16string text);
std::string ObjectName(QuarnEngine::Object* o);
bool Alive(QuarnEngine::Object* o);
// A cached asset is held by the cache's managed references only, which an unused-asset sweep
// does not follow: while cached it carries the hide flag that keeps it through sweeps (32);
// given back, the flag is taken off again. Nothing for a destroyed object.
void KeepThroughSweeps(QuarnEngine::Object* o, bool keep);
LogChannel* Channel(const char* name);
void LogOn(const char* channel, int32_t level, const std::string& text);
void EngineError(const std::string& text);
} // namespace CacheSupport

class WaitForRequest;

class CacheEntry : public managed::Object
{
    MANAGED_OBJECT(CacheEntry)
public:
    managed::Ref<QuarnEngine::Object> Asset;
    int32_t RefCount = 0;
    AssetID Id;
    float LastFreeTime = -1.0f;
    float ReleaseDelay = 30.0f;
    float CurrentDelay = 30.0f;
    bool LoadNow = false;
    // Whether the entry's load brought the asset into memory; one already there (a script
    // loaded it) belongs to its holder and is not unloaded with the entry.
    bool BroughtIn = true;
    std::string Error;
    // The prefab pool's per-prefab settings (a PoolStrategy component), else null.
    managed::Ref<QuarnEngine::Object> Strategy;
    // A finished request over this loaded entry that no caller holds any more, handed out again
    // by Load instead of a new one (loads of loaded ids are the hot path). It refers back to
    // the entry, so the cache clears it when the entry leaves (see Forget).
    managed::Ref<WaitForRequest> Ready;

    bool IsLoaded() const { return CacheSupport::Alive(Asset.Get()); }
    bool HasError() const { return !Error.empty(); }
    void SetReleaseDelay(float value) { ReleaseDelay = CurrentDelay = value; }
};

// The request Load answers: waits while its entry has neither an error nor an asset. Let go
// while waited on and unanswered (still loading, or loaded after its last wait), it hands its entry to `abandon`
// (the cache's release of the reference the load took).
class WaitForRequest : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(WaitForRequest)
public:
    typedef std::function<void(CacheEntry*)> AbandonFunction;
    explicit WaitForRequest(CacheEntry* entry, AbandonFunction abandon = nullptr)
        : m_Entry(entry), m_Abandon(std::move(abandon))
    {
    }
    ~WaitForRequest() override
    {
        // Also when the asset arrived after the last wait: nobody was given it.
        if (m_Abandon && m_Waited && !m_Answered && m_Entry && m_Entry->Error.empty())
            m_Abandon(m_Entry.Get());
    }
    bool KeepWaiting() override
    {
        if (!m_Entry->Error.empty())
        {
            m_Error = m_Entry->Error;
            m_Answered = true;
            return false;
        }
        if (!m_Entry->Asset)
        {
            m_Waited = true;
            return true;
        }
        m_Result = m_Entry->Asset;
        m_Answered = true;
        return false;
    }
    const std::string& GetError() const { return m_Error; }
    managed::Ref<QuarnEngine::Object> GetResult() const { return m_Result; }
    CacheEntry* GetEntry() const { return m_Entry.Get(); }
    // Back to the untested state, for reuse over the same entry.
    void Rewind()
    {
        m_Error.clear();
        m_Result = nullptr;
    }

private:
    managed::Ref<CacheEntry> m_Entry;
    AbandonFunction m_Abandon;
    bool m_Waited = false;
    bool m_Answered = false;
    std::string m_Error;
    managed::Ref<QuarnEngine::Object> m_Result;
};

// What most members share: a load resets CurrentDelay to ReleaseDelay, a ReleaseTime write
// gives every entry the new value.
struct CachePolicyDefaults
{
    static constexpr bool kImmediateLoadNow = true;
    // A release of an entry without references logs an error on the cache's channel and leaves
    // the count at 0 (a negative count would keep the entry from ever being given back).
    static constexpr bool kOverReleaseClamp = false;
    static void OnUnload(QuarnEngine::Object*) {}
    static void OnCreated(CacheEntry*) {}
    static void OnLoaded(CacheEntry* entry) { entry->CurrentDelay = entry->ReleaseDelay; }
    static void ApplyReleaseTime(CacheEntry* entry, float value) { entry->SetReleaseDelay(value); }
};

template <typename Policy>
class RefCountedCache
{
public:
    typedef std::function<void(QuarnEngine::Object*)> DoneCallback;

    RefCountedCache() = default;
    RefCountedCache(const RefCountedCache&) = delete;
    RefCountedCache& operator=(const RefCountedCache&) = delete;

    managed::Ref<WaitForRequest> Load(const AssetID& id, bool loadNow)
    {
        auto it = m_Entries.find(id);
        if (it != m_Entries.end())
        {
            CacheEntry* found = it->second.Get();
            ++found->RefCount;
            if (!found->Asset)
                return managed::New<WaitForRequest>(found, Abandoner());
            if (found->Ready && found->Ready->GetRefCount() == 1)
                found->Ready->Rewind();
            else
                found->Ready = managed::New<WaitForRequest>(found);
            return found->Ready;
        }
        managed::Ref<CacheEntry> entry = managed::New<CacheEntry>();
        entry->Id = id;
        if (Policy::kEntryTakesReleaseTime)
            Policy::ApplyReleaseTime(entry.Get(), m_ReleaseTime);
        else
            entry->SetReleaseDelay(Policy::kEntryDelay);
        Policy::OnCreated(entry.Get());
        entry->LoadNow = loadNow;
        m_Entries.emplace(id, entry);
        entry->RefCount = 1;
        managed::Enumerator routine = EntryLoad(entry, m_Alive);
        CacheSupport::GetCalls().run(routine.Get());
        return managed::New<WaitForRequest>(entry.Get(), Abandoner());
    }

    // Normalises the name, then loads through the throttle queue (a local bundle) or at once.
    // done is required: a missing one fails the coroutine with a null reference.
    managed::Ref<managed::Object> LoadAsync(AssetID id, DoneCallback done, bool immediate = false)
    {
        Policy::Normalise(id);
        if (Policy::kMaxLoading < 0 || immediate)
            return CacheSupport::GetCalls().run(LoadRoutine(id, std::move(done), immediate, false).Get());
        if (IsBundleLocal(id))
        {
            m_Pending.push_back({id, std::move(done)});
            return nullptr;
        }
        return CacheSupport::GetCalls().run(LoadRoutine(id, std::move(done), false, false).Get());
    }

    bool Retain(QuarnEngine::Object* asset)
    {
        if (asset == nullptr)
        {
            CacheSupport::LogOn(Policy::ChannelName(), 3, "Retain: the asset is null");
            return false;
        }
        auto it = m_AssetMap.find(asset);
        if (it == m_AssetMap.end())
            return false;
        ++it->second->RefCount;
        return true;
    }

    void Release(QuarnEngine::Object* asset, bool unloadNow = false)
    {
        if (asset == nullptr)
        {
            CacheSupport::LogOn(Policy::ChannelName(), 3, "Release: the asset is null");
            return;
        }
        auto it = m_AssetMap.find(asset);
        if (it == m_AssetMap.end())
        {
            CacheSupport::LogOn(Policy::ChannelName(), 2, "Release: " + CacheSupport::ObjectName(asset) + " is not in the cache");
            return;
        }
        managed::Ref<CacheEntry> entry = it->second;
        if (Policy::kOverReleaseClamp && entry->RefCount <= 0)
        {
            CacheSupport::LogOn(Policy::ChannelName(), 3,
                                "Release: " + CacheSupport::IdText(entry->Id) + " was released more often than loaded");
            entry->RefCount = 0;
            return;
        }
        --entry->RefCount;
        entry->LastFreeTime = Policy::Now();
        if (entry->RefCount < 0 && Policy::kOverReleaseError)
            CacheSupport::EngineError("Released " + CacheSupport::IdText(entry->Id) + " more often than loaded, count " +
                                      std::to_string(entry->RefCount));
        if (!unloadNow || entry->RefCount != 0)
            return;
        Unload(entry.Get());
        entry->Ready = nullptr;
        Forget(entry->Id);
    }

    void ClearUnused()
    {
        RemoveWhere([this](CacheEntry* e) {
            if (e->HasError())
                return true;
            if (e->RefCount != 0)
                return false;
            Unload(e);
            return true;
        });
    }

    void Clear()
    {
        for (auto& pair : m_Entries)
            pair.second->Ready = nullptr;
        for (auto& pair : m_AssetMap)
            CacheSupport::KeepThroughSweeps(pair.first, false);
        for (auto& pair : m_AssetMap)
            pair.second->Ready = nullptr;
        m_Entries.clear();
        m_AssetMap.clear();
    }

    float GetReleaseTime() const { return m_ReleaseTime; }
    void SetReleaseTime(float value)
    {
        m_ReleaseTime = value;
        for (auto& pair : m_Entries)
            Policy::ApplyReleaseTime(pair.second.Get(), value);
    }
    void SetMaxLoading(int32_t value) { m_MaxLoading = value; }
    int32_t GetMaxLoading() const { return m_MaxLoading; }

    // The per-frame update: throttled loads, then the sweep.
    void Update()
    {
        if (Policy::kMaxLoading >= 0)
        {
            // At least one at a time: a script's 0 or negative limit would leave the last loads
            // (fewer than five per unit missing) waiting for good; 64 bits so a huge one cannot
            // overflow with the backlog's share added.
            const int64_t limit = std::max<int64_t>(1, m_MaxLoading) + int64_t(m_Pending.size()) / 5;
            while (!m_Pending.empty() && limit - m_InFlight >= 1)
            {
                ++m_InFlight;
                PendingLoad next = std::move(m_Pending.front());
                m_Pending.pop_front();
                CacheSupport::GetCalls().run(LoadRoutine(next.id, std::move(next.done), false, true).Get());
            }
        }
        float now = Policy::Now();
        if (Policy::kSweepInterval > 0 && now - m_LastSweepTime < Policy::kSweepInterval)
            return;
        m_LastSweepTime = now;
        m_SweepCount = 0;
        RemoveWhere([this, now](CacheEntry* e) {
            if (e->HasError())
                return true;
            if (e->RefCount != 0 || (Policy::kSweepLimit >= 0 && m_SweepCount > Policy::kSweepLimit - 1))
                return false;
            if (now <= e->LastFreeTime + e->CurrentDelay)
                return false;
            ++m_SweepCount;
            Unload(e);
            return true;
        });
    }

    CacheEntry* FindEntry(const AssetID& id) const
    {
        auto it = m_Entries.find(id);
        return it != m_Entries.end() ? it->second.Get() : nullptr;
    }
    CacheEntry* FindEntry(QuarnEngine::Object* asset) const
    {
        auto it = m_AssetMap.find(asset);
        return it != m_AssetMap.end() ? it->second.Get() : nullptr;
    }
    int32_t EntryCount() const { return int32_t(m_Entries.size()); }
    int32_t PendingCount() const { return int32_t(m_Pending.size()); }
    int32_t InFlight() const { return m_InFlight; }

    ~RefCountedCache()
    {
        *m_Alive = false;
        Clear();
    }

protected:
    const std::shared_ptr<bool>& AliveFlag() const { return m_Alive; }

private:
    struct PendingLoad
    {
        AssetID id;
        DoneCallback done;
    };
    typedef std::unordered_map<AssetID, managed::Ref<CacheEntry>, AssetIDComparer, AssetIDComparer> EntryMap;
    typedef std::unordered_map<QuarnEngine::Object*, managed::Ref<CacheEntry>> AssetMap;

    static bool IsBundleLocal(const AssetID& id);

    // The release of a loading entry's reference whose waited-on request was let go unanswered;
    // nothing once the cache is gone.
    WaitForRequest::AbandonFunction Abandoner()
    {
        std::weak_ptr<bool> alive = m_Alive;
        return [alive](CacheEntry* e) {
            std::shared_ptr<bool> flag = alive.lock();
            if (!flag || !*flag)
                return;
            if (e->RefCount > 0)
                --e->RefCount;
            e->LastFreeTime = Policy::Now();
        };
    }

    template <typename Test>
    void RemoveWhere(Test test)
    {
        std::vector<AssetID> keys;
        for (auto& pair : m_Entries)
            if (test(pair.second.Get()))
                keys.push_back(pair.first);
        for (const AssetID& key : keys)
            Forget(key);
    }

    void Forget(const AssetID& key)
    {
        auto it = m_Entries.find(key);
        if (it == m_Entries.end())
            return;
        it->second->Ready = nullptr;
        m_Entries.erase(it);
    }

    // A destroyed asset leaves the map but holds no bundle reference to give back.
    void Unload(CacheEntry* e)
    {
        if (!e->Asset)
            return;
        m_AssetMap.erase(e->Asset.Get());
        if (!CacheSupport::Alive(e->Asset.Get()))
            return;
        CacheSupport::KeepThroughSweeps(e->Asset.Get(), false);
        CacheSupport::UnloadBundle(e->Id);
        if (e->BroughtIn)
            Policy::OnUnload(e->Asset.Get());
    }

    // The entry's load. `alive` guards against a cache destroyed while the load runs.
    managed::Enumerator EntryLoad(managed::Ref<CacheEntry> entry, std::shared_ptr<bool> alive)
    {
        QuarnEngine::RegistrationWatch watch;
        managed::Ref<managed::Object> request = CacheSupport::StartLoad(entry->Id, Policy::RequestType(), entry->LoadNow);
        if (!CacheSupport::RequestDone(request.Get()))
            co_yield request;
        if (!CacheSupport::RequestError(request.Get()).empty())
        {
            entry->Error = CacheSupport::RequestError(request.Get());
            co_return;
        }
        managed::Ref<QuarnEngine::Object> asset = CacheSupport::RequestAsset(request.Get());
        entry->BroughtIn = watch.BroughtIn(asset.Get());
        if (!asset || !Policy::IsAsset(asset.Get()))
        {
            entry->Error = "No asset of the cache's type at " + CacheSupport::IdText(entry->Id);
            co_return;
        }
        if (!*alive || FindEntry(entry->Id) != entry.Get())
        {
            // Nobody can give this bundle back later: no map leads to the entry any more.
            CacheSupport::UnloadBundle(entry->Id);
            entry->Error = "The cache dropped " + CacheSupport::IdText(entry->Id) + " before it loaded";
            co_return;
        }
        entry->Asset = asset;
        CacheSupport::KeepThroughSweeps(asset.Get(), true);
        Policy::OnLoaded(entry.Get());
        if (!*alive)
            co_return;
        auto it = m_AssetMap.find(asset.Get());
        if (it != m_AssetMap.end())
        {
            CacheSupport::LogOn(Policy::EntryChannelName(), 2,
                                "The asset of " + CacheSupport::IdText(entry->Id) + " is already cached under another id");
            it->second = entry;
        }
        else
            m_AssetMap.emplace(asset.Get(), entry);
    }

    managed::Enumerator LoadRoutine(AssetID id, DoneCallback done, bool now, bool queued)
    {
        std::shared_ptr<bool> alive = m_Alive;
        managed::Ref<WaitForRequest> request = Load(id, now && Policy::kMaxLoading >= 0 && Policy::kImmediateLoadNow);
        if (request->KeepWaiting())
            co_yield managed::Ref<managed::Object>(request.Get());
        if (!*alive)
            co_return;
        if (queued && --m_InFlight < 0)
            CacheSupport::EngineError("Cache loads in flight fell below zero: " + std::to_string(m_InFlight));
        if (!done)
            managed::ThrowNullReference();
        if (request->GetError().empty())
            done(request->GetResult().Get());
        else
        {
            CacheSupport::LogOn(Policy::ChannelName(), 3, request->GetError());
            done(nullptr);
        }
    }

    EntryMap m_Entries;
    AssetMap m_AssetMap;
    std::deque<PendingLoad> m_Pending;
    float m_ReleaseTime = Policy::kReleaseTime;
    int32_t m_MaxLoading = Policy::kMaxLoading;
    int32_t m_InFlight = 0;
    int32_t m_SweepCount = 0;
    float m_LastSweepTime = 0;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};

namespace CacheSupport
{
bool IsBundleLocal(const AssetID& id);
}
template <typename Policy>
bool RefCountedCache<Policy>::IsBundleLocal(const AssetID& id)
{
    return CacheSupport::IsBundleLocal(id);
}
} // namespace VelmoraRuntime
