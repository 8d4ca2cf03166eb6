#pragma once
// The process-wide map from texture id to the back end's texture data: an open-addressing
// table (Jenkins hash, triangular probing, a deleted marker) behind one read-write spin lock.
// Readers take the read lock around a lookup, writers the write lock around an update.
#include <cstddef>
#include <cstdint>
#include "engine/core/threads/ReadWriteSpinLock.h"

class TextureIdMap
{
public:
    typedef uint32_t key_type;
    typedef intptr_t mapped_type;

    // The two keys the table reserves for itself: they can never be stored.
    static const key_type kEmptyKey = 0xFFFFFFFFu;
    static const key_type kDeletedKey = 0xFFFFFFFEu;
    static const size_t kMinBuckets = 32;

    struct Bucket
    {
        key_type key;
        mapped_type value;
    };

    class iterator
    {
    public:
        iterator() : m_Map(nullptr), m_Bucket(nullptr), m_End(nullptr) {}
        iterator(const TextureIdMap* map, Bucket* bucket, Bucket* end) : m_Map(map), m_Bucket(bucket), m_End(end) {}
        Bucket& operator*() const { return *m_Bucket; }
        Bucket* operator->() const { return m_Bucket; }
        iterator& operator++()
        {
            ++m_Bucket;
            SkipEmptyAndDeleted();
            return *this;
        }
        bool operator==(const iterator& o) const { return m_Bucket == o.m_Bucket; }
        bool operator!=(const iterator& o) const { return m_Bucket != o.m_Bucket; }
        void SkipEmptyAndDeleted();

    private:
        const TextureIdMap* m_Map;
        Bucket* m_Bucket;
        Bucket* m_End;
    };

    TextureIdMap();
    ~TextureIdMap();
    TextureIdMap(const TextureIdMap&) = delete;
    TextureIdMap& operator=(const TextureIdMap&) = delete;

    iterator begin();
    iterator end();
    // End when absent (always for the two reserved keys).
    iterator find(key_type id);
    // {iterator, inserted}; a present id is returned unchanged with inserted false.
    struct InsertResult
    {
        iterator position;
        bool inserted;
    };
    // Makes room for a new id itself (shrinks when erase asked for it, grows when needed).
    InsertResult insert(key_type id, mapped_type value);
    bool erase(key_type id);

    size_t size() const { return m_NumElements - m_NumDeleted; }
    size_t bucket_count() const { return m_NumBuckets; }
    size_t deleted_count() const { return m_NumDeleted; }
    size_t element_count() const { return m_NumElements; }

    static bool IsReservedKey(key_type id) { return id == kEmptyKey || id == kDeletedKey; }
    static uint32_t Hash(uint32_t key);

    // The lookup the back ends do under the read lock: the value or 0.
    static mapped_type QueryNativeTexture(key_type id);

private:
    struct ProbeResult
    {
        size_t found;      // npos when absent
        size_t insertAt;
    };
    static const size_t npos = ~size_t(0);

    ProbeResult Probe(key_type id) const;
    // Makes room for one more element: shrink when erase asked for it, grow when needed.
    void ResizeForInsert();
    void MaybeShrink();
    void Rehash(size_t newBucketCount);
    void SetThresholds();
    static Bucket* AllocateBuckets(size_t count);

    size_t m_NumDeleted;
    bool m_UseDeleted;
    bool m_EmptyKeySet;
    Bucket m_DeletedBucket;
    Bucket* m_Buckets;
    size_t m_NumBuckets;
    size_t m_NumElements;
    size_t m_ShrinkThreshold;
    size_t m_GrowThreshold;
    bool m_ConsiderShrink;
};

void CreateTextureIdMap();
void DestroyTextureIdMap();
// Null before CreateTextureIdMap and after DestroyTextureIdMap.
TextureIdMap* GetTextureIdMap();
// The one lock word shared by every user of the map.
ReadWriteSpinLock& GetTextureIdMapLock();
