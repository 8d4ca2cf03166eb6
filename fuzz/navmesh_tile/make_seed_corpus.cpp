// Writes the navmesh_tile seeds: tiles baked by tools/navbake from small geometry (a floor with a
// box, a ramp, a step), each as it is and in the other byte order, with option bytes that turn on
// the neighbour copy and segment connections.
#include <cstdio>
#include <string>
#include <vector>
#include "engine/navigation/mesh/NavMeshSwapEndian.h"
#include "tools/navbake/NavBake.h"

namespace
{
void Write(const std::string& dir, const std::string& name, unsigned char options, const std::vector<unsigned char>& blob)
{
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    std::fputc(options, f);
    std::fwrite(blob.data(), 1, blob.size(), f);
    std::fclose(f);
}
} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "corpus";
    navbake::Config config;
    config.cellSize = 0.25f;
    config.tileSize = 32;

    struct Scene
    {
        const char* name;
        navbake::Geometry geometry;
    };
    std::vector<Scene> scenes(3);
    scenes[0].name = "floor-box";
    scenes[0].geometry.AddFloor(0, 0, 8, 8, 0);
    scenes[0].geometry.AddBox(3, 0, 3, 5, 1.5f, 5);
    scenes[1].name = "ramp";
    {
        const float a[3] = {0, 0, 0}, b[3] = {0, 0, 8}, c[3] = {8, 1.2f, 8}, d[3] = {8, 1.2f, 0};
        scenes[1].geometry.AddQuad(a, b, c, d);
    }
    scenes[2].name = "step";
    scenes[2].geometry.AddFloor(0, 0, 8, 4, 0);
    scenes[2].geometry.AddFloor(0, 4, 8, 8, 0.3f, 2);
    for (const Scene& scene : scenes)
    {
        navbake::Tile tile;
        if (!navbake::BakeTile(scene.geometry, config, 0, 0, tile))
        {
            std::fprintf(stderr, "baking %s failed\n", scene.name);
            return 1;
        }
        Write(dir, std::string(scene.name), 0x02, tile.blob);
        Write(dir, std::string(scene.name) + "-owned-segment", 0x87, tile.blob);
        std::vector<unsigned char> swapped = tile.blob;
        if (!NavMeshTileDataToOtherByteOrder(swapped.data(), swapped.size()))
            return 1;
        Write(dir, std::string(scene.name) + "-other-order", 0x03, swapped);
    }
    return 0;
}
