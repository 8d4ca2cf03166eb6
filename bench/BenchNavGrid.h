#pragma once
// The navigation benchmarks' world: a floor of grid x grid baked tiles with a 1.5 x 1.5 box every
// 6 units, added to the engine's mesh and, when the config asks for library data, to the
// library's mesh too, so both sides query the same tiles.
#include <recastnavigation/DetourNavMesh.h>
#include <vector>
#include "engine/navigation/mesh/NavMesh.h"
#include "tools/navbake/NavBake.h"

namespace benchnav
{
// Bakes into `tiles`, adds them to `mesh` and, with `dmesh`, to a new library mesh; the world's
// side length.
inline float BakeObstacleGrid(int grid, const navbake::Config& config, std::vector<navbake::Tile>& tiles, NavMesh& mesh,
                              dtNavMesh** dmesh)
{
    navbake::Geometry g;
    const float size = grid * navbake::TileWorldSize(config);
    g.AddFloor(0, 0, size, size, 0);
    for (float x = 3; x < size; x += 6)
        for (float z = 3; z < size; z += 6)
            g.AddBox(x, 0, z, x + 1.5f, 3, z + 1.5f);
    tiles = navbake::BakeTiles(g, config, 0, 0, grid - 1, grid - 1);
    const int surface = mesh.AddSurface(int(tiles.size()), navbake::BuildSettings(config), Vector3f(), Quaternionf::identity());
    if (dmesh != nullptr)
    {
        dtNavMeshParams params{};
        params.tileWidth = params.tileHeight = navbake::TileWorldSize(config);
        params.maxTiles = 64;
        params.maxPolys = 1 << 14;
        *dmesh = dtAllocNavMesh();
        (*dmesh)->init(&params);
    }
    for (navbake::Tile& t : tiles)
    {
        mesh.AddTile(t.blob.data(), int(t.blob.size()), 0, surface, nullptr);
        if (dmesh != nullptr)
            (*dmesh)->addTile(t.detour.data(), int(t.detour.size()), 0, 0, nullptr);
    }
    return size;
}
} // namespace benchnav
