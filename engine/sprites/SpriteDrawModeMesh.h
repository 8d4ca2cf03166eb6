#pragma once
// Meshes of sprites drawn at a size of their own: sliced (a nine-slice grid whose corners keep
// their size) and tiled (each cell's image repeated, continuously with partial tiles at the far
// edges or adaptively with whole, slightly stretched tiles). Counting and buffer sizing run on
// the calling thread; the vertices and indices are written by a job on the caller's fence.
#include <cstdint>
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector4f.h"

class Sprite;
struct JobFence;
struct SharedMeshData;

struct NineSliceCell
{
    uint32_t cellIndex; // column + 3 * row, bottom row first
    Vector2f sourcePosition;
    Vector2f sourceSize;
    Vector2f destinationPosition;
    Vector2f destinationSize;
};

// The cell layout (at most 9 cells) for a border in units (left, bottom, right, top), the drawn
// area's lower-left origin and size (either sign) and the sprite's size in units.
void ComputeNineSliceCells(const Vector4f& border, const Vector2f& origin, const Vector2f& size,
                           const Vector2f& spriteSize, NineSliceCell* outCells, uint32_t& outCount);
namespace spritedrawmodemesh_detail
{
// Tiles along one axis (whole numbers for adaptive tiling, the ratio rounded up otherwise).
float TileCount(float destination, float source, bool adaptive, float threshold);
} // namespace spritedrawmodemesh_detail
// Vertices and indices a layout needs (draw mode 1 sliced, 2 tiled).
void CountSpriteDrawModeMesh(float threshold, int32_t drawMode, bool adaptive, const NineSliceCell* cells,
                             uint32_t count, uint32_t& outIndices, uint32_t& outVertices);
// Builds the mesh into `meshData` (a reference the caller acquired for writing; released here
// or by the job). True when a job was scheduled on `fence` (complete it before reading the
// mesh), false when the fallback quad was written directly.
bool GenerateSpriteDrawModeMesh(JobFence& fence, SharedMeshData* meshData, const Vector2f& size, int32_t drawMode,
                                bool adaptive, const Sprite& sprite, float threshold);
// The outer UV rectangle (uMin, vMin, uMax, vMax) of a sprite's rectangle as its render data
// maps it; (0, 0, 1, 1) without a texture.
Vector4f ComputeSpriteOuterUVRect(const Sprite& sprite);

const uint32_t kSpriteDrawModeMaxVertices = 0xFFFE;
const uint32_t kSpriteDrawModeMaxIndices = 0x2FFFC;
