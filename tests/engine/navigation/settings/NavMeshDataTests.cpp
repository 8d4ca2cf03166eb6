// The navigation data asset: its stored form through every reader (tiles of the other byte order
// converted header first), the version-1 upgrade, the reference remap, UpdateTiles and the hooks
// of its destruction.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/navigation/mesh/NavMeshSwapEndian.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/PPtrRemapTransfer.h"
#include "tests/engine/navigation/NavMeshTestSupport.h"
#include "tests/engine/navigation/settings/NavMeshDataVersionOneForm.h"
#include "tests/engine/navigation/settings/NavSettingsTestSupport.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace navmeshdatatests
{
using namespace navsettingstestsupport;

NavMeshTileData TileOf(const std::vector<unsigned char>& blob, uint8_t hashByte)
{
    NavMeshTileData t;
    t.m_MeshData.assign(blob.data(), blob.data() + blob.size());
    t.m_Hash.hashData.bytes[0] = hashByte;
    t.m_Hash.hashData.bytes[15] = uint8_t(hashByte + 1);
    return t;
}

std::vector<unsigned char> SmallTile(int x)
{
    return navmeshtestsupport::BuildTile(navmeshtestsupport::GridTile(x, 0, 2, 1.0f));
}

void Fill(NavMeshData& d)
{
    d.SetName("Level");
    d.m_NavMeshTiles.push_back(TileOf(SmallTile(0), 3));
    d.m_NavMeshTiles.push_back(NavMeshTileData()); // an empty tile
    d.m_NavMeshTiles.push_back(TileOf(SmallTile(1), 7));
    d.m_NavMeshBuildSettings.agentTypeID = 4;
    d.m_NavMeshBuildSettings.agentRadius = 0.3f;
    HeightmapData h;
    h.position = Vector3f(1, 2, 3);
    h.terrainData = 0;
    d.m_Heightmaps.push_back(h);
    HeightMeshData m;
    m.m_Vertices.push_back(Vector3f(0, 1, 0));
    m.m_Vertices.push_back(Vector3f(0, 1, 4));
    m.m_Vertices.push_back(Vector3f(4, 1, 0));
    m.m_Indices.push_back(0);
    m.m_Indices.push_back(1);
    m.m_Indices.push_back(2);
    m.m_Bounds = AABB(Vector3f(2, 1, 2), Vector3f(2, 0, 2));
    HeightMeshBVNode node;
    node.min = Vector3f(0, 1, 0);
    node.max = Vector3f(4, 1, 4);
    node.i = 0;
    node.n = 1;
    m.m_Nodes.push_back(node);
    d.m_HeightMeshes.push_back(m);
    AutoOffMeshLinkData link;
    link.m_Start = Vector3f(1, 0, 1);
    link.m_End = Vector3f(1, -2, 3);
    link.m_Radius = 0.5f;
    link.m_LinkType = 2;
    link.m_Area = 2;
    link.m_LinkDirection = 0;
    d.m_OffMeshLinks.push_back(link);
    d.m_SourceBounds = AABB(Vector3f(5, 6, 7), Vector3f(1, 2, 3));
    d.m_Rotation = Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    d.m_Position = Vector3f(-1, 0.5f, 2);
    d.m_AgentTypeID = 4;
}

void ExpectSame(const NavMeshData& a, const NavMeshData& b, const char* kind)
{
    EXPECT_STREQ(a.GetName(), b.GetName()) << kind;
    ASSERT_EQ(a.m_NavMeshTiles.size(), b.m_NavMeshTiles.size()) << kind;
    for (size_t i = 0; i < a.m_NavMeshTiles.size(); ++i)
    {
        ASSERT_EQ(a.m_NavMeshTiles[i].m_MeshData.size(), b.m_NavMeshTiles[i].m_MeshData.size()) << kind;
        // memcmp never sees the null data of an empty tile.
        if (!a.m_NavMeshTiles[i].m_MeshData.empty())
        {
            EXPECT_EQ(0, std::memcmp(a.m_NavMeshTiles[i].m_MeshData.data(), b.m_NavMeshTiles[i].m_MeshData.data(),
                                     a.m_NavMeshTiles[i].m_MeshData.size()))
                << kind << " tile " << i;
        }
        EXPECT_EQ(0, std::memcmp(a.m_NavMeshTiles[i].m_Hash.hashData.bytes, b.m_NavMeshTiles[i].m_Hash.hashData.bytes, 16)) << kind;
    }
    EXPECT_EQ(0, std::memcmp(&a.m_NavMeshBuildSettings, &b.m_NavMeshBuildSettings, sizeof(NavMeshBuildSettings)))
        << kind;
    ASSERT_EQ(a.m_Heightmaps.size(), b.m_Heightmaps.size()) << kind;
    for (size_t i = 0; i < a.m_Heightmaps.size(); ++i)
        EXPECT_EQ(a.m_Heightmaps[i].position, b.m_Heightmaps[i].position) << kind;
    ASSERT_EQ(a.m_HeightMeshes.size(), b.m_HeightMeshes.size()) << kind;
    for (size_t i = 0; i < a.m_HeightMeshes.size(); ++i)
    {
        const HeightMeshData& x = a.m_HeightMeshes[i];
        const HeightMeshData& y = b.m_HeightMeshes[i];
        ASSERT_EQ(x.m_Vertices.size(), y.m_Vertices.size()) << kind;
        EXPECT_EQ(x.m_Vertices[2], y.m_Vertices[2]) << kind;
        ASSERT_EQ(x.m_Indices.size(), y.m_Indices.size()) << kind;
        EXPECT_EQ(x.m_Indices[1], y.m_Indices[1]) << kind;
        EXPECT_EQ(x.m_Bounds.center, y.m_Bounds.center) << kind;
        EXPECT_EQ(x.m_Bounds.extent, y.m_Bounds.extent) << kind;
        ASSERT_EQ(x.m_Nodes.size(), y.m_Nodes.size()) << kind;
        EXPECT_EQ(x.m_Nodes[0].max, y.m_Nodes[0].max) << kind;
        EXPECT_EQ(x.m_Nodes[0].n, y.m_Nodes[0].n) << kind;
    }
    ASSERT_EQ(a.m_OffMeshLinks.size(), b.m_OffMeshLinks.size()) << kind;
    for (size_t i = 0; i < a.m_OffMeshLinks.size(); ++i)
    {
        EXPECT_EQ(a.m_OffMeshLinks[i].m_End, b.m_OffMeshLinks[i].m_End) << kind;
        EXPECT_EQ(a.m_OffMeshLinks[i].m_Radius, b.m_OffMeshLinks[i].m_Radius) << kind;
        EXPECT_EQ(a.m_OffMeshLinks[i].m_LinkType, b.m_OffMeshLinks[i].m_LinkType) << kind;
        EXPECT_EQ(a.m_OffMeshLinks[i].m_Area, b.m_OffMeshLinks[i].m_Area) << kind;
    }
    EXPECT_EQ(a.m_SourceBounds.center, b.m_SourceBounds.center) << kind;
    EXPECT_EQ(a.m_SourceBounds.extent, b.m_SourceBounds.extent) << kind;
    EXPECT_EQ(a.m_Rotation.y, b.m_Rotation.y) << kind;
    EXPECT_EQ(a.m_Rotation.w, b.m_Rotation.w) << kind;
    EXPECT_EQ(a.m_Position, b.m_Position) << kind;
    EXPECT_EQ(a.m_AgentTypeID, b.m_AgentTypeID) << kind;
}

// The first node of that name below node, depth first.
TypeTreeIterator FindNode(const TypeTreeIterator& node, const char* name)
{
    for (TypeTreeIterator c = node.Children(); !c.IsNull(); c = c.Next())
    {
        if (std::strcmp(c.Name(), name) == 0)
            return c;
        TypeTreeIterator below = FindNode(c, name);
        if (!below.IsNull())
            return below;
    }
    return TypeTreeIterator();
}

Owned<NavMeshData> NewData()
{
    return Owned<NavMeshData>(Make<NavMeshData>(&TypeStorage::NavMeshData));
}

// The other byte order's image of d: its tiles converted, then every scalar reversed.
dynamic_array<uint8_t> OtherOrderImage(NavMeshData& d, const TypeTree& tree)
{
    Owned<NavMeshData> foreign = NewData();
    dynamic_array<uint8_t> native = Write(d);
    EXPECT_TRUE(Read<BinaryReadTransfer>(native, *foreign));
    for (NavMeshTileData& t : foreign->m_NavMeshTiles)
    {
        if (!t.m_MeshData.empty())
        {
            EXPECT_TRUE(NavMeshTileDataToOtherByteOrder(t.m_MeshData.data(), t.m_MeshData.size()));
        }
    }
    dynamic_array<uint8_t> image = Write(*foreign);
    EXPECT_TRUE(SwapBytesWithTree(tree, image));
    return image;
}
} // namespace navmeshdatatests

TEST(NavMeshData, RoundTripInEveryReader)
{
    namespace t = navmeshdatatests;
    t::Owned<NavMeshData> source = t::NewData();
    t::Fill(*source);
    dynamic_array<uint8_t> bytes = t::Write(*source);
    TypeTree tree;
    t::Tree(*source, "NavMeshData", tree);
    EXPECT_EQ(2, tree.Root().GetNode().m_Version);
    const char* order[] = {"m_Name",          "m_NavMeshTiles", "m_NavMeshBuildSettings", "m_Heightmaps",
                           "m_HeightMeshes",  "m_OffMeshLinks", "m_SourceBounds",         "m_Rotation",
                           "m_Position",      "m_AgentTypeID"};
    TypeTreeIterator child = tree.Root().Children();
    for (const char* name : order)
    {
        ASSERT_FALSE(child.IsNull()) << name;
        EXPECT_STREQ(name, child.Name());
        child = child.Next();
    }
    const TypeTreeIterator terrain = t::FindNode(tree.Root().FindChild("m_Heightmaps"), "terrainData");
    ASSERT_FALSE(terrain.IsNull());
    EXPECT_STREQ("PPtr<Object>", terrain.Type());

    {
        t::Owned<NavMeshData> r = t::NewData();
        ASSERT_TRUE(t::Read<BinaryReadTransfer>(bytes, *r));
        t::ExpectSame(*source, *r, "binary");
    }
    {
        t::Owned<NavMeshData> r = t::NewData();
        ASSERT_TRUE(t::ReadByTree(tree, "NavMeshData", bytes, *r));
        t::ExpectSame(*source, *r, "type tree");
    }
    dynamic_array<uint8_t> other = t::OtherOrderImage(*source, tree);
    ASSERT_EQ(bytes.size(), other.size());
    {
        t::LogCapture log;
        t::Owned<NavMeshData> r = t::NewData();
        ASSERT_TRUE(t::Read<SwappedBinaryReadTransfer>(other, *r, kSwapEndianess));
        t::ExpectSame(*source, *r, "swapped");
        // The empty tile never reached the conversion.
        EXPECT_TRUE(log.Messages().empty());
    }
    {
        t::Owned<NavMeshData> r = t::NewData();
        ASSERT_TRUE(t::ReadByTree(tree, "NavMeshData", other, *r, kSwapEndianess));
        t::ExpectSame(*source, *r, "swapped type tree");
    }
}

TEST(NavMeshData, EmptyDataRoundTrips)
{
    namespace t = navmeshdatatests;
    t::Owned<NavMeshData> source = t::NewData();
    source->m_SourceBounds = AABB(Vector3f(1, 1, 1), Vector3f(2, 2, 2));
    source->m_AgentTypeID = -3;
    dynamic_array<uint8_t> bytes = t::Write(*source);
    t::Owned<NavMeshData> r = t::NewData();
    ASSERT_TRUE(t::Read<BinaryReadTransfer>(bytes, *r));
    EXPECT_TRUE(r->m_NavMeshTiles.empty());
    EXPECT_TRUE(r->m_Heightmaps.empty());
    EXPECT_TRUE(r->m_HeightMeshes.empty());
    EXPECT_TRUE(r->m_OffMeshLinks.empty());
    t::ExpectSame(*source, *r, "empty");
    EXPECT_EQ(0.0f, r->m_Rotation.x);
    EXPECT_EQ(1.0f, r->m_Rotation.w);
}

TEST(NavMeshData, ForeignTileThatIsNoTileIsReportedAndReadingGoesOn)
{
    namespace t = navmeshdatatests;
    t::Owned<NavMeshData> source = t::NewData();
    NavMeshTileData junk;
    for (int i = 0; i < 80; ++i)
        junk.m_MeshData.push_back(uint8_t(i));
    source->m_NavMeshTiles.push_back(junk);
    source->m_AgentTypeID = 11;
    TypeTree tree;
    t::Tree(*source, "NavMeshData", tree);
    dynamic_array<uint8_t> image = t::Write(*source);
    ASSERT_TRUE(SwapBytesWithTree(tree, image));
    t::LogCapture log;
    t::Owned<NavMeshData> r = t::NewData();
    ASSERT_TRUE(t::Read<SwappedBinaryReadTransfer>(image, *r, kSwapEndianess));
    EXPECT_EQ(1, log.Count("!NavMeshHeaderSwapEndian(&data[0])"));
    ASSERT_EQ(1u, r->m_NavMeshTiles.size());
    EXPECT_EQ(80u, r->m_NavMeshTiles[0].m_MeshData.size());
    EXPECT_EQ(11, r->m_AgentTypeID);

    // A header that converts but arrays of the wrong size: the second assertion.
    std::vector<unsigned char> blob = t::SmallTile(0);
    blob.resize(blob.size() + 4, 0);
    ASSERT_TRUE(NavMeshHeaderSwapEndian(blob.data(), blob.size()));
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(blob.data(), blob.data() + blob.size());
    ConvertNavMeshTileFromOtherByteOrder(bytes, 0);
    EXPECT_EQ(1, log.Count("!NavMeshDataSwapEndian(&data[0], data.size())"));
}


TEST(NavMeshData, VersionOneParametersBecomeTheBuildSettings)
{
    namespace t = navmeshdatatests;
    navmeshdataversionone::OldNavMeshData old;
    old.name = "Old";
    TypeTree tree;
    BuildTree(old, tree);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(old);
    t::Owned<NavMeshData> r = t::NewData();
    ASSERT_TRUE(t::ReadByTree(tree, "NavMeshData", bytes, *r));
    EXPECT_STREQ("Old", r->GetName());
    EXPECT_FLOAT_EQ(1.8f, r->m_NavMeshBuildSettings.agentHeight);
    EXPECT_FLOAT_EQ(0.3f, r->m_NavMeshBuildSettings.agentRadius);
    EXPECT_FLOAT_EQ(0.5f, r->m_NavMeshBuildSettings.agentClimb);
    EXPECT_FLOAT_EQ(0.1f, r->m_NavMeshBuildSettings.cellSize);
    NavMeshBuildSettings defaults;
    EXPECT_EQ(defaults.tileSize, r->m_NavMeshBuildSettings.tileSize);
    EXPECT_EQ(defaults.agentSlope, r->m_NavMeshBuildSettings.agentSlope);
    EXPECT_EQ(defaults.minRegionArea, r->m_NavMeshBuildSettings.minRegionArea);
}

namespace navmeshdatatests
{
struct Remapper : GenerateIDFunctor
{
    std::vector<int32_t> seen;
    int32_t GenerateInstanceID(int32_t id, uint32_t) override
    {
        seen.push_back(id);
        return id + 100;
    }
};
} // namespace navmeshdatatests

TEST(NavMeshData, RemapVisitsOnlyTheTerrainReferences)
{
    namespace t = navmeshdatatests;
    t::Owned<NavMeshData> d = t::NewData();
    t::Fill(*d);
    d->m_Heightmaps[0].terrainData = 5;
    HeightmapData second;
    second.terrainData = 9;
    d->m_Heightmaps.push_back(second);
    t::Remapper remapper;
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&remapper);
    d->Transfer(remap);
    ASSERT_EQ(2u, remapper.seen.size());
    EXPECT_EQ(5, remapper.seen[0]);
    EXPECT_EQ(9, remapper.seen[1]);
    EXPECT_EQ(105, d->m_Heightmaps[0].terrainData);
    EXPECT_EQ(109, d->m_Heightmaps[1].terrainData);
}

TEST(NavMeshData, UpdateTilesKeepsOrderDropsEmptyAndReportsTheNew)
{
    namespace t = navmeshdatatests;
    t::Owned<NavMeshData> d = t::NewData();
    std::vector<unsigned char> blobs[6];
    for (int i = 0; i < 6; ++i)
        blobs[i] = t::SmallTile(i);
    for (int i = 0; i < 4; ++i)
        d->m_NavMeshTiles.push_back(t::TileOf(blobs[i], uint8_t(i)));
    dynamic_array<NavMeshTileData> fresh(kMemTempAlloc);
    fresh.push_back(t::TileOf(blobs[4], 4));
    fresh.push_back(t::TileOf(blobs[5], 5));
    dynamic_array<int32_t> remove(kMemTempAlloc), added(kMemTempAlloc);
    remove.push_back(1);
    added.push_back(77);
    ASSERT_TRUE(d->UpdateTiles(remove, fresh, added));
    EXPECT_TRUE(fresh.empty());
    ASSERT_EQ(5u, d->m_NavMeshTiles.size());
    const int expected[] = {0, 2, 3, 4, 5};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(expected[i], d->m_NavMeshTiles[size_t(i)].m_Hash.hashData.bytes[0]);
        EXPECT_EQ(0, std::memcmp(blobs[expected[i]].data(), d->m_NavMeshTiles[size_t(i)].m_MeshData.data(),
                                 blobs[expected[i]].size()));
    }
    ASSERT_EQ(2u, added.size());
    EXPECT_EQ(3, added[0]);
    EXPECT_EQ(4, added[1]);

    // No removals and nothing new still drops the tiles without bytes.
    d->m_NavMeshTiles[1].m_MeshData.clear();
    remove.clear();
    ASSERT_TRUE(d->UpdateTiles(remove, fresh, added));
    EXPECT_TRUE(added.empty());
    ASSERT_EQ(4u, d->m_NavMeshTiles.size());
    EXPECT_EQ(3, d->m_NavMeshTiles[1].m_Hash.hashData.bytes[0]);

    // An index outside the list changes nothing.
    remove.push_back(4);
    EXPECT_FALSE(d->UpdateTiles(remove, fresh, added));
    EXPECT_EQ(4u, d->m_NavMeshTiles.size());
}

namespace navmeshdatatests
{
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}
} // namespace navmeshdatatests

TEST(NavMeshData, DestructionUnloadsSurfacesRemovesInstancesAndCancelsBuilds)
{
    namespace t = navmeshdatatests;
    NavMeshDataDestroyHooks& hooks = GetNavMeshDataDestroyHooks();
    const NavMeshDataDestroyHooks saved = hooks;
    t::Calls().clear();
    hooks.unloadSurfacesOf = [](NavMeshData& d) { t::Calls().push_back(std::string("unload ") + d.GetName()); };
    hooks.removeInstancesOf = [](NavMeshData& d) { t::Calls().push_back(std::string("instances ") + d.GetName()); };
    hooks.cancelBuildOperationsFor = [](NavMeshData& d) { t::Calls().push_back(std::string("cancel ") + d.GetName()); };
    NavMeshData* d = t::Make<NavMeshData>(&TypeStorage::NavMeshData);
    d->SetName("Gone");
    DestroyObjectImmediate(d, true);
    hooks = saved;
    ASSERT_EQ(3u, t::Calls().size());
    EXPECT_EQ("unload Gone", t::Calls()[0]);
    EXPECT_EQ("instances Gone", t::Calls()[1]);
    EXPECT_EQ("cancel Gone", t::Calls()[2]);
    // Without the managers nothing is asked.
    NavMeshData* other = t::Make<NavMeshData>(&TypeStorage::NavMeshData);
    DestroyObjectImmediate(other, true);
    EXPECT_EQ(3u, t::Calls().size());
}
