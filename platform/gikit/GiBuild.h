#pragma once
// The tools' side of the kit: precomputes the data objects of a system made of flat quads (the
// sample project's scenes, the benchmarks and the tests). Each quad is sampled by a grid of
// points; form factors between points use the disk approximation
// cos(receiver) x cos(source) x area / (pi x r^2 + area), sky visibility is what the quads leave
// open (1 - sum of form factors, at least 0), and every point lights one output texel.
#include <cstdint>
#include "platform/gikit/GeoCore.h"
#include "platform/gikit/GiData.h"

namespace Enlighten
{
struct QuadDesc
{
    float origin[3];
    float edgeU[3];
    float edgeV[3];
    float albedo[3];
    float emission[3];
    uint32_t pointsU;
    uint32_t pointsV;
    // The quad's first output texel in the system's output; point (u, v) lights (x + u, y + v).
    uint32_t outputX;
    uint32_t outputY;
};

struct BuiltSystem
{
    InputWorkspace* workspace = nullptr;
    VisibilityData* visibility = nullptr;
    RadSystemCore* core = nullptr;
    ClusterAlbedoWorkspaceMaterialData* material = nullptr;
    void Release();
};

// False when a quad's points do not fit the output or an allocation fails. With `quadMaterials`
// (one per quad) each quad is a material of its own with those ids; without, the material data
// carries no ids.
bool BuildQuadSystem(const Geo::GeoGuid& guid, const QuadDesc* quads, uint32_t quadCount, uint32_t outputWidth,
                     uint32_t outputHeight, BuiltSystem& out, const MaterialGuids* quadMaterials = nullptr);

// Probes at `positions` (x, y, z each) sampling the points of `system` that face them, with
// weights area x cos / (pi x r^2 + area) and directions from the probe to the point.
RadProbeSetCore* BuildProbeSet(const Geo::GeoGuid& guid, const BuiltSystem& system, const float* positions, uint32_t count);
} // namespace Enlighten
