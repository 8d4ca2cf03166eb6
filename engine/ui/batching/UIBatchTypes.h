#pragma once
// What a canvas batch rebuild produces and what its jobs pass along: batch groups (one per run
// of records sharing a material, or one per nested canvas), batches (one draw call each, with
// their own property sheet), per-record draw records for the geometry job, the two reference-
// counted device buffers the geometry is written into, and the per-canvas output holding all
// of these between rebuilds.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/player/jobs/JobTypes.h"

class ShaderPropertySheet;
class VertexDeclaration;
struct SharedMeshData;

namespace UI
{
struct CanvasRenderRecord;
struct CanvasRenderEntry;
class CanvasDepthGrid;

struct CanvasBatchGroup
{
    int32_t nestedCanvas; // 1 for a nested-canvas marker, else 0
    int32_t materialID;
    int32_t firstBatch;
    int32_t batchCount;
};

struct CanvasBatch
{
    // Shared, reference counted; null until the batch is first used.
    ShaderPropertySheet* sheet;
    // Topology -1 when the element is made, 0 (triangles) once generated; 16-bit indices
    // counted from the base vertex.
    DrawBuffersRange range;
};

struct CanvasDrawRecord
{
    SharedMeshData* meshData; // borrowed from the render record
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint32_t firstIndexByte;
    uint32_t indexCount;
    Matrix4x4f matrix;
    ColorRGBAf color;
    uint32_t baseVertex;
    bool valid;
};

// The shader property ids the batches set, resolved on the main thread.
struct UIBatchPropertyIDs
{
    int32_t mainTex;
    int32_t mainTexTexelSize;
    int32_t alphaTex;
    int32_t textureSampleAdd;
    int32_t useClipRect;
    int32_t clipRect;
    // What "_MainTex" takes for a record without a texture: the built-in white texture (0 while
    // there is none), as a UI graphic without a texture of its own draws its colour.
    uint32_t whiteTextureID;
};
UIBatchPropertyIDs GetUIBatchPropertyIDs();

// One device buffer with the references of those who still use it: the canvas holds one,
// render work of earlier frames others.
struct GeometryBufferHolder
{
    MemLabelId label;
    std::atomic<int32_t> refCount;
    GfxBuffer* buffer;

    // The holder itself when only its owner holds it and its buffer fits `desc` (exactly, or at
    // least in size with allowLarger); else drops the owner's reference and makes a new holder
    // with a new device buffer.
    static GeometryBufferHolder* Acquire(GeometryBufferHolder* holder, const GfxBufferDesc& desc, bool allowLarger);
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last reference deletes the device buffer and frees the holder.
    void Release();
};

// The batch output a canvas keeps between rebuilds (written by the rebuild, read by drawing).
struct CanvasBatchOutput
{
    dynamic_array<CanvasBatchGroup> groups;
    // Elements survive rebuilds so their sheets can be reused; batchCount of them are current.
    dynamic_array<CanvasBatch> batches;
    uint32_t batchCount;
    MinMaxAABB geometryBounds;
    GeometryBufferHolder* vertexBuffer;
    GeometryBufferHolder* indexBuffer;
    uint32_t vertexStride;
    VertexDeclaration* vertexDeclaration;
    // The device's fence of the pending geometry job (0: none).
    uint32_t geometryFence;
    // The fill job run without a device buffer (it only releases the rebuild's arrays).
    JobFence releaseFence;
    // False when the last fill could not write its geometry: nothing is drawn until the next
    // rebuild rather than stale buffer contents.
    std::atomic<bool> geometryWritten;
    // Canvas bounds including nested canvases (GetCanvasBounds), valid while not dirty.
    MinMaxAABB cachedBounds;
    // The depth sort's grid, kept so a rebuild reuses its storage (made by the first sort).
    CanvasDepthGrid* depthGrid;

    CanvasBatchOutput();
    ~CanvasBatchOutput();
    CanvasBatchOutput(const CanvasBatchOutput&) = delete;
    CanvasBatchOutput& operator=(const CanvasBatchOutput&) = delete;
};

// The ranges of the parallel record build.
struct CanvasRecordRange
{
    uint32_t firstEntry;
    uint32_t entryCount;
    uint32_t drawnCount;
    uint32_t vertexSum;
    uint32_t indexSum;
    MinMaxAABB bounds;
};

// Everything one rebuild's job chain shares; freed by the geometry job.
struct CanvasBatchBuild
{
    // Filled by the device when it maps the buffers: the job data of the geometry job starts here.
    GeometryJobOutput mapped;
    JobFence batchFence;
    bool linearColorSpace;
    int32_t channelFlags;
    uint32_t stride;

    const CanvasRenderEntry* entries;
    uint32_t entryCount;
    bool screenSpace;
    float bucketSize;
    int32_t canvasCellSize;
    ColorRGBA32 tint;
    UIBatchPropertyIDs ids;
    CanvasBatchOutput* output;

    uint32_t vertexTotal;
    uint32_t indexTotal;
    uint32_t recordCount;
    CanvasRenderRecord* records;
    // Batch order: positions into records (the records are not moved).
    uint32_t* order;
    CanvasDrawRecord* drawRecords;
    MinMaxAABB bounds;
    CanvasRecordRange ranges[16];
    uint32_t rangeCount;
};
} // namespace UI
