#include "engine/navigation/mesh/NavMeshSwapEndian.h"
#include <cstdint>
#include <cstring>
#include "engine/navigation/mesh/NavMeshTypes.h"

namespace
{
uint32_t NavLoad32(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void NavSwap16(unsigned char* p, size_t count)
{
    for (size_t i = 0; i < count; ++i, p += 2)
    {
        const unsigned char t = p[0];
        p[0] = p[1];
        p[1] = t;
    }
}

void NavSwap32(unsigned char* p, size_t count)
{
    for (size_t i = 0; i < count; ++i, p += 4)
    {
        unsigned char t = p[0];
        p[0] = p[3];
        p[3] = t;
        t = p[1];
        p[1] = p[2];
        p[2] = t;
    }
}

// The counts of a header in this machine's order, or false.
bool NavNativeHeader(const unsigned char* data, size_t dataSize, NavMeshTileHeader& header)
{
    if (data == nullptr || dataSize < size_t(kNavMeshHeaderSize))
        return false;
    std::memcpy(&header, data, sizeof(header));
    return header.magic == kNavMeshMagic && header.version == kNavMeshVersion;
}
} // namespace

bool NavMeshHeaderSwapEndian(unsigned char* data, size_t dataSize)
{
    if (data == nullptr || dataSize < size_t(kNavMeshHeaderSize))
        return false;
    const uint32_t magic = NavLoad32(data);
    const uint32_t version = NavLoad32(data + 4);
    const bool native = magic == kNavMeshMagic && version == uint32_t(kNavMeshVersion);
    const bool swapped = magic == kNavMeshMagicSwapped && version == 0x10000000u;
    if (!native && !swapped)
        return false;
    NavSwap32(data, 18);
    return true;
}

bool NavMeshDataSwapEndian(unsigned char* data, size_t dataSize)
{
    NavMeshTileHeader h;
    if (!NavNativeHeader(data, dataSize, h))
        return false;
    const int64_t expected = NavMeshTileDataSize(h);
    if (expected < 0 || uint64_t(expected) != uint64_t(dataSize))
        return false;
    unsigned char* p = data + kNavMeshHeaderSize;
    NavSwap32(p, 3 * size_t(h.vertCount));
    p += 12 * size_t(h.vertCount);
    for (int i = 0; i < h.polyCount; ++i, p += 32)
    {
        NavSwap16(p, 12); // verts[6], neis[6]
        NavSwap32(p + 24, 1); // flags; vertCount, area and the two spare bytes stay
    }
    for (int i = 0; i < h.detailMeshCount; ++i, p += 12)
    {
        NavSwap32(p, 2);
        NavSwap16(p + 8, 2);
    }
    NavSwap32(p, 3 * size_t(h.detailVertCount));
    p += 12 * size_t(h.detailVertCount);
    NavSwap16(p, 4 * size_t(h.detailTriCount));
    p += 8 * size_t(h.detailTriCount);
    for (int i = 0; i < h.bvNodeCount; ++i, p += 16)
    {
        NavSwap16(p, 6);
        NavSwap32(p + 12, 1);
    }
    return true;
}

bool NavMeshTileDataFromOtherByteOrder(unsigned char* data, size_t dataSize)
{
    if (data == nullptr || dataSize < size_t(kNavMeshHeaderSize) || NavLoad32(data) != kNavMeshMagicSwapped)
        return false;
    if (!NavMeshHeaderSwapEndian(data, dataSize))
        return false;
    if (!NavMeshDataSwapEndian(data, dataSize))
    {
        NavMeshHeaderSwapEndian(data, dataSize); // back as it came
        return false;
    }
    return true;
}

bool NavMeshTileDataToOtherByteOrder(unsigned char* data, size_t dataSize)
{
    if (!NavMeshDataSwapEndian(data, dataSize))
        return false;
    return NavMeshHeaderSwapEndian(data, dataSize);
}
