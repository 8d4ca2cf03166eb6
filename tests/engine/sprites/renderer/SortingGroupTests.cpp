// Sorting groups on game objects: ids and in-group orders with nesting, the member limit, the
// refresh paths of disabled groups and re-keyed renderers, removal from the manager's list and
// the records the cameras read.
#include <gtest/gtest.h>
#include <vector>
#include "engine/graphics/renderer/SortingGroupData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/SpriteRenderer.h"
#include "tests/engine/core/utility/LogCapture.h"
#include "tests/engine/sprites/renderer/SpriteRendererTestSupport.h"

namespace sortinggroup_tests
{
using namespace spriterenderer_tests;

class SortingGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(GetSortingGroupManagerPtr(), nullptr);
        manager = GetSortingGroupManagerPtr();
    }
    void TearDown() override
    {
        // Children first, then parents.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            if (FindObjectInInstanceIDMap(*it) != nullptr)
                DestroyObjectImmediate(static_cast<GameObject*>(FindObjectInInstanceIDMap(*it)), true);
        objects.clear();
        manager->Update();
    }
    SpriteRenderer* Sprite(const char* name, Transform* parent, int16_t order)
    {
        SpriteRenderer* r = MakeRendererObject(name);
        objects.push_back(r->GetGameObject().GetInstanceID());
        if (parent != nullptr)
            r->GetGameObject().GetTransform().SetParent(parent);
        r->SetSortingOrder(order);
        return r;
    }
    // A game object for a group (with a transform, no renderer); the group joins it later, as
    // loading adds components to a built hierarchy.
    Transform* Node(const char* name, Transform* parent)
    {
        GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
        objects.push_back(go->GetInstanceID());
        if (parent != nullptr)
            go->GetTransform().SetParent(parent);
        return &go->GetTransform();
    }
    static SortingGroup* AddGroup(Transform* node, int16_t order)
    {
        SortingGroup* g = static_cast<SortingGroup*>(AddComponentOfType(node->GetGameObject(), &TypeStorage::SortingGroup));
        EXPECT_NE(g, nullptr);
        if (g != nullptr)
            g->SetSortingOrder(order);
        return g;
    }
    static Transform* T(Component* c) { return &c->GetGameObject().GetTransform(); }
    SortingGroupManager* manager = nullptr;
    std::vector<int32_t> objects;
};

TEST_F(SortingGroupTest, NestedGroupsAreNumberedDepthFirstUnderTheRootID)
{
    Transform* rootNode = Node("root", nullptr);
    SpriteRenderer* s1 = Sprite("s1", rootNode, 1);
    SpriteRenderer* s2 = Sprite("s2", rootNode, 5);
    SpriteRenderer* s3 = Sprite("s3", rootNode, 9);
    Transform* nestedNode = Node("nested", rootNode);
    SpriteRenderer* n1 = Sprite("n1", nestedNode, 20);
    SpriteRenderer* n2 = Sprite("n2", nestedNode, -20);
    SortingGroup* nested = AddGroup(nestedNode, 3);
    SortingGroup* root = AddGroup(rootNode, 0);
    ASSERT_TRUE(root->IsActiveGroup());
    ASSERT_TRUE(nested->IsActiveGroup());
    manager->Update();
    const uint32_t id = root->GetManagerIndex();
    struct Expect
    {
        SpriteRenderer* r;
        uint32_t order;
    };
    for (const Expect& e : {Expect{s1, 1}, Expect{n2, 3}, Expect{n1, 4}, Expect{s2, 5}, Expect{s3, 6}})
    {
        EXPECT_EQ(id, e.r->GetSortingGroupID(0)) << e.r->GetGameObject().GetName();
        EXPECT_EQ(e.order, e.r->GetSortingGroupOrder(0)) << e.r->GetGameObject().GetName();
    }
    EXPECT_EQ(2u, nested->GetOrderInParent());
    EXPECT_EQ(id, nested->GetParentGroupID());
    EXPECT_FALSE(root->IsDirty());
    EXPECT_EQ(0u, manager->GetDirtyCount());

    // The records: the root's key and position; the cameras read them through the hook.
    T(root)->SetPosition(Vector3f(3, 4, 5));
    root->SetSortingOrder(7);
    manager->Update();
    dynamic_array<SortingGroupRecord> records(kMemTempAlloc);
    ASSERT_NE(GetSortingGroupDataHooks().getRecords, nullptr);
    GetSortingGroupDataHooks().getRecords(records);
    ASSERT_EQ(manager->GetGroupCount(), records.size());
    EXPECT_EQ(SortingKeyOf(0, 7), records[id].key);
    EXPECT_EQ(Vector3f(3, 4, 5), records[id].centre);
    EXPECT_EQ(Vector3f(1, 1, 1), records[id].extents);
    // A nested group keeps its last record.
    const SortingGroupRecord before = records[nested->GetManagerIndex()];
    nested->SetSortingOrder(100);
    manager->Update();
    GetSortingGroupDataHooks().getRecords(records);
    EXPECT_EQ(before.key, records[nested->GetManagerIndex()].key);
    // ... and moved to the end of the root's members by its new key.
    EXPECT_EQ(6u, n1->GetSortingGroupOrder(0));
}

TEST_F(SortingGroupTest, DisablingGroupsMarksTheParentOrClearsTheIDs)
{
    Transform* rootNode = Node("root", nullptr);
    Transform* nestedNode = Node("nested", rootNode);
    SpriteRenderer* inner = Sprite("inner", nestedNode, 0);
    SpriteRenderer* outer = Sprite("outer", rootNode, 2);
    SortingGroup* root = AddGroup(rootNode, 0);
    SortingGroup* nested = AddGroup(nestedNode, 1);
    manager->Update();
    ASSERT_EQ(0u, manager->GetDirtyCount());
    // A nested group disabled: its parent is dirty and renumbers the nested sprite as its own.
    nested->SetEnabled(false);
    EXPECT_TRUE(root->IsDirty());
    EXPECT_EQ(1u, manager->GetDirtyCount());
    manager->Update();
    EXPECT_EQ(root->GetManagerIndex(), inner->GetSortingGroupID(0));
    EXPECT_EQ(1u, inner->GetSortingGroupOrder(0));
    EXPECT_EQ(2u, outer->GetSortingGroupOrder(0));
    // The root disabled: every renderer below leaves the groups.
    root->SetEnabled(false);
    EXPECT_EQ(kNoSortingGroupID, inner->GetSortingGroupID(0));
    EXPECT_EQ(kNoSortingGroupID, outer->GetSortingGroupID(0));
    // A renderer whose key changes outside any group keeps no group id.
    outer->SetSortingGroupID(5, 0);
    outer->SetSortingOrder(3);
    EXPECT_EQ(kNoSortingGroupID, outer->GetSortingGroupID(0));
}

TEST_F(SortingGroupTest, RemovalMovesTheLastGroupIntoTheFreedSlot)
{
    SortingGroup* a = AddGroup(Node("a", nullptr), 0);
    SortingGroup* b = AddGroup(Node("b", nullptr), 0);
    Transform* cNode = Node("c", nullptr);
    SpriteRenderer* sc = Sprite("sc", cNode, 0);
    SortingGroup* c = AddGroup(cNode, 0);
    manager->Update();
    const uint32_t slotA = a->GetManagerIndex();
    ASSERT_EQ(c->GetManagerIndex(), sc->GetSortingGroupID(0));
    const size_t count = manager->GetGroupCount();
    a->SetEnabled(false);
    EXPECT_EQ(kNoSortingGroupID, a->GetManagerIndex());
    EXPECT_EQ(count - 1, manager->GetGroupCount());
    EXPECT_EQ(slotA, c->GetManagerIndex()) << "the last group moves into the freed slot";
    EXPECT_TRUE(c->IsDirty());
    manager->Update();
    EXPECT_EQ(slotA, sc->GetSortingGroupID(0)) << "its renderers are renumbered with the new id";
    EXPECT_TRUE(b->IsActiveGroup());
}

TEST_F(SortingGroupTest, MemberLimitIsLoggedAndLeavesOrdersAlone)
{
    Transform* rootNode = Node("root", nullptr);
    // 4094 renderers and the root: 4095 members are numbered.
    std::vector<SpriteRenderer*> renderers;
    for (int i = 0; i < 4094; ++i)
        renderers.push_back(Sprite("m", rootNode, int16_t(4094 - i)));
    SortingGroup* root = AddGroup(rootNode, 0);
    {
        LogCapture log;
        manager->Update();
        EXPECT_FALSE(log.Contains("greater than the limit"));
    }
    EXPECT_EQ(1u, renderers.back()->GetSortingGroupOrder(0));
    EXPECT_EQ(4094u, renderers.front()->GetSortingGroupOrder(0));
    // One more: the error names 4096 and 4095, and the orders stay as they were.
    // (A renderer parented under an active group joins it through its hierarchy change.)
    SpriteRenderer* extra = Sprite("extra", rootNode, -30000);
    root->Refresh();
    LogCapture log;
    manager->Update();
    EXPECT_TRUE(log.Contains("Number of renderers and sorting groups handled (4096) is greater than the limit (4095), "
                             "Sorting Group is disabled."))
        << log.Text();
    EXPECT_EQ(1u, renderers.back()->GetSortingGroupOrder(0));
    EXPECT_EQ(root->GetManagerIndex(), extra->GetSortingGroupID(0));
    EXPECT_EQ(0u, extra->GetSortingGroupOrder(0));
}
} // namespace sortinggroup_tests
