// Writes the seed corpus of the terrain-data fuzz target from the engine's own writers: a terrain
// data with something in every block in its binary form, the same in the other byte order, under
// the type-tree selector, cut short, with a levels word its samples do not make, damaged
// (resolutions out of range, a patch list that does not match its count, a patch with too few
// counts), a version-1 image with its own type tree, and 256 splats without alphamaps at the
// largest alphamap resolution.
#include <cstdio>
#include <cstring>
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/terrain/TerrainData.h"
#include "fuzz/terraindata/TerrainDataFuzzSetup.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace
{
bool WriteTerrainSeed(const std::string& folder, const std::string& name, uint8_t selector,
                      const dynamic_array<uint8_t>& bytes, size_t length)
{
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(&selector, 1, 1, f) == 1 && std::fwrite(bytes.data(), 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

void ConfigureTerrainSeed(TerrainData& data)
{
    data.SetName("Seed");
    data.GetSplatDatabase().m_Splats.resize(2);
    data.GetSplatDatabase().m_AlphaTextures.resize(1);
    DetailDatabaseData& details = data.GetDetailDatabase();
    details.m_PatchCount = 1;
    details.m_PatchSamples = 2;
    details.m_Patches.resize(1);
    details.m_Patches[0].layerIndices.push_back(0);
    details.m_Patches[0].numberOfObjects.resize_initialized(4, 3);
    details.m_DetailPrototypes.resize(1);
    details.m_RandomRotations.resize(2);
    data.GetTreeStore().m_TreeInstances.resize(3);
    data.GetTreeStore().m_TreeInstances[1].color = ColorRGBA32(10, 20, 30, 40);
    data.GetTreeStore().m_TreePrototypes.resize(1);
    Heightmap& map = data.GetHeightmap();
    map.m_Levels = 1;
    map.EnsureResolution();
    for (int x = 0; x < map.m_Width; ++x)
        for (int z = 0; z < map.m_Height; ++z)
            map.SetSample(x, z, int16_t((x * 37 + z * 11) % 3000));
    map.RefreshPatches(0, 0, map.m_Width, map.m_Height);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    terraindatafuzz::InitializeOnce();
    const std::string folder = argv[1];
    int written = 0;
    TerrainData* data =
        static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
    ConfigureTerrainSeed(*data);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteObjectToBuffer(*data, bytes);
    written += WriteTerrainSeed(folder, "terraindata-binary", 0, bytes, bytes.size());
    written += WriteTerrainSeed(folder, "terraindata-typetree", 2, bytes, bytes.size());
    written += WriteTerrainSeed(folder, "terraindata-truncated", 0, bytes, bytes.size() / 2);
    // A levels word far above what the samples make: the samples settle the grid.
    dynamic_array<uint8_t> levels(bytes);
    const int32_t word = 11;
    std::memcpy(levels.data() + levels.size() - 16, &word, 4);
    written += WriteTerrainSeed(folder, "terraindata-levels", 0, levels, levels.size());
    TypeTree tree;
    GenerateTypeTree(*data, tree, 0);
    dynamic_array<uint8_t> swapped(bytes);
    if (SwapBytesWithTree(tree, swapped))
        written += WriteTerrainSeed(folder, "terraindata-swapped", 1, swapped, swapped.size());
    // Damaged: what the consistency check repairs.
    data->GetSplatDatabase().m_AlphamapResolution = 1 << 20;
    data->GetSplatDatabase().m_BaseMapResolution = 2;
    DetailDatabaseData& details = data->GetDetailDatabase();
    details.m_Patches[0].numberOfObjects.resize_uninitialized(3);
    details.m_Patches.resize(2);
    details.m_PatchSamples = 4000;
    dynamic_array<uint8_t> damaged(kMemTempAlloc);
    WriteObjectToBuffer(*data, damaged);
    written += WriteTerrainSeed(folder, "terraindata-damaged", 0, damaged, damaged.size());
    DeleteObject(data);

    // 256 splats whose textures and alphamaps resolve to nothing at an alphamap resolution of
    // 2048: the post-load step once made 64 alphamaps of 2048 x 2048 for these 16 KB.
    TerrainData* splats =
        static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
    splats->GetSplatDatabase().m_Splats.resize_initialized(256);
    splats->GetSplatDatabase().m_AlphamapResolution = 2048;
    splats->GetHeightmap().m_Levels = 0;
    splats->GetHeightmap().EnsureResolution();
    dynamic_array<uint8_t> manySplats(kMemTempAlloc);
    WriteObjectToBuffer(*splats, manySplats);
    written += WriteTerrainSeed(folder, "terraindata-many-splats", 0, manySplats, manySplats.size());
    DeleteObject(splats);

    terraindatafuzz::OldTerrainData old;
    old.details.prototypes.resize(2);
    old.details.trees.resize(1);
    old.heightmap.heights.assign(289, 200);
    old.heightmap.heights[100] = 5000;
    old.heightmap.errors = {0.5f, 0.25f};
    dynamic_array<uint8_t> oldBytes = WriteValue<BinaryWriteTransfer>(old);
    written += WriteTerrainSeed(folder, "terraindata-version1", 3, oldBytes, oldBytes.size());
    std::printf("%d seeds written\n", written);
    return written == 8 ? 0 : 1;
}
