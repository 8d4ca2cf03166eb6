#include "engine/ui/batching/UIRenderRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "engine/graphics/mesh/SharedMeshData.h"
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

namespace uirenderrecords_detail
{
const int32_t kGridChunk = 16;

// Up to 16 records of one cell: each lane of their rect min forms, then their depths and
// record indices.
struct GridChunk
{
    float lanes[4][kGridChunk];
    int32_t depth[kGridChunk];
    int32_t record[kGridChunk];
};

// A cell's chunk as the cell lists it: the chunk, its record count and each lane's least value (a
// rect whose max form is not above it on some lane overlaps none of the chunk's records; a cell's
// records mostly come in hierarchy order, so neighbouring records share chunks). A cell's list is
// one run of the grid's list pool, moved to the pool's end at twice the room when full, so walking
// it reads adjacent small entries rather than chasing links.
struct GridChunkRef
{
    float low[4];
    int32_t count;
    int32_t chunk;
};

struct GridCell
{
    uint64_t key;
    int32_t first; // in the list pool
    int32_t count;
    int32_t capacity;
};

inline uint32_t SlotOf(uint64_t key, uint32_t mask)
{
    return uint32_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// Bit i set when the stored rect i strictly overlaps: r.max > s.min and r.-min > s.-max on all
// four lanes.
inline uint32_t OverlapMask(const GridChunk& c, int32_t count, const float m[4])
{
    uint32_t bits = 0;
#if defined(__SSE2__)
    const __m128 m0 = _mm_set1_ps(m[0]), m1 = _mm_set1_ps(m[1]), m2 = _mm_set1_ps(m[2]), m3 = _mm_set1_ps(m[3]);
    for (int32_t i = 0; i < count; i += 4)
    {
        const __m128 o = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(m0, _mm_loadu_ps(c.lanes[0] + i)),
                                               _mm_cmpgt_ps(m1, _mm_loadu_ps(c.lanes[1] + i))),
                                    _mm_and_ps(_mm_cmpgt_ps(m2, _mm_loadu_ps(c.lanes[2] + i)),
                                               _mm_cmpgt_ps(m3, _mm_loadu_ps(c.lanes[3] + i))));
        bits |= uint32_t(_mm_movemask_ps(o)) << i;
    }
    // Lanes past the count hold stale values.
    bits &= (1u << count) - 1u;
#else
    for (int32_t i = 0; i < count; ++i)
    {
        const int overlap = int(m[0] > c.lanes[0][i]) & int(m[1] > c.lanes[1][i]) & int(m[2] > c.lanes[2][i]) &
                            int(m[3] > c.lanes[3][i]);
        bits |= uint32_t(overlap) << i;
    }
#endif
    return bits;
}
} // namespace uirenderrecords_detail

struct CanvasDepthGrid::Map
{
    // Cell index per slot (-1: empty); a power of two, at most half full.
    dynamic_array<int32_t> slots;
    dynamic_array<uirenderrecords_detail::GridCell> cells;
    dynamic_array<uirenderrecords_detail::GridChunk> chunks;
    dynamic_array<uirenderrecords_detail::GridChunkRef> lists; // the cells' chunk lists
    explicit Map(MemLabelId label) : slots(label), cells(label), chunks(label), lists(label) {}
};

CanvasDepthGrid::CanvasDepthGrid(MemLabelId label)
    : m_Map(QUARN_NEW(Map, label)(label)), m_Label(label), m_BaseDepth(0)
{
}

CanvasDepthGrid::~CanvasDepthGrid()
{
    QUARN_DELETE(m_Map, m_Label);
}

void CanvasDepthGrid::Reset(int32_t baseDepth)
{
    if (!m_Map->cells.empty())
        std::fill(m_Map->slots.begin(), m_Map->slots.end(), -1);
    m_Map->cells.resize_uninitialized(0);
    m_Map->chunks.resize_uninitialized(0);
    m_Map->lists.resize_uninitialized(0);
    m_BaseDepth = baseDepth;
}

size_t CanvasDepthGrid::GetCellCount() const
{
    return m_Map->cells.size();
}

int32_t CanvasDepthGrid::FindOrAddCell(int32_t x, int32_t y)
{
    namespace d = uirenderrecords_detail;
    Map& m = *m_Map;
    if ((m.cells.size() + 1) * 2 > m.slots.size())
    {
        // Grow (or make) the table and put every cell back.
        const size_t size = m.slots.empty() ? 64 : m.slots.size() * 2;
        m.slots.resize_uninitialized(size);
        std::fill(m.slots.begin(), m.slots.end(), -1);
        const uint32_t mask = uint32_t(size - 1);
        for (size_t i = 0; i < m.cells.size(); ++i)
        {
            uint32_t slot = d::SlotOf(m.cells[i].key, mask);
            while (m.slots[slot] >= 0)
                slot = (slot + 1) & mask;
            m.slots[slot] = int32_t(i);
        }
    }
    const uint64_t key = d::CellKey(x, y);
    const uint32_t mask = uint32_t(m.slots.size() - 1);
    uint32_t slot = d::SlotOf(key, mask);
    for (;;)
    {
        const int32_t index = m.slots[slot];
        if (index < 0)
            break;
        if (m.cells[size_t(index)].key == key)
            return index;
        slot = (slot + 1) & mask;
    }
    const int32_t index = int32_t(m.cells.size());
    m.cells.push_back(d::GridCell{key, 0, 0, 0});
    m.slots[slot] = index;
    return index;
}

int32_t CanvasDepthGrid::CellDepth(int32_t cell, const CanvasRenderRecord& r, const CanvasRenderRecord* records) const
{
    namespace d = uirenderrecords_detail;
    // One pass: the greatest depth among strictly overlapping stored rects, and whether every
    // record stored at that depth may batch with r.
    int32_t best = -1;
    bool breaks = false;
    const d::GridCell& home = m_Map->cells[size_t(cell)];
    const d::GridChunkRef* refs = m_Map->lists.data() + home.first;
    const float m0 = r.rectMax[0], m1 = r.rectMax[1], m2 = r.rectMax[2], m3 = r.rectMax[3];
    for (int32_t k = 0; k < home.count; ++k)
    {
        const d::GridChunkRef& ref = refs[k];
        if (!(m0 > ref.low[0] && m1 > ref.low[1] && m2 > ref.low[2] && m3 > ref.low[3]))
            continue;
        const d::GridChunk& chunk = m_Map->chunks[size_t(ref.chunk)];
        for (uint32_t bits = d::OverlapMask(chunk, ref.count, r.rectMax); bits != 0; bits &= bits - 1)
        {
            const int i = __builtin_ctz(bits);
            const int32_t depth = chunk.depth[i];
            if (depth < best)
                continue;
            const bool b = GetBatchBreakReason(records[chunk.record[i]], r) != kBatchBreakNone;
            if (depth > best)
            {
                best = depth;
                breaks = b;
            }
            else
                breaks = breaks || b;
        }
    }
    if (best < 0)
        return 0;
    return breaks ? best + 1 : best;
}

void CanvasDepthGrid::Append(int32_t cell, const CanvasRenderRecord& r, int32_t depth)
{
    namespace d = uirenderrecords_detail;
    Map& m = *m_Map;
    d::GridCell& home = m.cells[size_t(cell)];
    if (home.count == 0 || m.lists[size_t(home.first + home.count - 1)].count == d::kGridChunk)
    {
        if (home.count == home.capacity)
        {
            // Move the list to the pool's end with twice the room (the old run stays unused until
            // the grid is emptied).
            const int32_t capacity = home.capacity == 0 ? 4 : home.capacity * 2;
            const int32_t first = int32_t(m.lists.size());
            m.lists.resize_uninitialized(m.lists.size() + size_t(capacity));
            if (home.count != 0)
                std::memcpy(m.lists.data() + first, m.lists.data() + home.first, sizeof(d::GridChunkRef) * size_t(home.count));
            home.first = first;
            home.capacity = capacity;
        }
        const int32_t fresh = int32_t(m.chunks.size());
        m.chunks.resize_uninitialized(m.chunks.size() + 1);
        const float inf = std::numeric_limits<float>::infinity();
        m.lists[size_t(home.first + home.count)] = d::GridChunkRef{{inf, inf, inf, inf}, 0, fresh};
        ++home.count;
    }
    d::GridChunkRef& ref = m.lists[size_t(home.first + home.count - 1)];
    d::GridChunk& chunk = m.chunks[size_t(ref.chunk)];
    const int32_t i = ref.count++;
    for (int lane = 0; lane < 4; ++lane)
    {
        chunk.lanes[lane][i] = r.rectMin[lane];
        ref.low[lane] = std::min(ref.low[lane], r.rectMin[lane]);
    }
    chunk.depth[i] = depth;
    chunk.record[i] = r.recordIndex;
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
    int32_t inlineCells[16];
    dynamic_array<int32_t> moreCells(kMemTempJobAlloc);
    size_t touchedCount = 0;
    for (int64_t x = x0; x < x1; ++x)
        for (int64_t y = y0; y < y1; ++y)
        {
            const int32_t cell = grid.FindOrAddCell(int32_t(x), int32_t(y));
            f = std::max(f, grid.CellDepth(cell, r, records));
            if (touchedCount < 16)
                inlineCells[touchedCount] = cell;
            else
                moreCells.push_back(cell);
            ++touchedCount;
        }
    for (size_t i = 0; i < touchedCount; ++i)
        grid.Append(i < 16 ? inlineCells[i] : moreCells[i - 16], r, f);
    return f + grid.m_BaseDepth;
}

void AssignDepthAndSort(const CanvasRenderRecord* records, uint32_t count, CanvasRenderRecord* sortedOut, float cellSize,
                        CanvasDepthGrid* kept)
{
    if (count == 0)
        return;
    // The cell size is at least 1 by construction; anything else would divide by zero.
    if (!(cellSize >= 1.0f))
        cellSize = 1.0f;
    dynamic_array<RenderRecordSortKey> keys(kMemTempJobAlloc);
    keys.resize_uninitialized(count);
    std::optional<CanvasDepthGrid> own;
    if (kept == nullptr)
        own.emplace(kMemTempJobAlloc);
    CanvasDepthGrid& grid = kept != nullptr ? *kept : *own;
    grid.Reset(0);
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
    // Keys are unique (the record index breaks ties): a canvas already in batch order (one
    // material and texture, nothing stacked) needs no sort.
    auto less = [](const RenderRecordSortKey& a, const RenderRecordSortKey& b) {
        return uirenderrecords_detail::KeyLess(a, b);
    };
    if (!std::is_sorted(keys.begin(), keys.end(), less))
        std::sort(keys.begin(), keys.end(), less);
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
