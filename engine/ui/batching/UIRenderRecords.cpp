#include "engine/ui/batching/UIRenderRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/LabelAllocator.h"
#include "engine/object/Object.h"
#include "engine/ui/canvas/CanvasRenderEntry.h"

namespace UI
{
namespace uirenderrecords_detail
{
bool IsFiniteBounds(const MinMaxAABB& b)
{
    return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) &&
           std::isfinite(b.max.y) && std::isfinite(b.max.z);
}

// floor/ceil of a cell coordinate clamped to the 32-bit range (a NaN quotient gives 0).
int32_t ClampCell(double v)
{
    if (!(v == v))
        return 0;
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return int32_t(v);
}

uint64_t CellKey(int32_t x, int32_t y)
{
    return (uint64_t(uint32_t(x) ^ 0x80000000u) << 32) | uint64_t(uint32_t(y) ^ 0x80000000u);
}

inline bool KeyLess(const RenderRecordSortKey& a, const RenderRecordSortKey& b)
{
    if (a.depth != b.depth)
        return a.depth < b.depth;
    if (a.materialID != b.materialID)
        return a.materialID < b.materialID;
    if (a.textureID != b.textureID)
        return a.textureID < b.textureID;
    return a.recordIndex < b.recordIndex;
}
} // namespace uirenderrecords_detail

void BuildRenderRecord(CanvasRenderRecord& record, const CanvasRenderEntry& entry, int32_t k, bool screenSpace,
                       MaterialLookupCache* cache)
{
    namespace d = uirenderrecords_detail;
    record.nestedCanvas = entry.nestedCanvas;
    if (entry.nestedCanvas)
    {
        record.materialID = 0;
        record.textureID = 0;
        record.alphaTextureID = 0;
        record.texelSizeAndSize = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
        record.meshData = nullptr;
        record.subMesh = SubMesh();
        record.subMesh.vertexCount = 0;
        record.subMesh.indexCount = 0;
        record.matrix = entry.matrix;
        std::memcpy(record.rectMin, entry.rectMin, sizeof(record.rectMin));
        std::memcpy(record.rectMax, entry.rectMax, sizeof(record.rectMax));
        record.canvasBounds = entry.canvasBounds;
        record.color = entry.color;
        record.inheritedAlpha = entry.inheritedAlpha;
        std::memcpy(record.clipRect, entry.clipRect, sizeof(record.clipRect));
        record.alphaOnlyTexture = false;
        record.rectClipping = false;
        record.coplanar = entry.coplanar;
        record.drawn = true;
        return;
    }
    record.drawn = false;
    if (entry.cull || entry.meshData == nullptr || k < 0 || k >= entry.drawnSubMeshCount || k >= kCanvasMaxSubMeshes)
        return;
    if (screenSpace && (entry.rectMin[0] >= -entry.rectMin[2] || entry.rectMin[1] >= -entry.rectMin[3]))
        return;
    if (!(entry.inheritedAlpha > 0.0f) || !(entry.color.a > 0.0f))
        return;
    const SubMesh& sub = entry.subMeshes[size_t(k)];
    if (sub.vertexCount == 0 || sub.indexCount == 0)
        return;
    // Geometry whose bounds are not finite (a script-made mesh, an effect gone wrong) has no
    // place in the depth grid.
    if (!d::IsFiniteBounds(entry.canvasBounds))
        return;
    const int32_t material = entry.materialIDs[k];
    bool live;
    if (cache != nullptr && cache->id == material && material != 0)
        live = cache->live;
    else
    {
        live = FindObjectInInstanceIDMap(material) != nullptr;
        if (cache != nullptr)
        {
            cache->id = material;
            cache->live = live;
        }
    }
    if (!live)
        return;
    record.drawn = true;
    record.materialID = entry.materialIDs[k];
    record.textureID = entry.textureID;
    record.alphaTextureID = entry.alphaTextureID;
    record.texelSizeAndSize = entry.texelSizeAndSize;
    record.meshData = entry.meshData;
    entry.meshData->AddRef();
    record.subMesh = sub;
    record.recordIndex = 0;
    record.matrix = entry.matrix;
    std::memcpy(record.rectMin, entry.rectMin, sizeof(record.rectMin));
    std::memcpy(record.rectMax, entry.rectMax, sizeof(record.rectMax));
    record.canvasBounds = entry.canvasBounds;
    record.color = entry.color;
    record.inheritedAlpha = entry.inheritedAlpha;
    std::memcpy(record.clipRect, entry.clipRect, sizeof(record.clipRect));
    record.alphaOnlyTexture = entry.alphaOnlyTexture;
    record.rectClipping = entry.rectClipping;
    record.coplanar = entry.coplanar;
}

int32_t GetBatchBreakReason(const CanvasRenderRecord& a, const CanvasRenderRecord& b)
{
    if (&a == &b)
        return kBatchBreakNone;
    if (!b.coplanar)
        return kBatchBreakNotCoplanar;
    if (b.nestedCanvas)
        return kBatchBreakNestedCanvas;
    if (a.materialID != b.materialID)
        return kBatchBreakMaterial;
    if (a.rectClipping != b.rectClipping)
        return kBatchBreakClipping;
    if (a.textureID != b.textureID)
        return kBatchBreakTexture;
    if (a.alphaOnlyTexture != b.alphaOnlyTexture)
        return kBatchBreakAlphaOnly;
    if (!a.rectClipping)
        return kBatchBreakNone;
    for (int i = 0; i < 4; ++i)
    {
        // NaN fails the comparison and breaks the batch.
        if (!(std::fabs(a.clipRect[i] - b.clipRect[i]) <= 1e-6f))
            return kBatchBreakClipRect;
    }
    return kBatchBreakNone;
}

// ---- the depth grid ----

struct CanvasDepthGrid::Map
{
    typedef std::map<uint64_t, Cell, std::less<uint64_t>, LabelAllocator<std::pair<const uint64_t, Cell>, kMemTempJobAlloc>>
        Cells;
    Cells cells;
};

CanvasDepthGrid::CanvasDepthGrid(MemLabelId label) : m_Map(QUARN_NEW(Map, label)()), m_Label(label), m_BaseDepth(0) {}

CanvasDepthGrid::~CanvasDepthGrid()
{
    QUARN_DELETE(m_Map, m_Label);
}

void CanvasDepthGrid::Reset(int32_t baseDepth)
{
    m_Map->cells.clear();
    m_BaseDepth = baseDepth;
}

size_t CanvasDepthGrid::GetCellCount() const
{
    return m_Map->cells.size();
}

CanvasDepthGrid::Cell& CanvasDepthGrid::FindOrAddCell(int32_t x, int32_t y)
{
    const uint64_t key = uirenderrecords_detail::CellKey(x, y);
    Map::Cells::iterator it = m_Map->cells.lower_bound(key);
    if (it == m_Map->cells.end() || it->first != key)
        it = m_Map->cells.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(key),
                                       std::forward_as_tuple(kMemTempJobAlloc));
    return it->second;
}

int32_t CanvasDepthGrid::CellDepth(const Cell& cell, const CanvasRenderRecord& r, const CanvasRenderRecord* records)
{
    const size_t n = cell.keys.size();
    if (n == 0)
        return 0;
    // One pass: the greatest depth among strictly overlapping stored rects, and whether every
    // record stored at that depth may batch with r.
    const float* s = cell.rects.data();
    const float m0 = r.rectMax[0], m1 = r.rectMax[1], m2 = r.rectMax[2], m3 = r.rectMax[3];
    int32_t best = -1;
    bool breaks = false;
    for (size_t i = 0; i < n; ++i, s += 4)
    {
        // All four lanes at once (no early exit): r.max > s.min and r.-min > s.-max.
        const int overlap = int(m0 > s[0]) & int(m1 > s[1]) & int(m2 > s[2]) & int(m3 > s[3]);
        if (overlap == 0)
            continue;
        const int32_t depth = cell.keys[i].depth;
        if (depth < best)
            continue;
        const bool b = GetBatchBreakReason(records[cell.keys[i].recordIndex], r) != kBatchBreakNone;
        if (depth > best)
        {
            best = depth;
            breaks = b;
        }
        else
            breaks = breaks || b;
    }
    if (best < 0)
        return 0;
    return breaks ? best + 1 : best;
}

int32_t CanvasDepthGrid::InsertRecord(CanvasDepthGrid& grid, const CanvasRenderRecord& r,
                                      const CanvasRenderRecord* records, float s)
{
    namespace d = uirenderrecords_detail;
    const double size = s;
    const int32_t x0 = d::ClampCell(std::floor(double(r.rectMin[0]) / size));
    const int32_t y0 = d::ClampCell(std::floor(double(r.rectMin[1]) / size));
    const int32_t x1 = d::ClampCell(std::ceil(double(r.rectMax[0]) / size));
    const int32_t y1 = d::ClampCell(std::ceil(double(r.rectMax[1]) / size));
    int32_t f = 0;
    // Most records touch a few cells: those are remembered without an allocation.
    Cell* inlineCells[16];
    dynamic_array<Cell*> moreCells(kMemTempJobAlloc);
    size_t touchedCount = 0;
    for (int64_t x = x0; x < x1; ++x)
        for (int64_t y = y0; y < y1; ++y)
        {
            Cell& cell = grid.FindOrAddCell(int32_t(x), int32_t(y));
            f = std::max(f, CellDepth(cell, r, records));
            if (touchedCount < 16)
                inlineCells[touchedCount] = &cell;
            else
                moreCells.push_back(&cell);
            ++touchedCount;
        }
    const RenderRecordSortKey key = {r.recordIndex, f, r.materialID, r.textureID};
    for (size_t i = 0; i < touchedCount; ++i)
    {
        Cell* cell = i < 16 ? inlineCells[i] : moreCells[i - 16];
        if (cell->keys.size() == cell->keys.capacity())
        {
            const size_t grown = cell->keys.capacity() == 0 ? 1 : cell->keys.capacity() * 2;
            cell->keys.reserve(grown);
            cell->rects.reserve(grown * 4);
        }
        cell->rects.insert(cell->rects.end(), r.rectMin, r.rectMin + 4);
        cell->keys.push_back(key);
    }
    return f + grid.m_BaseDepth;
}

void AssignDepthAndSort(const CanvasRenderRecord* records, uint32_t count, CanvasRenderRecord* sortedOut, float cellSize)
{
    if (count == 0)
        return;
    // The cell size is at least 1 by construction; anything else would divide by zero.
    if (!(cellSize >= 1.0f))
        cellSize = 1.0f;
    dynamic_array<RenderRecordSortKey> keys(kMemTempJobAlloc);
    keys.resize_uninitialized(count);
    CanvasDepthGrid grid(kMemTempJobAlloc);
    int32_t maxDepth = 0;
    uint32_t j = 0;
    while (j < count)
    {
        const CanvasRenderRecord& r = records[j];
        if (r.coplanar && !r.nestedCanvas)
        {
            const int32_t depth = CanvasDepthGrid::InsertRecord(grid, r, records, cellSize);
            keys[j] = {r.recordIndex, depth, r.materialID, r.textureID};
            maxDepth = std::max(maxDepth, depth);
            ++j;
            continue;
        }
        // A run of records that cannot join the grid: each above everything before it.
        int32_t depth = maxDepth;
        while (j < count && !(records[j].coplanar && !records[j].nestedCanvas))
        {
            ++depth;
            keys[j] = {records[j].recordIndex, depth, records[j].materialID, records[j].textureID};
            ++j;
        }
        if (j < count)
        {
            grid.Reset(depth + 1);
            maxDepth = depth + 1;
        }
    }
    std::sort(keys.begin(), keys.end(),
              [](const RenderRecordSortKey& a, const RenderRecordSortKey& b) { return uirenderrecords_detail::KeyLess(a, b); });
    for (uint32_t i = 0; i < count; ++i)
        sortedOut[i] = records[keys[i].recordIndex];
}

int32_t ComputeSortingCellSize(int32_t canvasCellSize, float bucket, const MinMaxAABB& bounds)
{
    if (bucket == 0.0f)
        bucket = 0.1f;
    int32_t b = 120;
    if (bounds.IsValid())
    {
        const float side = std::max(bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y);
        const float scaled = std::min(bucket * side, 2147483520.0f);
        b = scaled == scaled ? int32_t(scaled) : 120;
    }
    return std::max(canvasCellSize, b);
}
} // namespace UI
