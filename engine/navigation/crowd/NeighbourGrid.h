#pragma once
// A spatial hash of rectangles (agents and obstacles swept over the prediction time), cleared and
// refilled every frame on the main thread and then only read by the neighbour jobs. Items are one
// per covered cell; queries walk the cells nearest the centre first and return each handle once.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class NeighbourGrid
{
public:
    struct Item
    {
        uint64_t handle;
        int32_t next;
        int16_t x;
        int16_t z;
    };

    NeighbourGrid();
    void Init(int itemCapacity);
    void Clear();
    void SetInverseCellSize(float invX, float invZ)
    {
        m_InvCellSizeX = invX;
        m_InvCellSizeZ = invZ;
    }
    // A rectangle with a non-finite coordinate is not inserted.
    void AddItem(uint64_t handle, float minX, float minZ, float maxX, float maxZ);
    int QueryItems(float minX, float minZ, float maxX, float maxZ, uint64_t* handles, int maxHandles) const;

    int GetItemCount() const { return m_ItemCount; }
    int GetItemCapacity() const { return int(m_Items.size()); }
    int GetBucketCount() const { return int(m_Buckets.size()); }
    float GetInverseCellSizeX() const { return m_InvCellSizeX; }
    float GetInverseCellSizeZ() const { return m_InvCellSizeZ; }
    static uint32_t HashCell(int x, int z, int bucketCount)
    {
        return (uint32_t(x) * 73856093u ^ uint32_t(z) * 19349663u) & uint32_t(bucketCount - 1);
    }

private:
    int32_t m_ItemCount;
    dynamic_array<Item> m_Items;
    dynamic_array<int32_t> m_Buckets;
    float m_InvCellSizeX;
    float m_InvCellSizeZ;
    int32_t m_MinX, m_MinZ, m_MaxX, m_MaxZ;
};
