#pragma once
// Merging duplicate vertices of an indexed mesh with 16-bit indices (collision meshes are built
// from welded positions).
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"

// One optional per-vertex attribute record: four floats compared with a 1e-6 tolerance and
// four integers compared exactly.
struct WeldVertexAttributes
{
    float values[4];
    int32_t ids[4];
};
static_assert(sizeof(WeldVertexAttributes) == 32, "one 32-byte attribute record per vertex");

// Vertices with equal positions (and matching attributes, when given) become one: the first of
// each group survives, survivors keep their order. `remap` receives, per input vertex, its new
// index. True when at least one vertex was merged (arrays shrunk, indices rewritten); false when
// every vertex is distinct, and also when the input cannot be welded with 16-bit indices (more
// than 65536 vertices, an index at or past the vertex count, or an attribute array of another
// length): then nothing changes and `remap` is the identity (left empty past 65536 vertices,
// where no 16-bit identity exists). The cost is linear in the vertices whatever their positions,
// but for vertices of one position whose attributes differ: each is compared with the others
// kept at that position (the tolerance admits no hash), n of them n^2 / 2 comparisons.
bool WeldVertices(dynamic_array<Vector3f>& positions, dynamic_array<WeldVertexAttributes>& attributes,
                  dynamic_array<uint16_t>& indices, dynamic_array<uint16_t>& remap);
// WeldVertices without attributes.
bool WeldVertexPositions(dynamic_array<Vector3f>& positions, dynamic_array<uint16_t>& indices,
                         dynamic_array<uint16_t>& remap);
// The same weld of positions alone for any count with 32-bit remaps: the survivors move to the
// front of `positions` in order, `remap` (count entries) receives each vertex's new index, and
// the survivors' count is returned.
uint32_t WeldPositionsInPlace(Vector3f* positions, uint32_t count, uint32_t* remap);

namespace vertexwelding_detail
{
// WeldVertices with the hash key given and the number of stored vertices its look-ups compared
// added to `comparisons`: the weld's cost is linear while that stays within a constant times the
// vertex count, whatever the key.
bool WeldVerticesCounting(dynamic_array<Vector3f>& positions, dynamic_array<WeldVertexAttributes>& attributes,
                          dynamic_array<uint16_t>& indices, dynamic_array<uint16_t>& remap, uint64_t key,
                          uint64_t& comparisons);
} // namespace vertexwelding_detail
