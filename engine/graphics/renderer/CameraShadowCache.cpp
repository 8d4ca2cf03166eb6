#include "engine/graphics/renderer/CameraShadowCache.h"

#include "engine/core/memory/MemoryMacros.h"

namespace camerashadowcache_detail
{
CameraShadowCacheHooks g_Hooks;
}

CameraShadowCacheHooks& GetCameraShadowCacheHooks()
{
    return camerashadowcache_detail::g_Hooks;
}

CameraShadowCache::CameraShadowCache() : m_Entries(kMemShadow) {}

CameraShadowCache::~CameraShadowCache() = default;

CameraShadowCache* CameraShadowCache::Create()
{
    return QUARN_NEW(CameraShadowCache, kMemShadow)();
}

void CameraShadowCache::Destroy(CameraShadowCache* cache)
{
    if (cache != nullptr)
        QUARN_DELETE(cache, kMemShadow);
}

void CameraShadowCache::ReleaseAll()
{
    for (Entry& e : m_Entries)
        if (e.record.shadowMap != nullptr && camerashadowcache_detail::g_Hooks.releaseTemporaryTexture != nullptr)
            camerashadowcache_detail::g_Hooks.releaseTemporaryTexture(e.record.shadowMap);
    m_Entries.clear();
}

size_t CameraShadowCache::LowerBound(int32_t lightID) const
{
    size_t lo = 0, hi = m_Entries.size();
    while (lo < hi)
    {
        const size_t mid = (lo + hi) / 2;
        if (m_Entries[mid].lightID < lightID)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

CameraShadowRecord* CameraShadowCache::Find(int32_t lightInstanceID)
{
    const size_t at = LowerBound(lightInstanceID);
    return at < m_Entries.size() && m_Entries[at].lightID == lightInstanceID ? &m_Entries[at].record : nullptr;
}

void CameraShadowCache::Store(int32_t lightInstanceID, const CameraShadowRecord& record)
{
    const size_t at = LowerBound(lightInstanceID);
    if (at < m_Entries.size() && m_Entries[at].lightID == lightInstanceID)
        m_Entries[at].record = record;
    else
        m_Entries.insert(m_Entries.begin() + at, Entry{lightInstanceID, record});
}
