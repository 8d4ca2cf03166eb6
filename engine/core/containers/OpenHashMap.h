#pragma once
// An open-addressing hash map over one power-of-two bucket array (at least 32 buckets). A bucket
// whose key equals the empty marker is free; when a deleted marker is set, a bucket holding it
// is an erased one. Probing from the home bucket (hash & (count - 1)) adds 1, 2, 3, ...
// cumulatively. At most half the buckets are in use (live and erased); an insertion that would
// pass that first rebuilds the table without erased buckets. Erasing arms a shrink check that
// the next insertion runs. Iteration walks the buckets in index order.
#include <cstddef>
#include <cstdint>
#include <utility>
#include "engine/core/containers/DynamicArray.h"

template <typename Key, typename Value, typename Hasher, typename Equal>
class OpenHashMap
{
public:
    struct Bucket
    {
        Key key;
        Value value;
    };
    static const uint32_t kMinBuckets = 32;

    OpenHashMap(MemLabelId label, const Key& emptyKey, const Value& emptyValue = Value())
        : m_Buckets(label), m_EmptyKey(emptyKey), m_EmptyValue(emptyValue)
    {
        Reset(kMinBuckets);
    }
    OpenHashMap(const OpenHashMap&) = delete;
    OpenHashMap& operator=(const OpenHashMap&) = delete;

    void SetDeletedKey(const Key& key)
    {
        m_DeletedKey = key;
        m_HasDeletedKey = true;
    }

    uint32_t Size() const { return m_Live; }
    bool Empty() const { return m_Live == 0; }
    uint32_t BucketCount() const { return uint32_t(m_Buckets.size()); }
    const Bucket& BucketAt(uint32_t i) const { return m_Buckets[i]; }
    Bucket& BucketAt(uint32_t i) { return m_Buckets[i]; }
    bool IsLive(uint32_t i) const { return !IsFree(m_Buckets[i].key) && !IsDeleted(m_Buckets[i].key); }

    // Back to 32 free buckets.
    void Clear()
    {
        Reset(kMinBuckets);
        m_ShrinkArmed = false;
    }

    Value* Find(const Key& key)
    {
        const uint32_t i = FindIndex(key);
        return i == kNotFound ? nullptr : &m_Buckets[i].value;
    }
    const Value* Find(const Key& key) const { return const_cast<OpenHashMap*>(this)->Find(key); }

    // Stores the entry unless the key is present already; answers the entry's value and
    // whether it was inserted. Keys equal to a marker are refused (null, false).
    std::pair<Value*, bool> Insert(const Key& key, const Value& value)
    {
        if (IsFree(key) || IsDeleted(key))
            return {nullptr, false};
        if (const uint32_t i = FindIndex(key); i != kNotFound)
            return {&m_Buckets[i].value, false};
        MakeRoom();
        const uint32_t i = ProbeForInsert(key);
        Bucket& b = m_Buckets[i];
        if (IsDeleted(b.key))
            --m_Deleted;
        b.key = key;
        b.value = value;
        ++m_Live;
        return {&b.value, true};
    }

    bool Erase(const Key& key)
    {
        if (!m_HasDeletedKey)
            return false;
        const uint32_t i = FindIndex(key);
        if (i == kNotFound)
            return false;
        m_Buckets[i].key = m_DeletedKey;
        m_Buckets[i].value = m_EmptyValue;
        --m_Live;
        ++m_Deleted;
        m_ShrinkArmed = true;
        return true;
    }

    // Calls f(key, value) for every live entry in bucket order.
    template <typename F>
    void ForEach(F&& f)
    {
        for (uint32_t i = 0; i < m_Buckets.size(); ++i)
            if (IsLive(i))
                f(m_Buckets[i].key, m_Buckets[i].value);
    }
    template <typename F>
    void ForEach(F&& f) const
    {
        for (uint32_t i = 0; i < m_Buckets.size(); ++i)
            if (IsLive(i))
                f(m_Buckets[i].key, m_Buckets[i].value);
    }

private:
    static const uint32_t kNotFound = 0xFFFFFFFFu;

    bool IsFree(const Key& k) const { return Equal()(k, m_EmptyKey); }
    bool IsDeleted(const Key& k) const { return m_HasDeletedKey && Equal()(k, m_DeletedKey); }
    uint32_t Mask() const { return uint32_t(m_Buckets.size()) - 1; }

    void Reset(uint32_t count)
    {
        m_Buckets.clear_dealloc();
        m_Buckets.resize_initialized(count, Bucket{m_EmptyKey, m_EmptyValue});
        m_Live = 0;
        m_Deleted = 0;
    }

    uint32_t FindIndex(const Key& key) const
    {
        if (m_Live == 0 || IsFree(key) || IsDeleted(key))
            return kNotFound;
        const uint32_t mask = Mask();
        uint32_t i = uint32_t(Hasher()(key)) & mask;
        for (uint32_t step = 1; step <= mask + 1; ++step)
        {
            const Key& k = m_Buckets[i].key;
            if (IsFree(k))
                return kNotFound;
            if (!IsDeleted(k) && Equal()(k, key))
                return i;
            i = (i + step) & mask;
        }
        return kNotFound;
    }

    // The first erased bucket on the probe path, else the free bucket that ends it.
    uint32_t ProbeForInsert(const Key& key) const
    {
        const uint32_t mask = Mask();
        uint32_t i = uint32_t(Hasher()(key)) & mask;
        uint32_t firstDeleted = kNotFound;
        for (uint32_t step = 1;; ++step)
        {
            const Key& k = m_Buckets[i].key;
            if (IsFree(k))
                return firstDeleted != kNotFound ? firstDeleted : i;
            if (IsDeleted(k) && firstDeleted == kNotFound)
                firstDeleted = i;
            if (step > mask + 1)
                return firstDeleted; // a full probe cycle; room is always made first
            i = (i + step) & mask;
        }
    }

    void Rebuild(uint32_t count)
    {
        dynamic_array<Bucket> old(m_Buckets.get_memory_label());
        old.swap(m_Buckets);
        Reset(count);
        for (uint32_t i = 0; i < old.size(); ++i)
        {
            const Key& k = old[i].key;
            if (IsFree(k) || IsDeleted(k))
                continue;
            const uint32_t at = ProbeForInsert(k);
            m_Buckets[at].key = std::move(old[i].key);
            m_Buckets[at].value = std::move(old[i].value);
            ++m_Live;
        }
    }

    void MakeRoom()
    {
        const uint32_t count = uint32_t(m_Buckets.size());
        if (m_ShrinkArmed)
        {
            m_ShrinkArmed = false;
            if (m_Live * 5 < count && count > kMinBuckets)
            {
                uint32_t target = count / 2;
                while (target > kMinBuckets && m_Live * 5 < target)
                    target /= 2;
                if (target < kMinBuckets)
                    target = kMinBuckets;
                Rebuild(target);
            }
        }
        if ((m_Live + m_Deleted + 1) * 2 > uint32_t(m_Buckets.size()))
        {
            uint32_t target = kMinBuckets;
            while (target / 2 <= m_Live + 1)
                target *= 2;
            Rebuild(target);
        }
    }

    dynamic_array<Bucket> m_Buckets;
    Key m_EmptyKey;
    Key m_DeletedKey{};
    Value m_EmptyValue;
    uint32_t m_Live = 0;
    uint32_t m_Deleted = 0;
    bool m_HasDeletedKey = false;
    bool m_ShrinkArmed = false;
};
