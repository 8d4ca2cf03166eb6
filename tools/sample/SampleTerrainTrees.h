#pragma once
// The sample terrain's trees, in "sampleterrain.assets" after the rock: the shaders
// "Sample/Soft Occlusion Tree" (vertex colour times "_Color", lit along the normal; its
// "BillboardShader" dependency "Hidden/Sample/Soft Occlusion Tree Rendertex" draws the same into
// the imposter) and "Hidden/TerrainEngine/BillboardTree" (the imposter texel times the vertex
// colour, cut out, spread along "_TreeBillboardCameraRight" and "_TreeBillboardCameraUp" by the
// second texture coordinates), GLSL ES for compiler platforms 5, 9 and 15; the prefab
// "SampleTree" (a trunk-and-crown mesh of vertex colours on the soft occlusion material) and the
// prefab "SampleLODTree" (a LOD group of two mesh levels on the wind material of
// "samplewind.assets", each with a `Tree` naming "SampleWindAsset", and a billboard level on the
// "SampleLODTreeBillboard" asset), and the 200 trees the terrain data places.
#include <cstdint>
#include <utility>
#include <vector>

class Object;
class TerrainData;
struct SerializedShader;

namespace samplecontent
{
struct SampleShader;

constexpr long long kSampleTreeMeshLocalID = 17707;
constexpr long long kSampleTreeMaterialLocalID = 17708;
constexpr long long kSampleTreeLowMeshLocalID = 17709;
constexpr long long kSampleTreeShaderLocalID = 17710;
constexpr long long kSampleTreeRendertexShaderLocalID = 17711;
constexpr long long kSampleBillboardTreeShaderLocalID = 17712;
constexpr long long kSampleLODTreeBillboardLocalID = 17713;
// The LOD tree's first level: the tree mesh one unit high (its root is scaled by 7).
constexpr long long kSampleTreeUnitMeshLocalID = 17714;
// SampleTree: game object, transform, mesh filter, mesh renderer, the trunk's capsule collider.
constexpr long long kSampleTreePrefabLocalID = 17720;
// SampleLODTree: game object, transform, LOD group; then per mesh level game object, transform,
// mesh filter, mesh renderer, tree (17733 and 17738); the billboard level's game object,
// transform and billboard renderer (17743).
constexpr long long kSampleLODTreePrefabLocalID = 17730;
constexpr const char* kSampleTreeName = "SampleTree";
constexpr const char* kSampleLODTreeName = "SampleLODTree";
constexpr int kSampleTreeCount = 200;
// The first trees stand nearer the main camera than the terrain's billboard distance.
constexpr int kSampleNearTreeCount = 3;
// Every fourth tree is a LOD tree.
constexpr int kSampleLODTreeEvery = 4;

// The three tree shaders (joined to the terrain file's shader list).
const std::vector<SampleShader>& SampleTreeShaders();
bool IsSampleTreeShader(long long localID);
void FillSampleTreeShaderForm(SerializedShader& form, long long localID);
std::vector<uint8_t> MakeSampleTreeProgramData(long long localID, uint32_t platform);

// Produces the meshes, material, billboard asset and prefabs into `owned`.
bool AddSampleTreeObjects(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned);
// The terrain data's two tree prototypes and its trees (needs its heightmap filled).
void FillSampleTrees(TerrainData& data, const char* streamPath);
// Tree `i`'s position on the terrain (normalised x and z) and its prototype.
void SampleTreePlacement(int i, float& x, float& z, int& prototype);
} // namespace samplecontent
