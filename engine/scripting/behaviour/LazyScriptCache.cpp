#include "engine/scripting/behaviour/LazyScriptCache.h"

#include <cstring>
#include "engine/core/containers/String.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/XXHash.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/core/log/CallbackArray.h"
#include "platform/managed/Class.h"

namespace lazyscriptcache_detail
{
struct Entry
{
    ScriptingClassPtr klass = nullptr;
    uint32_t hash = 0;
    bool used = false;
    CachedMethod value;
    // The looked-up name: a lookup by another name of the same hash is a miss.
    char* name = nullptr;
};

struct Map
{
    Entry* buckets = nullptr;
    size_t bucketCount = 0;
    size_t used = 0;
};

Map* gMap = nullptr;
const size_t kInitialBuckets = 32;

size_t Slot(ScriptingClassPtr klass, uint32_t hash, size_t mask)
{
    uint64_t k = uint64_t(reinterpret_cast<uintptr_t>(klass)) * 0x9E3779B97F4A7C15ull ^ hash;
    return size_t(k ^ (k >> 29)) & mask;
}

void FreeNames(Map& map)
{
    for (size_t i = 0; i < map.bucketCount; ++i)
        if (map.buckets[i].name != nullptr)
            QUARN_FREE(kMemLazyScriptCache, map.buckets[i].name);
}

void Allocate(Map& map, size_t count)
{
    map.buckets = static_cast<Entry*>(QUARN_MALLOC(kMemLazyScriptCache, sizeof(Entry) * count));
    for (size_t i = 0; i < count; ++i)
        new (&map.buckets[i]) Entry();
    map.bucketCount = count;
    map.used = 0;
}

void InsertRaw(Map& map, const Entry& e)
{
    size_t mask = map.bucketCount - 1;
    size_t i = Slot(e.klass, e.hash, mask);
    while (map.buckets[i].used)
        i = (i + 1) & mask;
    map.buckets[i] = e;
    ++map.used;
}

void Resize(Map& map, size_t count)
{
    Entry* old = map.buckets;
    size_t oldCount = map.bucketCount;
    Allocate(map, count);
    for (size_t i = 0; i < oldCount; ++i)
        if (old[i].used)
            InsertRaw(map, old[i]);
    QUARN_FREE(kMemLazyScriptCache, old);
}

void ClearOnLoad()
{
    ClearLazyScriptCache();
}
} // namespace lazyscriptcache_detail

void CreateLazyScriptCache()
{
    using namespace lazyscriptcache_detail;
    if (gMap != nullptr)
        return;
    gMap = QUARN_NEW(Map, kMemLazyScriptCache)();
    Allocate(*gMap, kInitialBuckets);
    GetDidLoadScriptAssembliesCallbacks().Register(&ClearOnLoad);
}

void DestroyLazyScriptCache()
{
    using namespace lazyscriptcache_detail;
    if (gMap == nullptr)
        return;
    GetDidLoadScriptAssembliesCallbacks().Unregister(&ClearOnLoad);
    FreeNames(*gMap);
    QUARN_FREE(kMemLazyScriptCache, gMap->buckets);
    QUARN_DELETE(gMap, kMemLazyScriptCache);
    gMap = nullptr;
}

void ClearLazyScriptCache()
{
    using namespace lazyscriptcache_detail;
    if (gMap == nullptr)
        return;
    FreeNames(*gMap);
    // Shrinks back to the start size: an emptied map holds less than a fifth of its buckets.
    QUARN_FREE(kMemLazyScriptCache, gMap->buckets);
    Allocate(*gMap, kInitialBuckets);
}

size_t GetLazyScriptCacheEntryCount()
{
    return lazyscriptcache_detail::gMap != nullptr ? lazyscriptcache_detail::gMap->used : 0;
}

size_t GetLazyScriptCacheBucketCount()
{
    return lazyscriptcache_detail::gMap != nullptr ? lazyscriptcache_detail::gMap->bucketCount : 0;
}

CachedMethod FindMethodCached(ScriptingClassPtr klass, const char* name)
{
    using namespace lazyscriptcache_detail;
    if (klass == nullptr || name == nullptr)
        return CachedMethod();
    const size_t length = std::strlen(name);
    const uint32_t hash = ComputeXXHash32(name, length, kLazyScriptCacheSeed);
    if (gMap != nullptr)
    {
        size_t mask = gMap->bucketCount - 1;
        for (size_t i = Slot(klass, hash, mask); gMap->buckets[i].used; i = (i + 1) & mask)
        {
            const Entry& e = gMap->buckets[i];
            if (e.klass == klass && e.hash == hash && std::strcmp(e.name, name) == 0)
                return e.value;
        }
    }
    CachedMethod found;
    // Most derived class first; the first method of that name wins.
    found.method = FindScriptingMethodInHierarchy(klass, name, -1, 0);
    if (found.method != nullptr)
        found.flags = uint8_t(found.method->flags);
    if (gMap == nullptr)
        return found;
    if ((gMap->used + 1) * 2 > gMap->bucketCount)
        Resize(*gMap, gMap->bucketCount * 2);
    Entry e;
    e.klass = klass;
    e.hash = hash;
    e.used = true;
    e.value = found;
    e.name = static_cast<char*>(QUARN_MALLOC(kMemLazyScriptCache, length + 1));
    std::memcpy(e.name, name, length + 1);
    InsertRaw(*gMap, e);
    return found;
}
