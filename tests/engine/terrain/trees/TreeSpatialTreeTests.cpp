// The mesh-tree spatial tree (splits across the wider extent, trees at one position stay in one
// leaf, LOD trees left out), the nine view buckets, the linear-space colour rule and the billboard
// quads of a list of trees, which never hold more trees than 16-bit indices can reach.
#include <gtest/gtest.h>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/terrain/TreeDatabase.h"
#include "engine/terrain/trees/TreeSpatialTree.h"

namespace treespatialtreetests
{
class TreeSpatialTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TreeDatabase::Prototype mesh;
        mesh.kind = TreeDatabase::Prototype::kMeshTree;
        mesh.bounds = AABB(Vector3f(0.0f, 2.0f, 0.0f), Vector3f(1.0f, 2.0f, 1.0f));
        mesh.treeHeight = 4.0f;
        mesh.treeVisibleHeight = 4.0f;
        mesh.treeWidth = 2.0f;
        db.m_PreparedPrototypes.push_back(std::move(mesh));
        TreeDatabase::Prototype lod;
        lod.kind = TreeDatabase::Prototype::kLODGroupTree;
        db.m_PreparedPrototypes.push_back(std::move(lod));
    }
    void TearDown() override
    {
        if (mesh != nullptr)
            DestroyObjectImmediate(mesh);
    }
    void Add(float x, float z, int32_t prototype = 0)
    {
        TreeInstance t;
        t.position = Vector3f(x, 0.0f, z);
        t.widthScale = t.heightScale = 1.0f;
        t.index = prototype;
        t.color = t.lightmapColor = ColorRGBA32(255, 255, 255, 255);
        db.m_TreeInstances.push_back(t);
    }
    Mesh* MakeMesh()
    {
        mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->Reset();
        return mesh;
    }
    static void Leaves(const TreeSpatialNode& node, std::vector<const TreeSpatialNode*>& out)
    {
        if (node.IsLeaf())
            out.push_back(&node);
        if (node.left)
            Leaves(*node.left, out);
        if (node.right)
            Leaves(*node.right, out);
    }

    TreeDatabase db{nullptr};
    const Vector3f origin{10.0f, 0.0f, 20.0f};
    const Vector3f size{100.0f, 50.0f, 40.0f};
    Mesh* mesh = nullptr;
};

TEST_F(TreeSpatialTreeTest, SplitsAcrossTheWiderExtentIntoSmallLeaves)
{
    for (int i = 0; i < 8; ++i)
        Add(0.1f * float(i), 0.5f); // along x: 0 .. 70 m
    Add(0.5f, 0.5f, 1); // a LOD tree: not in the spatial tree
    std::unique_ptr<TreeSpatialNode> root = BuildTreeSpatialTree(db, origin, size, 2);
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->IsLeaf());
    EXPECT_EQ(root->splitNormal, Vector3f(1.0f, 0.0f, 0.0f));
    // The centre of the positions is x = 10 + 35: trees beyond it go left.
    EXPECT_FLOAT_EQ(root->splitDistance, -45.0f);
    EXPECT_TRUE(root->instances.empty());
    std::vector<const TreeSpatialNode*> leaves;
    Leaves(*root, leaves);
    size_t total = 0;
    for (const TreeSpatialNode* leaf : leaves)
    {
        EXPECT_LE(leaf->instances.size(), 2u);
        total += leaf->instances.size();
        for (int32_t i : leaf->instances)
            EXPECT_NE(i, 8) << "the LOD tree";
    }
    EXPECT_EQ(total, 8u);
    // Root bounds: the trees' boxes, x from 10 - 1 to 80 + 1, y from 0 to 4.
    EXPECT_FLOAT_EQ(root->boundsMin.x, 9.0f);
    EXPECT_FLOAT_EQ(root->boundsMax.x, 81.0f);
    EXPECT_FLOAT_EQ(root->boundsMax.y, 4.0f);
    EXPECT_FLOAT_EQ(root->boundsMin.z, 39.0f);

    // Along z when z is the wider extent.
    db.m_TreeInstances.clear();
    for (int i = 0; i < 4; ++i)
        Add(0.5f, 0.2f * float(i));
    root = BuildTreeSpatialTree(db, origin, size, 1);
    EXPECT_EQ(root->splitNormal, Vector3f(0.0f, 0.0f, 1.0f));
}

TEST_F(TreeSpatialTreeTest, TreesAtOnePositionStayInOneLeafAndNoMeshTreesGiveNoTree)
{
    for (int i = 0; i < 7; ++i)
        Add(0.3f, 0.3f);
    std::unique_ptr<TreeSpatialNode> root = BuildTreeSpatialTree(db, origin, size, 2);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->IsLeaf());
    EXPECT_EQ(root->instances.size(), 7u);

    db.m_TreeInstances.clear();
    Add(0.3f, 0.3f, 1);
    EXPECT_EQ(BuildTreeSpatialTree(db, origin, size, 2), nullptr);
}

TEST(TreeViewBuckets, ColumnsByXRowsByZ)
{
    const Vector3f lo(0.0f, 0.0f, 0.0f), hi(10.0f, 5.0f, 10.0f);
    struct Case
    {
        float x, z;
        int bucket;
    } cases[] = {{-1, 11, 0}, {5, 11, 1}, {11, 11, 2}, {-1, 5, 3}, {5, 5, 4},
                 {11, 5, 5},  {-1, -1, 6}, {5, -1, 7}, {11, -1, 8}, {0, 10, 3}, {10, 0, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(TreeViewBucket(c.x, c.z, lo, hi), c.bucket) << c.x << ", " << c.z;
    EXPECT_EQ(kTreeViewDirections[0], Vector3f(-1.0f, 0.0f, 1.0f));
    EXPECT_EQ(kTreeViewDirections[4], Vector3f(0.0f, 0.0f, 0.0f));
}

TEST(TreeColour, GammaToLinear)
{
    EXPECT_FLOAT_EQ(TreeGammaToLinear(0.04f), 0.04f / 12.92f);
    EXPECT_NEAR(TreeGammaToLinear(0.5f), 0.214041f, 1e-5f);
    EXPECT_EQ(TreeGammaToLinear(1.0f), 1.0f);
    EXPECT_NEAR(TreeGammaToLinear(2.0f), std::pow(2.0f, 2.2f), 1e-4f);
}

TEST_F(TreeSpatialTreeTest, BillboardQuadsOfOneTree)
{
    Add(0.5f, 0.25f);
    TreeInstance& t = db.m_TreeInstances[0];
    t.widthScale = 2.0f;
    t.heightScale = 0.5f;
    t.color = ColorRGBA32(255, 128, 255, 255);
    t.lightmapColor = ColorRGBA32(255, 255, 0, 255);
    const std::vector<Rectf> slots = {Rectf(0.25f, 0.0f, 0.5f, 1.0f)};
    const int32_t list[1] = {0};
    Mesh& m = *MakeMesh();
    for (int space : {0, 1})
    {
        ASSERT_EQ(WriteTreeBillboardQuads(m, db, slots, origin, size, list, 1, true, space), 1u);
        ASSERT_EQ(m.GetVertexCount(), 4u);
        StrideIterator pos = m.GetChannelBegin(kShaderChannelVertex, kChannelFormatFloat, 3);
        StrideIterator col = m.GetChannelBegin(kShaderChannelColor, kChannelFormatColor, 4);
        StrideIterator uv0 = m.GetChannelBegin(kShaderChannelTexCoord0, kChannelFormatFloat, 2);
        StrideIterator uv1 = m.GetChannelBegin(kShaderChannelTexCoord1, kChannelFormatFloat, 2);
        // W = (60, 0, 30); E = 2, F = 0.5; M = 4, pad 0: bottom -0, top 2.
        const float expectU[4][2] = {{0.25f, -4.0f}, {0.75f, -4.0f}, {0.25f, 4.0f}, {0.75f, 4.0f}};
        const float expectC[4][2] = {{-2.0f, 0.0f}, {2.0f, 0.0f}, {-2.0f, 2.0f}, {2.0f, 2.0f}};
        for (int v = 0; v < 4; ++v)
        {
            EXPECT_EQ(pos.LoadVector3(v), Vector3f(60.0f, 0.0f, 30.0f));
            float a[2], b[2];
            std::memcpy(a, uv0.At(v), sizeof(a));
            std::memcpy(b, uv1.At(v), sizeof(b));
            EXPECT_FLOAT_EQ(a[0], expectU[v][0]) << v;
            EXPECT_FLOAT_EQ(a[1], expectU[v][1]) << v;
            EXPECT_FLOAT_EQ(b[0], expectC[v][0]) << v;
            EXPECT_FLOAT_EQ(std::fabs(b[1]), expectC[v][1]) << v;
            const uint8_t* c = static_cast<const uint8_t*>(col.At(v));
            EXPECT_EQ(c[0], 255);
            EXPECT_EQ(c[1], space == 1 ? 55 : 128) << "green 128/255 taken to linear";
            EXPECT_EQ(c[2], 0);
            EXPECT_EQ(c[3], 255);
        }
        dynamic_array<int32_t> tris(kMemTempAlloc);
        m.GetTriangles(tris, 0);
        EXPECT_EQ(std::vector<int32_t>(tris.begin(), tris.end()), (std::vector<int32_t>{0, 1, 2, 2, 1, 3}));
        // Bounds: centre (60, 0.5 (4 - 2), 30), half (2, 1, 2).
        EXPECT_EQ(m.GetLocalAABB().center, Vector3f(60.0f, 1.0f, 30.0f));
        EXPECT_EQ(m.GetLocalAABB().extent, Vector3f(2.0f, 1.0f, 2.0f));
    }
}

// 16384 trees at one spot: the mesh takes 16383 of them (65532 vertices, a mesh holds at most
// 65535), the last index 65531; nothing wraps to the first trees' vertices.
TEST_F(TreeSpatialTreeTest, BillboardMeshesStopAtSixteenBitIndices)
{
    const size_t n = kMaxBillboardTreesPerMesh + 1;
    std::vector<int32_t> list;
    for (size_t i = 0; i < n; ++i)
    {
        Add(0.5f, 0.5f);
        list.push_back(int32_t(i));
    }
    Mesh& m = *MakeMesh();
    EXPECT_EQ(WriteTreeBillboardQuads(m, db, {Rectf()}, origin, size, list.data(), n, true, 0),
              kMaxBillboardTreesPerMesh);
    EXPECT_EQ(m.GetVertexCount(), 65532u);
    dynamic_array<int32_t> tris(kMemTempAlloc);
    m.GetTriangles(tris, 0);
    ASSERT_EQ(tris.size(), kMaxBillboardTreesPerMesh * 6);
    EXPECT_EQ(tris[tris.size() - 1], 65531);
    EXPECT_EQ(tris[tris.size() - 6], 65528);
    EXPECT_EQ(*std::max_element(tris.begin(), tris.end()), 65531);
}
} // namespace treespatialtreetests
