// Sprite masks on game objects: the two sorting entries and the range invariant, the layer-id
// refusal, the cutoff clamp, the property sheet, the sprite user list, the nodes (back raise
// before front lower), group membership with both entries, the world bounds of kind 9 and the
// main-thread path of the node queue that takes both nodes.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/SpriteMask.h"
#include "engine/sprites/SpriteRenderer.h"
#include "tests/engine/core/utility/LogCapture.h"
#include "tests/engine/sprites/renderer/SpriteRendererTestSupport.h"

namespace spritemask_tests
{
using namespace spriterenderer_tests;

class SpriteMaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        texture = MakeTexture(16, 16);
        sprite = MakeSprite(texture, Rectf(0, 0, 16, 16), 16.0f, Vector2f(0.5f, 0.5f));
    }
    void TearDown() override
    {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            if (Object* o = FindObjectInInstanceIDMap(*it))
                DestroyObjectImmediate(static_cast<GameObject*>(o), true);
        objects.clear();
        Destroy(sprite);
        Destroy(texture);
        if (GetSortingGroupManagerPtr() != nullptr)
            GetSortingGroupManagerPtr()->Update();
    }
    Transform* Node(const char* name, Transform* parent)
    {
        GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
        objects.push_back(go->GetInstanceID());
        if (parent != nullptr)
            go->GetTransform().SetParent(parent);
        return &go->GetTransform();
    }
    SpriteMask* Mask(Transform* node)
    {
        return static_cast<SpriteMask*>(AddComponentOfType(node->GetGameObject(), &TypeStorage::SpriteMask));
    }
    // The main-thread node builder over the given masks.
    uint32_t Build(const std::vector<BaseRenderer*>& renderers, std::vector<RenderNode>& nodes)
    {
        nodes.assign(renderers.size() * 2, RenderNode());
        for (RenderNode& n : nodes)
            std::memset(static_cast<void*>(&n), 0, sizeof(n));
        std::vector<RendererSceneNode> scene(renderers.size());
        std::vector<int32_t> visible(renderers.size());
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            std::memset(static_cast<void*>(&scene[i]), 0, sizeof(scene[i]));
            scene[i].renderer = renderers[i];
            visible[i] = int32_t(i);
        }
        RendererCullContext context;
        context.nodes = nodes.data();
        context.allocator = &allocator;
        context.sceneNodes = scene.data();
        context.visibleIndices = visible.data();
        context.visibleCount = uint32_t(renderers.size());
        SpriteMask::BuildRenderNodes(context, nullptr);
        context.FreeHandBack();
        return context.nodeIndex;
    }
    void Release(std::vector<RenderNode>& nodes, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            SpriteMask::ReleaseNode(nodes[i]);
            BaseRenderer::ReleaseRenderNode(nodes[i]);
        }
    }
    LinearPageAllocator allocator{kMemTempAlloc};
    Texture2D* texture = nullptr;
    Sprite* sprite = nullptr;
    std::vector<int32_t> objects;
};

TEST_F(SpriteMaskTest, EntriesCoverEverythingUntilACustomRangeWithItsInvariant)
{
    SpriteMask* mask = Mask(Node("mask", nullptr));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(kRendererSpriteMask, mask->GetRendererType());
    EXPECT_EQ(2, mask->GetSortingGroupEntryCount());
    EXPECT_EQ(0u, mask->GetEntryKey(0));
    EXPECT_EQ(0xFFFFFFFFu, mask->GetEntryKey(1));
    EXPECT_EQ(0xFFFFF000u, mask->GetEntryGroupWord(0));
    EXPECT_FLOAT_EQ(0.2f, mask->GetAlphaCutoff());
    EXPECT_EQ(1, mask->GetMaterialCount());
    mask->SetCustomRangeActive(true);
    mask->SetSortingOrder(1, 10);
    mask->SetSortingOrder(0, -5);
    EXPECT_EQ(SortingKeyOf(0, 10), mask->GetEntryKey(1));
    EXPECT_EQ(SortingKeyOf(0, -5), mask->GetEntryKey(0));
    // Equal layers: a back order above the front order is lowered to it.
    mask->SetSortingOrder(0, 20);
    EXPECT_EQ(10, mask->GetBackSortingOrder());
    EXPECT_EQ(10, mask->GetFrontSortingOrder());
    // The whole entry: key low, group word high.
    EXPECT_EQ(uint64_t(SortingKeyOf(0, 10)) | (uint64_t(0xFFFFF000u) << 32), mask->GetSortingData(1));
    // An id that names no sorting layer: the error with the id and the end, nothing changed.
    LogCapture log;
    mask->SetSortingLayerByID(1, 123456);
    EXPECT_TRUE(log.Contains("Invalid layer id. Please use the unique id of the layer (which is not the same as its "
                             "index in the list). UniqueID : 123456 Node : 1"))
        << log.Text();
    EXPECT_EQ(SortingKeyOf(0, 10), mask->GetEntryKey(1));
    // The cutoff is held within [0, 1].
    for (const auto& c : {std::pair<float, float>{-2.0f, 0.0f}, {3.0f, 1.0f}, {0.4f, 0.4f}})
    {
        mask->SetAlphaCutoff(c.first);
        EXPECT_FLOAT_EQ(c.second, mask->GetAlphaCutoff());
    }
}

TEST_F(SpriteMaskTest, TwoNodesPerMaskWithItsSpriteAndNoneAfterTheSpriteIsDestroyed)
{
    SpriteMask* mask = Mask(Node("mask", nullptr));
    std::vector<RenderNode> nodes;
    EXPECT_EQ(0u, Build({mask}, nodes)) << "no sprite, no nodes";
    mask->SetSprite(sprite->GetInstanceID());
    EXPECT_EQ(sprite, mask->GetCachedSprite());
    EXPECT_EQ(1, sprite->GetUserCount());
    // The sheet carries the sprite's texture and the cutoff.
    ShaderPropertySheet* sheet = mask->GetCustomProperties();
    ASSERT_NE(sheet, nullptr);
    int32_t cutoff = -1;
    FastPropertyName::Init(cutoff, "_Cutoff");
    ASSERT_GE(sheet->FindFloat(cutoff), 0);
    EXPECT_FLOAT_EQ(0.2f, *sheet->GetFloatAt(sheet->FindFloat(cutoff)));
    int32_t mainTex = -1;
    FastPropertyName::Init(mainTex, "_MainTex");
    EXPECT_GE(sheet->FindTexture(mainTex), 0);
    // Local bounds: the sprite's.
    EXPECT_EQ(sprite->GetBounds().extent, mask->GetTransformInfo().localAABB.extent);

    ASSERT_EQ(2u, Build({mask}, nodes));
    const SpriteMaskNodeData* back = static_cast<const SpriteMaskNodeData*>(nodes[0].customData);
    const SpriteMaskNodeData* front = static_cast<const SpriteMaskNodeData*>(nodes[1].customData);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(front, nullptr);
    EXPECT_TRUE(back->back);
    EXPECT_FALSE(front->back);
    EXPECT_EQ(0u, nodes[0].rendererData.sortingKey);
    EXPECT_EQ(0xFFFFFFFFu, nodes[1].rendererData.sortingKey);
    EXPECT_EQ(mask, static_cast<SpriteMask*>(static_cast<Renderer*>(nodes[1].renderer)));
    Release(nodes, 2);
    // The single-node path adds the front node.
    nodes.assign(1, RenderNode());
    std::memset(static_cast<void*>(nodes.data()), 0, sizeof(RenderNode));
    ASSERT_EQ(0, mask->AddAsRenderNode(nodes.data(), RenderNodeSource{mask, 0.0f, 0, &allocator}));
    EXPECT_FALSE(static_cast<const SpriteMaskNodeData*>(nodes[0].customData)->back);
    Release(nodes, 1);

    Destroy(sprite);
    sprite = nullptr;
    EXPECT_EQ(nullptr, mask->GetCachedSprite());
    EXPECT_EQ(0u, Build({mask}, nodes));
    EXPECT_EQ(0, mask->AddAsRenderNode(nodes.data(), RenderNodeSource{mask, 0.0f, 0, &allocator}) + 1);
}

TEST_F(SpriteMaskTest, BothEntriesJoinTheSortingGroup)
{
    Transform* root = Node("group", nullptr);
    SpriteRenderer* before = MakeRendererObject("before");
    objects.push_back(before->GetGameObject().GetInstanceID());
    before->GetGameObject().GetTransform().SetParent(root);
    before->SetSortingOrder(-1);
    SpriteMask* mask = Mask(Node("mask", root));
    mask->SetCustomRangeActive(true);
    mask->SetSortingOrder(1, 3);
    mask->SetSortingOrder(0, 1);
    SortingGroup* group = static_cast<SortingGroup*>(AddComponentOfType(root->GetGameObject(), &TypeStorage::SortingGroup));
    ASSERT_NE(group, nullptr);
    GetSortingGroupManagerPtr()->Update();
    const uint32_t id = group->GetManagerIndex();
    EXPECT_EQ(id, mask->GetSortingGroupID(0));
    EXPECT_EQ(id, mask->GetSortingGroupID(1));
    // Keys -1 (the sprite), 1 (back), 3 (front): orders 1, 2, 3.
    EXPECT_EQ(1u, before->GetSortingGroupOrder(0));
    EXPECT_EQ(2u, mask->GetSortingGroupOrder(0));
    EXPECT_EQ(3u, mask->GetSortingGroupOrder(1));
    // A key change of the mask marks its group.
    mask->SetSortingOrder(1, 7);
    EXPECT_TRUE(group->IsDirty());
}

TEST_F(SpriteMaskTest, WorldBoundsFollowTheTransform)
{
    Transform* node = Node("mask", nullptr);
    SpriteMask* mask = Mask(node);
    mask->SetSprite(sprite->GetInstanceID());
    node->SetPosition(Vector3f(2, 3, 0));
    node->SetLocalScale(Vector3f(4, 1, 1));
    mask->UpdateTransformInfo();
    const AABB& world = mask->GetTransformInfo().worldAABB;
    EXPECT_NEAR(2.0f, world.center.x, 1e-5f);
    EXPECT_NEAR(3.0f, world.center.y, 1e-5f);
    EXPECT_NEAR(2.0f, world.extent.x, 1e-5f) << "half of 1 unit times 4";
    EXPECT_NEAR(0.5f, world.extent.y, 1e-5f);
}
} // namespace spritemask_tests
