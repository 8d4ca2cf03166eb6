#pragma once
// Baking triangle geometry into navigation tile blobs (see README.md).
#include <cstdint>
#include <vector>
#include "engine/navigation/mesh/NavMeshBuildSettings.h"

namespace navbake
{
// Triangle soup in the surface's local frame; triangles wound so that walkable faces point up
// (counter-clockwise seen from below, as Recast expects). areas: one per triangle (0..31),
// empty for all area 0.
struct Geometry
{
    std::vector<float> verts;
    std::vector<int> tris;
    std::vector<uint8_t> areas;

    int AddVertex(float x, float y, float z);
    // A quad a-b-c-d given counter-clockwise seen from above.
    void AddQuad(const float a[3], const float b[3], const float c[3], const float d[3], uint8_t area = 0);
    // A horizontal floor rectangle at height y.
    void AddFloor(float minX, float minZ, float maxX, float maxZ, float y, uint8_t area = 0);
    // A closed box (top walkable, sides steep).
    void AddBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
};

struct Config
{
    float cellSize = 0.25f;
    float cellHeight = 0.1f;
    float agentHeight = 2.0f;
    float agentRadius = 0.5f;
    float agentClimb = 0.4f;
    float agentSlope = 45.0f;
    int tileSize = 32; // cells per tile side
    int agentTypeID = 0;
    float edgeMaxLen = 12.0f;
    float edgeMaxError = 1.3f;
    int minRegionSize = 2;
    int mergeRegionSize = 20;
    float detailSampleDist = 6.0f; // in cells
    float detailSampleMaxError = 1.0f; // in cell heights
    bool detourData = false; // also build the library's own tile data (benchmark baseline)
};

struct Tile
{
    int x = 0;
    int y = 0;
    std::vector<unsigned char> blob; // our tile format
    std::vector<unsigned char> detour; // the library's tile data when asked for
};

float TileWorldSize(const Config& config);
// Settings for AddSurface: cell size, tile size, agent values and type.
NavMeshBuildSettings BuildSettings(const Config& config);

// Bakes tile (x, y); false when the tile has no walkable polygon or baking failed.
bool BakeTile(const Geometry& geometry, const Config& config, int x, int y, Tile& out);
// Every non-empty tile of the grid range x0..x1, y0..y1 (inclusive).
std::vector<Tile> BakeTiles(const Geometry& geometry, const Config& config, int x0, int y0, int x1, int y1);

// A copy of a blob in AI-labelled memory, for AddTile with ownership.
unsigned char* CopyToNavMemory(const std::vector<unsigned char>& blob);
} // namespace navbake
