#pragma once
// The geometry and baking settings of the sample's navigation mesh (see SampleNavigation.h), on
// their own so that tests can bake the very same tiles without the rest of the sample.
#include "tools/navbake/NavBake.h"
#include "tools/sample/SampleNavigation.h"

namespace samplecontent
{
// The surface's local frame starts at the ground's corner: world = local - offset in x and z.
constexpr float kSampleNavMeshOffset = 10.0f;

inline navbake::Config SampleNavMeshBakeConfig()
{
    return navbake::Config{};
}

// The walkable geometry in the surface's frame: ground top, ramp, platform.
inline navbake::Geometry SampleNavMeshGeometry()
{
    navbake::Geometry g;
    const float o = kSampleNavMeshOffset;
    g.AddFloor(0, 0, 2 * o, 2 * o, 0);
    const float z0 = o - kSamplePlatformHalfWidth, z1 = o + kSamplePlatformHalfWidth;
    const float a[3] = {o + kSampleRampStartX, 0.0f, z0};
    const float b[3] = {o + kSampleRampStartX, 0.0f, z1};
    const float c[3] = {o + kSamplePlatformStartX, kSamplePlatformHeight, z1};
    const float d[3] = {o + kSamplePlatformStartX, kSamplePlatformHeight, z0};
    g.AddQuad(a, b, c, d);
    g.AddBox(o + kSamplePlatformStartX, 0.0f, z0, o + kSamplePlatformEndX, kSamplePlatformHeight, z1);
    return g;
}

// The sample's 3 x 3 tiles.
inline std::vector<navbake::Tile> BakeSampleNavMeshTiles()
{
    return navbake::BakeTiles(SampleNavMeshGeometry(), SampleNavMeshBakeConfig(), 0, 0, 2, 2);
}
} // namespace samplecontent
