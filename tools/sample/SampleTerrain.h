#pragma once
// The sample's terrain: "sampleterrain.assets" holds the terrain shaders (GLSL ES for compiler
// platforms 5, 9 and 15: "Nature/Terrain/Diffuse", the first pass, whose "AddPassShader" and
// "BaseMapShader" dependencies are "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass" (the same blend
// added onto the first pass for alphamaps past the first) and "Hidden/TerrainEngine/Splatmap/
// Diffuse-Base" (the CPU base map); all three lit by one fixed light along the vertex normal),
// three readable 256 x 256 splat textures ("SampleGrass", "SampleRock", "SampleSand"), one
// 128 x 128 alphamap painted by height and slope ("SampleTerrainAlpha": grass low and flat, rock
// high or steep, sand in a ring at the hills' foot) and the terrain data "SampleTerrain" (four
// levels: 257 x 257 samples, a valley under the main camera rising into hills, 512 x 30 x 512
// units, the splats tiled every 8 units; a grass detail prototype on the 16 x 32
// "SampleGrassBlade" and the "SampleRock" mesh prototype (SampleTerrainProps.h) with 16 x 16
// patches of 8 x 8 cells, up to 11 blades a cell where grass is painted and a rock in about every
// eleventh cell), and the
// detail shaders "Hidden/TerrainEngine/Details/WavingDoublePass", ".../Vertexlit" and
// ".../BillboardWavingDoublePass" (the atlas texel times the instance colour, cut out below
// "_Cutoff"; billboards spread by their tangents along the camera's right and up; no waving).
// The terrain data's tree prototypes and 200 trees: SampleTerrainTrees.h. The first scene's
// "Sample Terrain" (local ids 17300 to 17302, after the wind) draws it with the engine's terrain
// component on a layer of its own, which the showcase's "World" and "Terrain" screens show.
#include <string>
#include <vector>

class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;
struct SampleShader;

constexpr const char* kSampleTerrainFile = "sampleterrain.assets";
constexpr long long kSampleTerrainShaderLocalID = 1;
constexpr long long kSampleTerrainAddPassShaderLocalID = 2;
constexpr long long kSampleTerrainBaseMapShaderLocalID = 3;
constexpr long long kSampleGrassTextureLocalID = 4;
constexpr long long kSampleRockTextureLocalID = 5;
constexpr long long kSampleTerrainAlphamapLocalID = 6;
constexpr long long kSampleTerrainDataLocalID = 7;
// The detail shaders of the three render modes (grass quads, meshes, billboards) and the grass
// blade texture of the detail prototype.
constexpr long long kSampleDetailGrassShaderLocalID = 8;
constexpr long long kSampleDetailMeshShaderLocalID = 9;
constexpr long long kSampleDetailBillboardShaderLocalID = 10;
constexpr long long kSampleGrassBladeTextureLocalID = 11;
constexpr const char* kSampleTerrainShaderName = "Nature/Terrain/Diffuse";
constexpr const char* kSampleTerrainAddPassShaderName = "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass";
constexpr const char* kSampleTerrainBaseMapShaderName = "Hidden/TerrainEngine/Splatmap/Diffuse-Base";
constexpr const char* kSampleTerrainDataName = "SampleTerrain";
// The heightmap's levels (16 << levels cells a side: 257 x 257 samples), its extent (a scale of
// (2, 30, 2) per cell) and the alphamap's resolution (one texel per detail cell).
constexpr int kSampleTerrainLevels = 4;
constexpr float kSampleTerrainSize[3] = {512.0f, 30.0f, 512.0f};
constexpr int kSampleTerrainAlphamapResolution = 128;
constexpr int kSampleTerrainSplatSize = 256;
// Detail patches: 16 x 16 patches of 8 x 8 cells (4 x 4 units each), grass where the alphamap
// paints grass and a few "SampleRock" meshes scattered over it.
constexpr int kSampleTerrainDetailPatches = 16;
constexpr int kSampleTerrainDetailSamples = 8;
constexpr float kSampleTerrainTileSize = 8.0f;
// The third splat (sand, painted in a ring at the foot of the hills), after the first objects.
constexpr long long kSampleSandTextureLocalID = 17700;
// level0 local ids: object, transform, terrain.
constexpr long long kSampleTerrainObjectLocalID = 17300;
constexpr const char* kSampleTerrainObjectName = "Sample Terrain";
// Under the main camera (at (0, 1, -10), looking along +z), 512 units wide, from 50 units behind
// it: a low valley (some 5 units under the scene's ground) within about 45 units of the camera,
// rising into hills up to some 20 units above the ground 150 units away. Layer 25 is the
// terrain's alone (26 wind, 27 navigation, 28 physics, 29 animation); the main camera's default
// mask leaves it out, the showcase's World and Terrain screens add it.
constexpr int kSampleTerrainLayer = 25;
constexpr float kSampleTerrainPosition[3] = {-256.0f, -6.0f, -60.0f};

// Grass blades in detail cell (x, z) of the whole 128 x 128 detail grid (0..11), and rocks (0 or 1).
int SampleTerrainGrassCount(int x, int z);
int SampleTerrainRockCount(int x, int z);

// The six shaders in file order (always included, and listed by name in the script mapper).
const std::vector<SampleShader>& SampleTerrainShaders();

// The hills' height at sample (x, z) as a fraction of the full height, and the alphamap's rock
// and sand weights (0..255, grass the rest) at texel (x, z).
float SampleTerrainHeight(int x, int z);
int SampleTerrainRockWeight(int x, int z);
int SampleTerrainSandWeight(int x, int z);

// Writes <dataFolder>/sampleterrain.assets; needs the engine's classes numbered (with the terrain
// classes), the persistent manager and the property names running. False when it cannot be written.
bool WriteSampleTerrainAssets(const std::string& dataFolder);
// "Sample Terrain" in the first scene; nothing when this program lacks the terrain classes.
bool AddSampleTerrain(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
