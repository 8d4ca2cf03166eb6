#pragma once
// The sample's navigation: "samplenavmesh.assets" holds "SampleNavMesh", baked by tools/navbake
// from the top of the "Ground" (y = 0 over -10..10 in x and z), a ramp along +x from x = 2 at the
// ground to x = 5 at 1.2, and a raised platform from x = 5 to 8 at 1.2 (all within |z| <= 1.5):
// 3 x 3 tiles of 8 units whose surface stands at (-10, 0, -10), a height mesh for the ramp and
// one jump-down link from the platform's far edge to the ground. The first scene's
// NavMeshSettings points at it; the project settings carry the engine's areas and "Humanoid".
#include <string>

class NavMeshData;
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSampleNavMeshFile = "samplenavmesh.assets";
constexpr long long kSampleNavMeshDataLocalID = 1;
constexpr const char* kSampleNavMeshName = "SampleNavMesh";
// level0 local id of the scene's navigation settings (after the scene helpers' 15650-15749).
constexpr long long kNavMeshSettingsLocalID = 15800;
constexpr float kSampleRampStartX = 2.0f;
constexpr float kSamplePlatformStartX = 5.0f;
constexpr float kSamplePlatformEndX = 8.0f;
constexpr float kSamplePlatformHalfWidth = 1.5f;
constexpr float kSamplePlatformHeight = 1.2f;

// Bakes the sample's navigation mesh into data (named, tiles, settings, height mesh, link,
// placement). False when the baking does not give the nine tiles.
bool FillSampleNavMeshData(NavMeshData& data);
// Writes <dataFolder>/samplenavmesh.assets. False when it cannot be baked or written.
bool WriteSampleNavMeshAssets(const std::string& dataFolder);
// Makes the scene's NavMeshSettings and adds it to the scene's writer; nothing (and true) when
// this program has no navigation classes.
bool AddSampleNavMeshSettings(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
