// The quadtree renderer without a device: the stitching index lists of every edge mask (exact
// coverage, one winding, no T-junction on a stitched side), node addressing, level selection
// against distance and error, the neighbour lookups and the stitching that keeps drawn patches
// within one level of each other, inside one terrain and across terrain borders; the patch
// renderers kept across frames.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryPool.h"
#include "engine/graphics/mesh/StripConversion.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/terrain/Heightmap.h"
#include "engine/terrain/QuadTreeNodeRenderer.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/TerrainRenderer.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace terrainrenderertests
{
template <class F>
void Fill(Heightmap& map, int levels, F f, float height = 100.0f)
{
    terraintestsupport::FillHeightmap(map, levels, f, height);
}

int16_t Bumps(int x, int z)
{
    return int16_t(16000 + 8000 * std::sin(x * 0.37) * std::cos(z * 0.23));
}

typedef std::vector<std::array<int, 3>> Triangles;

// Rotated so the smallest index comes first: the same triangle with the same winding compares equal.
std::array<int, 3> Canonical(int a, int b, int c)
{
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

Triangles FromList(const int32_t* v, size_t n)
{
    Triangles out;
    for (size_t i = 0; i + 2 < n; i += 3)
        out.push_back(Canonical(v[i], v[i + 1], v[i + 2]));
    std::sort(out.begin(), out.end());
    return out;
}

// Every drawn leaf of a renderer as (x0, z0, span) in finest cells, for adjacency tests.
struct Leaf
{
    int x0, z0, span, level;
};
void CollectLeaves(TerrainRenderer& r, TerrainPatchNode* node, std::vector<Leaf>& out, int offsetX = 0, int offsetZ = 0)
{
    if (node == nullptr)
        return;
    if (node->state == kPatchDrawn)
    {
        const int span = 1 << node->level;
        out.push_back({offsetX + node->x * span, offsetZ + node->z * span, span, node->level});
        return;
    }
    if (node->state == kPatchSplit && node->level > 0)
        for (int i = 0; i < 4; ++i)
            CollectLeaves(r, r.GetNode(node->x * 2 + (i & 1), node->z * 2 + (i >> 1), node->level - 1), out, offsetX,
                          offsetZ);
}

bool Touch(const Leaf& a, const Leaf& b)
{
    const bool xAdjacent = a.x0 + a.span == b.x0 || b.x0 + b.span == a.x0;
    const bool zAdjacent = a.z0 + a.span == b.z0 || b.z0 + b.span == a.z0;
    const bool xOverlap = a.x0 < b.x0 + b.span && b.x0 < a.x0 + a.span;
    const bool zOverlap = a.z0 < b.z0 + b.span && b.z0 < a.z0 + a.span;
    return (xAdjacent && zOverlap) || (zAdjacent && xOverlap);
}

// Leaves cover the whole area exactly once and neighbours differ by at most one level.
void ExpectConformingLeaves(const std::vector<Leaf>& leaves, int cellsX, int cellsZ)
{
    long area = 0;
    for (const Leaf& l : leaves)
        area += long(l.span) * l.span;
    EXPECT_EQ(area, long(cellsX) * cellsZ);
    for (size_t i = 0; i < leaves.size(); ++i)
        for (size_t j = i + 1; j < leaves.size(); ++j)
            if (Touch(leaves[i], leaves[j]))
            {
                EXPECT_LE(std::abs(leaves[i].level - leaves[j].level), 1)
                    << "leaf at (" << leaves[i].x0 << ", " << leaves[i].z0 << ") level " << leaves[i].level
                    << " touches (" << leaves[j].x0 << ", " << leaves[j].z0 << ") level " << leaves[j].level;
            }
}

TerrainLodView ViewAt(const Vector3f& p)
{
    TerrainLodView view;
    view.position = p;
    view.fieldOfView = 60.0f;
    view.nearClip = 0.3f;
    view.pixelHeight = 600.0f;
    return view;
}
} // namespace terrainrenderertests

using namespace terrainrenderertests;

TEST(TerrainPatchIndicesTest, EveryMaskCoversThePatchOnceWithOneWindingAndNoTJunctions)
{
    for (uint32_t mask = 0; mask < 16; ++mask)
    {
        SCOPED_TRACE(mask);
        dynamic_array<int32_t> list(kMemTempAlloc);
        BuildPatchTriangleList(mask, list);
        const int stitched = 4 - __builtin_popcount(mask);
        ASSERT_EQ(list.size(), size_t(3 * (512 - 8 * stitched)));
        // Twice the area of each triangle, all of one sign (the regular cells' winding).
        long doubleArea = 0;
        std::map<std::pair<int, int>, int> directed;
        for (size_t i = 0; i < list.size(); i += 3)
        {
            const int v[3] = {list[i], list[i + 1], list[i + 2]};
            const int ax = v[0] / 17, az = v[0] % 17, bx = v[1] / 17, bz = v[1] % 17, cx = v[2] / 17, cz = v[2] % 17;
            const int cross = (bx - ax) * (cz - az) - (bz - az) * (cx - ax);
            ASSERT_LT(cross, 0) << "triangle " << i / 3;
            doubleArea -= cross;
            for (int e = 0; e < 3; ++e)
                ++directed[{v[e], v[(e + 1) % 3]}];
        }
        EXPECT_EQ(doubleArea, 2 * 256);
        // Crack-free: an inner edge is used once in each direction, a border edge once; a stitched
        // side's border edges span two cells (the odd vertex of the coarser neighbour is never used).
        for (const auto& entry : directed)
        {
            ASSERT_EQ(entry.second, 1);
            const int a = entry.first.first, b = entry.first.second;
            if (directed.count({b, a}) != 0)
                continue;
            const int ax = a / 17, az = a % 17, bx = b / 17, bz = b % 17;
            const bool onMinusX = ax == 0 && bx == 0, onPlusX = ax == 16 && bx == 16;
            const bool onPlusZ = az == 16 && bz == 16, onMinusZ = az == 0 && bz == 0;
            ASSERT_TRUE(onMinusX || onPlusX || onPlusZ || onMinusZ) << "open edge inside the patch";
            const bool stitchedSide = (onMinusX && !(mask & 1)) || (onPlusX && !(mask & 2)) ||
                                      (onPlusZ && !(mask & 4)) || (onMinusZ && !(mask & 8));
            const int length = std::abs(ax - bx) + std::abs(az - bz);
            EXPECT_EQ(length, stitchedSide ? 2 : 1) << "edge " << a << "-" << b;
        }
        // The cached strip holds exactly those triangles.
        const TerrainPatchIndices strip = GetPatchIndices(mask);
        ASSERT_GT(strip.count, 0);
        dynamic_array<uint16_t> expanded(kMemTempAlloc);
        ConvertStripToTriangleList(strip.indices, strip.count, expanded);
        std::vector<int32_t> wide(expanded.begin(), expanded.end());
        EXPECT_EQ(FromList(wide.data(), wide.size()), FromList(list.data(), list.size()));
        EXPECT_EQ(GetPatchIndices(mask).indices, strip.indices) << "built once";
    }
}

TEST(TerrainRendererTest, NodesOfEveryLevelWithBoundsAndErrorsOfTheHeightmap)
{
    Heightmap map;
    Fill(map, 2, Bumps);
    const Vector3f position(100.0f, 5.0f, -50.0f);
    TerrainRenderer renderer(map, position);
    EXPECT_EQ(renderer.GetNodeCount(), size_t(16 + 4 + 1));
    EXPECT_EQ(TerrainRenderer::LevelOffset(2, 1), size_t(16));
    for (int level = 0; level <= 2; ++level)
        for (int z = 0; z < (4 >> level); ++z)
            for (int x = 0; x < (4 >> level); ++x)
            {
                const TerrainPatchNode* node = renderer.GetNode(x, z, level);
                ASSERT_NE(node, nullptr);
                EXPECT_EQ(node->x, x);
                EXPECT_EQ(node->z, z);
                EXPECT_EQ(node->level, level);
                EXPECT_FLOAT_EQ(node->error, map.PatchHeightError(x, z, level));
                const AABB local = map.PatchBounds(x, z, level);
                EXPECT_NEAR(node->bounds.center.x, local.center.x + position.x, 1e-3f);
                EXPECT_NEAR(node->bounds.center.z, local.center.z + position.z, 1e-3f);
                EXPECT_NEAR(node->bounds.extent.y, local.extent.y, 1e-3f);
            }
    EXPECT_EQ(renderer.GetRoot(), renderer.GetNode(0, 0, 2));

    Heightmap single;
    Fill(single, 0, Bumps);
    TerrainRenderer one(single, Vector3f(0, 0, 0));
    ASSERT_EQ(one.GetNodeCount(), size_t(1));
    one.SelectLevels(ViewAt(Vector3f(8, 0, 8)), 0, 5.0f, 1000.0f);
    EXPECT_EQ(one.GetRoot()->state, uint32_t(kPatchDrawn));
}

TEST(TerrainRendererTest, LevelSelectionFollowsDistanceErrorAndTheLevelLimit)
{
    Heightmap map;
    Fill(map, 3, Bumps);
    TerrainRenderer renderer(map, Vector3f(0, 0, 0));
    // Level scale from the view: (near / |near tan(fov / 2)|) / (2 pixelError / h).
    renderer.SelectLevels(ViewAt(Vector3f(1, 50, 1)), 0, 5.0f, 1000.0f);
    EXPECT_NEAR(renderer.GetLevelScale(), (1.0f / std::tan(3.14159265f / 6.0f)) / (10.0f / 600.0f), 1e-2f);
    // Inside the bounds the distance is 0: the corner under the camera splits down to level 0.
    EXPECT_EQ(renderer.GetNode(0, 0, 0)->state, uint32_t(kPatchDrawn));
    EXPECT_NE(renderer.GetNode(0, 0, 0)->flags & kPatchNear, 0);
    // The limit: -1 behaves as 0, 7 as the levels (3), 2 stops at level 2.
    renderer.SelectLevels(ViewAt(Vector3f(1, 50, 1)), -1, 5.0f, 1000.0f);
    EXPECT_EQ(renderer.GetMaximumLevel(), 0);
    renderer.SelectLevels(ViewAt(Vector3f(1, 50, 1)), 7, 5.0f, 1000.0f);
    EXPECT_EQ(renderer.GetMaximumLevel(), 3);
    EXPECT_EQ(renderer.GetRoot()->state, uint32_t(kPatchDrawn));
    EXPECT_EQ(renderer.GetNode(0, 0, 0)->state, uint32_t(kPatchUndecided)) << "descendants of a drawn node are cleared";
    renderer.SelectLevels(ViewAt(Vector3f(1, 50, 1)), 2, 5.0f, 1000.0f);
    EXPECT_EQ(renderer.GetNode(0, 0, 2)->state, uint32_t(kPatchDrawn));
    EXPECT_EQ(renderer.GetRoot()->state, uint32_t(kPatchSplit));

    // A flat field has no error: drawn at the root as soon as the camera is outside its bounds,
    // and beyond the splat distance it is not near.
    Heightmap flat;
    Fill(flat, 3, [](int, int) { return 1000; });
    TerrainRenderer plain(flat, Vector3f(0, 0, 0));
    plain.SelectLevels(ViewAt(Vector3f(64, 500, 64)), 0, 5.0f, 100.0f);
    EXPECT_EQ(plain.GetRoot()->state, uint32_t(kPatchDrawn));
    EXPECT_EQ(plain.GetRoot()->flags & kPatchNear, 0);
    plain.SelectLevels(ViewAt(Vector3f(64, plain.GetRoot()->bounds.center.y, 64)), 0, 5.0f, 100.0f);
    EXPECT_EQ(plain.GetRoot()->state, uint32_t(kPatchSplit)) << "inside the bounds it splits";
}

TEST(TerrainRendererTest, FindNodeFollowsTheNeighbourLinksOneStepAndEdgeMasksSeeUndecidedSides)
{
    Heightmap map;
    Fill(map, 1, Bumps);
    TerrainRenderer centre(map, Vector3f(0, 0, 0)), left(map, Vector3f(-32, 0, 0)), top(map, Vector3f(0, 0, 32));
    centre.SetNeighbours(&left, nullptr, &top, nullptr);
    EXPECT_EQ(centre.FindNode(-1, 1, 0), left.GetNode(1, 1, 0));
    EXPECT_EQ(centre.FindNode(0, 2, 0), top.GetNode(0, 0, 0));
    EXPECT_EQ(centre.FindNode(2, 0, 0), nullptr) << "no right neighbour";
    EXPECT_EQ(centre.FindNode(0, -1, 0), nullptr) << "no bottom neighbour";
    EXPECT_EQ(centre.FindNode(-2, 0, 0), nullptr) << "two steps away";
    EXPECT_EQ(centre.FindNode(-1, -1, 0), nullptr) << "diagonal";
    EXPECT_EQ(centre.FindNode(0, 0, 2), nullptr);
    EXPECT_EQ(centre.FindNode(0, 0, -1), nullptr);
    EXPECT_EQ(static_cast<TerrainNeighbourLinks*>(&left), centre.GetNeighbour(TerrainNeighbourLinks::kMinusX));
    EXPECT_EQ(static_cast<TerrainNeighbourLinks*>(&top), centre.GetNeighbour(TerrainNeighbourLinks::kPlusZ));

    // Centre's node (0, 1) borders left's (1, 1) on -x and top's (0, 0) on +z.
    TerrainPatchNode& node = *centre.GetNode(0, 1, 0);
    left.GetNode(1, 1, 0)->state = kPatchUndecided;
    top.GetNode(0, 0, 0)->state = kPatchDrawn;
    centre.GetNode(1, 1, 0)->state = kPatchSplit;
    centre.GetNode(0, 0, 0)->state = kPatchUndecided;
    // Bits: -x clear (undecided), +x set (split), +z set (drawn), -z clear (undecided).
    EXPECT_EQ(centre.GetEdgeMask(node), 2u | 4u);
    // A node of another renderer is answered by its coordinates in this one: top's node (0, 1)
    // stands for centre's, whose neighbours are the same.
    EXPECT_EQ(centre.GetEdgeMask(*top.GetNode(0, 1, 0)), 2u | 4u);
    // Left's node (1, 1) answers for centre's (1, 1): -x is centre's (0, 1) (drawn), +x is off
    // centre's side with no right neighbour (full), +z is top's (1, 0), -z centre's (1, 0).
    node.state = kPatchDrawn;
    top.GetNode(1, 0, 0)->state = kPatchUndecided;
    centre.GetNode(1, 0, 0)->state = kPatchUndecided;
    EXPECT_EQ(centre.GetEdgeMask(*left.GetNode(1, 1, 0)), 1u | 2u);
}

TEST(TerrainRendererTest, StitchingKeepsDrawnPatchesWithinOneLevelInsideAndAcrossTerrains)
{
    Heightmap map;
    Fill(map, 4, Bumps, 400.0f);
    const float side = 16.0f * 16.0f;
    TerrainRenderer a(map, Vector3f(0, 0, 0)), b(map, Vector3f(side, 0, 0));
    a.SetNeighbours(nullptr, &b, nullptr, nullptr);
    b.SetNeighbours(&a, nullptr, nullptr, nullptr);
    const Vector3f cameras[] = {Vector3f(2, 30, 2), Vector3f(side - 1, 20, 128), Vector3f(side + 3, 10, 250),
                                Vector3f(60, 200, 200)};
    for (const Vector3f& c : cameras)
    {
        SCOPED_TRACE(c.x);
        a.SelectLevels(ViewAt(c), 0, 2.0f, 1000.0f);
        b.SelectLevels(ViewAt(c), 0, 2.0f, 1000.0f);
        a.UpdateStitching(a.GetRoot());
        b.UpdateStitching(b.GetRoot());
        std::vector<Leaf> leaves;
        CollectLeaves(a, a.GetRoot(), leaves);
        CollectLeaves(b, b.GetRoot(), leaves, 16, 0);
        ExpectConformingLeaves(leaves, 32, 16);
        // Edge masks agree with the neighbours: a clear bit only next to a coarser patch.
        for (TerrainRenderer* r : {&a, &b})
            for (int z = 0; z < 16; ++z)
                for (int x = 0; x < 16; ++x)
                {
                    TerrainPatchNode& n = *r->GetNode(x, z, 0);
                    if (n.state == kPatchDrawn && x == 0 && r == &a)
                    {
                        EXPECT_NE(r->GetEdgeMask(n) & 1u, 0u) << "a border without neighbour is full";
                    }
                }
    }
    // Hills in one quarter only, the camera at its edge: without stitching fine patches border a
    // flat quarter drawn three levels coarser (so the test bites).
    Heightmap steep;
    Fill(steep, 4, [](int x, int z) { return x < 128 && z < 128 ? Bumps(x, z) : 16000; }, 2000.0f);
    TerrainRenderer lone(steep, Vector3f(0, 0, 0));
    lone.SelectLevels(ViewAt(Vector3f(126, 30, 2)), 0, 1.0f, 1000.0f);
    std::vector<Leaf> raw;
    CollectLeaves(lone, lone.GetRoot(), raw);
    bool jump = false;
    for (size_t i = 0; i < raw.size(); ++i)
        for (size_t j = i + 1; j < raw.size(); ++j)
            jump = jump || (Touch(raw[i], raw[j]) && std::abs(raw[i].level - raw[j].level) > 1);
    lone.UpdateStitching(lone.GetRoot());
    std::vector<Leaf> stitched;
    CollectLeaves(lone, lone.GetRoot(), stitched);
    ExpectConformingLeaves(stitched, 16, 16);
    EXPECT_TRUE(jump) << "the unstitched selection should have needed stitching";

    // Across a border: a flat terrain (drawn whole at its root on its own) next to the hills,
    // the camera on the hills' side of the border; the flat one is split by force along it.
    Heightmap flat;
    Fill(flat, 4, [](int, int) { return 16000; }, 2000.0f);
    TerrainRenderer west(flat, Vector3f(-side, 0, 0)), east(steep, Vector3f(0, 0, 0));
    west.SetNeighbours(nullptr, &east, nullptr, nullptr);
    east.SetNeighbours(&west, nullptr, nullptr, nullptr);
    west.SelectLevels(ViewAt(Vector3f(1, 30, 60)), 0, 1.0f, 1000.0f);
    east.SelectLevels(ViewAt(Vector3f(1, 30, 60)), 0, 1.0f, 1000.0f);
    ASSERT_EQ(west.GetRoot()->state, uint32_t(kPatchDrawn));
    west.UpdateStitching(west.GetRoot());
    east.UpdateStitching(east.GetRoot());
    EXPECT_EQ(west.GetRoot()->state, uint32_t(kPatchSplit));
    std::vector<Leaf> across;
    CollectLeaves(west, west.GetRoot(), across);
    CollectLeaves(east, east.GetRoot(), across, 16, 0);
    ExpectConformingLeaves(across, 32, 16);
}

namespace terrainrenderertests
{
// The patch renderers of a frame are kept by their terrain renderer across frames: a later frame
// takes the same objects again even when the pool has handed its blocks to someone else meanwhile,
// each one as a new one would be (no property block left from an earlier frame); a second list in
// the same frame gets objects of its own; and a terrain renderer that goes while its objects are
// listed leaves them drawing nothing, to be freed by the list.
TEST(TerrainRendererTest, PatchRenderersAreKeptAcrossFramesAndFreshEachTime)
{
    const bool ownPool = GetQuadTreeNodeRendererPool() == nullptr;
    if (ownPool)
        terrainmodule_detail::CreateNodeRendererPool(nullptr);
    ClearGlobalIntermediateRenderers();
    Heightmap map;
    Fill(map, 2, Bumps);
    std::unique_ptr<TerrainRenderer> renderer(new TerrainRenderer(map, Vector3f(0, 0, 0)));
    renderer->SelectLevels(ViewAt(Vector3f(1, 50, 1)), 0, 5.0f, 1000.0f);
    renderer->UpdateStitching(renderer->GetRoot());
    const int32_t pass = 7;
    TerrainDrawParameters p;
    p.materials = &pass;
    p.materialCount = 1;
    p.baseMapMaterial = 8;
    ShaderPropertySheet* block = QUARN_NEW(ShaderPropertySheet, kMemRenderer)(kMemRenderer);
    block->SetVector(FastPropertyName::FromName("_TerrainTint"), Vector4f(1, 2, 3, 4));
    block->ComputeHash();
    renderer->SetPropertyBlock(block);
    block->Release();

    IntermediateRendererList& list = GetGlobalIntermediateRenderers();
    auto listed = [&list] {
        std::set<IntermediateRenderer*> out;
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            out.insert(list.GetRenderer(i));
        return out;
    };
    renderer->Render(renderer->GetRoot(), map, p);
    const std::set<IntermediateRenderer*> first = listed();
    ASSERT_GT(first.size(), 1u);
    EXPECT_EQ(renderer->GetKeptNodeRendererCount(), first.size());
    for (IntermediateRenderer* r : first)
        EXPECT_NE(r->GetRendererData().customProperties, nullptr);

    // The list is cleared and the pool lends its free blocks to another user.
    ClearGlobalIntermediateRenderers();
    std::vector<void*> borrowed;
    for (size_t i = 0; i < first.size(); ++i)
        borrowed.push_back(GetQuadTreeNodeRendererPool()->Allocate());
    renderer->SetPropertyBlock(nullptr);
    renderer->Render(renderer->GetRoot(), map, p);
    EXPECT_EQ(listed(), first) << "the same objects serve the next frame";
    EXPECT_EQ(renderer->GetKeptNodeRendererCount(), first.size());
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        QuadTreeNodeRenderer* r = static_cast<QuadTreeNodeRenderer*>(list.GetRenderer(i));
        EXPECT_EQ(r->GetTerrainRenderer(), renderer.get());
        EXPECT_NE(r->GetNode(), nullptr);
        EXPECT_EQ(r->GetRendererData().customProperties, nullptr) << "no block from the earlier frame";
        EXPECT_NE(r->GetRendererData().flags & kRendererVisibleBit, 0u);
        EXPECT_EQ(r->GetRendererData().lightProbeTetrahedronCache, -1);
    }
    for (void* b : borrowed)
        GetQuadTreeNodeRendererPool()->Deallocate(b);

    // A second list before the first is cleared: objects of its own.
    renderer->Render(renderer->GetRoot(), map, p);
    EXPECT_EQ(list.GetCount(), 2 * first.size());
    EXPECT_EQ(listed().size(), 2 * first.size());
    EXPECT_EQ(renderer->GetKeptNodeRendererCount(), 2 * first.size());

    // The terrain renderer goes while its objects are listed.
    renderer.reset();
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        QuadTreeNodeRenderer* r = static_cast<QuadTreeNodeRenderer*>(list.GetRenderer(i));
        EXPECT_EQ(r->GetKeeper(), nullptr);
        EXPECT_EQ(r->GetTerrainRenderer(), nullptr);
        EXPECT_EQ(r->GetNode(), nullptr);
    }
    ClearGlobalIntermediateRenderers();

    // Objects kept from a pool that has gone are forgotten, not touched: the renderer takes new
    // ones from the pool made after it, and its end frees only those.
    TerrainRenderer survivor(map, Vector3f(0, 0, 0));
    survivor.SelectLevels(ViewAt(Vector3f(1, 50, 1)), 0, 5.0f, 1000.0f);
    survivor.UpdateStitching(survivor.GetRoot());
    survivor.Render(survivor.GetRoot(), map, p);
    ClearGlobalIntermediateRenderers();
    ASSERT_EQ(survivor.GetKeptNodeRendererCount(), first.size());
    terrainmodule_detail::DestroyNodeRendererPool(nullptr);
    terrainmodule_detail::CreateNodeRendererPool(nullptr);
    survivor.Render(survivor.GetRoot(), map, p);
    EXPECT_EQ(list.GetCount(), first.size());
    EXPECT_EQ(survivor.GetKeptNodeRendererCount(), first.size());
    ClearGlobalIntermediateRenderers();
    if (ownPool)
        terrainmodule_detail::DestroyNodeRendererPool(nullptr);
}
} // namespace terrainrenderertests
