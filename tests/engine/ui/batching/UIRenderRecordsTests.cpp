// Render records, batch-break reasons, the depth grid and the batch order; the order read in
// place (against the pairwise depth rule on each of the sort's paths, batch generation through an
// order against generation of copies) and the mesh references a rebuild's jobs take and drop.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <tuple>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/ui/batching/CanvasGeometry.h"
#include "engine/ui/batching/UIBatchGeneration.h"
#include "engine/ui/batching/UIRenderRecords.h"
#include "engine/ui/canvas/CanvasRenderEntry.h"

namespace uirenderrecordstests
{
// The batch order as copies of the records (mesh references move with the copies).
void SortedCopies(const UI::CanvasRenderRecord* records, uint32_t count, UI::CanvasRenderRecord* sortedOut,
                  float cellSize, UI::CanvasDepthGrid* grid = nullptr)
{
    if (count == 0)
        return;
    std::vector<uint32_t> order(count);
    UI::AssignDepthAndSortOrder(records, count, order.data(), cellSize, grid);
    for (uint32_t i = 0; i < count; ++i)
        sortedOut[i] = records[order[i]];
}
// A drawn coplanar record covering [x0, x1) x [y0, y1).
UI::CanvasRenderRecord Rect(float x0, float y0, float x1, float y1, int32_t material = 1, uint32_t texture = 1)
{
    UI::CanvasRenderRecord r;
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.materialID = material;
    r.textureID = texture;
    r.rectMin[0] = x0;
    r.rectMin[1] = y0;
    r.rectMin[2] = -x1;
    r.rectMin[3] = -y1;
    r.rectMax[0] = x1;
    r.rectMax[1] = y1;
    r.rectMax[2] = -x0;
    r.rectMax[3] = -y0;
    r.canvasBounds = MinMaxAABB(Vector3f(x0, y0, 0), Vector3f(x1, y1, 0));
    r.coplanar = true;
    r.drawn = true;
    r.subMesh.vertexCount = 4;
    r.subMesh.indexCount = 6;
    return r;
}

// The records sorted; returns the sorted order as original positions.
std::vector<int> Sort(std::vector<UI::CanvasRenderRecord>& records, float cell = 120.0f)
{
    for (size_t i = 0; i < records.size(); ++i)
        records[i].recordIndex = int32_t(i);
    std::vector<UI::CanvasRenderRecord> out(records.size());
    uirenderrecordstests::SortedCopies(records.data(), uint32_t(records.size()), out.data(), cell);
    std::vector<int> order;
    for (const UI::CanvasRenderRecord& r : out)
        order.push_back(r.recordIndex);
    return order;
}

// The depth InsertRecord gives each record in turn on one grid.
std::vector<int32_t> Depths(std::vector<UI::CanvasRenderRecord>& records, float cell = 120.0f)
{
    for (size_t i = 0; i < records.size(); ++i)
        records[i].recordIndex = int32_t(i);
    UI::CanvasDepthGrid grid(kMemTempAlloc);
    std::vector<int32_t> depths;
    for (const UI::CanvasRenderRecord& r : records)
        depths.push_back(UI::CanvasDepthGrid::InsertRecord(grid, r, records.data(), cell));
    return depths;
}
} // namespace uirenderrecordstests

TEST(UIRenderRecords, BatchBreakReasonsFirstMatchWins)
{
    namespace d = uirenderrecordstests;
    const UI::CanvasRenderRecord a = d::Rect(0, 0, 10, 10);
    struct Case
    {
        const char* name;
        void (*change)(UI::CanvasRenderRecord&);
        int32_t reason;
    };
    const Case cases[] = {
        {"same values", [](UI::CanvasRenderRecord&) {}, 0},
        {"not coplanar over material", [](UI::CanvasRenderRecord& b) { b.coplanar = false; b.materialID = 9; }, 1},
        {"marker", [](UI::CanvasRenderRecord& b) { b.nestedCanvas = true; }, 2},
        {"material over texture", [](UI::CanvasRenderRecord& b) { b.materialID = 2; b.textureID = 7; }, 4},
        {"clipping switch", [](UI::CanvasRenderRecord& b) { b.rectClipping = true; }, 8},
        {"texture", [](UI::CanvasRenderRecord& b) { b.textureID = 2; }, 16},
        {"alpha-only", [](UI::CanvasRenderRecord& b) { b.alphaOnlyTexture = true; }, 32},
        {"alpha texture is not compared", [](UI::CanvasRenderRecord& b) { b.alphaTextureID = 5; }, 0},
        {"clip rect ignored without clipping", [](UI::CanvasRenderRecord& b) { b.clipRect[0] = 50; }, 0},
    };
    for (const Case& c : cases)
    {
        UI::CanvasRenderRecord b = a;
        c.change(b);
        EXPECT_EQ(UI::GetBatchBreakReason(a, b), c.reason) << c.name;
    }
    UI::CanvasRenderRecord clipA = a;
    clipA.rectClipping = true;
    UI::CanvasRenderRecord clipB = clipA;
    clipB.clipRect[2] = 5e-7f;
    EXPECT_EQ(UI::GetBatchBreakReason(clipA, clipB), 0) << "within 1e-6";
    clipB.clipRect[2] = 1e-5f;
    EXPECT_EQ(UI::GetBatchBreakReason(clipA, clipB), 64);
    clipB.clipRect[2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(UI::GetBatchBreakReason(clipA, clipB), 64) << "NaN never matches";
    EXPECT_EQ(UI::GetBatchBreakReason(clipA, clipA), 0) << "a record with itself";
}

TEST(UIRenderRecords, GridDepthsFollowOverlapAndBatchability)
{
    namespace d = uirenderrecordstests;
    {
        // Apart, different textures: same depth.
        std::vector<UI::CanvasRenderRecord> r = {d::Rect(0, 0, 10, 10, 1, 1), d::Rect(50, 0, 60, 10, 1, 2)};
        EXPECT_EQ(d::Depths(r), (std::vector<int32_t>{0, 0}));
    }
    {
        // Overlapping: same material and texture share the depth; another texture goes above.
        std::vector<UI::CanvasRenderRecord> r = {d::Rect(0, 0, 10, 10, 1, 1), d::Rect(5, 5, 15, 15, 1, 1),
                                                 d::Rect(8, 8, 20, 20, 1, 2)};
        EXPECT_EQ(d::Depths(r), (std::vector<int32_t>{0, 0, 1}));
    }
    {
        // A image, B text over A, C like A overlapping A only: joins A; C2 overlapping B too: above B.
        std::vector<UI::CanvasRenderRecord> r = {d::Rect(0, 0, 100, 100, 1, 1), d::Rect(0, 0, 20, 20, 2, 9),
                                                 d::Rect(50, 50, 90, 90, 1, 1), d::Rect(10, 10, 60, 60, 1, 1)};
        EXPECT_EQ(d::Depths(r), (std::vector<int32_t>{0, 1, 0, 2}));
    }
    {
        // Touching edges do not overlap; a zero-size rect on a cell boundary covers no cell.
        std::vector<UI::CanvasRenderRecord> r = {d::Rect(0, 0, 10, 10, 1, 1), d::Rect(10, 0, 20, 10, 2, 2),
                                                 d::Rect(120, 120, 120, 120, 3, 3)};
        EXPECT_EQ(d::Depths(r), (std::vector<int32_t>{0, 0, 0}));
    }
    {
        // Overlap found through a cell shared across a boundary.
        std::vector<UI::CanvasRenderRecord> r = {d::Rect(100, 100, 130, 130, 1, 1), d::Rect(125, 125, 140, 140, 2, 2)};
        EXPECT_EQ(d::Depths(r), (std::vector<int32_t>{0, 1}));
    }
}

TEST(UIRenderRecords, SortGroupsByDepthMaterialAndTexture)
{
    namespace d = uirenderrecordstests;
    // Non-overlapping images alternate textures: the sort brings equal textures together.
    std::vector<UI::CanvasRenderRecord> r = {d::Rect(0, 0, 10, 10, 1, 2), d::Rect(20, 0, 30, 10, 1, 1),
                                             d::Rect(40, 0, 50, 10, 1, 2), d::Rect(60, 0, 70, 10, 1, 1)};
    EXPECT_EQ(d::Sort(r), (std::vector<int>{1, 3, 0, 2}));
    // Overlapping different textures keep hierarchy order.
    std::vector<UI::CanvasRenderRecord> o = {d::Rect(0, 0, 10, 10, 1, 2), d::Rect(5, 5, 15, 15, 1, 1)};
    EXPECT_EQ(d::Sort(o), (std::vector<int>{0, 1}));
}

TEST(UIRenderRecords, NonCoplanarRecordsAndMarkersResetTheGrid)
{
    namespace d = uirenderrecordstests;
    // 0 and 3 share material and texture and do not overlap anything: without the rotated
    // record 1 they would merge; with it, 3 lies above it.
    std::vector<UI::CanvasRenderRecord> r = {d::Rect(0, 0, 10, 10, 1, 1), d::Rect(100, 100, 110, 110, 2, 2),
                                             d::Rect(200, 0, 210, 10, 3, 3), d::Rect(300, 0, 310, 10, 1, 1),
                                             d::Rect(400, 0, 410, 10, 2, 2)};
    r[1].coplanar = false;
    r[2].nestedCanvas = true;
    EXPECT_EQ(d::Sort(r), (std::vector<int>{0, 1, 2, 3, 4})) << "3 and 4 come after the run, 3 before 4 by material";
    std::vector<UI::CanvasRenderRecord> w = {d::Rect(0, 0, 10, 10, 5, 1), d::Rect(0, 0, 10, 10, 1, 1)};
    w[0].coplanar = false;
    EXPECT_EQ(d::Sort(w), (std::vector<int>{0, 1}));
}

TEST(UIRenderRecords, CrowdedGridMatchesPairwiseDepthsAndKeepsNothingBetweenSorts)
{
    namespace d = uirenderrecordstests;
    // 600 overlapping rects of three materials and textures on small cells: cells hold many
    // records (several chunks each) and the cell table grows. Each depth must equal the pairwise
    // rule over all earlier records: the greatest of (depth, +1 when the two cannot batch) among
    // those strictly overlapping, 0 for none.
    std::vector<UI::CanvasRenderRecord> r;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return float((seed >> 8) % range);
    };
    for (int i = 0; i < 600; ++i)
    {
        const float x = next(300), y = next(300), w = 1 + next(60), h = 1 + next(60);
        r.push_back(d::Rect(x, y, x + w, y + h, 1 + int32_t(next(3)), 1 + uint32_t(next(3))));
        r.back().recordIndex = i;
    }
    std::vector<int32_t> expected;
    for (size_t i = 0; i < r.size(); ++i)
    {
        int32_t depth = 0;
        for (size_t j = 0; j < i; ++j)
        {
            const bool overlap = r[i].rectMax[0] > r[j].rectMin[0] && r[i].rectMax[1] > r[j].rectMin[1] &&
                                 r[i].rectMax[2] > r[j].rectMin[2] && r[i].rectMax[3] > r[j].rectMin[3];
            if (overlap)
                depth = std::max(depth, expected[j] + (UI::GetBatchBreakReason(r[j], r[i]) != UI::kBatchBreakNone ? 1 : 0));
        }
        expected.push_back(depth);
    }
    EXPECT_EQ(d::Depths(r, 16.0f), expected);
    // One grid kept across sorts (as a canvas keeps it) gives what a fresh grid gives, after a
    // crowded sort too.
    UI::CanvasDepthGrid kept(kMemTempAlloc);
    std::vector<UI::CanvasRenderRecord> fresh(r.size()), reused(r.size());
    uirenderrecordstests::SortedCopies(r.data(), uint32_t(r.size()), fresh.data(), 16.0f);
    for (int round = 0; round < 2; ++round)
    {
        uirenderrecordstests::SortedCopies(r.data(), uint32_t(r.size()), reused.data(), 16.0f, &kept);
        for (size_t i = 0; i < r.size(); ++i)
            EXPECT_EQ(reused[i].recordIndex, fresh[i].recordIndex) << "round " << round << " place " << i;
    }
    std::vector<UI::CanvasRenderRecord> few = {d::Rect(0, 0, 10, 10, 1, 2), d::Rect(5, 5, 15, 15, 1, 1)};
    few[0].recordIndex = 0;
    few[1].recordIndex = 1;
    std::vector<UI::CanvasRenderRecord> out(2);
    uirenderrecordstests::SortedCopies(few.data(), 2, out.data(), 16.0f, &kept);
    EXPECT_EQ(out[0].recordIndex, 0);
    EXPECT_EQ(out[1].recordIndex, 1);
    EXPECT_LE(kept.GetCellCount(), 1u) << "the earlier sort's cells are gone";
}

TEST(UIRenderRecords, HugeCoordinatesAreClampedAndTheSortEnds)
{
    namespace d = uirenderrecordstests;
    // Coordinates beyond the 32-bit cell range with a tiny cell size: the cell coordinates are
    // clamped; a record far outside shares no cell with one near the origin.
    std::vector<UI::CanvasRenderRecord> r = {d::Rect(1e30f, 1e30f, 1e30f, 1e30f, 1, 1), d::Rect(0, 0, 2, 2, 2, 2)};
    EXPECT_EQ(d::Depths(r, 1.0f), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(UI::ComputeSortingCellSize(10, 0.1f, MinMaxAABB(Vector3f(0, 0, 0), Vector3f(1e30f, 5, 0))), 2147483520);
    EXPECT_EQ(UI::ComputeSortingCellSize(10, 0.0f, MinMaxAABB(Vector3f(0, 0, 0), Vector3f(2000, 50, 0))), 200)
        << "bucket 0 reads as 0.1";
    EXPECT_EQ(UI::ComputeSortingCellSize(300, 0.1f, MinMaxAABB(Vector3f(0, 0, 0), Vector3f(2000, 50, 0))), 300);
    EXPECT_EQ(UI::ComputeSortingCellSize(1, 0.1f, MinMaxAABB()), 120) << "empty bounds";
}

namespace uirenderrecordstests
{
struct BuildFixture : ::testing::Test
{
    void SetUp() override
    {
        material = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        mesh = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
        const Vector3f v[4] = {Vector3f(0, 0, 0), Vector3f(10, 0, 0), Vector3f(10, 10, 0), Vector3f(0, 10, 0)};
        mesh->SetVertices(v, 4);
        mesh->SetSubMeshCount(1, false);
        const int32_t tris[6] = {0, 1, 2, 2, 3, 0};
        mesh->SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true);
        data = mesh->AcquireSharedMeshData();
        entry.SetMeshData(data);
        entry.materialIDs[0] = material->GetInstanceID();
        entry.drawnSubMeshCount = 1;
        entry.subMeshes[0] = data->subMeshes[0];
        entry.localBounds = MinMaxAABB(Vector3f(0, 0, 0), Vector3f(10, 10, 0));
        UI::UpdateEntryCanvasBounds(entry);
    }
    void TearDown() override
    {
        entry.ReleaseMeshData();
        data->Release();
        QUARN_DELETE(mesh, kMemGeometry);
        DestroyObjectImmediate(material, true);
    }
    bool Drawn(bool screenSpace = true, int k = 0)
    {
        UI::CanvasRenderRecord r;
        const int32_t before = data->refCount.load();
        UI::BuildRenderRecord(r, entry, k, screenSpace);
        EXPECT_EQ(data->refCount.load(), before + (r.drawn ? 1 : 0)) << "a reference only for a drawn record";
        if (r.drawn)
            data->Release();
        return r.drawn;
    }
    GameObject* material = nullptr;
    Mesh* mesh = nullptr;
    SharedMeshData* data = nullptr;
    UI::CanvasRenderEntry entry;
};
} // namespace uirenderrecordstests

using uirenderrecordstests::BuildFixture;

TEST_F(BuildFixture, UndrawnRecords)
{
    EXPECT_TRUE(Drawn());
    EXPECT_FALSE(Drawn(true, 1)) << "sub-mesh beyond the drawn count";
    struct Case
    {
        const char* name;
        void (*change)(UI::CanvasRenderEntry&);
        bool screenDrawn;
        bool worldDrawn;
    };
    const Case cases[] = {
        {"culled", [](UI::CanvasRenderEntry& e) { e.cull = true; }, false, false},
        {"inherited alpha 0", [](UI::CanvasRenderEntry& e) { e.inheritedAlpha = 0; }, false, false},
        {"colour alpha 0", [](UI::CanvasRenderEntry& e) { e.color.a = 0; }, false, false},
        {"no indices", [](UI::CanvasRenderEntry& e) { e.subMeshes[0].indexCount = 0; }, false, false},
        {"no vertices", [](UI::CanvasRenderEntry& e) { e.subMeshes[0].vertexCount = 0; }, false, false},
        {"material not loaded", [](UI::CanvasRenderEntry& e) { e.materialIDs[0] = 987654; }, false, false},
        {"zero width: world space draws it",
         [](UI::CanvasRenderEntry& e) {
             e.localBounds.max.x = 0;
             UI::UpdateEntryCanvasBounds(e);
         },
         false, true},
        {"bounds not finite",
         [](UI::CanvasRenderEntry& e) {
             e.localBounds.max.x = std::numeric_limits<float>::infinity();
             e.canvasBounds.max.x = std::numeric_limits<float>::infinity();
         },
         false, false},
        {"NaN bounds",
         [](UI::CanvasRenderEntry& e) {
             e.canvasBounds.min.y = std::numeric_limits<float>::quiet_NaN();
         },
         false, false},
    };
    for (const Case& c : cases)
    {
        const UI::CanvasRenderEntry saved = entry;
        c.change(entry);
        EXPECT_EQ(Drawn(true), c.screenDrawn) << c.name;
        EXPECT_EQ(Drawn(false), c.worldDrawn) << c.name;
        entry.materialIDs[0] = saved.materialIDs[0];
        entry.cull = saved.cull;
        entry.inheritedAlpha = saved.inheritedAlpha;
        entry.color = saved.color;
        entry.subMeshes[0] = saved.subMeshes[0];
        entry.localBounds = saved.localBounds;
        UI::UpdateEntryCanvasBounds(entry);
    }
    // A nested-canvas marker is always drawn, without mesh data.
    UI::CanvasRenderEntry marker;
    marker.nestedCanvas = true;
    UI::CanvasRenderRecord r;
    UI::BuildRenderRecord(r, marker, 0, true);
    EXPECT_TRUE(r.drawn);
    EXPECT_EQ(r.meshData, nullptr);
    EXPECT_EQ(r.materialID, 0);
}

namespace canvasbatchordertests
{
using uirenderrecordstests::Rect;

// Coplanar records only: each depth is the greatest (earlier depth, +1 when the two cannot
// batch) over the strictly overlapping earlier records; the order sorts (depth, material,
// texture, position).
std::vector<uint32_t> PairwiseOrder(const std::vector<UI::CanvasRenderRecord>& r)
{
    std::vector<int32_t> depth;
    for (size_t i = 0; i < r.size(); ++i)
    {
        int32_t d = 0;
        for (size_t j = 0; j < i; ++j)
        {
            const bool overlap = r[i].rectMax[0] > r[j].rectMin[0] && r[i].rectMax[1] > r[j].rectMin[1] &&
                                 r[i].rectMax[2] > r[j].rectMin[2] && r[i].rectMax[3] > r[j].rectMin[3];
            if (overlap)
                d = std::max(d, depth[j] + (UI::GetBatchBreakReason(r[j], r[i]) != UI::kBatchBreakNone ? 1 : 0));
        }
        depth.push_back(d);
    }
    std::vector<uint32_t> order(r.size());
    for (size_t i = 0; i < r.size(); ++i)
        order[i] = uint32_t(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::make_tuple(depth[a], r[a].materialID, r[a].textureID, a) <
               std::make_tuple(depth[b], r[b].materialID, r[b].textureID, b);
    });
    return order;
}

struct RecordSet
{
    const char* name;
    std::vector<UI::CanvasRenderRecord> records;
};

std::vector<RecordSet> MakeSets()
{
    uint32_t seed = 777;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    std::vector<RecordSet> sets;
    auto scatter = [&](const char* name, int count, auto key) {
        RecordSet s{name, {}};
        for (int i = 0; i < count; ++i)
        {
            const float x = float(next(200)), y = float(next(200)), w = float(1 + next(50)), h = float(1 + next(50));
            int32_t material;
            uint32_t texture;
            key(i, material, texture);
            s.records.push_back(Rect(x, y, x + w, y + h, material, texture));
        }
        sets.push_back(std::move(s));
    };
    scatter("three materials and textures (fields fit one word)", 400, [&](int, int32_t& m, uint32_t& t) {
        m = 1 + int32_t(next(3));
        t = 1 + next(3);
    });
    {
        // Negative and fractional coordinates on both sides of cell boundaries.
        RecordSet neg{"negative and fractional coordinates", {}};
        for (int i = 0; i < 300; ++i)
        {
            const float x = float(next(4000)) / 16.0f - 125.0f, y = float(next(4000)) / 16.0f - 125.0f;
            const float w = 0.25f + float(next(400)) / 8.0f, h = 0.25f + float(next(400)) / 8.0f;
            neg.records.push_back(Rect(x, y, x + w, y + h, 1, 1 + next(2)));
        }
        sets.push_back(std::move(neg));
    }
    scatter("extreme ids (fields do not fit one word)", 300, [&](int, int32_t& m, uint32_t& t) {
        const int32_t ms[3] = {std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max()};
        const uint32_t ts[3] = {0, 7, std::numeric_limits<uint32_t>::max()};
        m = ms[next(3)];
        t = ts[next(3)];
    });
    scatter("one key overlapping (the run batches whole)", 200, [](int, int32_t& m, uint32_t& t) {
        m = 4;
        t = 9;
    });
    scatter("one key, clipped alike", 150, [](int, int32_t& m, uint32_t& t) {
        m = 4;
        t = 9;
    });
    for (UI::CanvasRenderRecord& r : sets.back().records)
    {
        r.rectClipping = true;
        const float clip[4] = {1, 2, 300, 400};
        std::memcpy(r.clipRect, clip, sizeof(clip));
    }
    scatter("one key, clip rect with infinity (never matches)", 150, [](int, int32_t& m, uint32_t& t) {
        m = 4;
        t = 9;
    });
    for (UI::CanvasRenderRecord& r : sets.back().records)
    {
        r.rectClipping = true;
        const float clip[4] = {0, 0, std::numeric_limits<float>::infinity(), 100};
        std::memcpy(r.clipRect, clip, sizeof(clip));
    }
    scatter("one key, clip rects apart by less than the tolerance", 150, [](int, int32_t& m, uint32_t& t) {
        m = 4;
        t = 9;
    });
    for (size_t i = 0; i < sets.back().records.size(); ++i)
    {
        UI::CanvasRenderRecord& r = sets.back().records[i];
        r.rectClipping = true;
        const float clip[4] = {0, 0, 100.0f + float(i % 3) * 4e-7f, 100};
        std::memcpy(r.clipRect, clip, sizeof(clip));
    }
    scatter("one key but one alpha-only texture", 120, [](int, int32_t& m, uint32_t& t) {
        m = 4;
        t = 9;
    });
    sets.back().records[60].alphaOnlyTexture = true;
    for (RecordSet& s : sets)
        for (size_t i = 0; i < s.records.size(); ++i)
            s.records[i].recordIndex = int32_t(i);
    return sets;
}
} // namespace canvasbatchordertests

TEST(CanvasBatchOrder, OrderMatchesThePairwiseRuleOnEveryPath)
{
    namespace d = canvasbatchordertests;
    UI::CanvasDepthGrid kept(kMemTempAlloc);
    for (const d::RecordSet& s : d::MakeSets())
    {
        const uint32_t n = uint32_t(s.records.size());
        const std::vector<uint32_t> expected = d::PairwiseOrder(s.records);
        std::vector<uint32_t> order(n);
        UI::AssignDepthAndSortOrder(s.records.data(), n, order.data(), 16.0f);
        EXPECT_EQ(order, expected) << s.name;
        UI::AssignDepthAndSortOrder(s.records.data(), n, order.data(), 16.0f, &kept);
        EXPECT_EQ(order, expected) << s.name << " (kept grid)";
        std::vector<UI::CanvasRenderRecord> copies(n);
        uirenderrecordstests::SortedCopies(s.records.data(), n, copies.data(), 16.0f);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(copies[i].recordIndex, int32_t(expected[i])) << s.name << " copy " << i;
    }
    // A zero-size rect covers the cell it lies in, none when on a cell boundary (negative side
    // too), so only the first of these goes above the large rect of another texture below it.
    std::vector<UI::CanvasRenderRecord> points = {d::Rect(-100, -100, 100, 100, 1, 1), d::Rect(-15.5f, -20, -15.5f, -20, 1, 2),
                                                  d::Rect(-16, -32, -16, -32, 1, 2), d::Rect(-32, -8, -32, -8, 1, 2)};
    for (size_t i = 0; i < points.size(); ++i)
        points[i].recordIndex = int32_t(i);
    UI::CanvasDepthGrid grid(kMemTempAlloc);
    std::vector<int32_t> depths;
    for (const UI::CanvasRenderRecord& r : points)
        depths.push_back(UI::CanvasDepthGrid::InsertRecord(grid, r, points.data(), 16.0f));
    EXPECT_EQ(depths, (std::vector<int32_t>{0, 1, 0, 0}));
}

TEST(CanvasBatchOrder, GenerationThroughAnOrderMatchesGenerationOfCopies)
{
    namespace d = canvasbatchordertests;
    bool ownNames = false;
    if (!FastPropertyName::IsInitialized())
    {
        FastPropertyName::StaticInitialize();
        ownNames = true;
    }
    const UI::UIBatchPropertyIDs ids = UI::GetUIBatchPropertyIDs();
    // Runs of materials and textures, clipping, an oversized record and a nested-canvas marker,
    // reached through a scrambled order.
    std::vector<UI::CanvasRenderRecord> records;
    for (int i = 0; i < 40; ++i)
    {
        UI::CanvasRenderRecord r = d::Rect(float(i), 0, float(i) + 5, 5, 1 + (i / 10) % 2, 1 + uint32_t(i / 4) % 3);
        r.color = ColorRGBAf(0.1f * float(i % 10), 0.5f, 1.0f, 0.75f);
        r.inheritedAlpha = 1.0f;
        r.matrix.SetTranslate(Vector3f(float(i), 2.0f * float(i), 0));
        r.subMesh.firstVertex = uint32_t(i);
        if (i % 7 == 3)
        {
            r.rectClipping = true;
            r.clipRect[2] = float(i);
        }
        records.push_back(r);
    }
    records[17].subMesh.vertexCount = 70000;
    records[25].nestedCanvas = true;
    std::vector<uint32_t> order(records.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = uint32_t((i * 17 + 5) % order.size());
    std::vector<UI::CanvasRenderRecord> copies;
    for (uint32_t i : order)
        copies.push_back(records[i]);

    UI::CanvasBatchOutput viaOrder, viaCopies;
    std::vector<UI::CanvasDrawRecord> a(records.size()), b(records.size());
    const ColorRGBA32 tint(200, 255, 128, 255);
    UI::GenerateBatches(viaOrder, records.data(), order.data(), a.data(), uint32_t(records.size()), tint, ids, true);
    UI::GenerateBatches(viaCopies, copies.data(), b.data(), uint32_t(copies.size()), tint, ids, true);
    ASSERT_EQ(viaOrder.groups.size(), viaCopies.groups.size());
    for (size_t i = 0; i < viaOrder.groups.size(); ++i)
        EXPECT_EQ(std::memcmp(&viaOrder.groups[i], &viaCopies.groups[i], sizeof(UI::CanvasBatchGroup)), 0) << i;
    ASSERT_EQ(viaOrder.batchCount, viaCopies.batchCount);
    EXPECT_GT(viaOrder.batchCount, 10u);
    for (uint32_t i = 0; i < viaOrder.batchCount; ++i)
        EXPECT_EQ(std::memcmp(&viaOrder.batches[i].range, &viaCopies.batches[i].range, sizeof(DrawBuffersRange)), 0) << i;
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ(a[i].valid, b[i].valid) << i;
        EXPECT_EQ(a[i].meshData, b[i].meshData) << i;
        if (!a[i].valid)
            continue;
        EXPECT_EQ(a[i].firstVertex, b[i].firstVertex) << i;
        EXPECT_EQ(a[i].vertexCount, b[i].vertexCount) << i;
        EXPECT_EQ(a[i].baseVertex, b[i].baseVertex) << i;
        EXPECT_EQ(std::memcmp(&a[i].matrix, &b[i].matrix, sizeof(Matrix4x4f)), 0) << i;
        EXPECT_EQ(std::memcmp(&a[i].color, &b[i].color, sizeof(ColorRGBAf)), 0) << i;
    }
    EXPECT_EQ(std::memcmp(&viaOrder.geometryBounds, &viaCopies.geometryBounds, sizeof(MinMaxAABB)), 0);
    for (UI::CanvasBatchOutput* out : {&viaOrder, &viaCopies})
        for (UI::CanvasBatch& batch : out->batches)
            if (batch.sheet != nullptr)
                batch.sheet->Release();
    if (ownNames)
        FastPropertyName::StaticCleanup();
}

namespace canvasbatchordertests
{
struct RebuildFixture : ::testing::Test
{
    void SetUp() override
    {
        if (!FastPropertyName::IsInitialized())
        {
            FastPropertyName::StaticInitialize();
            ownNames = true;
        }
        material = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
        for (int m = 0; m < 2; ++m)
        {
            meshes[m] = QUARN_NEW(Mesh, kMemGeometry)(kMemGeometry);
            const Vector3f v[4] = {Vector3f(0, 0, 0), Vector3f(10, 0, 0), Vector3f(10, 10, 0), Vector3f(0, 10, 0)};
            meshes[m]->SetVertices(v, 4);
            meshes[m]->SetSubMeshCount(1, false);
            const int32_t tris[6] = {0, 1, 2, 2, 3, 0};
            meshes[m]->SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true);
            data[m] = meshes[m]->AcquireSharedMeshData();
        }
    }
    void TearDown() override
    {
        for (UI::CanvasRenderEntry& e : entries)
            e.ReleaseMeshData();
        for (int m = 0; m < 2; ++m)
        {
            data[m]->Release();
            QUARN_DELETE(meshes[m], kMemGeometry);
        }
        DestroyObjectImmediate(material, true);
        if (ownNames)
            FastPropertyName::StaticCleanup();
    }
    void AddEntry(int m, float x, bool cull = false)
    {
        UI::CanvasRenderEntry& e = entries.emplace_back();
        e.SetMeshData(data[m]);
        e.materialIDs[0] = material->GetInstanceID();
        e.drawnSubMeshCount = 1;
        e.subMeshes[0] = data[m]->subMeshes[0];
        e.textureID = uint32_t(1 + m);
        e.matrix.SetTranslate(Vector3f(x, 0, 0));
        e.localBounds = MinMaxAABB(Vector3f(0, 0, 0), Vector3f(10, 10, 0));
        e.cull = cull;
        UI::UpdateEntryCanvasBounds(e);
    }
    GameObject* material = nullptr;
    Mesh* meshes[2] = {};
    SharedMeshData* data[2] = {};
    std::vector<UI::CanvasRenderEntry> entries;
    bool ownNames = false;
};
} // namespace canvasbatchordertests

using canvasbatchordertests::RebuildFixture;

TEST_F(RebuildFixture, RebuildJobsTakeAndDropOneReferencePerDrawnRecord)
{
    // Runs of shared mesh data (A A B A B A B A) with the third-last A culled.
    const int meshOf[8] = {0, 0, 1, 0, 1, 0, 1, 0};
    entries.reserve(8);
    for (int i = 0; i < 8; ++i)
        AddEntry(meshOf[i], float(i) * 12.0f, i == 5);
    const int32_t before[2] = {data[0]->refCount.load(), data[1]->refCount.load()};

    UI::CanvasBatchOutput out;
    UI::CanvasBatchBuild* build =
        static_cast<UI::CanvasBatchBuild*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(UI::CanvasBatchBuild)));
    new (build) UI::CanvasBatchBuild();
    build->stride = 24;
    build->channelFlags = 0;
    build->entries = entries.data();
    build->entryCount = uint32_t(entries.size());
    build->screenSpace = true;
    build->bucketSize = 0.1f;
    build->canvasCellSize = 120;
    build->tint = ColorRGBA32(255, 255, 255, 255);
    build->ids = UI::GetUIBatchPropertyIDs();
    build->output = &out;
    build->records = static_cast<UI::CanvasRenderRecord*>(
        QUARN_MALLOC(kMemTempJobAlloc, sizeof(UI::CanvasRenderRecord) * entries.size() * UI::kCanvasMaxSubMeshes));
    build->order = nullptr;
    build->drawRecords = nullptr;
    build->rangeCount = 1;
    build->ranges[0].firstEntry = 0;
    build->ranges[0].entryCount = build->entryCount;

    UI::BuildRecordsJob(build, 0);
    EXPECT_EQ(data[0]->refCount.load(), before[0] + 4) << "one per drawn record of A (the culled one takes none)";
    EXPECT_EQ(data[1]->refCount.load(), before[1] + 3);
    UI::CombineRecordsJob(build);
    UI::SortRecordsJob(build);
    UI::GenerateBatchesJob(build);
    ASSERT_EQ(build->recordCount, 7u);
    EXPECT_EQ(data[0]->refCount.load(), before[0] + 4) << "moved to the draw records";
    EXPECT_EQ(out.batchCount, 2u) << "nothing overlaps: one batch per texture";
    UI::ReleaseCanvasBatchBuild(build);
    EXPECT_EQ(data[0]->refCount.load(), before[0]);
    EXPECT_EQ(data[1]->refCount.load(), before[1]);
    for (UI::CanvasBatch& b : out.batches)
        if (b.sheet != nullptr)
            b.sheet->Release();
}
