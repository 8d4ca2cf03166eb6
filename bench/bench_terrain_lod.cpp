// A camera flying 300 frames over four neighbouring 1025 x 1025 terrains. Measured: the quadtree
// renderer's frame (level selection, stitching across the borders, patch renderer emission)
// against a minimal hand-written walk of the same tables with the same error test, the same
// stitching and edge masks and one draw record per drawn patch; and the vertex buffer of one
// patch against writing its vertices into plain memory. The frames' pair also alternating in one
// run, checked to draw as many patches in every frame.
#include "bench/BenchPrograms.h"
#include <cmath>
#include <algorithm>
#include <memory>
#include <vector>

#include "BenchPair.h"

#include "engine/core/geometry/AABB.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/terrain/Heightmap.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/TerrainRenderer.h"

namespace bench_terrain_lod
{
constexpr int kLevels = 6; // 16 << 6 = 1024 cells, 1025 samples per side
constexpr float kSide = 1024.0f;

struct World
{
    std::unique_ptr<Heightmap> maps[4];
    std::unique_ptr<TerrainRenderer> renderers[4];
    World()
    {
        if (GetQuadTreeNodeRendererPool() == nullptr)
            terrainmodule_detail::CreateNodeRendererPool(nullptr);
        for (int i = 0; i < 4; ++i)
        {
            maps[i].reset(new Heightmap());
            Heightmap& h = *maps[i];
            h.m_Levels = kLevels;
            h.EnsureResolution();
            h.m_Scale = Vector3f(1.0f, 300.0f, 1.0f);
            const int ox = (i & 1) * 1024, oz = (i >> 1) * 1024;
            for (int x = 0; x < h.m_Width; ++x)
                for (int z = 0; z < h.m_Height; ++z)
                {
                    const double wx = ox + x, wz = oz + z;
                    h.SetSample(x, z, int16_t(16000 + 7000 * std::sin(wx * 0.013) * std::cos(wz * 0.011) +
                                              2500 * std::sin(wx * 0.07 + wz * 0.05)));
                }
            h.RefreshPatches(0, 0, h.m_Width, h.m_Height);
            renderers[i].reset(new TerrainRenderer(h, Vector3f(float(ox), 0, float(oz))));
        }
        TerrainRenderer* r[4];
        for (int i = 0; i < 4; ++i)
            r[i] = renderers[i].get();
        // 0 1 on the +x axis, 2 3 one terrain further in +z.
        r[0]->SetNeighbours(nullptr, r[1], r[2], nullptr);
        r[1]->SetNeighbours(r[0], nullptr, r[3], nullptr);
        r[2]->SetNeighbours(nullptr, r[3], nullptr, r[0]);
        r[3]->SetNeighbours(r[2], nullptr, nullptr, r[1]);
    }
};

World& GetWorld()
{
    static World world;
    return world;
}

TerrainLodView ViewAtFrame(int frame)
{
    TerrainLodView view;
    const float t = float(frame) / 300.0f;
    view.position = Vector3f(200.0f + 1600.0f * t, 120.0f + 40.0f * std::sin(t * 6.0f), 300.0f + 1400.0f * t);
    view.fieldOfView = 60.0f;
    view.nearClip = 0.3f;
    view.pixelHeight = 1080.0f;
    return view;
}

// The baseline: what a careful programmer writes for the same frame without the engine's node
// objects. The same tables and the same error test; drawn patches kept within one level of their
// neighbours across the terrain borders by forced splits; an edge mask per drawn patch; and one
// draw record per drawn patch (material by the splat distance, world bounds) handed on in a list.
// State lives in one byte per node per level, cleared each frame.
enum : uint8_t
{
    kFree = 0,
    kSplit = 1,
    kDrawn = 2
};
struct Grid
{
    const Heightmap* map = nullptr;
    Vector3f origin;
    int levels = 0;
    std::vector<uint8_t> state;
    size_t offset[kLevels + 2] = {};
    Grid* neighbour[4] = {}; // -x, +x, +z, -z
    uint8_t* At(int x, int z, int level)
    {
        const int n = 1 << (levels - level);
        return &state[offset[level] + size_t(x) + size_t(z) * size_t(n)];
    }
    // The node one step away, across a border into the neighbour when there is one.
    uint8_t* Find(int x, int z, int level, Grid*& owner)
    {
        const int n = 1 << (levels - level);
        owner = this;
        if (x < 0 || x >= n)
        {
            owner = neighbour[x < 0 ? 0 : 1];
            x = x < 0 ? n - 1 : 0;
        }
        else if (z < 0 || z >= n)
        {
            owner = neighbour[z < 0 ? 3 : 2];
            z = z < 0 ? n - 1 : 0;
        }
        return owner != nullptr ? owner->At(x, z, level) : nullptr;
    }
};
struct Leaf
{
    Grid* grid;
    int x, z, level;
    bool nearby;
};
struct DrawRecord
{
    AABB bounds;
    int32_t x, z, level;
    uint32_t edgeMask;
    int32_t material;
};
struct Frame
{
    Vector3f camera;
    float levelScale = 0.0f;
    float splatSqr = 0.0f;
    std::vector<Leaf> leaves;
    std::vector<DrawRecord> records;
};
constexpr int kStepX[4] = {-1, 1, 0, 0};
constexpr int kStepZ[4] = {0, 0, 1, -1};

void Walk(Grid& g, Frame& f, int x, int z, int level)
{
    AABB b = g.map->PatchBounds(x, z, level);
    b.center += g.origin;
    const float d2 = CalculateSqrDistancePointAABB(f.camera, b);
    const float e = f.levelScale * g.map->PatchHeightError(x, z, level);
    if (d2 > e * e || level == 0)
    {
        *g.At(x, z, level) = kDrawn;
        f.leaves.push_back({&g, x, z, level, d2 < f.splatSqr});
        return;
    }
    *g.At(x, z, level) = kSplit;
    for (int i = 0; i < 4; ++i)
        Walk(g, f, x * 2 + (i & 1), z * 2 + (i >> 1), level - 1);
}

void SplitLeaf(Grid& g, Frame& f, int x, int z, int level)
{
    *g.At(x, z, level) = kSplit;
    for (int i = 0; i < 4; ++i)
    {
        const int cx = x * 2 + (i & 1), cz = z * 2 + (i >> 1);
        AABB b = g.map->PatchBounds(cx, cz, level - 1);
        b.center += g.origin;
        *g.At(cx, cz, level - 1) = kDrawn;
        f.leaves.push_back({&g, cx, cz, level - 1, CalculateSqrDistancePointAABB(f.camera, b) < f.splatSqr});
    }
}

// Makes node (x, z, level) drawn or split: the drawn patch above it is split down to it.
void Uncover(Grid& g, Frame& f, int x, int z, int level)
{
    if (*g.At(x, z, level) != kFree)
        return;
    Uncover(g, f, x / 2, z / 2, level + 1);
    if (*g.At(x / 2, z / 2, level + 1) == kDrawn)
        SplitLeaf(g, f, x / 2, z / 2, level + 1);
}

void Stitch(Frame& f)
{
    // Leaves appended by forced splits are checked in turn.
    for (size_t i = 0; i < f.leaves.size(); ++i)
    {
        const Leaf l = f.leaves[i];
        if (*l.grid->At(l.x, l.z, l.level) != kDrawn)
            continue;
        for (int k = 0; k < 4; ++k)
        {
            Grid* owner;
            uint8_t* n = l.grid->Find(l.x + kStepX[k], l.z + kStepZ[k], l.level, owner);
            if (n == nullptr || *n != kFree || l.level >= owner->levels)
                continue;
            // The neighbour is covered by a patch two or more levels up: uncover its parent.
            const int nx = l.x + kStepX[k], nz = l.z + kStepZ[k], side = 1 << (l.grid->levels - l.level);
            const int ox = nx < 0 ? side - 1 : (nx >= side ? 0 : nx), oz = nz < 0 ? side - 1 : (nz >= side ? 0 : nz);
            Uncover(*owner, f, ox / 2, oz / 2, l.level + 1);
        }
    }
}

void Emit(Frame& f, int32_t material, int32_t baseMap)
{
    for (const Leaf& l : f.leaves)
    {
        if (*l.grid->At(l.x, l.z, l.level) != kDrawn)
            continue;
        uint32_t mask = 0;
        for (int k = 0; k < 4; ++k)
        {
            Grid* owner;
            const uint8_t* n = l.grid->Find(l.x + kStepX[k], l.z + kStepZ[k], l.level, owner);
            if (n == nullptr || *n != kFree)
                mask |= 1u << k;
        }
        AABB b = l.grid->map->PatchBounds(l.x, l.z, l.level);
        b.center += l.grid->origin;
        f.records.push_back({b, l.x, l.z, l.level, mask, l.nearby ? material : baseMap});
    }
}
} // namespace bench_terrain_lod

namespace bench_terrain_lod
{
// One frame of the quadtree renderers over the four terrains; the patches it drew.
size_t RendererFrame(World& world, int frame)
{
    const int32_t pass = 1;
    TerrainDrawParameters p;
    p.materials = &pass;
    p.materialCount = 1;
    p.baseMapMaterial = 2;
    const TerrainLodView view = ViewAtFrame(frame);
    for (auto& r : world.renderers)
        r->SelectLevels(view, 0, 5.0f, 300.0f);
    for (auto& r : world.renderers)
        r->UpdateStitching(r->GetRoot());
    for (int i = 0; i < 4; ++i)
        world.renderers[i]->Render(world.renderers[i]->GetRoot(), *world.maps[i], p);
    const size_t patches = GetGlobalIntermediateRenderers().GetCount();
    ClearGlobalIntermediateRenderers();
    return patches;
}

// The hand-written walk of the same tables over the four terrains.
struct HandWalk
{
    Grid grids[4];
    Frame f;
    explicit HandWalk(World& world)
    {
        for (int i = 0; i < 4; ++i)
        {
            Grid& g = grids[i];
            g.map = world.maps[i].get();
            g.origin = world.renderers[i]->GetPosition();
            g.levels = kLevels;
            for (int level = 0; level <= kLevels + 1; ++level)
                g.offset[level] = TerrainRenderer::LevelOffset(kLevels, level);
            g.state.resize(g.offset[kLevels] + 1);
        }
        // 0 1 on the +x axis, 2 3 one terrain further in +z (-x, +x, +z, -z).
        grids[0].neighbour[1] = &grids[1];
        grids[0].neighbour[2] = &grids[2];
        grids[1].neighbour[0] = &grids[0];
        grids[1].neighbour[2] = &grids[3];
        grids[2].neighbour[1] = &grids[3];
        grids[2].neighbour[3] = &grids[0];
        grids[3].neighbour[0] = &grids[2];
        grids[3].neighbour[3] = &grids[1];
    }
    HandWalk(const HandWalk&) = delete;
    HandWalk& operator=(const HandWalk&) = delete;
    // One frame; the patches it drew.
    size_t Run(int frame)
    {
        const TerrainLodView view = ViewAtFrame(frame);
        const float t = std::tan(view.fieldOfView * 0.5f / 360.0f * 2.0f * 3.14159265358979f);
        f.levelScale = (view.nearClip / std::fabs(view.nearClip * t)) / (2.0f * 5.0f / view.pixelHeight);
        f.camera = view.position;
        f.splatSqr = 300.0f * 300.0f;
        f.leaves.clear();
        f.records.clear();
        for (Grid& g : grids)
        {
            std::fill(g.state.begin(), g.state.end(), uint8_t(kFree));
            Walk(g, f, 0, 0, kLevels);
        }
        Stitch(f);
        Emit(f, 1, 2);
        benchmark::DoNotOptimize(f.records.data());
        return f.records.size();
    }
};
} // namespace bench_terrain_lod

static void BM_TerrainRendererFrames(benchmark::State& state)
{
    namespace d = bench_terrain_lod;
    d::World& world = d::GetWorld();
    size_t patches = 0;
    for (auto _ : state)
        for (int frame = 0; frame < 300; ++frame)
            patches += d::RendererFrame(world, frame);
    state.counters["patches/frame"] = double(patches) / double(state.iterations() * 300);
}
BENCHMARK(BM_TerrainRendererFrames)->Unit(benchmark::kMillisecond);

static void BM_HandWrittenQuadtreeWalk(benchmark::State& state)
{
    namespace d = bench_terrain_lod;
    d::HandWalk hand(d::GetWorld());
    size_t patches = 0;
    for (auto _ : state)
        for (int frame = 0; frame < 300; ++frame)
            patches += hand.Run(frame);
    state.counters["patches/frame"] = double(patches) / double(state.iterations() * 300);
}
BENCHMARK(BM_HandWrittenQuadtreeWalk)->Unit(benchmark::kMillisecond);

// The renderers' flight and the hand walk's alternating in one run (back to back they ranged
// 1.0-2.0x within a run), checked first to draw as many patches in every frame.
static void BM_TerrainRendererOverHandWalk(benchmark::State& state)
{
    namespace d = bench_terrain_lod;
    d::World& world = d::GetWorld();
    d::HandWalk hand(world);
    size_t patches = 0;
    for (int frame = 0; frame < 300; ++frame)
    {
        const size_t drawn = d::RendererFrame(world, frame);
        if (drawn != hand.Run(frame))
        {
            state.SkipWithError("the renderers and the hand walk draw different numbers of patches");
            return;
        }
        patches += drawn;
    }
    if (patches == 0)
    {
        state.SkipWithError("the renderers drew no patch");
        return;
    }
    BenchPair(
        state, 1.5, [] {},
        [&world] {
            for (int frame = 0; frame < 300; ++frame)
                d::RendererFrame(world, frame);
        },
        [&hand] {
            for (int frame = 0; frame < 300; ++frame)
                hand.Run(frame);
        });
    state.counters["patches/frame"] = double(patches) / 300.0;
}
BENCHMARK(BM_TerrainRendererOverHandWalk)->Unit(benchmark::kMillisecond)->UseManualTime();

static void BM_PatchVertexBuffer(benchmark::State& state)
{
    namespace d = bench_terrain_lod;
    d::World& world = d::GetWorld();
    TerrainRenderer& r = *world.renderers[0];
    int i = 0;
    for (auto _ : state)
    {
        TerrainGeometryBuffer* b = r.BuildVertexBuffer(i & 63, (i >> 6) & 63, 0);
        r.RecycleVertexBuffer(b);
        ++i;
    }
}
BENCHMARK(BM_PatchVertexBuffer);

static void BM_WritePatchVerticesIntoMemory(benchmark::State& state)
{
    namespace d = bench_terrain_lod;
    d::World& world = d::GetWorld();
    alignas(32) static uint8_t block[32 * 289];
    int i = 0;
    for (auto _ : state)
    {
        world.maps[0]->WritePatchVertices(block, 32, block + 12, 32, block + 24, 32, i & 63, (i >> 6) & 63, 0,
                                          world.renderers[0].get());
        benchmark::DoNotOptimize(block);
        ++i;
    }
}
BENCHMARK(BM_WritePatchVerticesIntoMemory);

BENCHMARK_MAIN();
