#include "engine/graphics/device/TextureIdMap.h"
#include "engine/object/ObjectHashes.h"
#include "engine/core/memory/MemoryMacros.h"

namespace textureidmap_detail
{
TextureIdMap* g_TextureIdMap = nullptr;
ReadWriteSpinLock g_TextureIdMapLock;

const float kShrinkFactor = 0.2f;
const float kGrowFactor = 0.5f;
} // namespace textureidmap_detail

uint32_t TextureIdMap::Hash(uint32_t a)
{
    return JenkinsHash32(a);
}

TextureIdMap::Bucket* TextureIdMap::AllocateBuckets(size_t count)
{
    Bucket* buckets = static_cast<Bucket*>(QUARN_MALLOC_ALIGNED(kMemSTL, count * sizeof(Bucket), 16));
    for (size_t i = 0; i < count; ++i)
        buckets[i] = Bucket{kEmptyKey, 0};
    return buckets;
}

TextureIdMap::TextureIdMap()
    : m_NumDeleted(0)
    , m_UseDeleted(false)
    , m_EmptyKeySet(false)
    , m_DeletedBucket{kDeletedKey, 0}
    , m_Buckets(nullptr)
    , m_NumBuckets(kMinBuckets)
    , m_NumElements(0)
    , m_ShrinkThreshold(0)
    , m_GrowThreshold(0)
    , m_ConsiderShrink(false)
{
    SetThresholds();
    // The empty marker first, then the deleted marker: nothing is deleted yet, so enabling
    // it needs no rehash.
    m_EmptyKeySet = true;
    m_Buckets = AllocateBuckets(m_NumBuckets);
    m_UseDeleted = true;
}

TextureIdMap::~TextureIdMap()
{
    QUARN_FREE(kMemSTL, m_Buckets);
}

void TextureIdMap::SetThresholds()
{
    m_ShrinkThreshold = size_t(float(m_NumBuckets) * textureidmap_detail::kShrinkFactor);
    m_GrowThreshold = size_t(float(m_NumBuckets) * textureidmap_detail::kGrowFactor);
}

TextureIdMap::ProbeResult TextureIdMap::Probe(key_type id) const
{
    const size_t mask = m_NumBuckets - 1;
    size_t i = Hash(id) & mask;
    size_t step = 1;
    size_t insertAt = npos;
    while (m_Buckets[i].key != kEmptyKey)
    {
        if (m_UseDeleted && m_NumDeleted != 0 && m_Buckets[i].key == kDeletedKey)
        {
            if (insertAt == npos)
                insertAt = i;
        }
        else if (m_Buckets[i].key == id)
            return ProbeResult{i, npos};
        i = (i + step) & mask;
        ++step;
    }
    return ProbeResult{npos, insertAt != npos ? insertAt : i};
}

void TextureIdMap::iterator::SkipEmptyAndDeleted()
{
    while (m_Bucket != m_End &&
           (m_Bucket->key == kEmptyKey ||
            (m_Map->m_UseDeleted && m_Map->m_NumDeleted != 0 && m_Bucket->key == kDeletedKey)))
        ++m_Bucket;
}

TextureIdMap::iterator TextureIdMap::begin()
{
    iterator it(this, m_Buckets, m_Buckets + m_NumBuckets);
    it.SkipEmptyAndDeleted();
    return it;
}

TextureIdMap::iterator TextureIdMap::end()
{
    return iterator(this, m_Buckets + m_NumBuckets, m_Buckets + m_NumBuckets);
}

TextureIdMap::iterator TextureIdMap::find(key_type id)
{
    if (size() == 0 || IsReservedKey(id))
        return end();
    const ProbeResult r = Probe(id);
    if (r.found == npos)
        return end();
    return iterator(this, m_Buckets + r.found, m_Buckets + m_NumBuckets);
}

TextureIdMap::InsertResult TextureIdMap::insert(key_type id, mapped_type value)
{
    // The reserved keys would turn into markers and corrupt the table.
    if (IsReservedKey(id))
        return InsertResult{end(), false};
    ProbeResult r = Probe(id);
    if (r.found != npos)
        return InsertResult{iterator(this, m_Buckets + r.found, m_Buckets + m_NumBuckets), false};
    // Room is made here rather than by callers: a full table has no empty bucket left and every
    // later probe would loop. A rehash moves the insertion bucket, so probe again after one.
    const Bucket* before = m_Buckets;
    ResizeForInsert();
    if (m_Buckets != before)
        r = Probe(id);
    Bucket& bucket = m_Buckets[r.insertAt];
    if (m_UseDeleted && m_NumDeleted != 0 && bucket.key == kDeletedKey)
        --m_NumDeleted;
    else
        ++m_NumElements;
    bucket.key = id;
    bucket.value = value;
    return InsertResult{iterator(this, &bucket, m_Buckets + m_NumBuckets), true};
}

bool TextureIdMap::erase(key_type id)
{
    iterator it = find(id);
    if (it == end())
        return false;
    *it = m_DeletedBucket;
    ++m_NumDeleted;
    m_ConsiderShrink = true;
    return true;
}

void TextureIdMap::MaybeShrink()
{
    const size_t live = size();
    if (live < m_ShrinkThreshold && m_NumBuckets > kMinBuckets)
    {
        size_t target = m_NumBuckets / 2;
        while (target > kMinBuckets && float(live) < float(target) * textureidmap_detail::kShrinkFactor)
            target /= 2;
        Rehash(target);
    }
    m_ConsiderShrink = false;
}

void TextureIdMap::ResizeForInsert()
{
    if (m_ConsiderShrink)
        MaybeShrink();
    if (m_NumElements + 1 <= m_GrowThreshold)
        return;
    size_t wanted = kMinBuckets;
    while (float(m_NumElements + 1) >= float(wanted) * textureidmap_detail::kGrowFactor)
        wanted *= 2;
    if (m_NumBuckets >= wanted)
        return;
    size_t target = kMinBuckets;
    while (float(m_NumElements + 1 - m_NumDeleted) >= float(target) * textureidmap_detail::kGrowFactor)
        target *= 2;
    Rehash(target);
}

void TextureIdMap::Rehash(size_t newBucketCount)
{
    Bucket* fresh = AllocateBuckets(newBucketCount);
    const size_t mask = newBucketCount - 1;
    size_t live = 0;
    for (size_t b = 0; b < m_NumBuckets; ++b)
    {
        const Bucket& src = m_Buckets[b];
        if (src.key == kEmptyKey || src.key == kDeletedKey)
            continue;
        size_t i = Hash(src.key) & mask;
        size_t step = 1;
        while (fresh[i].key != kEmptyKey)
        {
            i = (i + step) & mask;
            ++step;
        }
        fresh[i] = src;
        ++live;
    }
    QUARN_FREE(kMemSTL, m_Buckets);
    m_Buckets = fresh;
    m_NumBuckets = newBucketCount;
    m_NumElements = live;
    m_NumDeleted = 0;
    m_ConsiderShrink = false;
    SetThresholds();
}

TextureIdMap::mapped_type TextureIdMap::QueryNativeTexture(key_type id)
{
    ReadWriteSpinLock::AutoReadLock lock(textureidmap_detail::g_TextureIdMapLock);
    TextureIdMap* map = textureidmap_detail::g_TextureIdMap;
    if (map == nullptr)
        return 0;
    iterator it = map->find(id);
    return it == map->end() ? 0 : it->value;
}

void CreateTextureIdMap()
{
    ReadWriteSpinLock::AutoWriteLock lock(textureidmap_detail::g_TextureIdMapLock);
    if (textureidmap_detail::g_TextureIdMap == nullptr)
        textureidmap_detail::g_TextureIdMap = QUARN_NEW(TextureIdMap, kMemRenderer)();
}

void DestroyTextureIdMap()
{
    ReadWriteSpinLock::AutoWriteLock lock(textureidmap_detail::g_TextureIdMapLock);
    QUARN_DELETE(textureidmap_detail::g_TextureIdMap, kMemRenderer);
}

TextureIdMap* GetTextureIdMap()
{
    return textureidmap_detail::g_TextureIdMap;
}

ReadWriteSpinLock& GetTextureIdMapLock()
{
    return textureidmap_detail::g_TextureIdMapLock;
}
