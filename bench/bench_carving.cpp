// Run-time obstacles over an 8 x 8 tile baked floor with pillars: per frame every box moves a
// quarter unit, the tiles its old or new bounds reach (grown like the carving service does) are
// updated and swapped into the NavMesh. In the same run:
// - BM_CarveMovingBoxes/N: each touched tile is carved from its baked blob with the boxes over it
//   (a tile no box covers any more gets its baked blob back).
// - BM_RebakeMovingBoxes/N: the same tiles are re-baked with Recast (tools/navbake) from the
//   floor, the pillars and the boxes as blocking geometry.
// Both run on one thread and pay the same tile swaps; N is 1 or 8 boxes (the alternating pair
// also 4 and 16).
#include "bench/BenchPrograms.h"
#include <algorithm>
#include "BenchPair.h"
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/core/geometry/AABB.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/carving/CarveTile.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "tools/navbake/NavBake.h"

namespace
{
const int kGrid = 8;

struct TileSlot
{
    int x = 0, y = 0;
    std::vector<unsigned char> baked;
    MinMaxAABB grown;
    PolygonRef ref = 0;
};

struct World
{
    navbake::Config config;
    navbake::Geometry ground;
    NavMesh mesh;
    int surface = 0;
    std::vector<TileSlot> tiles;
    float size = 0.0f;
};

World& GetWorld()
{
    static World* world = [] {
        World* w = new World;
        w->size = kGrid * navbake::TileWorldSize(w->config);
        w->ground.AddFloor(0, 0, w->size, w->size, 0);
        for (float x = 3; x < w->size; x += 6)
            for (float z = 5; z < w->size; z += 6)
                w->ground.AddBox(x, 0, z, x + 1.5f, 3, z + 1.5f);
        std::vector<navbake::Tile> baked = navbake::BakeTiles(w->ground, w->config, 0, 0, kGrid - 1, kGrid - 1);
        w->surface = w->mesh.AddSurface(int(baked.size()), navbake::BuildSettings(w->config), Vector3f(),
                                        Quaternionf::identity());
        const float r = 1.415f * w->config.agentRadius;
        for (navbake::Tile& t : baked)
        {
            TileSlot s;
            s.x = t.x;
            s.y = t.y;
            s.baked = t.blob;
            NavMeshTile view;
            ViewNavMeshTile(view, s.baked.data(), int(s.baked.size()));
            const float* lo = view.header->bmin;
            const float* hi = view.header->bmax;
            s.grown = MinMaxAABB(Vector3f(lo[0] - r, lo[1], lo[2] - r),
                                 Vector3f(hi[0] + r, hi[1] + w->config.agentHeight, hi[2] + r));
            w->mesh.AddTile(navbake::CopyToNavMemory(s.baked), int(s.baked.size()), kNavMeshTileFreesData, w->surface,
                            &s.ref);
            w->tiles.push_back(std::move(s));
        }
        return w;
    }();
    return *world;
}

CarveShape BoxAt(const Vector3f& centre)
{
    CarveShape s;
    s.kind = kCarveShapeBox;
    s.center = centre;
    s.extents = Vector3f(0.5f, 0.5f, 0.5f);
    s.xAxis = Vector3f(1, 0, 0);
    s.yAxis = Vector3f(0, 1, 0);
    s.zAxis = Vector3f(0, 0, 1);
    s.bounds = MinMaxAABB(centre - s.extents, centre + s.extents);
    return s;
}

// Box i at frame f: lanes between the pillar rows, moving along x and wrapping round.
void Boxes(std::vector<CarveShape>& out, int count, int frame, float size)
{
    out.clear();
    for (int i = 0; i < count; ++i)
    {
        const float x = 1.0f + std::fmod(0.25f * float(frame) + 7.3f * float(i), size - 2.0f);
        const float z = 3.0f + 6.0f * float(i % 10);
        out.push_back(BoxAt(Vector3f(x, 0.5f, z)));
    }
}

// The tiles either frame's boxes reach, and per tile the boxes of the new frame over it.
void TouchedTiles(const World& w, const std::vector<CarveShape>& before, const std::vector<CarveShape>& now,
                  std::vector<int>& tiles, std::vector<std::vector<CarveShape>>& shapes)
{
    tiles.clear();
    shapes.clear();
    for (size_t t = 0; t < w.tiles.size(); ++t)
    {
        bool hit = false;
        for (size_t i = 0; i < before.size() && !hit; ++i)
            hit = AABBsOverlap(before[i].bounds, w.tiles[t].grown) || AABBsOverlap(now[i].bounds, w.tiles[t].grown);
        if (!hit)
            continue;
        tiles.push_back(int(t));
        std::vector<CarveShape> over;
        for (const CarveShape& s : now)
            if (AABBsOverlap(s.bounds, w.tiles[t].grown))
                over.push_back(s);
        shapes.push_back(over);
    }
}

void Swap(World& w, TileSlot& slot, unsigned char* data, int size)
{
    if (slot.ref != 0)
        w.mesh.RemoveTile(slot.ref, w.surface, nullptr, nullptr);
    slot.ref = 0;
    if (data != nullptr)
        w.mesh.AddTile(data, size, kNavMeshTileFreesData, w.surface, &slot.ref);
}

// The frames of one side: each moves the boxes, finds the touched tiles and hands them to update.
struct Frames
{
    World& w;
    const int count;
    std::vector<CarveShape> before, now;
    std::vector<int> tiles;
    std::vector<std::vector<CarveShape>> shapes;
    int frame = 0;
    size_t touched = 0;
    Frames(World& world, int boxes) : w(world), count(boxes) { Boxes(before, count, frame, w.size); }
    template <typename Update> void Step(Update& update)
    {
        ++frame;
        Boxes(now, count, frame, w.size);
        TouchedTiles(w, before, now, tiles, shapes);
        update(w, now, tiles, shapes);
        touched += tiles.size();
        before.swap(now);
    }
};

template <typename Update> void RunFrames(benchmark::State& state, Update update)
{
    Frames frames(GetWorld(), int(state.range(0)));
    for (auto _ : state)
        frames.Step(update);
    state.counters["tiles/frame"] = double(frames.touched) / double(state.iterations());
}

void CarveTiles(World& w, const std::vector<CarveShape>&, const std::vector<int>& tiles,
                const std::vector<std::vector<CarveShape>>& shapes)
{
    for (size_t k = 0; k < tiles.size(); ++k)
    {
        TileSlot& slot = w.tiles[size_t(tiles[k])];
        unsigned char* data = nullptr;
        int size = 0;
        const int status = shapes[k].empty()
                               ? int(kCarveTileUnchanged)
                               : CarveNavMeshTile(&data, &size, slot.baked.data(), int(slot.baked.size()),
                                                  shapes[k].data(), int(shapes[k].size()), Vector3f(0, 0, 0),
                                                  Quaternionf::identity(), w.config.agentHeight,
                                                  w.config.agentRadius, w.config.cellSize / 64.0f);
        if (status == kCarveTileUnchanged)
            Swap(w, slot, navbake::CopyToNavMemory(slot.baked), int(slot.baked.size()));
        else
            Swap(w, slot, data, size);
    }
}

void BM_CarveMovingBoxes(benchmark::State& state)
{
    RunFrames(state, CarveTiles);
}
BENCHMARK(BM_CarveMovingBoxes)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void RebakeTiles(World& w, const std::vector<CarveShape>& now, const std::vector<int>& tiles,
                 const std::vector<std::vector<CarveShape>>&)
{
    navbake::Geometry geometry = w.ground;
    for (const CarveShape& s : now)
        geometry.AddBox(s.bounds.min.x, s.bounds.min.y, s.bounds.min.z, s.bounds.max.x, s.bounds.max.y, s.bounds.max.z);
    for (int t : tiles)
    {
        TileSlot& slot = w.tiles[size_t(t)];
        navbake::Tile tile;
        if (navbake::BakeTile(geometry, w.config, slot.x, slot.y, tile))
            Swap(w, slot, navbake::CopyToNavMemory(tile.blob), int(tile.blob.size()));
        else
            Swap(w, slot, nullptr, 0);
    }
}

void BM_RebakeMovingBoxes(benchmark::State& state)
{
    RunFrames(state, RebakeTiles);
}
BENCHMARK(BM_RebakeMovingBoxes)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// Carving and rebaking alternating in one run, each with its own moving boxes over the same
// world: "ratio" is carving's time over rebaking's.
void BM_CarveOverRebake(benchmark::State& state)
{
    World& w = GetWorld();
    Frames carve(w, int(state.range(0))), rebake(w, int(state.range(0)));
    auto carveTiles = CarveTiles;
    auto rebakeTiles = RebakeTiles;
    BenchPair(
        state, 0.25, [] {}, [&] { carve.Step(carveTiles); }, [&] { rebake.Step(rebakeTiles); });
    state.counters["tiles/frame"] = double(carve.touched) / double(std::max<int64_t>(state.iterations(), 1));
    BenchWorkSize(state, double(state.range(0)));
}
// Boxes: 1, 8, and 4 and 16 for the growth column (the work a frame is the tiles the boxes touch
// and, in each, the boxes over it).
BENCHMARK(BM_CarveOverRebake)->Arg(1)->Arg(8)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond)->UseManualTime();
} // namespace

BENCHMARK_MAIN();
