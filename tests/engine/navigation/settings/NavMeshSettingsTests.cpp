// The navigation settings: build-settings defaults and stored form, the project settings' Reset,
// three fix-ups, area costs and agent types through every reader, and the scene's data pointer.
#include <gtest/gtest.h>
#include <cstring>
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/navigation/settings/NavMeshSettings.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/navigation/settings/NavSettingsTestSupport.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace navmeshsettingstests
{
using namespace navsettingstestsupport;

struct BuildSettingsHolder
{
    NavMeshBuildSettings s;
    static const char* GetTypeString() { return "Holder"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(s, "s");
    }
};

// Reads the written image of `source` with each reader into fresh objects.
template <class Check>
void ForEveryReader(NavMeshProjectSettings& source, Check check)
{
    dynamic_array<uint8_t> bytes = Write(source);
    TypeTree tree;
    Tree(source, "NavMeshProjectSettings", tree);
    {
        Owned<NavMeshProjectSettings> read(Make<NavMeshProjectSettings>(&TypeStorage::NavMeshProjectSettings));
        ASSERT_TRUE(Read<BinaryReadTransfer>(bytes, *read));
        check(*read, "binary");
    }
    {
        Owned<NavMeshProjectSettings> read(Make<NavMeshProjectSettings>(&TypeStorage::NavMeshProjectSettings));
        ASSERT_TRUE(ReadByTree(tree, "NavMeshProjectSettings", bytes, *read));
        check(*read, "type tree");
    }
    dynamic_array<uint8_t> swapped = bytes;
    ASSERT_TRUE(SwapBytesWithTree(tree, swapped));
    {
        Owned<NavMeshProjectSettings> read(Make<NavMeshProjectSettings>(&TypeStorage::NavMeshProjectSettings));
        ASSERT_TRUE(Read<SwappedBinaryReadTransfer>(swapped, *read, kSwapEndianess));
        check(*read, "swapped");
    }
    {
        Owned<NavMeshProjectSettings> read(Make<NavMeshProjectSettings>(&TypeStorage::NavMeshProjectSettings));
        ASSERT_TRUE(ReadByTree(tree, "NavMeshProjectSettings", swapped, *read, kSwapEndianess));
        check(*read, "swapped type tree");
    }
}
// Project settings stored with nothing but the last agent type id.
struct StoredLastID
{
    int32_t last = 9;
    static const char* GetTypeString() { return "NavMeshProjectSettings"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(last, "m_LastAgentTypeID");
    }
};
} // namespace navmeshsettingstests

TEST(NavMeshSettings, BuildSettingsDefaultsAndStoredForm)
{
    namespace t = navmeshsettingstests;
    NavMeshBuildSettings defaults;
    EXPECT_EQ(0, defaults.agentTypeID);
    EXPECT_FLOAT_EQ(0.4f, defaults.agentClimb);
    EXPECT_FLOAT_EQ(0.75f, HumanoidBuildSettings().agentClimb);
    EXPECT_FLOAT_EQ(1.0f / 6.0f, defaults.cellSize);
    EXPECT_EQ(256, defaults.tileSize);

    t::BuildSettingsHolder h;
    h.s.agentTypeID = 7;
    h.s.tileSize = 64;
    h.s.agentSlope = 30.0f;
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(h);
    ASSERT_EQ(52u, bytes.size());
    int32_t first, twelfth;
    std::memcpy(&first, bytes.data(), 4);
    std::memcpy(&twelfth, bytes.data() + 44, 4);
    EXPECT_EQ(7, first);
    EXPECT_EQ(64, twelfth);

    TypeTree tree;
    BuildTree(h, tree);
    const TypeTreeIterator node = tree.Root().FindChild("s");
    ASSERT_FALSE(node.IsNull());
    EXPECT_STREQ("NavMeshBuildSettings", node.Type());
    EXPECT_EQ(2, node.GetNode().m_Version);
    const char* names[] = {"agentTypeID",  "agentRadius",    "agentHeight",       "agentSlope", "agentClimb",
                           "ledgeDropHeight", "maxJumpAcrossDistance", "minRegionArea", "manualCellSize",
                           "cellSize",     "manualTileSize", "tileSize",          "accuratePlacement"};
    TypeTreeIterator child = node.Children();
    for (const char* name : names)
    {
        ASSERT_FALSE(child.IsNull()) << name;
        EXPECT_STREQ(name, child.Name());
        child = child.Next();
    }
    EXPECT_TRUE(child.IsNull());
    EXPECT_STREQ("int", node.FindChild("tileSize").Type());
    EXPECT_STREQ("float", node.FindChild("cellSize").Type());

    t::BuildSettingsHolder back;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, back));
    EXPECT_EQ(0, std::memcmp(&h.s, &back.s, sizeof(NavMeshBuildSettings)));
}

TEST(NavMeshSettings, ProjectResetGivesTheThreeAreasAndTheHumanoid)
{
    namespace t = navmeshsettingstests;
    t::Owned<NavMeshProjectSettings> p(t::Make<NavMeshProjectSettings>(&TypeStorage::NavMeshProjectSettings));
    p->m_Areas[5].name = "Water";
    p->m_Areas[5].cost = 9.0f;
    p->m_Settings.resize(2);
    p->m_Settings[0].agentRadius = 0.25f;
    p->Reset();
    EXPECT_STREQ("Walkable", p->m_Areas[0].name.c_str());
    EXPECT_STREQ("Not Walkable", p->m_Areas[1].name.c_str());
    EXPECT_STREQ("Jump", p->m_Areas[2].name.c_str());
    EXPECT_FLOAT_EQ(2.0f, p->GetAreaCost(2));
    EXPECT_STREQ("Water", p->m_Areas[5].name.c_str());
    EXPECT_FLOAT_EQ(1.0f, p->GetAreaCost(5));
    ASSERT_EQ(1, p->GetSettingsCount());
    EXPECT_FLOAT_EQ(0.25f, p->m_Settings[0].agentRadius); // an existing first entry keeps its values
    EXPECT_FLOAT_EQ(0.75f, p->m_Settings[0].agentClimb);
    ASSERT_EQ(1u, p->m_SettingNames.size());
    EXPECT_STREQ("Humanoid", p->m_SettingNames[0].c_str());
    EXPECT_EQ(int32_t(0xCB1AB31Fu), p->m_LastAgentTypeID);
}

TEST(NavMeshSettings, AreaCostAndSettingsIndexBounds)
{
    namespace t = navmeshsettingstests;
    t::Owned<NavMeshProjectSettings> p(t::Make<NavMeshProjectSettings>(&TypeStorage::NavMeshProjectSettings));
    p->Reset();
    p->m_Areas[31].cost = 4.5f;
    EXPECT_FLOAT_EQ(4.5f, p->GetAreaCost(31));
    {
        t::LogCapture log;
        EXPECT_EQ(0.0f, p->GetAreaCost(32));
        EXPECT_EQ(0.0f, p->GetAreaCost(-1));
        EXPECT_EQ(2, log.Count("Index out of bounds"));
    }
    p->m_Settings.resize(3);
    EXPECT_EQ(&p->m_Settings[2], p->GetSettingsByIndex(2));
    // Every index from the count up is refused, not only the one just past the end.
    for (int index : {-1, 3, 4, 100})
        EXPECT_EQ(nullptr, p->GetSettingsByIndex(index)) << index;
}

TEST(NavMeshSettings, ProjectFixUpsInEveryReader)
{
    namespace t = navmeshsettingstests;
    t::Owned<NavMeshProjectSettings> p(t::Make<NavMeshProjectSettings>(&TypeStorage::NavMeshProjectSettings));
    p->Reset();
    p->m_Areas[0].name = "Default";
    p->m_Areas[0].cost = 3.0f;
    p->m_Areas[7].name = "Road";
    p->m_Areas[7].cost = 0.5f;
    p->m_Settings[0].agentTypeID = 5;
    p->m_SettingNames.clear();
    p->m_LastAgentTypeID = 42;
    // The writer stores what it was given and then normalises the object itself.
    dynamic_array<uint8_t> written = t::Write(*p);
    EXPECT_STREQ("Walkable", p->m_Areas[0].name.c_str());
    std::string image(reinterpret_cast<const char*>(written.data()), written.size());
    EXPECT_NE(std::string::npos, image.find("Default"));

    // The object now holds the fix-ups; put the stored state back to read it through each reader.
    p->m_Areas[0].name = "Default";
    p->m_Settings.erase(p->m_Settings.begin());
    p->m_SettingNames.clear();
    t::ForEveryReader(*p, [](NavMeshProjectSettings& r, const char* kind) {
        EXPECT_STREQ("Walkable", r.m_Areas[0].name.c_str()) << kind;
        EXPECT_FLOAT_EQ(3.0f, r.GetAreaCost(0)) << kind;
        EXPECT_STREQ("Road", r.m_Areas[7].name.c_str()) << kind;
        EXPECT_FLOAT_EQ(0.5f, r.GetAreaCost(7)) << kind;
        EXPECT_EQ(42, r.m_LastAgentTypeID) << kind;
        ASSERT_EQ(2, r.GetSettingsCount()) << kind;
        EXPECT_EQ(0, r.m_Settings[0].agentTypeID) << kind;
        EXPECT_FLOAT_EQ(0.75f, r.m_Settings[0].agentClimb) << kind;
        EXPECT_EQ(5, r.m_Settings[1].agentTypeID) << kind;
        // The names are not extended to match the settings.
        ASSERT_EQ(1u, r.m_SettingNames.size()) << kind;
        EXPECT_STREQ("Humanoid", r.m_SettingNames[0].c_str()) << kind;
    });
}

TEST(NavMeshSettings, TypeTreeWithoutAreasKeepsThem)
{
    namespace t = navmeshsettingstests;
    navmeshsettingstests::StoredLastID stored;
    TypeTree tree;
    BuildTree(stored, tree);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(stored);
    t::Owned<NavMeshProjectSettings> p(t::Make<NavMeshProjectSettings>(&TypeStorage::NavMeshProjectSettings));
    p->Reset();
    p->m_Areas[3].name = "Kept";
    ASSERT_TRUE(t::ReadByTree(tree, "NavMeshProjectSettings", bytes, *p));
    EXPECT_EQ(9, p->m_LastAgentTypeID);
    EXPECT_STREQ("Kept", p->m_Areas[3].name.c_str());
    EXPECT_STREQ("Walkable", p->m_Areas[0].name.c_str());
    EXPECT_EQ(1, p->GetSettingsCount());
}

TEST(NavMeshSettings, SceneSettingsPointAtTheirData)
{
    namespace t = navmeshsettingstests;
    t::Owned<NavMeshData> data(t::Make<NavMeshData>(&TypeStorage::NavMeshData));
    t::Owned<NavMeshSettings> s(t::Make<NavMeshSettings>(&TypeStorage::NavMeshSettings));
    EXPECT_EQ(0, s->GetNavMeshDataInstanceID());
    EXPECT_FALSE(s->ManagerQuery());
    s->SetNavMeshDataInstanceID(data->GetInstanceID());
    EXPECT_TRUE(s->ManagerQuery());
    EXPECT_EQ(data.get(), s->GetNavMeshData());

    dynamic_array<uint8_t> bytes = t::Write(*s);
    EXPECT_EQ(12u, bytes.size());
    TypeTree tree;
    t::Tree(*s, "NavMeshSettings", tree);
    const TypeTreeIterator field = tree.Root().FindChild("m_NavMeshData");
    ASSERT_FALSE(field.IsNull());
    EXPECT_STREQ("PPtr<NavMeshData>", field.Type());
    EXPECT_EQ(2, tree.Root().GetNode().m_Version);
    t::Owned<NavMeshSettings> back(t::Make<NavMeshSettings>(&TypeStorage::NavMeshSettings));
    ASSERT_TRUE(t::Read<BinaryReadTransfer>(bytes, *back));
    EXPECT_EQ(data->GetInstanceID(), back->GetNavMeshDataInstanceID());
    t::Owned<NavMeshSettings> byTree(t::Make<NavMeshSettings>(&TypeStorage::NavMeshSettings));
    ASSERT_TRUE(t::ReadByTree(tree, "NavMeshSettings", bytes, *byTree));
    EXPECT_EQ(data->GetInstanceID(), byTree->GetNavMeshDataInstanceID());

    dynamic_array<uint8_t> swapped = bytes;
    ASSERT_TRUE(SwapBytesWithTree(tree, swapped));
    t::Owned<NavMeshSettings> bySwapped(t::Make<NavMeshSettings>(&TypeStorage::NavMeshSettings));
    ASSERT_TRUE(t::Read<SwappedBinaryReadTransfer>(swapped, *bySwapped, kSwapEndianess));
    EXPECT_EQ(data->GetInstanceID(), bySwapped->GetNavMeshDataInstanceID());
    t::Owned<NavMeshSettings> bySwappedTree(t::Make<NavMeshSettings>(&TypeStorage::NavMeshSettings));
    ASSERT_TRUE(t::ReadByTree(tree, "NavMeshSettings", swapped, *bySwappedTree, kSwapEndianess));
    EXPECT_EQ(data->GetInstanceID(), bySwappedTree->GetNavMeshDataInstanceID());

    data.reset();
    EXPECT_FALSE(back->ManagerQuery());
}
