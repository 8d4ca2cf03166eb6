#pragma once
// The sample's terrain: "sampleterrain.assets" holds the terrain shaders (GLSL ES for compiler
// platforms 5, 9 and 15: "Nature/Terrain/Diffuse", the first pass, whose "AddPassShader" and
// "BaseMapShader" dependencies are "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass" (the same blend
// added onto the first pass for alphamaps past the first) and "Hidden/TerrainEngine/Splatmap/
// Diffuse-Base" (the CPU base map); all three lit by one fixed light along the vertex normal), two
// readable 64 x 64 splat textures ("SampleGrass", "SampleRock"), one 32 x 32 alphamap painted by
// height and slope ("SampleTerrainAlpha": grass low and flat, rock high or steep) and the terrain
// data "SampleTerrain" (one level: 33 x 33 samples of gentle hills, 32 x 6 x 32 units, the two
// splats tiled every 4 units; one grass detail prototype on the 16 x 32 "SampleGrassBlade" with
// 4 x 4 patches of 8 x 8 cells, up to 3 blades a cell where little rock is painted), and the
// detail shaders "Hidden/TerrainEngine/Details/WavingDoublePass", ".../Vertexlit" and
// ".../BillboardWavingDoublePass" (the atlas texel times the instance colour, cut out below
// "_Cutoff"; billboards spread by their tangents along the camera's right and up; no waving).
// The first scene's "Sample Terrain" (local ids 17300 to 17302, after
// the wind) draws it with the engine's terrain component on a layer of its own, which only the
// showcase's "Terrain" screen shows.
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
// The heightmap's levels (16 << levels cells a side), its extent and the alphamap's resolution.
constexpr int kSampleTerrainLevels = 1;
constexpr float kSampleTerrainSize[3] = {32.0f, 6.0f, 32.0f};
constexpr int kSampleTerrainAlphamapResolution = 32;
constexpr int kSampleTerrainSplatSize = 64;
// Detail patches: 4 x 4 patches of 8 x 8 cells, grass where the alphamap paints little rock.
constexpr int kSampleTerrainDetailPatches = 4;
constexpr int kSampleTerrainDetailSamples = 8;
constexpr float kSampleTerrainTileSize = 4.0f;
// level0 local ids: object, transform, terrain.
constexpr long long kSampleTerrainObjectLocalID = 17300;
constexpr const char* kSampleTerrainObjectName = "Sample Terrain";
// In front of and below the main camera (at (0, 1, -10), looking along +z): the hills fill the
// lower part of its view. Layer 25 is the terrain's alone (26 wind, 27 navigation, 28 physics,
// 29 animation); the main camera's default mask leaves it out.
constexpr int kSampleTerrainLayer = 25;
constexpr float kSampleTerrainPosition[3] = {-16.0f, -6.0f, -4.0f};

// Grass blades in detail cell (x, z) of the whole 32 x 32 detail grid (0..3).
int SampleTerrainGrassCount(int x, int z);

// The six shaders in file order (always included, and listed by name in the script mapper).
const std::vector<SampleShader>& SampleTerrainShaders();

// The hills' height at sample (x, z) as a fraction of the full height, and the alphamap's rock
// weight (0..255, grass the rest) at texel (x, z).
float SampleTerrainHeight(int x, int z);
int SampleTerrainRockWeight(int x, int z);

// Writes <dataFolder>/sampleterrain.assets; needs the engine's classes numbered (with the terrain
// classes), the persistent manager and the property names running. False when it cannot be written.
bool WriteSampleTerrainAssets(const std::string& dataFolder);
// "Sample Terrain" in the first scene; nothing when this program lacks the terrain classes.
bool AddSampleTerrain(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
