#include "engine/navigation/settings/NavMeshData.h"
#include <type_traits>
#include <utility>
#include "engine/core/log/Log.h"
#include "engine/navigation/mesh/NavMeshSwapEndian.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace navmeshdata_detail
{
Object* ProduceNavMeshData(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) NavMeshData(label);
}

struct AABBValue
{
    AABB* value;
    static const char* GetTypeString() { return "AABB"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value->center, "m_Center");
        transfer.Transfer(value->extent, "m_Extent");
    }
};

struct QuaternionValue
{
    Quaternionf* value;
    static const char* GetTypeString() { return "Quaternionf"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value->x, "x");
        transfer.Transfer(value->y, "y");
        transfer.Transfer(value->z, "z");
        transfer.Transfer(value->w, "w");
    }
};

// The settings of version-1 data.
struct NavMeshParams
{
    float walkableHeight;
    float walkableRadius;
    float walkableClimb;
    float cellSize;
    static const char* GetTypeString() { return "NavMeshParams"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(walkableHeight, "walkableHeight");
        transfer.Transfer(walkableRadius, "walkableRadius");
        transfer.Transfer(walkableClimb, "walkableClimb");
        transfer.Transfer(cellSize, "cellSize");
    }
};

template <class TransferFunction>
bool ReadsOtherByteOrder(TransferFunction& transfer)
{
    if constexpr (std::is_same_v<TransferFunction, SwappedBinaryReadTransfer>)
        return true;
    else if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        return transfer.ConvertEndianess();
    else
        return false;
}

// The object whose tile is being read, for the log entries of a failed conversion.
thread_local int32_t t_ReadingInstanceID = 0;
} // namespace navmeshdata_detail

void ConvertNavMeshTileFromOtherByteOrder(dynamic_array<uint8_t>& data, int32_t contextInstanceID)
{
    if (data.empty())
        return;
    // The header first: the arrays' counts can only be read from a header in this order.
    if (!NavMeshHeaderSwapEndian(data.data(), data.size()))
    {
        ErrorStringObject("!NavMeshHeaderSwapEndian(&data[0])", contextInstanceID);
        return;
    }
    if (!NavMeshDataSwapEndian(data.data(), data.size()))
        ErrorStringObject("!NavMeshDataSwapEndian(&data[0], data.size())", contextInstanceID);
}

template <typename TransferFunction>
void NavMeshTileData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_MeshData, "m_MeshData");
    transfer.Align();
    if (navmeshdata_detail::ReadsOtherByteOrder(transfer))
        ConvertNavMeshTileFromOtherByteOrder(m_MeshData, navmeshdata_detail::t_ReadingInstanceID);
    transfer.Transfer(m_Hash, "m_Hash");
}

template <typename TransferFunction>
void HeightmapData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(position, "position");
    PPtr<Object> terrain(terrainData);
    transfer.Transfer(terrain, "terrainData");
    if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
        terrainData = terrain.GetInstanceID();
}

template <typename TransferFunction>
void HeightMeshBVNode::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(min, "min");
    transfer.Transfer(max, "max");
    transfer.Transfer(i, "i");
    transfer.Transfer(n, "n");
}

template <typename TransferFunction>
void HeightMeshData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Vertices, "m_Vertices");
    transfer.Align();
    transfer.Transfer(m_Indices, "m_Indices");
    transfer.Align();
    navmeshdata_detail::AABBValue bounds{&m_Bounds};
    transfer.Transfer(bounds, "m_Bounds");
    transfer.Transfer(m_Nodes, "m_Nodes");
    transfer.Align();
}

template <typename TransferFunction>
void AutoOffMeshLinkData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Start, "m_Start");
    transfer.Transfer(m_End, "m_End");
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_LinkType, "m_LinkType");
    transfer.Transfer(m_Area, "m_Area");
    transfer.Transfer(m_LinkDirection, "m_LinkDirection");
}

NavMeshDataDestroyHooks& GetNavMeshDataDestroyHooks()
{
    static NavMeshDataDestroyHooks hooks;
    return hooks;
}

NavMeshData::NavMeshData(MemLabelId label)
    : NamedObject(label), m_NavMeshTiles(kMemAI), m_Heightmaps(kMemDynamicArray), m_HeightMeshes(kMemAI),
      m_OffMeshLinks(kMemAI), m_SourceBounds(Vector3f(0, 0, 0), Vector3f(0, 0, 0)),
      m_Rotation(Quaternionf::identity()), m_Position(0, 0, 0), m_AgentTypeID(0)
{
}

NavMeshData::~NavMeshData() {}

void NavMeshData::CleanupBeforeDestroy()
{
    NamedObject::CleanupBeforeDestroy();
    const NavMeshDataDestroyHooks& hooks = GetNavMeshDataDestroyHooks();
    if (hooks.unloadSurfacesOf != nullptr)
        hooks.unloadSurfacesOf(*this);
    if (hooks.removeInstancesOf != nullptr)
        hooks.removeInstancesOf(*this);
    if (hooks.cancelBuildOperationsFor != nullptr)
        hooks.cancelBuildOperationsFor(*this);
}

const Type* NavMeshData::GetTypeRecord() const
{
    return &TypeStorage::NavMeshData;
}
const Type* NavMeshData::GetTypeStatic()
{
    return &TypeStorage::NavMeshData;
}

void NavMeshData::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = navmeshdata_detail::ProduceNavMeshData;
    implementation.size = int32_t(sizeof(NavMeshData));
    SetClassImplementation(TypeStorage::NavMeshData, implementation);
}

bool NavMeshData::UpdateTiles(const dynamic_array<int32_t>& removeIndices, dynamic_array<NavMeshTileData>& newTiles,
                              dynamic_array<int32_t>& addedIndices)
{
    addedIndices.clear();
    for (int32_t index : removeIndices)
        if (index < 0 || size_t(index) >= m_NavMeshTiles.size())
            return false;
    dynamic_array<NavMeshTileData> previous(kMemTempAlloc);
    previous.resize(m_NavMeshTiles.size());
    for (size_t i = 0; i < m_NavMeshTiles.size(); ++i)
        previous[i].m_MeshData.swap(m_NavMeshTiles[i].m_MeshData), previous[i].m_Hash = m_NavMeshTiles[i].m_Hash;
    for (int32_t index : removeIndices)
    {
        previous[size_t(index)].m_MeshData.clear_dealloc();
        previous[size_t(index)].m_Hash = Hash128();
    }
    m_NavMeshTiles.clear();
    size_t kept = 0;
    for (NavMeshTileData& tile : previous)
    {
        if (tile.m_MeshData.empty())
            continue;
        m_NavMeshTiles.resize(kept + 1);
        m_NavMeshTiles[kept].m_MeshData.swap(tile.m_MeshData);
        m_NavMeshTiles[kept].m_Hash = tile.m_Hash;
        ++kept;
    }
    for (NavMeshTileData& tile : newTiles)
    {
        const size_t position = m_NavMeshTiles.size();
        m_NavMeshTiles.resize(position + 1);
        m_NavMeshTiles[position].m_MeshData.swap(tile.m_MeshData);
        m_NavMeshTiles[position].m_Hash = tile.m_Hash;
        addedIndices.push_back(int32_t(position));
    }
    newTiles.clear();
    return true;
}

template <class TransferFunction>
void NavMeshData::TransferFields(TransferFunction& transfer)
{
    namespace d = navmeshdata_detail;
    NamedObject::Transfer(transfer);
    transfer.SetVersion(2);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        // Only the heightmaps' terrain data are references.
        for (HeightmapData& h : m_Heightmaps)
            h.Transfer(transfer);
        return;
    }
    else
    {
        const int32_t previousContext = d::t_ReadingInstanceID;
        d::t_ReadingInstanceID = GetInstanceID();
        transfer.Transfer(m_NavMeshTiles, "m_NavMeshTiles");
        transfer.Align();
        d::t_ReadingInstanceID = previousContext;
        transfer.Transfer(m_NavMeshBuildSettings, "m_NavMeshBuildSettings");
        transfer.Transfer(m_Heightmaps, "m_Heightmaps");
        transfer.Align();
        transfer.Transfer(m_HeightMeshes, "m_HeightMeshes");
        transfer.Align();
        transfer.Transfer(m_OffMeshLinks, "m_OffMeshLinks");
        transfer.Align();
        d::AABBValue bounds{&m_SourceBounds};
        transfer.Transfer(bounds, "m_SourceBounds");
        d::QuaternionValue rotation{&m_Rotation};
        transfer.Transfer(rotation, "m_Rotation");
        transfer.Transfer(m_Position, "m_Position");
        transfer.Transfer(m_AgentTypeID, "m_AgentTypeID");
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            if (transfer.IsVersionAtMost(1))
            {
                // Absent parameters leave the settings as they are.
                d::NavMeshParams params{m_NavMeshBuildSettings.agentHeight, m_NavMeshBuildSettings.agentRadius,
                                        m_NavMeshBuildSettings.agentClimb, m_NavMeshBuildSettings.cellSize};
                transfer.Transfer(params, "m_NavMeshParams");
                m_NavMeshBuildSettings.agentHeight = params.walkableHeight;
                m_NavMeshBuildSettings.agentRadius = params.walkableRadius;
                m_NavMeshBuildSettings.agentClimb = params.walkableClimb;
                m_NavMeshBuildSettings.cellSize = params.cellSize;
            }
        }
    }
}

void NavMeshData::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void NavMeshData::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void NavMeshData::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void NavMeshData::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void NavMeshData::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void NavMeshData::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
