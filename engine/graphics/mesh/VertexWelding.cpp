#include "engine/graphics/mesh/VertexWelding.h"

#include <cmath>
#include "engine/core/math/PositionHash.h"

namespace vertexwelding_detail
{
const uint32_t kMaxWeldVertices = 65536;
const uint32_t kNoVertex = 0xFFFFFFFFu;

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

// Survivors move to the front in order; a vertex merges into the latest survivor of equal
// position whose attributes match (a chain holds its bucket's survivors newest first, and every
// survivor of one position shares a bucket, so which one matches does not depend on the hash).
// Twice as many buckets as vertices: a look-up compares half an entry of another position on
// average. A vertex with a NaN coordinate equals nothing: it survives without a look-up and
// stays out of the chains, which would otherwise gather every such vertex in one bucket.
template <typename Index>
uint32_t WeldInPlace(Vector3f* positions, WeldVertexAttributes* attributes, uint32_t n, Index* remap, uint64_t key,
                     uint64_t& comparisons)
{
    int bits = 1;
    while ((uint64_t(1) << bits) < 2 * uint64_t(n))
        ++bits;
    const int shift = 64 - bits;
    dynamic_array<uint32_t> heads(kMemTempAlloc);
    heads.resize_initialized(size_t(1) << bits, kNoVertex);
    dynamic_array<uint32_t> next(kMemTempAlloc);
    next.resize_uninitialized(n);

    uint64_t compared = 0;
    uint32_t written = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector3f p = positions[i];
        const bool comparable = p.x == p.x && p.y == p.y && p.z == p.z;
        const size_t bucket = comparable ? size_t(HashPositionBits(p, key) >> shift) : 0;
        uint32_t match = kNoVertex;
        for (uint32_t j = comparable ? heads[bucket] : kNoVertex; j != kNoVertex; j = next[j])
        {
            ++compared;
            const Vector3f& q = positions[j];
            if (q.x == p.x && q.y == p.y && q.z == p.z &&
                (attributes == nullptr || SameAttributes(attributes[j], attributes[i])))
            {
                match = j;
                break;
            }
        }
        if (match != kNoVertex)
        {
            remap[i] = Index(match);
            continue;
        }
        remap[i] = Index(written);
        positions[written] = p;
        if (attributes != nullptr)
            attributes[written] = attributes[i];
        if (comparable)
        {
            next[written] = heads[bucket];
            heads[bucket] = written;
        }
        ++written;
    }
    comparisons += compared;
    return written;
}

bool WeldVerticesCounting(dynamic_array<Vector3f>& positions, dynamic_array<WeldVertexAttributes>& attributes,
                          dynamic_array<uint16_t>& indices, dynamic_array<uint16_t>& remap, uint64_t key,
                          uint64_t& comparisons)
{
    const size_t n = positions.size();
    const bool withAttributes = !attributes.empty();
    // 16-bit remaps and indices cannot describe more vertices; indices past the positions and
    // attribute arrays of another length would be read out of range.
    bool weldable = n <= kMaxWeldVertices && (!withAttributes || attributes.size() == n);
    for (size_t i = 0; weldable && i < indices.size(); ++i)
        weldable = indices[i] < n;
    if (!weldable || n == 0)
    {
        IdentityRemap(uint32_t(n < kMaxWeldVertices + 1 ? n : kMaxWeldVertices + 1), remap);
        return false;
    }
    remap.resize_uninitialized(n);
    const uint32_t written = WeldInPlace(positions.data(), withAttributes ? attributes.data() : nullptr, uint32_t(n),
                                         remap.data(), key, comparisons);
    if (written == n)
        return false;
    positions.resize_uninitialized(written);
    if (withAttributes)
        attributes.resize_uninitialized(written);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = remap[indices[i]];
    return true;
}
} // namespace vertexwelding_detail

bool WeldVertices(dynamic_array<Vector3f>& positions, dynamic_array<WeldVertexAttributes>& attributes,
                  dynamic_array<uint16_t>& indices, dynamic_array<uint16_t>& remap)
{
    uint64_t comparisons = 0;
    return vertexwelding_detail::WeldVerticesCounting(positions, attributes, indices, remap, PositionHashKey(),
                                                      comparisons);
}

bool WeldVertexPositions(dynamic_array<Vector3f>& positions, dynamic_array<uint16_t>& indices,
                         dynamic_array<uint16_t>& remap)
{
    dynamic_array<WeldVertexAttributes> none(kMemTempAlloc);
    return WeldVertices(positions, none, indices, remap);
}

uint32_t WeldPositionsInPlace(Vector3f* positions, uint32_t count, uint32_t* remap)
{
    uint64_t comparisons = 0;
    return vertexwelding_detail::WeldInPlace(positions, nullptr, count, remap, PositionHashKey(), comparisons);
}
