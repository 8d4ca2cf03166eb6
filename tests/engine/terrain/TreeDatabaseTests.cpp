// The tree store's instance check: positions clamped into the terrain, trees naming no prototype
// removed in order with one error per distinct index, scales made finite and non-negative, and a
// read that runs the check.
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/terrain/TerrainData.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

namespace treedatabasetests
{
struct Deleter
{
    void operator()(TerrainData* t) const { DestroyObjectImmediate(t, true); }
};

std::unique_ptr<TerrainData, Deleter> MakeTerrainData()
{
    return std::unique_ptr<TerrainData, Deleter>(static_cast<TerrainData*>(
        Object::Produce(&TypeStorage::TerrainData, 0, kMemBaseObject, kCreateObjectDefault)));
}

void AddTree(TreeDatabase& store, int32_t index, Vector3f position = Vector3f(0.5f, 0.5f, 0.5f))
{
    TreeInstance tree;
    tree.index = index;
    tree.position = position;
    tree.widthScale = float(store.m_TreeInstances.size());
    store.m_TreeInstances.push_back(tree);
}

TEST(TreeDatabaseTest, InvalidPrototypesAreRemovedAndReportedOncePerIndex)
{
    terraintestsupport::LogCapture log;
    auto data = MakeTerrainData();
    TreeDatabase& store = data->GetTreeStore();
    store.m_TreePrototypes.resize(2);
    for (int32_t index : {0, 5, 1, 5, 7})
        AddTree(store, index);
    AddTree(store, 1, Vector3f(-0.5f, 0.3f, 1.2f));
    store.ValidateTrees();
    ASSERT_EQ(store.m_TreeInstances.size(), 3u);
    EXPECT_EQ(store.m_TreeInstances[0].index, 0);
    EXPECT_EQ(store.m_TreeInstances[1].index, 1);
    EXPECT_EQ(store.m_TreeInstances[1].widthScale, 2.0f) << "the survivors keep their order";
    const Vector3f moved = store.m_TreeInstances[2].position;
    EXPECT_EQ(moved.x, 0.0f);
    EXPECT_FLOAT_EQ(moved.y, 0.3f);
    EXPECT_EQ(moved.z, 1.0f);
    std::vector<std::string> messages;
    for (const auto& e : log.Entries())
    {
        messages.push_back(e.message);
        EXPECT_EQ(e.instanceID, data->GetInstanceID());
    }
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Tree removed: invalid prototype 5", "Tree removed: invalid prototype 7"}));
}

TEST(TreeDatabaseTest, ScalesAreMadeFiniteAndNonNegative)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float stored;
        float kept;
    } cases[] = {
        {0.75f, 0.75f}, {0.0f, 0.0f},    {nan, 0.0f},     {-nan, 0.0f},         {inf, TreeDatabase::kMaximumTreeScale},
        {-inf, 0.0f},   {-2.0f, 0.0f},   {3e38f, TreeDatabase::kMaximumTreeScale}, {9000.0f, 9000.0f},
    };
    auto data = MakeTerrainData();
    TreeDatabase& store = data->GetTreeStore();
    store.m_TreePrototypes.resize(1);
    for (const Case& c : cases)
    {
        TreeInstance tree;
        tree.index = 0;
        tree.widthScale = c.stored;
        tree.heightScale = c.stored;
        store.m_TreeInstances.push_back(tree);
    }
    store.ValidateTrees();
    ASSERT_EQ(store.m_TreeInstances.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(testing::Message() << "stored " << cases[i].stored);
        EXPECT_EQ(store.m_TreeInstances[i].widthScale, cases[i].kept);
        EXPECT_EQ(store.m_TreeInstances[i].heightScale, cases[i].kept);
    }
}

TEST(TreeDatabaseTest, WithoutPrototypesEveryTreeIsRemoved)
{
    terraintestsupport::LogCapture log;
    auto data = MakeTerrainData();
    TreeDatabase& store = data->GetTreeStore();
    AddTree(store, 0);
    AddTree(store, -2);
    AddTree(store, 0);
    store.ValidateTrees();
    EXPECT_TRUE(store.m_TreeInstances.empty());
    EXPECT_EQ(log.Entries().size(), 2u);
}
} // namespace treedatabasetests
