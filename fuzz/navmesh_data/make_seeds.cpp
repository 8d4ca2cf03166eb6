// Writes the seed corpus of the navigation-data fuzz target from the engine's own writers: baked
// data with tiles, a height mesh with its tree, a terrain record and a link, in the binary, the
// other byte order (tiles converted) and the type-tree forms, cut short, the version-1 form, and
// the project and scene settings, and the sample project's own navigation mesh.
#include <cstdio>
#include <string>
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/components/NavMeshObstacle.h"
#include "engine/navigation/mesh/NavMeshSwapEndian.h"
#include "engine/navigation/settings/HeightMeshQuery.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/navigation/settings/NavMeshSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "fuzz/navmesh_data/NavMeshDataFuzzSetup.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"
#include "tools/navbake/NavBake.h"
#include "tools/sample/SampleNavigation.h"

namespace
{
bool WriteNavSeed(const std::string& folder, const std::string& name, uint8_t selector,
                  const dynamic_array<uint8_t>& bytes, size_t length)
{
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&selector, 1, 1, f) == 1 && std::fwrite(bytes.data(), 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

void ConfigureNavSeed(NavMeshData& data)
{
    navbake::Geometry geometry;
    geometry.AddFloor(0, 0, 8, 8, 0);
    geometry.AddBox(3, 0, 3, 5, 1.5f, 5);
    navbake::Config config;
    navbake::Tile tile;
    if (navbake::BakeTile(geometry, config, 0, 0, tile))
    {
        NavMeshTileData t;
        t.m_MeshData.assign(tile.blob.data(), tile.blob.data() + tile.blob.size());
        t.m_Hash.hashData.u32[0] = 0x1234u;
        data.m_NavMeshTiles.push_back(t);
    }
    data.m_NavMeshTiles.push_back(NavMeshTileData());
    data.m_NavMeshBuildSettings = navbake::BuildSettings(config);
    HeightMeshData mesh;
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i)
            mesh.m_Vertices.push_back(Vector3f(float(i), 0.1f * float(i * j), float(j)));
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
        {
            const int32_t a = j * 5 + i, b = a + 5;
            const int32_t tri[6] = {a, b, b + 1, a, b + 1, a + 1};
            for (int32_t k : tri)
                mesh.m_Indices.push_back(k);
        }
    BuildHeightMeshTree(mesh, 2);
    data.m_HeightMeshes.push_back(mesh);
    HeightmapData terrain;
    terrain.position = Vector3f(0, 0, 0);
    data.m_Heightmaps.push_back(terrain);
    AutoOffMeshLinkData link;
    link.m_Start = Vector3f(1, 0, 1);
    link.m_End = Vector3f(2, -1, 2);
    link.m_Radius = 0.5f;
    data.m_OffMeshLinks.push_back(link);
    data.m_SourceBounds = AABB(Vector3f(4, 0, 4), Vector3f(4, 1, 4));
    data.SetName("Seed");
}
} // namespace

int main(int argc, char** argv)
{
    namespace f = navmeshdatafuzz;
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    f::InitializeOnce();
    const std::string folder = argv[1];
    int written = 0;
    NavMeshData* data =
        static_cast<NavMeshData*>(Object::Produce(&TypeStorage::NavMeshData, 0, kMemBaseObject, kCreateObjectDefault));
    ConfigureNavSeed(*data);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteObjectToBuffer(*data, bytes);
    written += WriteNavSeed(folder, "data-binary", f::Selector(0, 0), bytes, bytes.size());
    written += WriteNavSeed(folder, "data-typetree", f::Selector(0, 2), bytes, bytes.size());
    written += WriteNavSeed(folder, "data-truncated", f::Selector(0, 0), bytes, bytes.size() / 2);
    TypeTree tree;
    GenerateTypeTree(*data, tree, 0);
    for (NavMeshTileData& t : data->m_NavMeshTiles)
        if (!t.m_MeshData.empty())
            NavMeshTileDataToOtherByteOrder(t.m_MeshData.data(), t.m_MeshData.size());
    dynamic_array<uint8_t> swapped(kMemTempAlloc);
    WriteObjectToBuffer(*data, swapped);
    if (SwapBytesWithTree(tree, swapped))
    {
        written += WriteNavSeed(folder, "data-swapped", f::Selector(0, 1), swapped, swapped.size());
        written += WriteNavSeed(folder, "data-swapped-typetree", f::Selector(0, 3), swapped, swapped.size());
    }
    DeleteObject(data);

    // The sample project's "SampleNavMesh" as the generator writes it.
    NavMeshData* sample =
        static_cast<NavMeshData*>(Object::Produce(&TypeStorage::NavMeshData, 0, kMemBaseObject, kCreateObjectDefault));
    if (samplecontent::FillSampleNavMeshData(*sample))
    {
        dynamic_array<uint8_t> sampleBytes(kMemTempAlloc);
        WriteObjectToBuffer(*sample, sampleBytes);
        written += WriteNavSeed(folder, "sample-navmesh", f::Selector(0, 0), sampleBytes, sampleBytes.size());
    }
    DeleteObject(sample);

    navmeshdataversionone::OldNavMeshData old;
    old.name = "Old";
    dynamic_array<uint8_t> oldBytes = WriteValue<BinaryWriteTransfer>(old);
    written += WriteNavSeed(folder, "data-version1", f::Selector(0, 4), oldBytes, oldBytes.size());

    NavMeshProjectSettings* project = static_cast<NavMeshProjectSettings*>(
        Object::Produce(&TypeStorage::NavMeshProjectSettings, 0, kMemBaseObject, kCreateObjectDefault));
    project->Reset();
    project->m_Areas[0].name = "Default";
    project->m_Settings.resize(2);
    project->m_Settings[1].agentTypeID = 5;
    project->m_SettingNames.resize(2);
    project->m_SettingNames[1] = "Small";
    dynamic_array<uint8_t> projectBytes(kMemTempAlloc);
    WriteObjectToBuffer(*project, projectBytes);
    written += WriteNavSeed(folder, "project-binary", f::Selector(1, 0), projectBytes, projectBytes.size());
    written += WriteNavSeed(folder, "project-typetree", f::Selector(1, 2), projectBytes, projectBytes.size());
    DeleteObject(project);

    NavMeshSettings* scene = static_cast<NavMeshSettings*>(
        Object::Produce(&TypeStorage::NavMeshSettings, 0, kMemBaseObject, kCreateObjectDefault));
    dynamic_array<uint8_t> sceneBytes(kMemTempAlloc);
    WriteObjectToBuffer(*scene, sceneBytes);
    written += WriteNavSeed(folder, "scene-binary", f::Selector(2, 0), sceneBytes, sceneBytes.size());
    DeleteObject(scene);

    NavMeshAgent* agent =
        static_cast<NavMeshAgent*>(Object::Produce(&TypeStorage::NavMeshAgent, 0, kMemBaseObject, kCreateObjectDefault));
    agent->Reset();
    agent->m_BaseOffset = 0.5f;
    dynamic_array<uint8_t> agentBytes(kMemTempAlloc);
    WriteObjectToBuffer(*agent, agentBytes);
    written += WriteNavSeed(folder, "agent-binary", f::Selector(3, 0), agentBytes, agentBytes.size());
    written += WriteNavSeed(folder, "agent-typetree", f::Selector(3, 2), agentBytes, agentBytes.size());
    DeleteObject(agent);
    NavMeshObstacle* obstacle =
        static_cast<NavMeshObstacle*>(Object::Produce(&TypeStorage::NavMeshObstacle, 0, kMemBaseObject, kCreateObjectDefault));
    obstacle->Reset();
    obstacle->m_Shape = NavMeshObstacle::kCapsule;
    dynamic_array<uint8_t> obstacleBytes(kMemTempAlloc);
    WriteObjectToBuffer(*obstacle, obstacleBytes);
    written += WriteNavSeed(folder, "obstacle-binary", f::Selector(4, 0), obstacleBytes, obstacleBytes.size());
    written += WriteNavSeed(folder, "obstacle-typetree", f::Selector(4, 2), obstacleBytes, obstacleBytes.size());
    DeleteObject(obstacle);
    navobstacleoldforms::ObstacleV1 v1;
    dynamic_array<uint8_t> v1Bytes = WriteValue<BinaryWriteTransfer>(v1);
    written += WriteNavSeed(folder, "obstacle-version1", f::Selector(4, 4), v1Bytes, v1Bytes.size());
    navobstacleoldforms::ObstacleV2 v2;
    dynamic_array<uint8_t> v2Bytes = WriteValue<BinaryWriteTransfer>(v2);
    written += WriteNavSeed(folder, "obstacle-version2", uint8_t(f::Selector(4, 4) + f::kReaderCount * f::kClassCount),
                            v2Bytes, v2Bytes.size());
    std::printf("%d seeds written\n", written);
    return written == 16 ? 0 : 1;
}
