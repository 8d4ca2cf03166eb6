#pragma once
// The navigation walk's terrain: a 240 m rolling height field (115200 triangles) with steep ridges
// the agent cannot climb and a band of a costly area, as real level geometry nobody here made by hand.
#include <cmath>
#include <cstdint>
#include "tools/navbake/NavBake.h"

namespace navwalkterrain
{
constexpr int kQuads = 240; // quads per side, 1 m each
constexpr uint8_t kCostlyArea = 3;

inline float TerrainHeight(float x, float z)
{
    // Gentle rolls with a few ridges steeper than the agent's slope.
    return 2.0f * std::sin(x * 0.05f) * std::cos(z * 0.04f) + 0.8f * std::sin(x * 0.13f + z * 0.07f) +
           3.0f * std::pow(std::fabs(std::sin(x * 0.021f + 1.3f) * std::sin(z * 0.017f + 0.4f)), 8.0f) *
               std::sin(x * 0.6f) * 6.0f;
}

inline navbake::Config TerrainConfig()
{
    navbake::Config config;
    config.cellSize = 0.5f;
    config.cellHeight = 0.2f;
    config.tileSize = 64;
    return config;
}

inline navbake::Geometry TerrainGeometry()
{
    navbake::Geometry g;
    for (int z = 0; z <= kQuads; ++z)
        for (int x = 0; x <= kQuads; ++x)
            g.AddVertex(float(x), TerrainHeight(float(x), float(z)), float(z));
    const int row = kQuads + 1;
    for (int z = 0; z < kQuads; ++z)
        for (int x = 0; x < kQuads; ++x)
        {
            const int a = z * row + x, b = a + 1, c = a + row + 1, d = a + row;
            // Walkable faces point up: counter-clockwise seen from below.
            const uint8_t area = (x >= 100 && x < 130) ? kCostlyArea : 0;
            g.tris.insert(g.tris.end(), {a, c, b, a, d, c});
            g.areas.push_back(area);
            g.areas.push_back(area);
        }
    return g;
}

inline int TerrainGrid(const navbake::Config& config)
{
    return int(std::ceil(float(kQuads) / navbake::TileWorldSize(config)));
}
} // namespace navwalkterrain
