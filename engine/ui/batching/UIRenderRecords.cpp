#include "engine/ui/batching/UIRenderRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "engine/core/utility/RadixSort.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/Object.h"
#include "engine/ui/canvas/CanvasRenderEntry.h"

namespace UI
{
namespace uirenderrecords_detail
{
inline bool IsFiniteBounds(const MinMaxAABB& b)
{
    return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) &&
           std::isfinite(b.max.y) && std::isfinite(b.max.z);
}

// floor/ceil of a cell coordinate clamped to the 32-bit range (a NaN quotient gives 0).
inline int32_t ClampCell(double v)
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

// The batch order's key (depth, material, texture, record index) packed so that comparing the
// two words compares the four fields in that order: sorting keys of 16 bytes moves no records.
struct PackedSortKey
{
    uint64_t high; // depth, material
    uint64_t low;  // texture, record index
};

inline PackedSortKey PackSortKey(int32_t recordIndex, int32_t depth, int32_t materialID, uint32_t textureID)
{
    return PackedSortKey{(uint64_t(uint32_t(depth) ^ 0x80000000u) << 32) | uint64_t(uint32_t(materialID) ^ 0x80000000u),
                         (uint64_t(textureID) << 32) | uint64_t(uint32_t(recordIndex) ^ 0x80000000u)};
}

inline uint32_t SortKeyRecord(const PackedSortKey& k)
{
    return uint32_t(k.low) ^ 0x80000000u;
}

inline bool PackedLess(const PackedSortKey& a, const PackedSortKey& b)
{
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}

// Writes the record positions of the keys in key order when the four fields, each counted from
// its least value, fit one 64-bit word together (a canvas has few depths, materials and
// textures): an LSD radix sort of those words. False (nothing written) otherwise.
bool RadixSortOrder(const PackedSortKey* keys, uint32_t count, uint32_t* orderOut)
{
    uint32_t low[4] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    uint32_t high[4] = {0, 0, 0, 0};
    auto fields = [](const PackedSortKey& k, uint32_t f[4]) {
        f[0] = uint32_t(k.high >> 32);
        f[1] = uint32_t(k.high);
        f[2] = uint32_t(k.low >> 32);
        f[3] = uint32_t(k.low);
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t f[4];
        fields(keys[i], f);
        for (int j = 0; j < 4; ++j)
        {
            low[j] = std::min(low[j], f[j]);
            high[j] = std::max(high[j], f[j]);
        }
    }
    int width[4];
    int total = 0;
    for (int j = 0; j < 4; ++j)
    {
        const uint32_t span = high[j] - low[j];
        width[j] = span == 0 ? 0 : 32 - __builtin_clz(span);
        total += width[j];
    }
    if (total > 64)
        return false;
    const int shift[4] = {width[1] + width[2] + width[3], width[2] + width[3], width[3], 0};
    dynamic_array<uint64_t> words(kMemTempJobAlloc);
    words.resize_uninitialized(size_t(count) * 2);
    uint64_t* from = words.data();
    uint64_t* to = words.data() + count;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t f[4];
        fields(keys[i], f);
        uint64_t w = 0;
        for (int j = 0; j < 4; ++j)
            if (width[j] != 0)
                w |= uint64_t(f[j] - low[j]) << shift[j];
        from[i] = w;
    }
    from = RadixSortByKey(from, to, count, total, [](uint64_t w) { return w; });
    const uint64_t recordMask = (1ull << width[3]) - 1; // width[3] <= 32
    for (uint32_t i = 0; i < count; ++i)
        orderOut[i] = (uint32_t(from[i] & recordMask) + low[3]) ^ 0x80000000u;
    return true;
}

// Records the depth grid takes; the others stack above everything before them.
inline bool InGrid(const CanvasRenderRecord& r)
{
    return r.coplanar && !r.nestedCanvas;
}

// The batch-break flags the grid keeps with each stored record.
enum : uint8_t
{
    kGridFlagClipping = 1,
    kGridFlagAlphaOnly = 2,
};

inline uint8_t GridFlags(const CanvasRenderRecord& r)
{
    return uint8_t((r.rectClipping ? kGridFlagClipping : 0) | (r.alphaOnlyTexture ? kGridFlagAlphaOnly : 0));
}

// Whether every two records of a run of grid records may batch: then no overlap ever lifts a
// depth and the whole run lies at the grid's base depth, which the grid walk would find too.
// Clip rects count as equal only when bit for bit the same and finite (the batch test's
// tolerance is no equivalence).
bool RunBatchesWhole(const CanvasRenderRecord* run, uint32_t count)
{
    const CanvasRenderRecord& first = run[0];
    if (first.rectClipping)
        for (float c : first.clipRect)
            if (!std::isfinite(c))
                return false;
    for (uint32_t i = 1; i < count; ++i)
    {
        const CanvasRenderRecord& r = run[i];
        if (r.materialID != first.materialID || r.textureID != first.textureID ||
            r.rectClipping != first.rectClipping || r.alphaOnlyTexture != first.alphaOnlyTexture)
            return false;
        if (first.rectClipping && std::memcmp(r.clipRect, first.clipRect, sizeof(first.clipRect)) != 0)
            return false;
    }
    return true;
}
} // namespace uirenderrecords_detail

void BuildRenderRecord(CanvasRenderRecord& record, const CanvasRenderEntry& entry, int32_t k, bool screenSpace,
                       MaterialLookupCache* cache)
{
    FillRenderRecord(record, entry, k, screenSpace, cache);
    if (record.drawn && record.meshData != nullptr)
        record.meshData->AddRef();
}

void FillRenderRecord(CanvasRenderRecord& record, const CanvasRenderEntry& entry, int32_t k, bool screenSpace,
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
        record.subMesh = CanvasRecordSubMesh{0, 0, 0, 0};
        record.matrix = entry.matrix;
        std::memcpy(record.rectMin, entry.rectMin, sizeof(record.rectMin));
        std::memcpy(record.rectMax, entry.rectMax, sizeof(record.rectMax));
        record.canvasBounds = entry.canvasBounds;
        record.color = entry.color;
        record.inheritedAlpha = entry.inheritedAlpha;
        record.ignoresCanvasAlpha = false;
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
    record.subMesh = CanvasRecordSubMesh{sub.firstByte, sub.indexCount, sub.firstVertex, sub.vertexCount};
    record.recordIndex = 0;
    record.matrix = entry.matrix;
    std::memcpy(record.rectMin, entry.rectMin, sizeof(record.rectMin));
    std::memcpy(record.rectMax, entry.rectMax, sizeof(record.rectMax));
    record.canvasBounds = entry.canvasBounds;
    record.color = entry.color;
    record.inheritedAlpha = entry.inheritedAlpha;
    record.ignoresCanvasAlpha = entry.ignoresCanvasAlpha;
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
const int32_t kGridChunk = 32;

// Up to 32 records of one cell: each lane of their rect min forms, then their depths, record
// indices and batch keys.
struct GridChunk
{
    float lanes[4][kGridChunk];
    int32_t depth[kGridChunk];
    int32_t record[kGridChunk];
    // What the batch-break test compares, kept here so the test reads no record unless both clip.
    int32_t material[kGridChunk];
    uint32_t texture[kGridChunk];
    uint8_t flags[kGridChunk];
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
    int32_t maxDepth; // of the chunk's records
};

struct GridCell
{
    uint64_t key;
    int32_t first; // in the list pool
    int32_t count;
    int32_t capacity;
};

// The cells [x0, x1) x [y0, y1) a record's rect covers: floor of its min and ceil of its max over
// the cell size, clamped. Quotients well inside the 32-bit range (all of them on a real canvas)
// take two packed divisions and exact integer rounding; others the clamping path.
inline void CellRange(const CanvasRenderRecord& r, float cellSize, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1)
{
    const double size = cellSize;
#if defined(__SSE2__)
    const __m128d s2 = _mm_set1_pd(size);
    const __m128d low = _mm_div_pd(_mm_set_pd(double(r.rectMin[1]), double(r.rectMin[0])), s2);
    const __m128d high = _mm_div_pd(_mm_set_pd(double(r.rectMax[1]), double(r.rectMax[0])), s2);
    const __m128d limit = _mm_set1_pd(1073741824.0);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    // Both compares fail for NaN, which leaves it to the clamping path.
    const int inside = _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(low, absMask), limit)) &
                       _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(high, absMask), limit));
    if (inside == 3)
    {
        const __m128d one = _mm_set1_pd(1.0);
        // Truncated, then one down where that lies above the quotient (floor) or one up where it
        // lies below (ceil).
        const __m128d tl = _mm_cvtepi32_pd(_mm_cvttpd_epi32(low));
        const __m128d fl = _mm_sub_pd(tl, _mm_and_pd(_mm_cmpgt_pd(tl, low), one));
        const __m128d th = _mm_cvtepi32_pd(_mm_cvttpd_epi32(high));
        const __m128d ch = _mm_add_pd(th, _mm_and_pd(_mm_cmplt_pd(th, high), one));
        const __m128i il = _mm_cvttpd_epi32(fl);
        const __m128i ih = _mm_cvttpd_epi32(ch);
        x0 = _mm_cvtsi128_si32(il);
        y0 = _mm_cvtsi128_si32(_mm_shuffle_epi32(il, 1));
        x1 = _mm_cvtsi128_si32(ih);
        y1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(ih, 1));
        return;
    }
#endif
    x0 = ClampCell(std::floor(double(r.rectMin[0]) / size));
    y0 = ClampCell(std::floor(double(r.rectMin[1]) / size));
    x1 = ClampCell(std::ceil(double(r.rectMax[0]) / size));
    y1 = ClampCell(std::ceil(double(r.rectMax[1]) / size));
}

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
    bits &= count >= 32 ? ~0u : (1u << count) - 1u;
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

int32_t CanvasDepthGrid::CellDepth(int32_t cell, const CanvasRenderRecord& r, const CanvasRenderRecord* records,
                                   int32_t floor) const
{
    namespace d = uirenderrecords_detail;
    // The greatest of (depth, +1 when the two cannot batch) over the strictly overlapping stored
    // rects, and at least `floor`. Chunks are walked newest first (depths mostly grow along a
    // cell's list) and one whose greatest depth plus one cannot pass the answer so far is skipped.
    int32_t best = floor;
    const d::GridCell& home = m_Map->cells[size_t(cell)];
    const d::GridChunkRef* refs = m_Map->lists.data() + home.first;
#if defined(__SSE2__)
    const __m128 max4 = _mm_loadu_ps(r.rectMax);
#else
    const float m0 = r.rectMax[0], m1 = r.rectMax[1], m2 = r.rectMax[2], m3 = r.rectMax[3];
#endif
    // A record outside the grid's kind breaks with every other record.
    const bool alwaysBreaks = !d::InGrid(r);
    const uint8_t flags = d::GridFlags(r);
    for (int32_t k = home.count - 1; k >= 0; --k)
    {
        const d::GridChunkRef& ref = refs[k];
        if (ref.maxDepth + 1 <= best)
            continue;
#if defined(__SSE2__)
        if (_mm_movemask_ps(_mm_cmpgt_ps(max4, _mm_loadu_ps(ref.low))) != 0xF)
            continue;
#else
        if (!(m0 > ref.low[0] && m1 > ref.low[1] && m2 > ref.low[2] && m3 > ref.low[3]))
            continue;
#endif
        const d::GridChunk& chunk = m_Map->chunks[size_t(ref.chunk)];
        for (uint32_t bits = d::OverlapMask(chunk, ref.count, r.rectMax); bits != 0; bits &= bits - 1)
        {
            const int i = __builtin_ctz(bits);
            const int32_t depth = chunk.depth[i];
            if (depth + 1 <= best)
                continue;
            // GetBatchBreakReason(stored, r) != none, from the keys kept in the chunk.
            const CanvasRenderRecord* stored = records + chunk.record[i];
            bool b;
            if (stored == &r)
                b = false;
            else if (alwaysBreaks || chunk.material[i] != r.materialID || chunk.texture[i] != r.textureID ||
                     chunk.flags[i] != flags)
                b = true;
            else
                b = (flags & d::kGridFlagClipping) != 0 && GetBatchBreakReason(*stored, r) != kBatchBreakNone;
            best = std::max(best, b ? depth + 1 : depth);
        }
    }
    return best;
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
        m.lists[size_t(home.first + home.count)] = d::GridChunkRef{{inf, inf, inf, inf}, 0, fresh, INT32_MIN};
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
    ref.maxDepth = std::max(ref.maxDepth, depth);
    chunk.record[i] = r.recordIndex;
    chunk.material[i] = r.materialID;
    chunk.texture[i] = r.textureID;
    chunk.flags[i] = d::GridFlags(r);
}

int32_t CanvasDepthGrid::InsertRecord(CanvasDepthGrid& grid, const CanvasRenderRecord& r,
                                      const CanvasRenderRecord* records, float s)
{
    namespace d = uirenderrecords_detail;
    int32_t x0, y0, x1, y1;
    d::CellRange(r, s, x0, y0, x1, y1);
    int32_t f = 0;
    // Most records touch a few cells: those are remembered without an allocation.
    int32_t inlineCells[16];
    if (x0 < x1 && y0 < y1 && int64_t(x1) - x0 <= 16 && int64_t(y1) - y0 <= 16 &&
        (int64_t(x1) - x0) * (int64_t(y1) - y0) <= 16)
    {
        int32_t touched = 0;
        for (int64_t x = x0; x < x1; ++x)
            for (int64_t y = y0; y < y1; ++y)
            {
                const int32_t cell = grid.FindOrAddCell(int32_t(x), int32_t(y));
                f = grid.CellDepth(cell, r, records, f);
                inlineCells[touched++] = cell;
            }
        for (int32_t i = 0; i < touched; ++i)
            grid.Append(inlineCells[i], r, f);
        return f + grid.m_BaseDepth;
    }
    dynamic_array<int32_t> moreCells(kMemTempJobAlloc);
    for (int64_t x = x0; x < x1; ++x)
        for (int64_t y = y0; y < y1; ++y)
        {
            const int32_t cell = grid.FindOrAddCell(int32_t(x), int32_t(y));
            f = grid.CellDepth(cell, r, records, f);
            moreCells.push_back(cell);
        }
    for (int32_t cell : moreCells)
        grid.Append(cell, r, f);
    return f + grid.m_BaseDepth;
}

void AssignDepthAndSortOrder(const CanvasRenderRecord* records, uint32_t count, uint32_t* orderOut, float cellSize,
                             CanvasDepthGrid* kept)
{
    namespace d = uirenderrecords_detail;
    if (count == 0)
        return;
    // The cell size is at least 1 by construction; anything else would divide by zero.
    if (!(cellSize >= 1.0f))
        cellSize = 1.0f;
    dynamic_array<d::PackedSortKey> keys(kMemTempJobAlloc);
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
        if (d::InGrid(records[j]))
        {
            uint32_t end = j + 1;
            while (end < count && d::InGrid(records[end]))
                ++end;
            if (d::RunBatchesWhole(records + j, end - j))
            {
                const int32_t depth = grid.GetBaseDepth();
                for (; j < end; ++j)
                    keys[j] = d::PackSortKey(records[j].recordIndex, depth, records[j].materialID, records[j].textureID);
                maxDepth = std::max(maxDepth, depth);
                continue;
            }
            for (; j < end; ++j)
            {
                const CanvasRenderRecord& r = records[j];
                const int32_t depth = CanvasDepthGrid::InsertRecord(grid, r, records, cellSize);
                keys[j] = d::PackSortKey(r.recordIndex, depth, r.materialID, r.textureID);
                maxDepth = std::max(maxDepth, depth);
            }
            continue;
        }
        // A run of records that cannot join the grid: each above everything before it.
        int32_t depth = maxDepth;
        while (j < count && !d::InGrid(records[j]))
        {
            ++depth;
            keys[j] = d::PackSortKey(records[j].recordIndex, depth, records[j].materialID, records[j].textureID);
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
    auto less = [](const d::PackedSortKey& a, const d::PackedSortKey& b) { return d::PackedLess(a, b); };
    const bool inOrder = std::is_sorted(keys.begin(), keys.end(), less);
    if (!inOrder && d::RadixSortOrder(keys.data(), count, orderOut))
        return;
    if (!inOrder)
        std::sort(keys.begin(), keys.end(), less);
    for (uint32_t i = 0; i < count; ++i)
        orderOut[i] = d::SortKeyRecord(keys[i]);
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
