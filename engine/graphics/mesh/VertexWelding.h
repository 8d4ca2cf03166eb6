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
// where no 16-bit identity exists).
bool WeldVertices(dynamic_array<Vector3f>& positions, dynamic_array<WeldVertexAttributes>& attributes,
                  dynamic_array<uint16_t>& indices, dynamic_array<uint16_t>& remap);
// WeldVertices without attributes.
bool WeldVertexPositions(dynamic_array<Vector3f>& positions, dynamic_array<uint16_t>& indices,
                         dynamic_array<uint16_t>& remap);
