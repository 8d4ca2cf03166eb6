#include "engine/graphics/mesh/VertexWelding.h"

#include <cmath>
#include <cstring>

namespace vertexwelding_detail
{
const uint32_t kMaxWeldVertices = 65536;

uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The sign bit of each coordinate drops out of the mask (11 and 17 are odd), so +0 and -0 share
// a bucket, as their equal comparison needs.
uint32_t PositionHash(const Vector3f& p)
{
    uint32_t h = (FloatBits(p.x) + 11u * FloatBits(p.y) - 17u * FloatBits(p.z)) & 0x7fffffffu;
    return h ^ (h >> 12) ^ (h >> 22);
}

bool SameAttributes(const WeldVertexAttributes& a, const WeldVertexAttributes& b)
{
    for (int k = 0; k < 4; ++k)
        if (!(std::fabs(a.values[k] - b.values[k]) <= 1e-6f) || a.ids[k] != b.ids[k])
            return false;
    return true;
}

void IdentityRemap(uint32_t count, dynamic_array<uint16_t>& remap)
{
    if (count > kMaxWeldVertices)
    {
        remap.clear_dealloc();
        return;
    }
    remap.resize_uninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        remap[i] = uint16_t(i);
}
} // namespace vertexwelding_detail

bool WeldVertices(dynamic_array<Vector3f>& positions, dynamic_array<WeldVertexAttributes>& attributes,
                  dynamic_array<uint16_t>& indices, dynamic_array<uint16_t>& remap)
{
    namespace d = vertexwelding_detail;
    const size_t n = positions.size();
    const bool withAttributes = !attributes.empty();
    // 16-bit remaps and indices cannot describe more vertices; indices past the positions and
    // attribute arrays of another length would be read out of range.
    bool weldable = n <= d::kMaxWeldVertices && (!withAttributes || attributes.size() == n);
    for (size_t i = 0; weldable && i < indices.size(); ++i)
        weldable = indices[i] < n;
    if (!weldable || n == 0)
    {
        d::IdentityRemap(uint32_t(n < d::kMaxWeldVertices + 1 ? n : d::kMaxWeldVertices + 1), remap);
        return false;
    }

    uint32_t buckets = 1;
    while (buckets < n)
        buckets <<= 1;
    dynamic_array<int32_t> heads(kMemTempAlloc);
    heads.resize_uninitialized(buckets);
    for (uint32_t b = 0; b < buckets; ++b)
        heads[b] = -1;
    dynamic_array<int32_t> next(kMemTempAlloc);
    next.resize_uninitialized(n);
    remap.resize_uninitialized(n);

    uint32_t written = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const Vector3f p = positions[i];
        const uint32_t bucket = d::PositionHash(p) & (buckets - 1);
        int32_t match = -1;
        for (int32_t j = heads[bucket]; j != -1; j = next[size_t(j)])
        {
            const Vector3f& q = positions[size_t(j)];
            if (q.x == p.x && q.y == p.y && q.z == p.z &&
                (!withAttributes || d::SameAttributes(attributes[size_t(j)], attributes[i])))
            {
                match = j;
                break;
            }
        }
        if (match >= 0)
        {
            remap[i] = uint16_t(match);
            continue;
        }
        remap[i] = uint16_t(written);
        positions[written] = p;
        if (withAttributes)
            attributes[written] = attributes[i];
        next[written] = heads[bucket];
        heads[bucket] = int32_t(written);
        ++written;
    }
    if (written == n)
        return false;
    positions.resize_uninitialized(written);
    if (withAttributes)
        attributes.resize_uninitialized(written);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = remap[indices[i]];
    return true;
}

bool WeldVertexPositions(dynamic_array<Vector3f>& positions, dynamic_array<uint16_t>& indices,
                         dynamic_array<uint16_t>& remap)
{
    dynamic_array<WeldVertexAttributes> none(kMemTempAlloc);
    return WeldVertices(positions, none, indices, remap);
}
