// Render records, batch-break reasons, the depth grid and the batch order.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/ui/batching/UIRenderRecords.h"
#include "engine/ui/canvas/CanvasRenderEntry.h"

namespace uirenderrecordstests
{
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
    UI::AssignDepthAndSort(records.data(), uint32_t(records.size()), out.data(), cell);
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
    UI::AssignDepthAndSort(r.data(), uint32_t(r.size()), fresh.data(), 16.0f);
    for (int round = 0; round < 2; ++round)
    {
        UI::AssignDepthAndSort(r.data(), uint32_t(r.size()), reused.data(), 16.0f, &kept);
        for (size_t i = 0; i < r.size(); ++i)
            EXPECT_EQ(reused[i].recordIndex, fresh[i].recordIndex) << "round " << round << " place " << i;
    }
    std::vector<UI::CanvasRenderRecord> few = {d::Rect(0, 0, 10, 10, 1, 2), d::Rect(5, 5, 15, 15, 1, 1)};
    few[0].recordIndex = 0;
    few[1].recordIndex = 1;
    std::vector<UI::CanvasRenderRecord> out(2);
    UI::AssignDepthAndSort(few.data(), 2, out.data(), 16.0f, &kept);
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
