// Writes the navmesh_carve seeds: tiles baked by tools/navbake from small geometry (a floor with a
// block, a ramp, a step) with shape sets: one centred box, a capsule, a box over the tile's edge,
// eight boxes, and a box on a turned surface.
#include <cstdio>
#include <string>
#include <vector>
#include "tools/navbake/NavBake.h"

namespace
{
struct ShapeBytes
{
    unsigned char b[12];
};

ShapeBytes Shape(bool box, float fx, float fy, float fz, unsigned char ex, unsigned char ey, unsigned char ez,
                 unsigned char yaw)
{
    ShapeBytes s;
    const float f[3] = {fx, fy, fz};
    s.b[0] = box ? 1 : 0;
    for (int i = 0; i < 3; ++i)
    {
        const unsigned v = unsigned(f[i] * 65535.0f);
        s.b[1 + 2 * i] = (unsigned char)(v & 0xFF);
        s.b[2 + 2 * i] = (unsigned char)(v >> 8);
    }
    s.b[7] = ex;
    s.b[8] = ey;
    s.b[9] = ez;
    s.b[10] = yaw;
    s.b[11] = 128;
    return s;
}

void Write(const std::string& path, unsigned char head, unsigned char turn, const std::vector<ShapeBytes>& shapes,
           const std::vector<unsigned char>& blob)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    std::fputc(head | (unsigned char)shapes.size(), f);
    std::fputc(turn, f);
    for (const ShapeBytes& s : shapes)
        std::fwrite(s.b, 1, sizeof(s.b), f);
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
    scenes[0].name = "floor-block";
    scenes[0].geometry.AddFloor(0, 0, 8, 8, 0);
    scenes[0].geometry.AddBox(5.5f, 0, 5.5f, 7, 3, 7);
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
        // Fractions of the tile's box grown by a quarter: 0.5 is the centre, 1/6 the low edge.
        const std::string base = dir + "/" + scene.name;
        Write(base + "-box", 0, 0, {Shape(true, 0.4f, 0.2f, 0.4f, 32, 32, 32, 0)}, tile.blob);
        Write(base + "-capsule", 0, 0, {Shape(false, 0.45f, 0.2f, 0.5f, 40, 64, 40, 0)}, tile.blob);
        Write(base + "-edge-box", 0, 0, {Shape(true, 1.0f / 6.0f, 0.2f, 0.5f, 48, 32, 24, 30)}, tile.blob);
        std::vector<ShapeBytes> eight;
        for (int i = 0; i < 8; ++i)
            eight.push_back(Shape(i % 3 != 0, 0.2f + 0.08f * i, 0.2f, 0.3f + 0.05f * (i % 4), 20, 40, 16,
                                  (unsigned char)(i * 29)));
        Write(base + "-eight", 0, 0, eight, tile.blob);
        Write(base + "-turned", 16, 40, {Shape(true, 0.5f, 0.2f, 0.5f, 32, 32, 32, 10)}, tile.blob);
    }
    return 0;
}
