// The navigation manager's small services: query extents by agent type, the links of the link
// components, single-tile swaps for the carving service and the reload of rebuilt data's tiles.
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/manager/NavMeshBuildManager.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/navigation/settings/NavMeshSettings.h"

namespace navmeshmanagertiles_detail
{
// Whether the tile behind the handle is made of exactly these bytes.
bool TileUsesBytes(const NavMesh& mesh, uint64_t ref, const NavMeshTileData& data)
{
    const NavMeshTile* tile = ref != 0 ? mesh.TileFromRef(ref) : nullptr;
    return tile != nullptr && tile->header != nullptr && !data.m_MeshData.empty() &&
           tile->data == data.m_MeshData.data();
}
} // namespace navmeshmanagertiles_detail

NavMeshSurfaceRecord* NavMeshManager::FindSurfaceForWrite(int32_t surfaceID)
{
    const size_t i = LowerBound(surfaceID);
    return i < m_Surfaces.size() && m_Surfaces[i].surfaceID == surfaceID ? &m_Surfaces[i] : nullptr;
}

void NavMeshManager::ApplyCarvingResults()
{
    const NavMeshManagerServices& s = GetNavMeshManagerServices();
    if (m_Carving != nullptr && s.carvingApplyResults != nullptr)
        s.carvingApplyResults(*m_Carving);
}

// ---------------------------------------------------------------------------------------------
// Agent types

Vector3f NavMeshManager::GetQueryExtents(int32_t agentTypeID) const
{
    if (const NavMeshProjectSettings* project = GetNavMeshProjectSettings())
        for (const NavMeshBuildSettings& s : project->m_Settings)
            if (s.agentTypeID == agentTypeID)
                return Vector3f(s.agentRadius, s.agentClimb, s.agentRadius);
    if (agentTypeID != -1)
        ErrorStringMsg("NavMeshBuildSettings for agent type ID: %d wasn't found", agentTypeID);
    return m_QueryExtents;
}

// ---------------------------------------------------------------------------------------------
// Off-mesh links

uint64_t NavMeshManager::AddOffMeshLink(const Vector3f& start, const Vector3f& end, int32_t userID, bool bidirectional,
                                        uint8_t area, int32_t agentTypeID)
{
    if (m_NavMesh == nullptr)
        return 0;
    OffMeshConnectionDesc desc;
    desc.start = start;
    desc.end = end;
    desc.up = Vector3f(0, 1, 0);
    desc.width = 0.0f;
    desc.costModifier = -1.0f;
    desc.bidirectional = bidirectional ? 1 : 0;
    // Areas past 31 have no flag bit; the NavMesh refuses them.
    desc.flags = area < 32 ? 1u << area : 0u;
    desc.area = area;
    desc.linkType = 0;
    desc.userID = userID;
    desc.agentTypeID = agentTypeID;
    const Vector3f extents = GetQueryExtents(agentTypeID);
    return m_NavMesh->AddOffMeshConnection(desc, extents.x, extents.y);
}

void NavMeshManager::RemoveOffMeshLink(uint64_t handle)
{
    if (m_NavMesh != nullptr)
        m_NavMesh->RemoveOffMeshConnection(handle);
}

void NavMeshManager::SetOffMeshLinkCostModifier(uint64_t handle, float cost)
{
    if (m_NavMesh != nullptr)
        m_NavMesh->SetConnectionCostModifier(handle, cost);
}

void NavMeshManager::SetOffMeshLinkActivated(uint64_t handle, bool activated)
{
    if (m_NavMesh == nullptr)
        return;
    const OffMeshConnectionRecord* record = m_NavMesh->ConnectionFromRef(handle);
    if (record == nullptr)
        return;
    const bool on = record->flags != 0;
    if (activated == on)
        return;
    m_NavMesh->SetConnectionFlags(handle, activated && record->area < 32 ? 1u << record->area : 0u);
}

bool NavMeshManager::GetOffMeshLinkEndPoints(uint64_t handle, Vector3f& start, Vector3f& end) const
{
    if (m_NavMesh == nullptr)
        return false;
    const OffMeshConnectionRecord* record = m_NavMesh->ConnectionFromRef(handle);
    if (record == nullptr)
        return false;
    start = record->endPoints[0].pos;
    end = record->endPoints[1].pos;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Carving

void NavMeshManager::CollectTileBounds(dynamic_array<TileCarveBounds>& bounds) const
{
    size_t total = bounds.size();
    for (const NavMeshSurfaceRecord& record : m_Surfaces)
        if (record.data != nullptr)
            total += record.data->m_NavMeshTiles.size();
    bounds.reserve(total);
    for (const NavMeshSurfaceRecord& record : m_Surfaces)
    {
        if (record.data == nullptr)
            continue;
        const dynamic_array<NavMeshTileData>& tiles = record.data->m_NavMeshTiles;
        for (size_t i = 0; i < tiles.size(); ++i)
        {
            TileCarveBounds b;
            // The header's box; a blob too short to hold it (never loaded) gives an empty box.
            std::memset(&b, 0, sizeof(b));
            if (tiles[i].m_MeshData.size() >= size_t(kNavMeshHeaderSize))
            {
                std::memcpy(b.bmin, tiles[i].m_MeshData.data() + 44, 12);
                std::memcpy(b.bmax, tiles[i].m_MeshData.data() + 56, 12);
            }
            b.surfaceID = record.surfaceID;
            b.tileIndex = int32_t(i);
            bounds.push_back(b);
        }
    }
}

const NavMeshTileData* NavMeshManager::GetTileData(int32_t surfaceID, int32_t tileIndex) const
{
    const NavMeshSurfaceRecord* record = FindSurface(surfaceID);
    if (record == nullptr || record->data == nullptr || tileIndex < 0 ||
        size_t(tileIndex) >= record->data->m_NavMeshTiles.size())
        return nullptr;
    return &record->data->m_NavMeshTiles[size_t(tileIndex)];
}

const NavMeshBuildSettings& NavMeshManager::GetSurfaceBuildSettings(int32_t surfaceID) const
{
    const NavMeshSurfaceRecord* record = FindSurface(surfaceID);
    return record->data->m_NavMeshBuildSettings;
}

void NavMeshManager::RemoveTile(int32_t surfaceID, int32_t tileIndex)
{
    NavMeshSurfaceRecord* record = FindSurfaceForWrite(surfaceID);
    if (record == nullptr || tileIndex < 0 || size_t(tileIndex) >= record->tileRefs.size())
        return;
    uint64_t& ref = record->tileRefs[size_t(tileIndex)];
    if (ref != 0 && m_NavMesh != nullptr)
        m_NavMesh->RemoveTile(ref, surfaceID, nullptr, nullptr);
    ref = 0;
}

void NavMeshManager::RestoreTile(int32_t surfaceID, int32_t tileIndex)
{
    NavMeshSurfaceRecord* record = FindSurfaceForWrite(surfaceID);
    if (record == nullptr || m_NavMesh == nullptr || record->data == nullptr || tileIndex < 0 ||
        size_t(tileIndex) >= record->tileRefs.size() || size_t(tileIndex) >= record->data->m_NavMeshTiles.size())
        return;
    NavMeshTileData& data = record->data->m_NavMeshTiles[size_t(tileIndex)];
    uint64_t& ref = record->tileRefs[size_t(tileIndex)];
    if (navmeshmanagertiles_detail::TileUsesBytes(*m_NavMesh, ref, data))
        return;
    if (ref != 0)
        m_NavMesh->RemoveTile(ref, surfaceID, nullptr, nullptr);
    ref = 0;
    if (!data.m_MeshData.empty())
    {
        PolygonRef added = 0;
        m_NavMesh->AddTile(data.m_MeshData.data(), int(data.m_MeshData.size()), 0, surfaceID, &added);
        ref = added;
    }
    if (ref != 0)
        NotifyNavMeshAdded();
}

void NavMeshManager::ReplaceTileWithCarved(int32_t surfaceID, int32_t tileIndex, unsigned char* bytes, int32_t size)
{
    NavMeshSurfaceRecord* record = FindSurfaceForWrite(surfaceID);
    if (record == nullptr || m_NavMesh == nullptr || tileIndex < 0 || size_t(tileIndex) >= record->tileRefs.size())
    {
        QUARN_FREE(kMemAI, bytes);
        return;
    }
    uint64_t& ref = record->tileRefs[size_t(tileIndex)];
    // The slot is emptied first by contract; a tile still there would be left unrecorded.
    if (ref != 0)
        m_NavMesh->RemoveTile(ref, surfaceID, nullptr, nullptr);
    PolygonRef added = 0;
    const NavStatus status = m_NavMesh->AddTile(bytes, size, kNavMeshTileFreesData, surfaceID, &added);
    if (NavStatusFailed(status))
    {
        QUARN_FREE(kMemAI, bytes);
        added = 0;
    }
    ref = added;
    if (ref != 0)
        NotifyNavMeshAdded();
}

// ---------------------------------------------------------------------------------------------
// Rebuilt data

void NavMeshManager::RemoveTiles(int32_t surfaceID, const dynamic_array<int32_t>& tileIndices)
{
    // Carving jobs may still read the tiles about to change.
    ApplyCarvingResults();
    NavMeshSurfaceRecord* record = FindSurfaceForWrite(surfaceID);
    if (record == nullptr)
        return;
    for (int32_t index : tileIndices)
    {
        if (index < 0 || size_t(index) >= record->tileRefs.size())
            continue;
        uint64_t& ref = record->tileRefs[size_t(index)];
        if (ref != 0 && m_NavMesh != nullptr)
            m_NavMesh->RemoveTile(ref, surfaceID, nullptr, nullptr);
        ref = 0;
    }
}

void NavMeshManager::ReloadTiles(int32_t surfaceID, const NavMeshBuildResult& result,
                                 const dynamic_array<int32_t>& changed)
{
    ReloadTiles(surfaceID, result.settings, changed);
}

void NavMeshManager::ReloadTiles(int32_t surfaceID, const NavMeshBuildSettings& settings,
                                 const dynamic_array<int32_t>& changed)
{
    if (FindSurface(surfaceID) == nullptr)
        return;
    ApplyCarvingResults();
    NavMeshSurfaceRecord* record = FindSurfaceForWrite(surfaceID);
    if (record == nullptr || record->data == nullptr)
        return;
    RemapTileRefs(*record, surfaceID);
    dynamic_array<NavMeshTileData>& tiles = record->data->m_NavMeshTiles;
    if (m_NavMesh != nullptr)
    {
        for (int32_t index : changed)
        {
            if (index < 0 || size_t(index) >= tiles.size() || size_t(index) >= record->tileRefs.size())
                continue;
            uint64_t& ref = record->tileRefs[size_t(index)];
            NavMeshTileData& tile = tiles[size_t(index)];
            if (navmeshmanagertiles_detail::TileUsesBytes(*m_NavMesh, ref, tile))
                continue;
            if (ref != 0)
                m_NavMesh->RemoveTile(ref, surfaceID, nullptr, nullptr);
            ref = 0;
            if (!tile.m_MeshData.empty())
            {
                PolygonRef added = 0;
                m_NavMesh->AddTile(tile.m_MeshData.data(), int(tile.m_MeshData.size()), 0, surfaceID, &added);
                ref = added;
            }
        }
        m_NavMesh->UpdateSurfaceSettings(surfaceID, settings);
    }
    CarveSurface(surfaceID);
    NotifyNavMeshAdded();
}

void NavMeshManager::RemapTileRefs(NavMeshSurfaceRecord& record, int32_t surfaceID)
{
    if (record.data == nullptr)
        return;
    dynamic_array<uint64_t> old(record.tileRefs);
    const dynamic_array<NavMeshTileData>& tiles = record.data->m_NavMeshTiles;
    record.tileRefs.resize_initialized(tiles.size(), 0);
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        record.tileRefs[i] = 0;
        if (m_NavMesh == nullptr)
            continue;
        for (uint64_t& handle : old)
            if (navmeshmanagertiles_detail::TileUsesBytes(*m_NavMesh, handle, tiles[i]))
            {
                record.tileRefs[i] = handle;
                handle = 0;
                break;
            }
    }
    if (m_NavMesh != nullptr)
        for (uint64_t handle : old)
            if (handle != 0)
                m_NavMesh->RemoveTile(handle, surfaceID, nullptr, nullptr);
}
