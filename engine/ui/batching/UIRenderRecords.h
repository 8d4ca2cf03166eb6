#pragma once
// The first half of a canvas batch rebuild: each drawn (entry, sub-mesh) pair of a canvas
// becomes one render record, records get depths from a grid of canvas-space cells so that
// overlapping geometry that cannot share a draw call keeps its order, and the records are
// sorted into batch order. Runs on job workers; reads entries and the instance-id map only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/mesh/MeshTypes.h"

struct SharedMeshData;

namespace UI
{
struct CanvasRenderEntry;

// The ranges of the sub-mesh a record draws.
struct CanvasRecordSubMesh
{
    uint32_t firstByte;
    uint32_t indexCount;
    uint32_t firstVertex;
    uint32_t vertexCount;
};

// The fields the depth grid and the batch merge compare come first, together, so that scanning
// records for overlap and batch breaks reads one cache line of each; what only the batch
// generation copies follows.
struct CanvasRenderRecord
{
    float rectMin[4];
    float rectMax[4];
    int32_t materialID;
    uint32_t textureID;
    int32_t recordIndex;
    bool alphaOnlyTexture;
    bool rectClipping;
    bool nestedCanvas;
    bool coplanar;
    bool drawn;
    float clipRect[4];
    uint32_t alphaTextureID;
    CanvasRecordSubMesh subMesh;
    // One reference held by the record (none for a nested-canvas marker).
    SharedMeshData* meshData;
    Vector4f texelSizeAndSize;
    Matrix4x4f matrix;
    MinMaxAABB canvasBounds;
    ColorRGBAf color;
    float inheritedAlpha;
    // Copied from the entry: the canvas's tint alpha does not apply.
    bool ignoresCanvasAlpha = false;
};

enum CanvasBatchBreakReason
{
    kBatchBreakNone = 0,
    kBatchBreakNotCoplanar = 1,
    kBatchBreakNestedCanvas = 2,
    kBatchBreakMaterial = 4,
    kBatchBreakClipping = 8,
    kBatchBreakTexture = 16,
    kBatchBreakAlphaOnly = 32,
    kBatchBreakClipRect = 64,
};

// Fills one record from the entry's sub-mesh `subMesh`; sets its drawn flag (and takes a
// reference on the mesh data only when it is drawn). A drawn record whose canvas bounds are not
// finite is left undrawn: its cell walk would be unbounded.
// The last material id looked up in the instance-id map and its answer, kept by one job over
// its range (neighbouring entries mostly share a material).
struct MaterialLookupCache
{
    int32_t id = 0;
    bool live = false;
};
void BuildRenderRecord(CanvasRenderRecord& record, const CanvasRenderEntry& entry, int32_t subMesh, bool screenSpace,
                       MaterialLookupCache* cache = nullptr);
// BuildRenderRecord without the reference: the caller takes one per drawn record (a record
// job takes those of neighbouring records sharing mesh data in one step).
void FillRenderRecord(CanvasRenderRecord& record, const CanvasRenderEntry& entry, int32_t subMesh, bool screenSpace,
                      MaterialLookupCache* cache);
int32_t GetBatchBreakReason(const CanvasRenderRecord& a, const CanvasRenderRecord& b);

// The depth grid of one sort: cells keyed by integer (x, y) holding the rects and keys of the
// records inserted into them. Emptied whenever the base depth changes. The cells live in one
// open-addressed table and their records in chunks of one pool, each chunk's rects lane by lane
// so the overlap test reads them four at a time; a grid kept between sorts (the canvas's batch
// output keeps one) reuses its storage without allocating.
class CanvasDepthGrid
{
public:
    explicit CanvasDepthGrid(MemLabelId label);
    ~CanvasDepthGrid();
    CanvasDepthGrid(const CanvasDepthGrid&) = delete;
    CanvasDepthGrid& operator=(const CanvasDepthGrid&) = delete;

    void Reset(int32_t baseDepth);
    int32_t GetBaseDepth() const { return m_BaseDepth; }
    size_t GetCellCount() const;

    static int32_t InsertRecord(CanvasDepthGrid& grid, const CanvasRenderRecord& record,
                                const CanvasRenderRecord* records, float cellSize);

private:
    int32_t FindOrAddCell(int32_t x, int32_t y);
    int32_t CellDepth(int32_t cell, const CanvasRenderRecord& record, const CanvasRenderRecord* records,
                      int32_t floor) const;
    void Append(int32_t cell, const CanvasRenderRecord& record, int32_t depth);

    struct Map;
    Map* m_Map;
    MemLabelId m_Label;
    int32_t m_BaseDepth;
};

// Writes the positions of the `count` records into `orderOut` in batch order; the records stay
// where they are (the batch generation reads them through the order).
// `grid`, when given, is emptied and used (its storage kept for the next sort).
void AssignDepthAndSortOrder(const CanvasRenderRecord* records, uint32_t count, uint32_t* orderOut, float cellSize,
                             CanvasDepthGrid* grid = nullptr);

// max(canvas cell size, bucket x the larger side of the bounds) truncated and capped at
// 2147483520; 120 for empty bounds. A bucket of 0 counts as 0.1.
int32_t ComputeSortingCellSize(int32_t canvasCellSize, float bucket, const MinMaxAABB& bounds);
} // namespace UI
