#pragma once
// What stands on the sample terrain, in "sampleterrain.assets" after its first objects: the
// "SampleRock" prefab (a low rounded rock mesh with one material whose "_MainTex" is the rock
// splat), the terrain data's mesh detail prototype.
#include <utility>
#include <vector>

class Object;

namespace samplecontent
{
// The rock prefab: game object, transform, mesh filter, mesh renderer, mesh, material.
constexpr long long kSampleRockPrefabLocalID = 17701;
constexpr long long kSampleRockMeshLocalID = 17705;
constexpr long long kSampleRockMaterialLocalID = 17706;
constexpr const char* kSampleRockName = "SampleRock";
// The rock mesh's ring of segments (its vertex count is 2 rings of segments + 1, plus a seam).
constexpr int kSampleRockSegments = 8;

// Produces the objects above into `owned` (local id, object); false when one cannot be made.
bool AddSampleTerrainProps(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned);
} // namespace samplecontent
