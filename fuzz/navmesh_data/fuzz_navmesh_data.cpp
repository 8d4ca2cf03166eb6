// Navigation settings, data and components from outside data: one of the five classes read in the
// binary, swapped binary, type-tree (either byte order) or an old form; what loaded is checked,
// rewritten, its tiles updated, and its height meshes and terrains given to the height query and
// sampled; the components are clamped and give their crowd parameters and carving shape.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/components/NavMeshObstacle.h"
#include "engine/navigation/crowd/CrowdTypes.h"
#include "engine/navigation/settings/HeightMeshQuery.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/navigation/settings/NavMeshSettings.h"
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
#include "fuzz/navmesh_data/NavMeshDataFuzzSetup.h"

namespace navmeshdatafuzz
{
namespace detail
{
bool QuietNavMeshDataFuzz(int, const char*, va_list)
{
    return false;
}

const Type* const kClasses[kClassCount] = {&TypeStorage::NavMeshData, &TypeStorage::NavMeshProjectSettings,
                                           &TypeStorage::NavMeshSettings, &TypeStorage::NavMeshAgent,
                                           &TypeStorage::NavMeshObstacle};
TypeTree* s_Trees[kClassCount] = {};
TypeTree* s_VersionOneTree = nullptr;
TypeTree* s_ObstacleOldTrees[2] = {};
// Keeps the sampled values alive.
volatile float g_Sink = 0.0f;

void ReadWithTree(Object& object, const TypeTree& tree, dynamic_array<uint8_t>& bytes, uint32_t options)
{
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", tree.Root().Type(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}

void ReadSwapped(Object& object, dynamic_array<uint8_t>& bytes)
{
    MemoryCacheReader cacher(bytes);
    SwappedBinaryReadTransfer transfer(kSwapEndianess);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.Transfer(transfer);
    transfer.GetCachedReader().End();
}

float Exercise(NavMeshData& data)
{
    HeightMeshQuery query;
    query.AddHeightData(1, &data.m_HeightMeshes, &data.m_Heightmaps, data.m_NavMeshBuildSettings.cellSize * 0.5f,
                        data.m_NavMeshBuildSettings.agentClimb);
    float sink = 0.0f;
    Vector3f probes[4] = {data.m_Position, data.m_SourceBounds.center, Vector3f(0.5f, 1.0f, 0.5f),
                          data.m_SourceBounds.center + data.m_SourceBounds.extent};
    for (Vector3f p : probes)
        if (query.GetHeight(p))
            sink += p.y;
    for (const HeightMeshData& mesh : data.m_HeightMeshes)
        for (size_t k = 0; k < mesh.m_Vertices.size() && k < 16; ++k)
        {
            Vector3f p = mesh.m_Vertices[k];
            p.y += 0.25f;
            if (query.GetHeight(p))
                sink += p.y;
        }
    // Every other tile is dropped and one empty one offered.
    dynamic_array<int32_t> remove(kMemTempAlloc), added(kMemTempAlloc);
    for (size_t k = 0; k < data.m_NavMeshTiles.size() && k < 64; k += 2)
        remove.push_back(int32_t(k));
    dynamic_array<NavMeshTileData> fresh(kMemTempAlloc);
    fresh.resize(1);
    fresh[0].m_MeshData.push_back(1);
    data.UpdateTiles(remove, fresh, added);
    return sink + float(added.size());
}
} // namespace detail

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitializeObjectModelRuntime();
    SetGameObjectClassImplementation();
    NavMeshProjectSettings::RegisterClassImplementation();
    NavMeshSettings::RegisterClassImplementation();
    NavMeshData::RegisterClassImplementation();
    NavMeshAgent::RegisterClass();
    NavMeshObstacle::RegisterClass();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    InstallNamedObjectTransfers();
    SetConsoleHook(detail::QuietNavMeshDataFuzz);
    for (int c = 0; c < kClassCount; ++c)
    {
        Object* prototype = Object::Produce(detail::kClasses[c], 0, kMemBaseObject, kCreateObjectDefault);
        detail::s_Trees[c] = new TypeTree();
        GenerateTypeTree(*prototype, *detail::s_Trees[c], 0);
        DeleteObject(prototype);
    }
    navmeshdataversionone::OldNavMeshData old;
    detail::s_VersionOneTree = new TypeTree();
    TypeTreeBuildTransfer build(0, *detail::s_VersionOneTree, &old, int32_t(sizeof(old)));
    build.Transfer(old, "Base");
    navobstacleoldforms::ObstacleV1 v1;
    detail::s_ObstacleOldTrees[0] = new TypeTree();
    TypeTreeBuildTransfer build1(0, *detail::s_ObstacleOldTrees[0], &v1, int32_t(sizeof(v1)));
    build1.Transfer(v1, "Base");
    navobstacleoldforms::ObstacleV2 v2;
    detail::s_ObstacleOldTrees[1] = new TypeTree();
    TypeTreeBuildTransfer build2(0, *detail::s_ObstacleOldTrees[1], &v2, int32_t(sizeof(v2)));
    build2.Transfer(v2, "Base");
}
} // namespace navmeshdatafuzz

#ifndef QUARN_NAVMESH_DATA_SEED_MAKER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = navmeshdatafuzz;
    f::InitializeOnce();
    if (size < 1)
        return 0;
    const int reader = data[0] % f::kReaderCount;
    const int classIndex = (data[0] / f::kReaderCount) % f::kClassCount;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    Object* object = Object::Produce(f::detail::kClasses[classIndex], 0, kMemBaseObject, kCreateObjectDefault);
    switch (reader)
    {
    case 0:
        ReadObjectFromBuffer(*object, bytes);
        break;
    case 1:
        f::detail::ReadSwapped(*object, bytes);
        break;
    case 2:
        f::detail::ReadWithTree(*object, *f::detail::s_Trees[classIndex], bytes, 0);
        break;
    case 3:
        f::detail::ReadWithTree(*object, *f::detail::s_Trees[classIndex], bytes, kSwapEndianess);
        break;
    default:
        if (classIndex == 0)
            f::detail::ReadWithTree(*object, *f::detail::s_VersionOneTree, bytes, 0);
        else if (classIndex == 4)
            f::detail::ReadWithTree(*object, *f::detail::s_ObstacleOldTrees[data[0] / (f::kReaderCount * f::kClassCount) % 2], bytes, 0);
        else
            ReadObjectFromBuffer(*object, bytes);
        break;
    }
    float sink = 0.0f;
    if (classIndex == 0)
        sink += f::detail::Exercise(*static_cast<NavMeshData*>(object));
    else if (classIndex == 1)
    {
        NavMeshProjectSettings& p = *static_cast<NavMeshProjectSettings*>(object);
        sink += p.GetAreaCost(int(size % 40)) + float(p.GetSettingsCount());
        if (const NavMeshBuildSettings* s = p.GetSettingsByIndex(int(size % 3)))
            sink += s->agentClimb;
    }
    else if (classIndex == 3)
    {
        NavMeshAgent& a = *static_cast<NavMeshAgent*>(object);
        a.CheckConsistency();
        MemberSettings params;
        a.FillMemberSettings(params);
        sink += params.radius + params.height + float(params.priority + params.updateFlags);
    }
    else if (classIndex == 4)
    {
        NavMeshObstacle& o = *static_cast<NavMeshObstacle*>(object);
        o.CheckConsistency();
        ObstacleCarveRecord record;
        o.FillCarveRecord(record);
        o.UpdateMovementState(0.02f);
        sink += record.boundsMax.x - record.boundsMin.x + float(o.GetVersion());
    }
    dynamic_array<uint8_t> again(kMemTempAlloc);
    WriteObjectToBuffer(*object, again);
    DeleteObject(object);
    f::detail::g_Sink = sink;
    return 0;
}
#endif
