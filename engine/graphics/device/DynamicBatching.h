#pragma once
// Synchronous dynamic batching (GfxDevice::BeginDynamicBatching, DynamicBatchMesh,
// EndDynamicBatching) and its two per-mesh steps, which the batching jobs also use: indices
// rebased into the batch (quads as triangle pairs, strips stitched and kept in winding) and
// vertices transformed into world space.
#include <cstdint>
#include "engine/graphics/mesh/VertexData.h"

class Matrix4x4f;
struct DynamicBatchingState;

// What DynamicBatchMesh reads of a mesh's vertices: its layout, its block and vertex count.
struct BatchVertexSource
{
    ChannelLayout channels;
    StreamInfo streams[kMaxVertexStreams];
    const uint8_t* data;
    uint64_t dataSize;
    uint32_t vertexCount;
};

// A mesh of a run of sprites (GfxDevice::DynamicBatchSprites): what DynamicBatchMesh takes of it.
struct BatchSpriteMesh
{
    BatchVertexSource source;
    const uint16_t* indices;
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint32_t indexCount;
};

// One sprite of the run: its matrix (read during the call), the index of its mesh in the run's
// table, its writer flags and colour.
struct BatchSprite
{
    const Matrix4x4f* matrix;
    uint32_t mesh;
    uint32_t transformFlags;
    uint32_t color;
};

// The meshes one DynamicBatchSprites call may name.
const uint32_t kBatchSpriteMaxMeshes = 8;

// The vertex count is clamped to what the vertex data holds.
void MakeBatchVertexSource(const VertexData& data, BatchVertexSource& out, uint32_t vertexCount);

// Each index i becomes i - firstVertex + baseVertex (16-bit). A strip that is not the batch's
// first mesh (baseVertex != 0) starts with two stitching indices (the previous last index,
// read at destination[-1], and the first new one); an odd strip repeats its last index.
// Returns the indices written (0 for count 0).
uint32_t BatchIndicesWithOffset(uint16_t* destination, const uint16_t* source, uint32_t count, uint32_t firstVertex,
                                uint32_t baseVertex, bool strip);
// The indices BatchIndicesWithOffset writes for these arguments.
uint32_t BatchIndexCount(uint32_t count, uint32_t baseVertex, bool strip);

// Positions by the matrix; normals (mask bit 1) and tangents (bit 7) transformed; colour and
// texture coordinates of the mask (bits 2 to 6) copied. Returns the vertices written: 0 when
// the source has no float position or the range lies outside its vertices or block.
uint32_t BatchTransformVertices(uint8_t* destination, const Matrix4x4f& matrix, const BatchVertexSource& source,
                                uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask, uint32_t flags,
                                uint32_t color);
// Bytes BatchTransformVertices writes per vertex for the source and mask (0 when it would
// write nothing).
uint32_t BatchTransformedVertexSize(const BatchVertexSource& source, uint32_t channelMask, uint32_t flags);

void ResetDynamicBatchingState(DynamicBatchingState& state);
