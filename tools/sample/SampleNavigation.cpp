#include "tools/sample/SampleNavigation.h"

#include "engine/core/log/Log.h"
#include "engine/navigation/settings/HeightMeshQuery.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/navigation/settings/NavMeshSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/navbake/NavBake.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleNavMeshGeometry.h"

namespace samplenavigation_detail
{
const float kOffset = samplecontent::kSampleNavMeshOffset;

std::string Join(const std::string& folder, const char* name)
{
    return folder + "/" + name;
}

// The ramp's surface in world space, four strips along x, with its tree.
HeightMeshData RampHeightMesh()
{
    namespace s = samplecontent;
    HeightMeshData mesh;
    const int strips = 4;
    for (int k = 0; k <= strips; ++k)
    {
        const float t = float(k) / float(strips);
        const float x = s::kSampleRampStartX + t * (s::kSamplePlatformStartX - s::kSampleRampStartX);
        const float y = t * s::kSamplePlatformHeight;
        mesh.m_Vertices.push_back(Vector3f(x, y, -s::kSamplePlatformHalfWidth));
        mesh.m_Vertices.push_back(Vector3f(x, y, s::kSamplePlatformHalfWidth));
    }
    for (int k = 0; k < strips; ++k)
    {
        const int32_t v = 2 * k;
        const int32_t tri[6] = {v, v + 1, v + 3, v, v + 3, v + 2};
        for (int32_t i : tri)
            mesh.m_Indices.push_back(i);
    }
    BuildHeightMeshTree(mesh, 2);
    return mesh;
}
} // namespace samplenavigation_detail

namespace samplecontent
{
bool FillSampleNavMeshData(NavMeshData& data)
{
    namespace d = samplenavigation_detail;
    data.SetName(kSampleNavMeshName);
    const navbake::Config config = SampleNavMeshBakeConfig();
    const std::vector<navbake::Tile> tiles = BakeSampleNavMeshTiles();
    for (const navbake::Tile& tile : tiles)
    {
        NavMeshTileData t;
        t.m_MeshData.assign(tile.blob.data(), tile.blob.data() + tile.blob.size());
        // The build input of a tile is named by its place on the grid.
        t.m_Hash = Hash128(uint64_t(tile.x) + 1, uint64_t(tile.y) + 1);
        data.m_NavMeshTiles.push_back(t);
    }
    data.m_NavMeshBuildSettings = navbake::BuildSettings(config);
    data.m_HeightMeshes.push_back(d::RampHeightMesh());
    AutoOffMeshLinkData jump;
    jump.m_Start = Vector3f(kSamplePlatformEndX - 0.3f, kSamplePlatformHeight, 0.0f);
    jump.m_End = Vector3f(kSamplePlatformEndX + 1.0f, 0.0f, 0.0f);
    jump.m_Radius = config.agentRadius;
    jump.m_LinkType = 1; // a drop
    jump.m_Area = 2;     // "Jump"
    jump.m_LinkDirection = 0;
    data.m_OffMeshLinks.push_back(jump);
    data.m_SourceBounds = AABB(Vector3f(0.0f, kSamplePlatformHeight * 0.5f, 0.0f),
                               Vector3f(d::kOffset, kSamplePlatformHeight * 0.5f, d::kOffset));
    data.m_Position = Vector3f(-d::kOffset, 0.0f, -d::kOffset);
    data.m_AgentTypeID = 0;
    return tiles.size() == 9;
}

bool WriteSampleNavMeshAssets(const std::string& dataFolder)
{
    namespace d = samplenavigation_detail;
    PersistentManager& pm = GetPersistentManager();
    const int32_t id = pm.GetInstanceIDFromPathAndLocalID(kSampleNavMeshFile, kSampleNavMeshDataLocalID);
    NavMeshData* data =
        static_cast<NavMeshData*>(Object::Produce(&TypeStorage::NavMeshData, id, kMemBaseObject, kCreateObjectDefault));
    bool ok = data != nullptr && FillSampleNavMeshData(*data);
    if (ok)
    {
        SerializedFileWriter writer;
        writer.SetStreamPathName(kSampleNavMeshFile);
        writer.AddObject(kSampleNavMeshDataLocalID, *data);
        ok = writer.WriteToFile(d::Join(dataFolder, kSampleNavMeshFile).c_str());
    }
    if (!ok)
        WriteLogEntry("The sample navigation mesh cannot be baked or written", 0, __FILE__, __LINE__, kLogModeError, 0);
    if (data != nullptr)
        DeleteObject(data);
    pm.UnloadStream(kSampleNavMeshFile);
    return ok;
}

bool AddSampleNavMeshSettings(MadeObjects& level, SerializedFileWriter& writer)
{
    NavMeshSettings* settings =
        static_cast<NavMeshSettings*>(level.Make(&TypeStorage::NavMeshSettings, kNavMeshSettingsLocalID));
    // Programs that write the scene without the navigation classes leave the settings out.
    if (settings == nullptr)
        return true;
    // The data lives in its own assets file: the reference becomes an external of the scene.
    settings->SetNavMeshDataInstanceID(
        GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleNavMeshFile, kSampleNavMeshDataLocalID));
    writer.AddObject(kNavMeshSettingsLocalID, *settings);
    return true;
}
} // namespace samplecontent
