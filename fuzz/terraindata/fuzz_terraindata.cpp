// Terrain data from outside data: read in the binary, swapped binary or type-tree form (the current
// one or the version-1 one), made consistent, loaded (the loading thread's base maps, then the main
// thread's post-load step with its missing alphamaps), then every patch table, bounds, patch
// vertices, interpolation and a rewrite are exercised.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/terrain/TerrainData.h"
#include "fuzz/terraindata/TerrainDataFuzzSetup.h"

namespace terraindatafuzz
{
namespace detail
{
bool QuietTerrainFuzz(int, const char*, va_list)
{
    return false;
}

void ReadWithTree(TerrainData& object, const TypeTree& tree, dynamic_array<uint8_t>& bytes)
{
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", "TerrainData", nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}

void ReadSwapped(TerrainData& object, dynamic_array<uint8_t>& bytes)
{
    MemoryCacheReader cacher(bytes);
    SwappedBinaryReadTransfer transfer(kSwapEndianess);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.Transfer(transfer);
    transfer.GetCachedReader().End();
}

// Keeps the exercised results alive.
volatile float g_TerrainFuzzSink = 0.0f;
TypeTree* s_CurrentTree = nullptr;
TypeTree* s_VersionOneTree = nullptr;
} // namespace detail

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    TerrainData::RegisterClassImplementation();
    // The post-load step makes alphamaps and base maps.
    RegisterTextureClasses();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    InstallNamedObjectTransfers();
    SetConsoleHook(detail::QuietTerrainFuzz);
    // The real level limit: the read sizes the grid from the samples it holds, so what it makes is
    // bounded by the input whatever its levels word says.
    TerrainData* prototype = static_cast<TerrainData*>(
        Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
    detail::s_CurrentTree = new TypeTree();
    GenerateTypeTree(*prototype, *detail::s_CurrentTree, 0);
    DeleteObject(prototype);
    OldTerrainData old;
    detail::s_VersionOneTree = new TypeTree();
    TypeTreeBuildTransfer build(0, *detail::s_VersionOneTree, &old, int32_t(sizeof(old)));
    build.Transfer(old, "Base");
}
} // namespace terraindatafuzz

#ifndef QUARN_TERRAIN_SEED_MAKER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = terraindatafuzz;
    f::InitializeOnce();
    if (size < 1)
        return 0;
    const uint8_t selector = data[0] % f::kSelectorCount;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    TerrainData* object =
        static_cast<TerrainData*>(Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault));
    switch (selector)
    {
    case 0:
        ReadObjectFromBuffer(*object, bytes);
        break;
    case 1:
        f::detail::ReadSwapped(*object, bytes);
        break;
    case 2:
        f::detail::ReadWithTree(*object, *f::detail::s_CurrentTree, bytes);
        break;
    default:
        f::detail::ReadWithTree(*object, *f::detail::s_VersionOneTree, bytes);
        break;
    }
    // The steps a load runs after the read, with their real limits.
    object->PostLoadThreaded();
    object->PostLoad(0);
    Heightmap& map = object->GetHeightmap();
    float sink = 0.0f;
    std::vector<float> vertices(289 * 8);
    for (int level = 0; level <= map.m_Levels; ++level)
    {
        const int n = map.PatchesPerSide(level);
        for (int pz = 0; pz < n; ++pz)
            for (int px = 0; px < n; ++px)
            {
                sink += map.PatchBounds(px, pz, level).extent.y + map.PatchHeightError(px, pz, level);
            }
        map.WritePatchVertices(&vertices[0], 32, &vertices[3], 32, &vertices[6], 32, n - 1, n - 1, level, nullptr);
        sink += vertices[289 * 8 - 8];
    }
    sink += map.InterpolateHeight(1.0f, 1.0f) + map.InterpolateNormal(0.5f, 0.25f).y;
    sink += map.HeightAcrossNeighbours(-3, map.m_Height + 4, nullptr);
    map.RebuildPhysicsHeightField();
    dynamic_array<uint8_t> again(kMemTempAlloc);
    WriteObjectToBuffer(*object, again);
    DeleteObject(object);
    f::detail::g_TerrainFuzzSink = sink;
    return 0;
}
#endif
