#include "engine/navigation/crowd/NeighbourGrid.h"
#include <cmath>

namespace
{
// floor(v), clamped to the int16 range the items store: far or huge coordinates share the edge
// cells instead of wrapping around. The caller has rejected non-finite input.
inline int NeighbourCell(float v)
{
    const float f = std::floor(v);
    if (!(f > -32768.0f))
        return -32768;
    if (f > 32767.0f)
        return 32767;
    return int(f);
}

inline bool NeighbourRectFinite(float a, float b, float c, float d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}
} // namespace

NeighbourGrid::NeighbourGrid()
    : m_ItemCount(0), m_Items(kMemAI), m_Buckets(kMemAI), m_InvCellSizeX(1.0f), m_InvCellSizeZ(1.0f), m_MinX(65535),
      m_MinZ(65535), m_MaxX(-65535), m_MaxZ(-65535)
{
}

void NeighbourGrid::Init(int itemCapacity)
{
    if (itemCapacity < 0)
        itemCapacity = 0;
    m_Items.resize_uninitialized(size_t(itemCapacity));
    int pow2 = 1;
    while (pow2 < itemCapacity)
        pow2 <<= 1;
    int buckets = pow2 / 2;
    if (buckets < 4)
        buckets = 4;
    m_Buckets.resize_uninitialized(size_t(buckets));
    m_InvCellSizeX = 1.0f;
    m_InvCellSizeZ = 1.0f;
    Clear();
}

void NeighbourGrid::Clear()
{
    for (int32_t& b : m_Buckets)
        b = -1;
    m_ItemCount = 0;
    m_MinX = 65535;
    m_MinZ = 65535;
    m_MaxX = -65535;
    m_MaxZ = -65535;
}

void NeighbourGrid::AddItem(uint64_t handle, float minX, float minZ, float maxX, float maxZ)
{
    if (m_Buckets.empty())
        return;
    const float ax = minX * m_InvCellSizeX, az = minZ * m_InvCellSizeZ;
    const float bx = maxX * m_InvCellSizeX, bz = maxZ * m_InvCellSizeZ;
    if (!NeighbourRectFinite(ax, az, bx, bz))
        return;
    const int ix0 = NeighbourCell(ax), iz0 = NeighbourCell(az);
    const int ix1 = NeighbourCell(bx), iz1 = NeighbourCell(bz);
    m_MinX = ix0 < m_MinX ? ix0 : m_MinX;
    m_MinZ = iz0 < m_MinZ ? iz0 : m_MinZ;
    m_MaxX = ix1 > m_MaxX ? ix1 : m_MaxX;
    m_MaxZ = iz1 > m_MaxZ ? iz1 : m_MaxZ;
    const int capacity = int(m_Items.size());
    const int buckets = int(m_Buckets.size());
    for (int iz = iz0; iz <= iz1; ++iz)
    {
        for (int ix = ix0; ix <= ix1; ++ix)
        {
            if (m_ItemCount >= capacity)
                return;
            const uint32_t h = HashCell(ix, iz, buckets);
            Item& item = m_Items[size_t(m_ItemCount)];
            item.handle = handle;
            item.next = m_Buckets[h];
            item.x = int16_t(ix);
            item.z = int16_t(iz);
            m_Buckets[h] = m_ItemCount++;
        }
    }
}

int NeighbourGrid::QueryItems(float minX, float minZ, float maxX, float maxZ, uint64_t* handles, int maxHandles) const
{
    if (m_Buckets.empty() || maxHandles <= 0)
        return 0;
    const float ax = minX * m_InvCellSizeX, az = minZ * m_InvCellSizeZ;
    const float bx = maxX * m_InvCellSizeX, bz = maxZ * m_InvCellSizeZ;
    if (!NeighbourRectFinite(ax, az, bx, bz))
        return 0;
    int ix0 = NeighbourCell(ax), iz0 = NeighbourCell(az);
    int ix1 = NeighbourCell(bx), iz1 = NeighbourCell(bz);
    ix0 = ix0 > m_MinX ? ix0 : m_MinX;
    iz0 = iz0 > m_MinZ ? iz0 : m_MinZ;
    ix1 = ix1 < m_MaxX ? ix1 : m_MaxX;
    iz1 = iz1 < m_MaxZ ? iz1 : m_MaxZ;
    if (ix0 > ix1 || iz0 > iz1)
        return 0;
    const int buckets = int(m_Buckets.size());
    int n = 0;
    if (ix0 == ix1 && iz0 == iz1)
    {
        for (int i = m_Buckets[HashCell(ix0, iz0, buckets)]; i != -1; i = m_Items[size_t(i)].next)
        {
            const Item& item = m_Items[size_t(i)];
            if (item.x != ix0 || item.z != iz0)
                continue;
            handles[n++] = item.handle;
            if (n >= maxHandles)
                break;
        }
        return n;
    }
    const int cx = (ix0 + ix1) / 2;
    const int cz = (iz0 + iz1) / 2;
    const int sx = (ix1 - ix0 + 1) | 1;
    const int sz = (iz1 - iz0 + 1) | 1;
    const int side = sx > sz ? sx : sz;
    int x = 0, y = 0, dx = 0, dy = -1;
    const long steps = long(side) * long(side);
    for (long step = 0; step < steps; ++step)
    {
        const int gx = cx + x;
        const int gz = cz + y;
        if (gx >= ix0 && gx <= ix1 && gz >= iz0 && gz <= iz1)
        {
            // Items are rebuilt each frame and the answer is small: a linear duplicate check.
            const int cellStart = n;
            for (int i = m_Buckets[HashCell(gx, gz, buckets)]; i != -1; i = m_Items[size_t(i)].next)
            {
                const Item& item = m_Items[size_t(i)];
                if (item.x != gx || item.z != gz)
                    continue;
                bool seen = false;
                for (int k = 0; k < cellStart && !seen; ++k)
                    seen = handles[k] == item.handle;
                if (seen)
                    continue;
                handles[n++] = item.handle;
                if (n >= maxHandles)
                    return n;
            }
        }
        if (x == y || (x < 0 && x == -y) || (x > 0 && x == 1 - y))
        {
            const int t = dx;
            dx = -dy;
            dy = t;
        }
        x += dx;
        y += dy;
    }
    return n;
}
