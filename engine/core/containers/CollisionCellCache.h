#pragma once
// Remembers collision results per grid cell and direction face: an open-addressing hash table
// keyed by the CityHash64 of the cell coordinates exclusive-or the face. Cells are four times
// as tall as they are wide. Owned by one thread at a time.
#include <cstddef>
#include <cstdint>
#include "engine/core/math/Vector3f.h"

class CollisionCellCache
{
public:
    struct Entry
    {
        uint64_t key;
        Vector3f firstValue;
        Vector3f secondValue;
        int32_t firstInt;
        int32_t secondInt;
    };

    static constexpr size_t kMinBucketCount = 32;

    CollisionCellCache();
    ~CollisionCellCache();
    CollisionCellCache(const CollisionCellCache&) = delete;
    CollisionCellCache& operator=(const CollisionCellCache&) = delete;

    // Adds the entry, or overwrites the values of the entry with the same key. Always true.
    bool Insert(const Vector3f& position, const Vector3f& direction, const Vector3f& firstValue,
                const Vector3f& secondValue, int32_t firstInt, int32_t secondInt, float cellSize);
    bool Find(const Vector3f& position, const Vector3f& direction, Vector3f& firstValue, Vector3f& secondValue,
              int32_t& firstInt, int32_t& secondInt, float cellSize) const;
    // Back to 32 empty buckets.
    void Clear();

    static uint64_t ComputeKey(const Vector3f& position, const Vector3f& direction, float cellSize);
    // 0, 1 for +x, -x; 2, 3 for +y, -y; 4, 5 for +z, -z, by the largest absolute component.
    static int DirectionFace(const Vector3f& direction);

    size_t GetBucketCount() const { return m_BucketCount; }
    size_t GetElementCount() const { return m_ElementCount; }

private:
    void AllocateBuckets(size_t count);
    bool IsDeleted(const Entry& e) const { return m_DeletedCount > 0 && e.key == m_DeletedKey; }
    // The bucket holding key, or the bucket where it would go (an empty or reusable one).
    size_t Probe(uint64_t key, bool& found) const;
    void Grow(size_t minElements);

    Entry* m_Buckets;
    size_t m_BucketCount;
    size_t m_ElementCount;
    size_t m_DeletedCount;
    uint64_t m_EmptyKey;
    uint64_t m_DeletedKey;
};
