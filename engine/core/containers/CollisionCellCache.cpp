#include "engine/core/containers/CollisionCellCache.h"
#include <cmath>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CityHash.h"

static_assert(sizeof(CollisionCellCache::Entry) == 40, "key, two values, two ints");

namespace
{
// Empty buckets carry this key; a real key equal to it has odds of 2^-64.
const uint64_t kEmptyKey = 0xFFFFFFFFFFFFFFFFull;

int32_t CellCoordinate(float v)
{
    float f = std::floor(v);
    // Out-of-range and not-a-number coordinates are clamped rather than converted undefined.
    if (!(f >= -2147483648.0f))
        return f != f ? 0 : INT32_MIN;
    if (f >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(f);
}

uint64_t DeletedMarker()
{
    const int32_t zero[3] = {0, 0, 0};
    return CityHash64(zero, sizeof(zero));
}
} // namespace

CollisionCellCache::CollisionCellCache()
    : m_Buckets(nullptr), m_BucketCount(0), m_ElementCount(0), m_DeletedCount(0), m_EmptyKey(kEmptyKey),
      m_DeletedKey(DeletedMarker())
{
    AllocateBuckets(kMinBucketCount);
}

CollisionCellCache::~CollisionCellCache()
{
    FreeMemory(m_Buckets, kMemSTL);
}

void CollisionCellCache::AllocateBuckets(size_t count)
{
    m_Buckets = static_cast<Entry*>(AllocateMemory(count * sizeof(Entry), 16, kMemSTL, 0, __FILE__, __LINE__));
    m_BucketCount = count;
    for (size_t i = 0; i < count; ++i)
        m_Buckets[i].key = m_EmptyKey;
}

int CollisionCellCache::DirectionFace(const Vector3f& d)
{
    float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (ax >= ay && ax >= az)
        return d.x > 0.0f ? 0 : 1;
    if (ay >= az)
        return d.y > 0.0f ? 2 : 3;
    return d.z > 0.0f ? 4 : 5;
}

uint64_t CollisionCellCache::ComputeKey(const Vector3f& position, const Vector3f& direction, float cellSize)
{
    const int32_t cell[3] = {CellCoordinate(position.x / cellSize), CellCoordinate(position.y / (4.0f * cellSize)),
                             CellCoordinate(position.z / cellSize)};
    return CityHash64(cell, sizeof(cell)) ^ static_cast<uint64_t>(DirectionFace(direction));
}

size_t CollisionCellCache::Probe(uint64_t key, bool& found) const
{
    const size_t mask = m_BucketCount - 1;
    size_t index = static_cast<size_t>(key >> 32) & mask;
    size_t reusable = SIZE_MAX;
    for (size_t k = 1;; ++k)
    {
        const Entry& e = m_Buckets[index];
        if (e.key == m_EmptyKey)
        {
            found = false;
            return reusable != SIZE_MAX ? reusable : index;
        }
        if (IsDeleted(e))
        {
            if (reusable == SIZE_MAX)
                reusable = index;
        }
        else if (e.key == key)
        {
            found = true;
            return index;
        }
        index = (index + k) & mask;
    }
}

void CollisionCellCache::Grow(size_t minElements)
{
    size_t count = kMinBucketCount;
    while (count / 2 <= minElements)
        count *= 2;
    Entry* old = m_Buckets;
    size_t oldCount = m_BucketCount;
    AllocateBuckets(count);
    size_t moved = 0;
    for (size_t i = 0; i < oldCount; ++i)
    {
        const Entry& e = old[i];
        if (e.key == m_EmptyKey || (m_DeletedCount > 0 && e.key == m_DeletedKey))
            continue;
        bool found;
        m_Buckets[Probe(e.key, found)] = e;
        ++moved;
    }
    m_ElementCount = moved;
    m_DeletedCount = 0;
    FreeMemory(old, kMemSTL);
}

bool CollisionCellCache::Insert(const Vector3f& position, const Vector3f& direction, const Vector3f& firstValue,
                                const Vector3f& secondValue, int32_t firstInt, int32_t secondInt, float cellSize)
{
    uint64_t key = ComputeKey(position, direction, cellSize);
    bool found;
    size_t index = Probe(key, found);
    if (!found)
    {
        if (m_ElementCount + 1 > m_BucketCount / 2)
        {
            Grow(m_ElementCount + 1);
            index = Probe(key, found);
        }
        if (IsDeleted(m_Buckets[index]))
            --m_DeletedCount;
        ++m_ElementCount;
    }
    Entry& e = m_Buckets[index];
    e.key = key;
    e.firstValue = firstValue;
    e.secondValue = secondValue;
    e.firstInt = firstInt;
    e.secondInt = secondInt;
    return true;
}

bool CollisionCellCache::Find(const Vector3f& position, const Vector3f& direction, Vector3f& firstValue,
                              Vector3f& secondValue, int32_t& firstInt, int32_t& secondInt, float cellSize) const
{
    bool found;
    const Entry& e = m_Buckets[Probe(ComputeKey(position, direction, cellSize), found)];
    if (!found)
        return false;
    firstValue = e.firstValue;
    secondValue = e.secondValue;
    firstInt = e.firstInt;
    secondInt = e.secondInt;
    return true;
}

void CollisionCellCache::Clear()
{
    FreeMemory(m_Buckets, kMemSTL);
    AllocateBuckets(kMinBucketCount);
    m_ElementCount = 0;
    m_DeletedCount = 0;
}
