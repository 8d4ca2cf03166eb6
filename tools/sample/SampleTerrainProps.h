#pragma once
// What stands on the sample terrain, in "sampleterrain.assets" after its first objects: the
// "SampleRock" prefab (a low rounded rock mesh with one material whose "_MainTex" is the rock
// splat), the terrain data's mesh detail prototype.
#include <utility>
#include <vector>

class Object;
class Type;

namespace samplecontent
{
// The rock prefab: game object, transform, mesh filter, mesh renderer, mesh, material.
constexpr long long kSampleRockPrefabLocalID = 17701;
constexpr long long kSampleRockMeshLocalID = 17705;
constexpr long long kSampleRockMaterialLocalID = 17706;
constexpr const char* kSampleRockName = "SampleRock";
// The rock mesh's ring of segments (its vertex count is 2 rings of segments + 1, plus a seam).
constexpr int kSampleRockSegments = 8;

// A reset object of the type at `localID` of the file `streamPath`, appended to `owned`; null when
// this program has no such class.
Object* ProduceSampleTerrainObject(const Type* type, const char* streamPath, long long localID,
                                   std::vector<std::pair<long long, Object*>>& owned);
// Produces the objects above into `owned` (local id, object); false when one cannot be made.
bool AddSampleTerrainProps(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned);
} // namespace samplecontent
