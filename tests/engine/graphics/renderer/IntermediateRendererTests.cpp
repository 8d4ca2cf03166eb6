// Intermediate renderers on the recording device: initialisation rules, property blocks, the
// scene lists and their clearing, mesh and canvas-batch render nodes with their draws and
// references, and the pools used from jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/graphics/lod/LODCulling.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/mesh/MeshDeviceFixture.h"
#include "tests/engine/graphics/mesh/MeshTestHelpers.h"

namespace intermediaterenderertests
{
typedef std::unique_ptr<Mesh, mesh_helpers::MeshDeleter> MeshPtr;

std::atomic<int> g_Destroyed{0};
void CountDestroy(CanvasBatchBuffer* buffer)
{
    ++g_Destroyed;
    delete buffer;
}

CanvasBatchBuffer* NewBuffer(GfxBuffer* fake)
{
    CanvasBatchBuffer* b = new CanvasBatchBuffer();
    b->buffer = fake;
    b->destroy = &CountDestroy;
    return b;
}

class IntermediateRendererTest : public mesh_tests::MeshDeviceTest
{
protected:
    void SetUp() override
    {
        MeshDeviceTest::SetUp();
        InitializeIntermediateRenderers();
        g_Destroyed = 0;
        identity.SetIdentity();
    }
    void TearDown() override
    {
        CleanupIntermediateRenderers();
        MeshDeviceTest::TearDown();
    }
    static MeshPtr MakeMesh(int subMeshes)
    {
        MeshPtr m(mesh_helpers::NewMesh());
        mesh_helpers::MakeQuad(*m, -1, -1, 1, 1);
        m->SetSubMeshCount(subMeshes, false);
        const int32_t tri[3] = {0, 1, 2};
        for (int s = 1; s < subMeshes; ++s)
            m->SetIndicesFrom32(tri, 3, s, kMeshTopologyTriangles, true);
        return m;
    }
    int32_t Flatten(BaseRenderer& renderer, RenderNode& node)
    {
        std::memset(static_cast<void*>(&node), 0, sizeof(node));
        RenderNodeSource source{&renderer, 0.0f, 0, &allocator};
        return renderer.AddAsRenderNode(&node, source);
    }
    static void Release(RenderNode& node)
    {
        if (node.cleanupCustomData != nullptr)
            node.cleanupCustomData(node);
        BaseRenderer::ReleaseRenderNode(node);
    }
    Matrix4x4f identity;
    LinearPageAllocator allocator{kMemTempAlloc};
};

TEST_F(IntermediateRendererTest, InitialisationLayerSubMeshAndSceneEntry)
{
    MeshPtr mesh = MakeMesh(2);
    Matrix4x4f moved;
    moved.SetTranslate(Vector3f(10, 0, 0));
    struct Case
    {
        int32_t layer, subMesh;
        uint32_t expectedLayer;
        int32_t expectedSubMesh;
    };
    const Case cases[] = {{5, 1, 5, 1}, {32, 2, 0, 0}, {31, -1, 31, 0}, {-3, 0, 0, 0}};
    IntermediateRendererList& global = GetGlobalIntermediateRenderers();
    for (const Case& c : cases)
    {
        MeshIntermediateRenderer* r =
            CreateMeshIntermediateRenderer(moved, mesh.get(), 7, c.layer, 2, true, c.subMesh, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetLayer(), c.expectedLayer);
        EXPECT_EQ(r->GetLayerMask(), 1u << c.expectedLayer);
        EXPECT_EQ(r->GetSubMeshIndex(), c.expectedSubMesh);
        EXPECT_EQ(r->GetSubsetIndex(0), c.expectedSubMesh);
        EXPECT_EQ(r->GetMaterial(3), 7);
        EXPECT_EQ(r->GetMaterialCount(), 1);
        EXPECT_TRUE(r->IsVisibleFlagSet());
        EXPECT_EQ(r->GetShadowCastingBits(), 2u);
        EXPECT_TRUE(r->GetReceiveShadows());
        EXPECT_EQ(r->GetCullSceneMask(), kDefaultCullSceneMask);
        EXPECT_FLOAT_EQ(r->GetTransformInfo().worldAABB.center.x, 10.0f);
    }
    ASSERT_EQ(global.GetCount(), 4u);
    const RendererSceneNode& node = global.GetNodes()[0];
    EXPECT_EQ(node.layer, 5u);
    EXPECT_EQ(node.cullScene, kDefaultCullSceneMask);
    EXPECT_EQ(node.flags >> kSceneNodeShadowShift, 2u);
    EXPECT_EQ(node.flags & (kSceneNodePendingRemovalBit | kSceneNodeWillRenderBit), 0u);
    EXPECT_FLOAT_EQ(global.GetBounds()[0].center.x, 10.0f);
    // Without a mesh the index is kept as given, the bounds are zero.
    MeshIntermediateRenderer* bare = CreateMeshIntermediateRenderer(identity, nullptr, 0, 0, 0, false, 9, nullptr);
    EXPECT_EQ(bare->GetSubMeshIndex(), 9);
    RenderNode n;
    EXPECT_EQ(Flatten(*bare, n), -1);
    ClearGlobalIntermediateRenderers();
    EXPECT_EQ(global.GetCount(), 0u);
}

TEST_F(IntermediateRendererTest, PropertyBlocksAreCopiedOncePerDistinctBlock)
{
    MeshPtr mesh = MakeMesh(1);
    MeshIntermediateRenderer* r = CreateMeshIntermediateRenderer(identity, mesh.get(), 0, 0, 0, false, 0, nullptr);
    ShaderPropertySheet block(kMemRenderer);
    block.SetFloat(FastPropertyName("_Value").index, 2.0f);
    block.ComputeHash();
    r->SetPropertyBlock(block);
    ShaderPropertySheet* own = r->GetOwnSheet();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(r->GetCustomProperties(), own);
    EXPECT_EQ(own->GetRefCount(), 2); // own + custom
    // A node holds the sheet; the same block again copies nothing (the shared sheet stays).
    RenderNode node;
    ASSERT_EQ(Flatten(*r, node), 0);
    EXPECT_EQ(node.rendererData.customProperties, own);
    r->SetPropertyBlock(block);
    EXPECT_EQ(r->GetOwnSheet(), own);
    // Another block while the node holds the sheet: written into a private copy.
    block.SetFloat(FastPropertyName("_Value").index, 3.0f);
    block.ComputeHash();
    r->SetPropertyBlock(block);
    EXPECT_NE(r->GetOwnSheet(), own);
    EXPECT_EQ(r->GetCustomProperties(), r->GetOwnSheet());
    EXPECT_EQ(node.rendererData.customProperties, own);
    Release(node);
    ClearGlobalIntermediateRenderers();
}

TEST_F(IntermediateRendererTest, MeshNodesDrawTheirSubMeshUntilTheMeshGoes)
{
    MeshPtr mesh = MakeMesh(2);
    mesh->UploadMeshData(false);
    MeshIntermediateRenderer* r = CreateMeshIntermediateRenderer(identity, mesh.get(), 0, 0, 0, false, 1, nullptr);
    RenderNode node;
    ASSERT_EQ(Flatten(*r, node), 0);
    EXPECT_EQ(node.meshID, mesh->GetMeshID());
    EXPECT_EQ(node.rendererData.staticBatchFirstSubMesh, 1);
    EXPECT_EQ(node.batchMode, 3u);
    EXPECT_EQ(node.drawBatch, &DrawMeshRenderNodes);
    EXPECT_NE(node.customData, nullptr);
    device->draws.clear();
    RenderNodeDrawContext context;
    context.device = device;
    context.subMesh = node.rendererData.staticBatchFirstSubMesh;
    node.drawSingle(node, &context);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].ranges[0].indexCount, 3u); // sub-mesh 1: one triangle
    Release(node);

    mesh.reset();
    EXPECT_EQ(r->GetMesh(), nullptr);
    EXPECT_EQ(Flatten(*r, node), -1);
    ClearGlobalIntermediateRenderers();
}

TEST_F(IntermediateRendererTest, CanvasBatchesDrawTheirRangesAndHoldTheirOwnReferences)
{
    GfxBuffer* vertexBuffer = reinterpret_cast<GfxBuffer*>(0x100);
    GfxBuffer* indexBuffer = reinterpret_cast<GfxBuffer*>(0x200);
    VertexDeclaration* declaration = reinterpret_cast<VertexDeclaration*>(0x300);
    CanvasBatchBuffer* vertices = NewBuffer(vertexBuffer);
    CanvasBatchBuffer* indices = NewBuffer(indexBuffer);
    AABB bounds(Vector3f(0, 0, 0), Vector3f(1, 1, 0));
    CanvasBatchIntermediateRenderer* r = CreateCanvasBatchIntermediateRenderer(
        nullptr, vertices, declaration, 24, indices, identity, 12, bounds, 0, 40, true, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetLayer(), 0u);
    EXPECT_EQ(r->GetShadowCastingBits(), 0u);
    RenderNode node;
    EXPECT_EQ(Flatten(*r, node), -1); // no sub-batches yet

    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemRenderer)(kMemRenderer);
    DrawBuffersRange first{};
    first.indexCount = 6;
    DrawBuffersRange second{};
    second.firstIndexByte = 12;
    second.indexCount = 12;
    r->AddSubBatch(first, nullptr);
    r->AddSubBatch(second, sheet);
    EXPECT_EQ(sheet->GetRefCount(), 2);
    ASSERT_EQ(Flatten(*r, node), 0);
    EXPECT_EQ(node.drawOrder, 12);
    EXPECT_EQ(sheet->GetRefCount(), 3);
    EXPECT_EQ(vertices->refCount.load(), 3); // canvas, renderer, node

    // The renderer and the canvas let go; the node still draws.
    vertices->Release();
    indices->Release();
    ClearGlobalIntermediateRenderers();
    EXPECT_EQ(sheet->GetRefCount(), 2);
    EXPECT_EQ(g_Destroyed.load(), 0);
    device->draws.clear();
    device->ClearCalls();
    RenderNodeDrawContext context;
    context.device = device;
    DrawCanvasBatchNode(node, &context);
    ASSERT_EQ(device->draws.size(), 2u);
    EXPECT_EQ(device->draws[0].indexBuffer, indexBuffer);
    EXPECT_EQ(device->draws[0].streams[0].buffer, vertexBuffer);
    EXPECT_EQ(device->draws[0].streams[0].stride, 24u);
    EXPECT_EQ(device->draws[0].declaration, declaration);
    EXPECT_EQ(device->draws[1].ranges[0].firstIndexByte, 12u);
    EXPECT_EQ(device->draws[1].ranges[0].indexCount, 12u);
    EXPECT_EQ(device->CountCalls("SetShaderPropertiesCopied"), 1);
    Release(node);
    EXPECT_EQ(g_Destroyed.load(), 2);
    EXPECT_EQ(sheet->GetRefCount(), 1);
    sheet->Release();
}

TEST_F(IntermediateRendererTest, CameraListsAndTheLODTestOfTheirNodes)
{
    // A node of no group always passes and draws without a fade; a grouped node follows the
    // camera's mask for its group.
    RendererSceneNode node{};
    CullingLODData lod;
    uint8_t masks[3] = {0, 0b010, 0b011};
    float fades[3] = {0.0f, 0.0f, 0.3f};
    lod.masks[0] = masks;
    lod.fades[0] = fades;
    lod.counts[0] = 3;
    lod.managerCount = 1;
    EXPECT_TRUE(PassesLODMask(node, &lod));
    EXPECT_EQ(GetSceneNodeLODFade(node, &lod), 0.0f);
    node.lodIndexAndFlags = 0x30000001u; // the top bits are not the group's
    node.lodMask = 0b001;
    EXPECT_FALSE(PassesLODMask(node, &lod));
    node.lodMask = 0b010;
    EXPECT_TRUE(PassesLODMask(node, &lod));
    node.lodIndexAndFlags = 2;
    node.lodMask = 0b010;
    EXPECT_NEAR(GetSceneNodeLODFade(node, &lod), 0.7f, 1e-6f);
    node.lodIndexAndFlags = 7; // past the arrays: passes, no fade
    EXPECT_TRUE(PassesLODMask(node, &lod));
    node.lodManagerID = 3;
    EXPECT_TRUE(PassesLODMask(node, &lod));
    EXPECT_TRUE(PassesLODMask(node, nullptr));
}

// Many jobs take renderers from the pools and add them to the global list at once.
struct JobData
{
    CanvasBatchBuffer* vertices;
    CanvasBatchBuffer* indices;
};

void MakeRenderers(void* userData, uint32_t)
{
    JobData& data = *static_cast<JobData*>(userData);
    Matrix4x4f m;
    m.SetIdentity();
    const AABB bounds(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    for (int i = 0; i < 50; ++i)
        CreateCanvasBatchIntermediateRenderer(nullptr, data.vertices, nullptr, 16, data.indices, m, i, bounds, 0, 0,
                                              false, nullptr);
}

TEST_F(IntermediateRendererTest, PoolsAndTheGlobalListAreUsableFromJobs)
{
    CreateJobSystem();
    JobData data{NewBuffer(nullptr), NewBuffer(nullptr)};
    JobFence fence;
    ScheduleJobForEach(fence, &MakeRenderers, &data, 8, nullptr);
    SyncFence(fence);
    EXPECT_EQ(GetGlobalIntermediateRenderers().GetCount(), 400u);
    EXPECT_EQ(data.vertices->refCount.load(), 401);
    ClearGlobalIntermediateRenderers();
    EXPECT_EQ(data.vertices->refCount.load(), 1);
    data.vertices->Release();
    data.indices->Release();
    EXPECT_EQ(g_Destroyed.load(), 2);
    DestroyJobSystem();
}
} // namespace intermediaterenderertests

namespace intermediaterenderertests
{
// A renderer outside the pools: its Destroy counts and deletes it.
int g_CountedDestroyed = 0;
class CountedRenderer : public IntermediateRenderer
{
public:
    int32_t AddAsRenderNode(RenderNode*, const RenderNodeSource&) override { return -1; }
    void Destroy() override
    {
        ++g_CountedDestroyed;
        delete this;
    }
};

TEST_F(IntermediateRendererTest, PretransformedInitialisationAndBatchedAddsMatchTheSingleForms)
{
    using intermediaterenderertests::CountedRenderer;
    intermediaterenderertests::g_CountedDestroyed = 0;
    Matrix4x4f moved;
    moved.SetTranslate(Vector3f(3, -2, 5));
    const AABB local(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    // The pre-transformed form with the matrix's own type and box equals the general one.
    CountedRenderer general, given;
    general.Initialize(moved, local, 4, 40, 0x3ull, 1, false);
    given.InitializeTransformed(moved, general.GetTransformInfo().transformType, local,
                                AABB(local.center + Vector3f(3, -2, 5), local.extent), 4, 40, 0x3ull, 1, false);
    const TransformInfo& a = general.GetTransformInfo();
    const TransformInfo& b = given.GetTransformInfo();
    EXPECT_EQ(std::memcmp(&a.worldMatrix, &b.worldMatrix, sizeof(Matrix4x4f)), 0);
    EXPECT_EQ(std::memcmp(&a.prevWorldMatrix, &b.prevWorldMatrix, sizeof(Matrix4x4f)), 0);
    EXPECT_EQ(a.transformType, b.transformType);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(a.worldAABB.center[i], b.worldAABB.center[i]);
        EXPECT_EQ(a.worldAABB.extent[i], b.worldAABB.extent[i]);
        EXPECT_EQ(a.localAABB.center[i], b.localAABB.center[i]);
    }
    EXPECT_EQ(given.GetLayer(), 0u) << "a layer above 31 becomes 0";
    EXPECT_EQ(given.GetMaterial(0), 4);
    EXPECT_EQ(given.GetCullSceneMask(), 0x3ull);
    EXPECT_EQ(given.GetShadowCastingBits(), 1u);
    EXPECT_FALSE(given.GetReceiveShadows());
    EXPECT_TRUE(given.IsVisibleFlagSet());

    // Batches keep their order, skip null entries and grow past the capacity; their scene
    // entries are the single form's.
    IntermediateRendererList singles, batched;
    std::vector<IntermediateRenderer*> made;
    for (int i = 0; i < 5; ++i)
    {
        for (IntermediateRendererList* list : {&singles, &batched})
        {
            CountedRenderer* r = new CountedRenderer();
            r->Initialize(moved, AABB(Vector3f(float(i), 0, 0), Vector3f(1, 1, 1)), i, i + 1, 1ull << i, i & 3,
                          true);
            if (list == &singles)
                singles.Add(r);
            else
                made.push_back(r);
        }
    }
    batched.Add(made.data(), 1);
    IntermediateRenderer* rest[] = {made[1], nullptr, made[2], made[3], nullptr, made[4]};
    batched.Add(rest, 6);
    ASSERT_EQ(batched.GetCount(), 5u);
    ASSERT_EQ(singles.GetCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(batched.GetRenderer(i), made[i]);
        const RendererSceneNode& s = singles.GetNodes()[i];
        const RendererSceneNode& n = batched.GetNodes()[i];
        EXPECT_EQ(n.layer, s.layer);
        EXPECT_EQ(n.cullScene, s.cullScene);
        EXPECT_EQ(n.flags, s.flags);
        EXPECT_EQ(n.occlusionIndex, -1);
        EXPECT_EQ(n.lodIndexAndFlags, 0u);
        EXPECT_EQ(n.lodMask, 0u);
        EXPECT_EQ(batched.GetBounds()[i].center.x, singles.GetBounds()[i].center.x);
        EXPECT_EQ(batched.GetVisibility()[i], 0u);
    }
    batched.ClearFrom(0);
    singles.ClearFrom(0);
    EXPECT_EQ(intermediaterenderertests::g_CountedDestroyed, 10);
}
} // namespace intermediaterenderertests
