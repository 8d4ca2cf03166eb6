// The navigation manager's services: query extents by agent type, the link calls, the single-tile
// swaps of the carving service and the reload of rebuilt data through the build manager.
#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/navigation/manager/NavMeshBuildManager.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/navigation/mesh/NavMesh.h"
#include "engine/navigation/settings/NavMeshSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "tests/engine/navigation/NavMeshTestSupport.h"
#include "tests/engine/navigation/runtime/NavRuntimeTestSupport.h"
#include "tools/navbake/NavBake.h"

namespace navmeshservicestests
{
using namespace navruntimetestsupport;

int LiveTiles(const NavMesh& mesh)
{
    int n = 0;
    for (uint32_t i = 0; i < mesh.GetTileCapacity(); ++i)
        n += mesh.GetTileAt(i).header != nullptr ? 1 : 0;
    return n;
}

const unsigned char* BytesOf(const NavMesh& mesh, uint64_t ref)
{
    const NavMeshTile* tile = mesh.TileFromRef(ref);
    return tile != nullptr && tile->header != nullptr ? tile->data : nullptr;
}

// The project settings with one agent type, installed for the test's lifetime.
struct ProjectAgentType
{
    NavMeshProjectSettings* project;
    ProjectAgentType(int32_t id, float radius, float climb)
    {
        project = static_cast<NavMeshProjectSettings*>(
            Object::Produce(&TypeStorage::NavMeshProjectSettings, 0, kMemBaseObject, kCreateObjectDefault));
        project->Reset();
        project->m_Settings.clear();
        NavMeshBuildSettings s;
        s.agentTypeID = id;
        s.agentRadius = radius;
        s.agentClimb = climb;
        project->m_Settings.push_back(s);
        SetManagerPtr(kNavMeshProjectSettingsSlot, project);
    }
    ~ProjectAgentType()
    {
        SetManagerPtr(kNavMeshProjectSettingsSlot, nullptr);
        DestroyObjectImmediate(project, true);
    }
};

// Baked tiles of a floor over the tile columns [x0, x1] of row 0 and 1, for rebuilt data.
std::vector<navbake::Tile> BakeFloorTiles(int x0, int x1)
{
    navbake::Geometry geometry;
    const navbake::Config config = navmeshtestsupport::BakeConfig();
    const float size = navbake::TileWorldSize(config);
    geometry.AddFloor(x0 * size, 0, (x1 + 1) * size, 2 * size, 0.0f);
    return navbake::BakeTiles(geometry, config, x0, 0, x1, 1);
}

struct ServicesTest : ::testing::Test
{
    NavMeshManager& m = GetNavMeshManager();
    void SetUp() override
    {
        ClearLogged();
        SetPlayMode(true);
        ASSERT_EQ(nullptr, m.GetNavMesh());
    }
    void TearDown() override
    {
        // Tests that read the log without clearing it first run after these.
        ClearLogged();
        EXPECT_EQ(nullptr, m.GetNavMesh());
        EXPECT_TRUE(m.GetSurfaces().empty());
    }
};
} // namespace navmeshservicestests

using navmeshservicestests::ServicesTest;

TEST_F(ServicesTest, QueryExtentsComeFromTheAgentTypeOrTheLastDataWithAMessageForUnknownTypes)
{
    namespace s = navruntimetestsupport;
    // Before any data of this test: those of the last data added (or the defaults).
    const Vector3f fallback = m.GetQueryExtents();
    EXPECT_EQ(fallback, m.GetQueryExtents(-1));
    EXPECT_TRUE(s::Logged().empty());
    EXPECT_EQ(fallback, m.GetQueryExtents(5));
    EXPECT_EQ(1, s::CountLogged("NavMeshBuildSettings for agent type ID: 5 wasn't found"));
    {
        navmeshservicestests::ProjectAgentType type(5, 0.3f, 0.2f);
        EXPECT_EQ(Vector3f(0.3f, 0.2f, 0.3f), m.GetQueryExtents(5));
    }
    // Loading data takes its agent's values as the fallback.
    NavMeshData* data = s::MakeFloorData(0, 0, 8, 8);
    data->m_NavMeshBuildSettings.agentRadius = 0.7f;
    data->m_NavMeshBuildSettings.agentClimb = 0.25f;
    m.AddDataInstance(1, data);
    EXPECT_EQ(Vector3f(0.7f, 0.25f, 0.7f), m.GetQueryExtents(-1));
    m.RemoveDataInstance(1);
    s::DestroyData(data);
}

TEST_F(ServicesTest, LinksAreMadeConfiguredAndRemovedOnlyWithANavMesh)
{
    namespace s = navruntimetestsupport;
    const Vector3f a(1, 0, 1), b(6, 0, 6);
    EXPECT_EQ(0u, m.AddOffMeshLink(a, b, 42, true, 3, 0));
    Vector3f p, q;
    EXPECT_FALSE(m.GetOffMeshLinkEndPoints(1, p, q));
    m.SetOffMeshLinkActivated(1, false);
    m.RemoveOffMeshLink(1);

    NavMeshData* data = s::MakeFloorData(0, 0, 8, 8);
    m.AddDataInstance(1, data);
    NavMesh& mesh = *m.GetNavMesh();
    const uint64_t link = m.AddOffMeshLink(a, b, 42, false, 3, -1);
    ASSERT_NE(0u, link);
    const OffMeshConnectionRecord* r = mesh.ConnectionFromRef(link);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1u << 3, r->flags);
    EXPECT_EQ(3, r->area);
    EXPECT_EQ(42, r->userID);
    EXPECT_EQ(0, r->bidirectional);
    EXPECT_FLOAT_EQ(-1.0f, r->costModifier);
    EXPECT_EQ(Vector3f(0, 1, 0), r->up);
    ASSERT_TRUE(m.GetOffMeshLinkEndPoints(link, p, q));
    EXPECT_EQ(r->endPoints[0].pos, p);
    EXPECT_EQ(r->endPoints[1].pos, q);

    m.SetOffMeshLinkCostModifier(link, -5.0f);
    EXPECT_FLOAT_EQ(-1.0f, r->costModifier);
    m.SetOffMeshLinkCostModifier(link, 2.5f);
    EXPECT_FLOAT_EQ(2.5f, r->costModifier);

    // Activating an active link changes nothing; deactivating clears every flag.
    const uint32_t counter = mesh.GetChangeCounter();
    m.SetOffMeshLinkActivated(link, true);
    EXPECT_EQ(counter, mesh.GetChangeCounter());
    m.SetOffMeshLinkActivated(link, false);
    EXPECT_EQ(0u, r->flags);
    const uint32_t off = mesh.GetChangeCounter();
    m.SetOffMeshLinkActivated(link, false);
    EXPECT_EQ(off, mesh.GetChangeCounter());
    m.SetOffMeshLinkActivated(link, true);
    EXPECT_EQ(1u << 3, r->flags);

    m.RemoveOffMeshLink(link);
    EXPECT_FALSE(m.GetOffMeshLinkEndPoints(link, p, q));
    // No flag bit exists for area 32 and up: no link.
    EXPECT_EQ(0u, m.AddOffMeshLink(a, b, 42, true, 40, -1));
    m.RemoveDataInstance(1);
    s::DestroyData(data);
}

TEST_F(ServicesTest, TileBoundsListTheLowerSurfaceFirstWithTheHeadersBoxes)
{
    namespace s = navruntimetestsupport;
    NavMeshData* a = s::MakeFloorData(0, 0, 16, 8);
    NavMeshData* b = s::MakeFloorData(0, 0, 8, 8, 2.0f);
    m.AddDataInstance(1, a);
    m.AddDataInstance(2, b);
    ASSERT_EQ(2u, m.GetSurfaces().size());
    const int32_t first = m.GetSurfaces()[0].surfaceID, second = m.GetSurfaces()[1].surfaceID;
    ASSERT_LT(first, second);
    dynamic_array<TileCarveBounds> bounds(kMemTempAlloc);
    m.CollectTileBounds(bounds);
    ASSERT_EQ(a->m_NavMeshTiles.size() + b->m_NavMeshTiles.size(), bounds.size());
    for (size_t i = 0; i < bounds.size(); ++i)
    {
        const bool inFirst = i < a->m_NavMeshTiles.size();
        const NavMeshData& data = inFirst ? *a : *b;
        const int32_t index = int32_t(inFirst ? i : i - a->m_NavMeshTiles.size());
        EXPECT_EQ(inFirst ? first : second, bounds[i].surfaceID);
        EXPECT_EQ(index, bounds[i].tileIndex);
        const NavMeshTileHeader* h =
            reinterpret_cast<const NavMeshTileHeader*>(data.m_NavMeshTiles[size_t(index)].m_MeshData.data());
        EXPECT_EQ(0, std::memcmp(h->bmin, bounds[i].bmin, 12));
        EXPECT_EQ(0, std::memcmp(h->bmax, bounds[i].bmax, 12));
    }
    EXPECT_EQ(&a->m_NavMeshTiles[1], m.GetTileData(first, 1));
    EXPECT_EQ(nullptr, m.GetTileData(first + second + 10, 0));
    EXPECT_EQ(&b->m_NavMeshBuildSettings, &m.GetSurfaceBuildSettings(second));
    m.RemoveDataInstance(1);
    m.RemoveDataInstance(2);
    s::DestroyData(a);
    s::DestroyData(b);
}

TEST_F(ServicesTest, CarvedTilesReplaceAndRestoreTheStoredOnes)
{
    namespace s = navruntimetestsupport;
    NavMeshData* data = s::MakeFloorData(0, 0, 16, 8);
    m.AddDataInstance(1, data);
    NavMesh& mesh = *m.GetNavMesh();
    const int32_t id = m.GetSurfaces()[0].surfaceID;
    const uint64_t baked = m.GetSurfaces()[0].tileRefs[1];
    const int before = navmeshservicestests::LiveTiles(mesh);

    // Restoring a tile that was never carved leaves the NavMesh alone.
    const uint32_t counter = mesh.GetChangeCounter();
    m.RestoreTile(id, 1);
    EXPECT_EQ(counter, mesh.GetChangeCounter());
    EXPECT_EQ(baked, m.GetSurfaces()[0].tileRefs[1]);

    m.RemoveTile(id, 1);
    EXPECT_EQ(0u, m.GetSurfaces()[0].tileRefs[1]);
    EXPECT_EQ(before - 1, navmeshservicestests::LiveTiles(mesh));
    std::vector<unsigned char> blob(data->m_NavMeshTiles[1].m_MeshData.begin(),
                                    data->m_NavMeshTiles[1].m_MeshData.end());
    unsigned char* carved = navbake::CopyToNavMemory(blob);
    m.ReplaceTileWithCarved(id, 1, carved, int32_t(blob.size()));
    const uint64_t carvedRef = m.GetSurfaces()[0].tileRefs[1];
    ASSERT_NE(0u, carvedRef);
    EXPECT_EQ(carved, navmeshservicestests::BytesOf(mesh, carvedRef));
    EXPECT_EQ(before, navmeshservicestests::LiveTiles(mesh));

    // Restoring swaps the carved copy (freed by the NavMesh) for the data's own bytes.
    m.RestoreTile(id, 1);
    const uint64_t restored = m.GetSurfaces()[0].tileRefs[1];
    EXPECT_FALSE(mesh.IsValidRef(carvedRef));
    EXPECT_EQ(data->m_NavMeshTiles[1].m_MeshData.data(), navmeshservicestests::BytesOf(mesh, restored));
    EXPECT_EQ(before, navmeshservicestests::LiveTiles(mesh));

    // A carved blob that fails validation is freed here and leaves the slot empty.
    m.RemoveTile(id, 1);
    std::vector<unsigned char> spoilt = blob;
    spoilt[0] ^= 0xFF;
    m.ReplaceTileWithCarved(id, 1, navbake::CopyToNavMemory(spoilt), int32_t(spoilt.size()));
    EXPECT_EQ(0u, m.GetSurfaces()[0].tileRefs[1]);
    EXPECT_EQ(before - 1, navmeshservicestests::LiveTiles(mesh));
    // Unknown surfaces are ignored.
    m.RemoveTile(id + 100, 0);
    m.RestoreTile(id + 100, 0);
    EXPECT_EQ(before - 1, navmeshservicestests::LiveTiles(mesh));
    m.RemoveDataInstance(1);
    s::DestroyData(data);
}

TEST_F(ServicesTest, ARebuildKeepsTheHandlesOfKeptTilesAndAddsTheNewOnes)
{
    namespace s = navruntimetestsupport;
    namespace t = navmeshservicestests;
    // Ten tiles: five columns of two rows.
    NavMeshData* data = s::MakeFloorData(0, 0, 40, 16);
    ASSERT_EQ(10u, data->m_NavMeshTiles.size());
    m.AddDataInstance(1, data);
    NavMesh& mesh = *m.GetNavMesh();
    const NavMeshSurfaceRecord& record = m.GetSurfaces()[0];
    const dynamic_array<uint64_t> before(record.tileRefs);

    NavMeshBuildResult result;
    result.settings = data->m_NavMeshBuildSettings;
    result.settings.agentClimb = 0.3f;
    result.removeIndices.push_back(3);
    for (const navbake::Tile& tile : t::BakeFloorTiles(5, 5))
    {
        NavMeshTileData d;
        d.m_MeshData.assign(tile.blob.data(), tile.blob.data() + tile.blob.size());
        result.rebuiltTiles.push_back(d);
    }
    ASSERT_EQ(2u, result.rebuiltTiles.size());
    AABB bounds(Vector3f(44, 0, 8), Vector3f(4, 1, 8));
    NavMeshBuildManager::ApplyBuildResult(*data, result, bounds);

    ASSERT_EQ(11u, data->m_NavMeshTiles.size());
    ASSERT_EQ(11u, record.tileRefs.size());
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(before[i < 3 ? i : i + 1], record.tileRefs[i]) << i;
    for (size_t i = 0; i < 11; ++i)
        EXPECT_EQ(data->m_NavMeshTiles[i].m_MeshData.data(), t::BytesOf(mesh, record.tileRefs[i])) << i;
    EXPECT_FALSE(mesh.IsValidRef(before[3]));
    EXPECT_EQ(11, t::LiveTiles(mesh));
    EXPECT_FLOAT_EQ(0.3f, data->m_NavMeshBuildSettings.agentClimb);
    EXPECT_FLOAT_EQ(0.3f, mesh.FindSurface(record.surfaceID)->settings.agentClimb);
    EXPECT_EQ(bounds.center, data->m_SourceBounds.center);
    // The new tiles stitch to the old ones: a point on the new column finds a polygon there.
    EXPECT_NE(0u, mesh.FindNearestPoly(0, Vector3f(44, 0, 4), Vector3f(0.5f, 1, 0.5f), nullptr));

    // An old handle the data no longer names is removed by the remap.
    NavMeshSurfaceRecord& writable = const_cast<NavMeshSurfaceRecord&>(record);
    const uint64_t last = writable.tileRefs[10];
    // The bytes outlive the remap, which removes the tile still built on them.
    dynamic_array<uint8_t> kept(kMemTempAlloc);
    kept.swap(data->m_NavMeshTiles[10].m_MeshData);
    data->m_NavMeshTiles.pop_back();
    m.RemapTileRefs(writable, record.surfaceID);
    EXPECT_EQ(10u, record.tileRefs.size());
    EXPECT_FALSE(mesh.IsValidRef(last));
    m.RemoveDataInstance(1);
    s::DestroyData(data);
}
