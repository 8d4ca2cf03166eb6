// Mesh render nodes drawn on the recording device: which runs become dynamic batches, static
// batches, instanced draws or single draws, with the draw calls' arguments; the batcher's break
// reasons and per-object value checks.
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GpuProgram.h"
#include "engine/graphics/device/GpuProgramParameters.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderPrograms.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/mesh/MeshDeviceFixture.h"
#include "tests/engine/graphics/mesh/MeshTestHelpers.h"

namespace meshrendernodes_tests
{
typedef std::unique_ptr<Mesh, mesh_helpers::MeshDeleter> MeshPtr;

// A mesh of `vertices` vertices in a fan of triangles; normals and colours when asked, a UV set too.
Mesh* MakeMesh(uint32_t vertices, bool normals = true, bool colors = true, bool uv = false)
{
    Mesh* mesh = mesh_helpers::NewMesh();
    std::vector<Vector3f> positions(vertices);
    for (uint32_t i = 0; i < vertices; ++i)
        positions[i] = Vector3f(float(i % 10) * 0.1f, float(i / 10) * 0.1f, 0.0f);
    mesh->SetVertices(positions.data(), vertices);
    if (normals)
    {
        std::vector<Vector3f> n(vertices, Vector3f(0, 0, 1));
        mesh->SetNormals(n.data(), vertices);
    }
    if (colors)
    {
        std::vector<ColorRGBA32> c(vertices, ColorRGBA32(255, 0, 0, 255));
        mesh->SetColors32(c.data(), vertices);
    }
    if (uv)
    {
        std::vector<float> t(size_t(vertices) * 2, 0.5f);
        mesh->SetUVs(0, t.data(), 2, vertices);
    }
    std::vector<int32_t> tris;
    for (uint32_t i = 1; i + 1 < vertices; ++i)
    {
        tris.push_back(0);
        tris.push_back(int32_t(i));
        tris.push_back(int32_t(i + 1));
    }
    mesh->SetIndicesFrom32(tris.data(), uint32_t(tris.size()), 0, kMeshTopologyTriangles, true);
    mesh->UploadMeshData(false);
    return mesh;
}

struct NodeSet
{
    std::vector<RenderNode> nodes;
    std::vector<MeshRenderingData> data;
    std::vector<uint32_t> indices;

    // One node per mesh (pointers may repeat), placed along x.
    void Build(const std::vector<Mesh*>& meshes)
    {
        nodes.assign(meshes.size(), RenderNode());
        data.assign(meshes.size(), MeshRenderingData());
        indices.clear();
        for (size_t i = 0; i < meshes.size(); ++i)
        {
            RenderNode& n = nodes[i];
            std::memset(static_cast<void*>(&n), 0, sizeof(n));
            n.worldMatrix.SetIdentity();
            n.worldMatrix.Get(0, 3) = float(i);
            n.rendererData.flags = kRendererMesh;
            n.batchMode = 3; // dynamic batching allowed, not static-batched
            n.meshID = meshes[i]->GetMeshID();
            data[i].Init(*meshes[i], nullptr, int32_t(i + 1), nullptr, nullptr);
            SetMeshRenderNodeCallbacks(n, &data[i]);
            indices.push_back(uint32_t(i));
        }
    }
    ~NodeSet()
    {
        for (RenderNode& n : nodes)
            ReleaseMeshRenderNode(n);
    }
};

class MeshRenderNodesTest : public mesh_tests::MeshDeviceTest
{
protected:
    void SetUp() override
    {
        MeshDeviceTest::SetUp();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        CreateJobSystem();
        context.device = device;
        context.channelMask = 0x07; // position, normal, colour
        context.dynamicBatching = true;
    }
    void TearDown() override
    {
        meshes.clear();
        DestroyJobSystem();
        // The shared vertex formats cache this device's declarations: they go with it.
        CleanupMeshVertexFormatManager();
        InitializeMeshVertexFormatManager();
        MeshDeviceTest::TearDown();
    }
    Mesh* Keep(Mesh* mesh)
    {
        meshes.emplace_back(mesh);
        return mesh;
    }
    void Draw(NodeSet& set)
    {
        device->draws.clear();
        DrawMeshRenderNodes(set.nodes.data(), set.indices.data(), uint32_t(set.indices.size()), &context);
    }

    RenderNodeDrawContext context;
    std::vector<MeshPtr> meshes;
};

TEST_F(MeshRenderNodesTest, RunsBatchDynamicallyOnlyWhenEveryMeshPassesTheLimits)
{
    struct Case
    {
        const char* name;
        uint32_t vertices;
        bool uv;
        bool dynamic;
        uint32_t expectedBatches;
        uint32_t expectedSingles;
    };
    const Case cases[] = {
        {"two small meshes", 100, false, true, 1, 0},
        {"dynamic batching off", 100, false, false, 0, 2},
        {"301 vertices", 301, false, true, 0, 2},
        {"300 vertices with 4 channels (1200 > 900)", 300, true, true, 0, 2},
        {"300 vertices with 3 channels (900)", 300, false, true, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = Keep(MakeMesh(c.vertices, true, true, c.uv));
        NodeSet set;
        set.Build({mesh, mesh});
        context.dynamicBatching = c.dynamic;
        context.channelMask = c.uv ? 0x0F : 0x07;
        Draw(set);
        EXPECT_EQ(GetMeshDrawCounters().dynamicBatches, c.expectedBatches);
        EXPECT_EQ(GetMeshDrawCounters().singleDraws, c.expectedSingles);
        ASSERT_EQ(device->draws.size(), size_t(c.expectedBatches + c.expectedSingles));
        if (c.expectedBatches == 1)
        {
            // One draw of both meshes' vertices and indices from the dynamic VBO, world identity.
            const DrawBuffersRange& r = device->draws[0].ranges[0];
            EXPECT_EQ(r.indexCount, 2 * (c.vertices - 2) * 3);
            EXPECT_EQ(r.vertexCount, 2 * c.vertices);
            EXPECT_FLOAT_EQ(device->GetWorldMatrix().Get(0, 3), 0.0f);
        }
    }
}

TEST_F(MeshRenderNodesTest, MirroredOrStaticNodesBreakADynamicBatch)
{
    Mesh* mesh = Keep(MakeMesh(50));
    NodeSet set;
    set.Build({mesh, mesh, mesh, mesh});
    set.nodes[2].transformType = 4; // mirrored
    Draw(set);
    // Nodes 0-1 batch; node 2 alone (mirrored), node 3 alone (nothing left to join).
    EXPECT_EQ(GetMeshDrawCounters().dynamicBatches, 1u);
    EXPECT_EQ(GetMeshDrawCounters().singleDraws, 2u);
    ASSERT_EQ(device->draws.size(), 3u);
    EXPECT_EQ(device->draws[1].ranges[0].indexCount, 48u * 3);
}

TEST_F(MeshRenderNodesTest, SingleDrawsSetTheNodeMatrixAndDrawTheSubMesh)
{
    Mesh* mesh = Keep(MakeMesh(20));
    NodeSet set;
    set.Build({mesh, mesh});
    context.dynamicBatching = false;
    Draw(set);
    ASSERT_EQ(device->draws.size(), 2u);
    EXPECT_EQ(device->draws[1].ranges[0].indexCount, 18u * 3);
    EXPECT_EQ(device->draws[1].ranges[0].topology, uint32_t(kPrimitiveTriangles));
    EXPECT_FLOAT_EQ(device->GetWorldMatrix().Get(0, 3), 1.0f); // the last node's matrix
    EXPECT_EQ(device->CountCalls("SetWorldMatrixAndType"), 2);
}

TEST_F(MeshRenderNodesTest, DynamicBatchJobsHoldAtMost64NodesAndTheWorkerBudget)
{
    EXPECT_EQ(DynamicBatchVertexBudget(0), 32000u);
    EXPECT_EQ(DynamicBatchVertexBudget(1), 32000u);
    EXPECT_EQ(DynamicBatchVertexBudget(16), 4000u);
    EXPECT_EQ(DynamicBatchVertexBudget(4), 8000u);
    Mesh* mesh = Keep(MakeMesh(10));
    std::vector<Mesh*> list(150, mesh);
    NodeSet set;
    set.Build(list);
    Draw(set);
    // 150 nodes of 10 vertices: far below the vertex budget, so jobs close at 64 nodes.
    EXPECT_EQ(GetMeshDrawCounters().dynamicBatches, 1u);
    EXPECT_EQ(GetMeshDrawCounters().dynamicBatchJobs, 3u);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].ranges[0].vertexCount, 1500u);
    EXPECT_EQ(device->draws[0].ranges[0].indexCount, 150u * 8 * 3);
}

TEST_F(MeshRenderNodesTest, StaticBatchesMergeAdjacentSubMeshesClampAndSplitAtTheIndexLimit)
{
    // A combined mesh of three sub-meshes laid out one after another.
    Mesh* mesh = mesh_helpers::NewMesh();
    Keep(mesh);
    const Vector3f v[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(v, 4);
    mesh->SetSubMeshCount(3, false);
    const int32_t a[3] = {0, 1, 2}, b[3] = {0, 2, 3}, c[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetIndicesFrom32(a, 3, 0, kMeshTopologyTriangles, true);
    mesh->SetIndicesFrom32(b, 3, 1, kMeshTopologyTriangles, true);
    mesh->SetIndicesFrom32(c, 6, 2, kMeshTopologyTriangles, true);
    mesh->UploadMeshData(false);
    NodeSet set;
    set.Build({mesh, mesh, mesh});
    for (RenderNode& n : set.nodes)
        n.rendererData.staticBatchSubMeshCount = 1;
    const uint32_t subMeshes[3] = {0, 1, 2};
    context.subMeshes = subMeshes;
    Draw(set);
    ASSERT_EQ(device->draws.size(), 1u);
    ASSERT_EQ(device->draws[0].ranges.size(), 1u); // three adjacent ranges merged
    EXPECT_EQ(device->draws[0].ranges[0].indexCount, 12u);
    EXPECT_EQ(GetMeshDrawCounters().staticBatches, 1u);
    EXPECT_EQ(device->CountCalls("BatchingMarker"), 2);

    // A sub-mesh range reaching past the index buffer is clamped; an empty one is skipped.
    SharedMeshData& shared = mesh->GetSharedData();
    shared.subMeshes[2].indexCount = 1000;
    Draw(set);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].ranges[0].indexCount, 12u);
    shared.subMeshes[2].firstByte = 4000;
    Draw(set);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].ranges[0].indexCount, 6u);
    shared.subMeshes[2].firstByte = 12;
    shared.subMeshes[2].indexCount = 6;
}

TEST_F(MeshRenderNodesTest, AStaticBatchLongerThanTheIndexLimitIsSplit)
{
    Mesh* mesh = mesh_helpers::NewMesh();
    Keep(mesh);
    const Vector3f v[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0)};
    mesh->SetVertices(v, 3);
    mesh->SetSubMeshCount(3, false);
    std::vector<int32_t> tris(150000);
    for (size_t i = 0; i < tris.size(); ++i)
        tris[i] = int32_t(i % 3);
    for (int s = 0; s < 3; ++s)
        mesh->SetIndicesFrom32(tris.data(), uint32_t(tris.size()), s, kMeshTopologyTriangles, false);
    mesh->UploadMeshData(false);
    NodeSet set;
    set.Build({mesh, mesh, mesh});
    for (RenderNode& n : set.nodes)
        n.rendererData.staticBatchSubMeshCount = 1;
    const uint32_t subMeshes[3] = {0, 1, 2};
    context.subMeshes = subMeshes;
    Draw(set);
    // 3 x 150,000 indices > 0x60000: the first two form one draw, the third another.
    ASSERT_EQ(device->draws.size(), 2u);
    EXPECT_EQ(device->draws[0].ranges[0].indexCount, 2u * uint32_t(tris.size()));
    EXPECT_EQ(device->draws[1].ranges[0].indexCount, uint32_t(tris.size()));
}

TEST_F(MeshRenderNodesTest, InstancingLayoutAndInstancedDraws)
{
    EXPECT_FLOAT_EQ(QuantizeInstanceLODFade(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(QuantizeInstanceLODFade(0.99f), 0.9375f);
    EXPECT_FLOAT_EQ(QuantizeInstanceLODFade(-0.25f), 0.25f);

    InitializeMeshRenderNodes();
    GpuProgramParameters params;
    const int32_t cb = AddConstantBuffer(params, "QuarnInstancing_Props", 128 * 80, 0, nullptr);
    AddMatrixParam(params, "quarn_ObjectToWorldArray", 0, 128, 0, 4, 4, cb, nullptr);
    AddVectorParam(params, "_Color", 0, 100, 0, 4, cb, nullptr);
    AddVectorParam(params, "_Glossiness", 0, 0, 0, 1, -1, nullptr);
    FinishParams(params);
    const GpuProgramParameters* stages[6] = {&params, nullptr, nullptr, nullptr, nullptr, nullptr};
    InstancingLayout layout;
    BuildInstancingLayout(layout, stages);
    EXPECT_EQ(layout.maxInstanceCount, 100);
    EXPECT_EQ(layout.builtinFlags, uint32_t(kInstancingObjectToWorldArray));
    EXPECT_EQ(layout.perInstancePropertyCount, 2);
    EXPECT_EQ(layout.perInstanceByteSize, 16 + 64);

    int32_t color = -1, gloss = -1, tex = -1;
    FastPropertyName::Init(color, "_Color");
    FastPropertyName::Init(gloss, "_Glossiness");
    FastPropertyName::Init(tex, "_MainTex");
    ShaderPropertySheet vectors(kMemTempAlloc);
    vectors.SetVector(color, Vector4f(1, 0, 0, 1));
    EXPECT_TRUE(MatchesInstancingLayout(layout, vectors));
    ShaderPropertySheet scalar(kMemTempAlloc);
    scalar.SetFloat(color, 1.0f);
    EXPECT_FALSE(MatchesInstancingLayout(layout, scalar)); // listed as a vector
    ShaderPropertySheet global(kMemTempAlloc);
    global.SetFloat(gloss, 1.0f);
    EXPECT_FALSE(MatchesInstancingLayout(layout, global)); // not per instance
    ShaderPropertySheet texture(kMemTempAlloc);
    texture.SetTexture(tex, 1, 2, 0);
    EXPECT_FALSE(MatchesInstancingLayout(layout, texture));

    Mesh* mesh = Keep(MakeMesh(20));
    NodeSet set;
    set.Build({mesh, mesh, mesh});
    context.instancing = &layout;
    Draw(set);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].ranges[0].instanceCount, 3u);
    EXPECT_EQ(device->draws[0].ranges[0].baseInstance, 0u);
    EXPECT_EQ(GetMeshDrawCounters().instancedDraws, 1u);
    context.instancing = nullptr;
    CleanupMeshRenderNodes();
}

// Each batch's sheet is reused for the next batch only when nobody else holds it: a sheet a
// device still holds (a threaded device reads it when it draws) keeps its batch's matrices
// whatever is drawn after it, and the next batch gets a sheet of its own.
TEST_F(MeshRenderNodesTest, ASheetTheDeviceStillHoldsKeepsItsBatchsValues)
{
    InitializeMeshRenderNodes();
    GpuProgramParameters params;
    const int32_t cb = AddConstantBuffer(params, "QuarnInstancing_Props", 4 * 64, 0, nullptr);
    AddMatrixParam(params, "quarn_ObjectToWorldArray", 0, 4, 0, 4, 4, cb, nullptr);
    FinishParams(params);
    const GpuProgramParameters* stages[6] = {&params, nullptr, nullptr, nullptr, nullptr, nullptr};
    InstancingLayout layout;
    BuildInstancingLayout(layout, stages);
    ASSERT_EQ(layout.maxInstanceCount, 4);
    int32_t matrices = -1;
    FastPropertyName::Init(matrices, "quarn_ObjectToWorldArray");
    // The x offsets of a sheet's matrices (node i sits at x = i).
    auto offsets = [&](const ShaderPropertySheet& sheet) {
        std::vector<float> xs;
        const int32_t index = sheet.FindPropertyIndex(matrices, kShaderPropMatrix);
        if (index < 0)
            return xs;
        const float* m = sheet.GetFloatAt(sheet.FindMatrix(matrices));
        for (int32_t k = 0; k < sheet.GetArraySize(index); ++k)
            xs.push_back(m[k * 16 + 12]);
        return xs;
    };
    Mesh* mesh = Keep(MakeMesh(4));
    NodeSet set;
    set.Build({mesh, mesh, mesh, mesh, mesh, mesh}); // batches of four and two
    context.instancing = &layout;
    device->holdSharedSheets = true;
    DrawInstancedNodes(layout, set.nodes.data(), set.indices.data(), 6, context);
    ASSERT_EQ(device->heldSheets.size(), 2u);
    EXPECT_NE(device->heldSheets[0], device->heldSheets[1]);
    // Drawn again, reversed, while the first two are still held.
    std::vector<uint32_t> reversed(set.indices.rbegin(), set.indices.rend());
    DrawInstancedNodes(layout, set.nodes.data(), reversed.data(), 6, context);
    ASSERT_EQ(device->heldSheets.size(), 4u);
    EXPECT_EQ(offsets(*device->heldSheets[0]), (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(offsets(*device->heldSheets[1]), (std::vector<float>{4, 5}));
    EXPECT_EQ(offsets(*device->heldSheets[2]), (std::vector<float>{5, 4, 3, 2}));
    EXPECT_EQ(offsets(*device->heldSheets[3]), (std::vector<float>{1, 0}));
    // Once the device lets go, the batches share one sheet again, each with its own arrays.
    device->ReleaseHeldSheets();
    device->holdSharedSheets = false;
    device->keepSharedSheets = true;
    device->sharedSheets.clear();
    DrawInstancedNodes(layout, set.nodes.data(), set.indices.data(), 6, context);
    ASSERT_EQ(device->sharedSheets.size(), 2u);
    EXPECT_EQ(offsets(*device->sharedSheets[0]), (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(offsets(*device->sharedSheets[1]), (std::vector<float>{4, 5}));
    device->keepSharedSheets = false;
    device->sharedSheets.clear();
    context.instancing = nullptr;
    CleanupMeshRenderNodes();
}

namespace spritearrays
{
// Node 1 flipped in x, node 2 in y; each node's colour carries its index in red.
void Values(const RenderNode& node, float flip[4], float color[4])
{
    const float i = node.worldMatrix.Get(0, 3);
    flip[0] = i == 1.0f ? -1.0f : 1.0f;
    flip[1] = i == 2.0f ? -1.0f : 1.0f;
    color[0] = i / 4.0f;
    color[3] = 0.5f;
}
bool DrawData(const RenderNode& node, uint32_t mask, InstancedNodeDraw& out)
{
    const MeshRenderingData* rd = static_cast<const MeshRenderingData*>(node.customData);
    MeshDrawStreams streams;
    if (rd == nullptr || !rd->PrepareDraw(mask, 0, streams, out.range))
        return false;
    out.indexBuffer = streams.indexBuffer;
    out.streamCount = streams.streamCount;
    for (int s = 0; s < streams.streamCount && s < 4; ++s)
        out.streams[s] = streams.streams[s];
    out.vertexDeclaration = streams.vertexDeclaration;
    return true;
}
} // namespace spritearrays

// The sprite arrays get each node's flip signs and colour from the caller's query, and the
// neutral values (no flip, white) without one.
TEST_F(MeshRenderNodesTest, SpriteArraysCarryEachNodesFlipAndColour)
{
    InitializeMeshRenderNodes();
    GpuProgramParameters params;
    const int32_t cb = AddConstantBuffer(params, "QuarnInstancing_Props", 64 * 32, 0, nullptr);
    AddVectorParam(params, "quarn_SpriteFlipArray", 0, 64, 0, 4, cb, nullptr);
    AddVectorParam(params, "quarn_SpriteRendererColorArray", 1024, 64, 0, 4, cb, nullptr);
    FinishParams(params);
    const GpuProgramParameters* stages[6] = {&params, nullptr, nullptr, nullptr, nullptr, nullptr};
    InstancingLayout layout;
    BuildInstancingLayout(layout, stages);
    ASSERT_EQ(layout.builtinFlags, uint32_t(kInstancingSpriteFlipArray | kInstancingSpriteColorArray));
    int32_t flipName = -1, colorName = -1;
    FastPropertyName::Init(flipName, "quarn_SpriteFlipArray");
    FastPropertyName::Init(colorName, "quarn_SpriteRendererColorArray");

    Mesh* mesh = Keep(MakeMesh(4));
    NodeSet set;
    set.Build({mesh, mesh, mesh});
    device->keepSharedSheets = true;
    for (bool withValues : {true, false})
    {
        device->sharedSheets.clear();
        DrawInstancedNodes(layout, set.nodes.data(), set.indices.data(), 3, context, &spritearrays::DrawData,
                           withValues ? &spritearrays::Values : nullptr);
        ASSERT_EQ(device->sharedSheets.size(), 1u);
        const ShaderPropertySheet& sheet = *device->sharedSheets[0];
        const int32_t flipAt = sheet.FindVector(flipName), colorAt = sheet.FindVector(colorName);
        ASSERT_GE(flipAt, 0);
        ASSERT_GE(colorAt, 0);
        EXPECT_EQ(sheet.GetArraySize(sheet.FindPropertyIndex(flipName, kShaderPropVector)), 3);
        const float* flip = sheet.GetFloatAt(flipAt);
        const float* color = sheet.GetFloatAt(colorAt);
        const float flips[2][12] = {{1, 1, 0, 0, -1, 1, 0, 0, 1, -1, 0, 0}, {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0}};
        const float colors[2][12] = {{0, 1, 1, 0.5f, 0.25f, 1, 1, 0.5f, 0.5f, 1, 1, 0.5f},
                                     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
        for (int k = 0; k < 12; ++k)
        {
            EXPECT_FLOAT_EQ(flip[k], flips[withValues ? 0 : 1][k]) << k;
            EXPECT_FLOAT_EQ(color[k], colors[withValues ? 0 : 1][k]) << k;
        }
    }
    device->keepSharedSheets = false;
    device->sharedSheets.clear();
    CleanupMeshRenderNodes();
}

// ---- the batcher

class DrawBatcherTest : public MeshRenderNodesTest
{
protected:
    DrawBatcherPassInfo Pass(int32_t mask = 0x07, uint32_t disable = 0)
    {
        DrawBatcherPassInfo info;
        info.channelMask = mask;
        info.disableBatchingMode = disable;
        return info;
    }
};

TEST_F(DrawBatcherTest, ItemsOfOneKindGoToTheBatchCallbackAndADisabledPassDrawsAlone)
{
    Mesh* mesh = Keep(MakeMesh(30));
    NodeSet set;
    set.Build({mesh, mesh, mesh});
    {
        DrawBatcher batcher(nullptr, *device, set.nodes.data(), true, false, false);
        batcher.SetupPassApplied(0, Pass(), 0, false);
        for (uint32_t i = 0; i < 3; ++i)
            batcher.Add(DrawBatcherItem{i, 0});
        batcher.Flush(0);
        EXPECT_EQ(batcher.GetBatchSubmits(), 1u);
        EXPECT_EQ(GetMeshDrawCounters().dynamicBatches, 1u);
    }
    {
        DrawBatcher batcher(nullptr, *device, set.nodes.data(), true, false, false);
        batcher.SetupPassApplied(0, Pass(0x07, 1), 0, false); // "DisableBatching" always
        for (uint32_t i = 0; i < 3; ++i)
            batcher.Add(DrawBatcherItem{i, 0});
        batcher.Flush(0);
        EXPECT_EQ(batcher.GetSingleSubmits(), 3u);
        EXPECT_EQ(batcher.GetBatchSubmits(), 0u);
    }
    {
        // An invalid pass drops items.
        DrawBatcher batcher(nullptr, *device, set.nodes.data(), true, false, false);
        batcher.SetupPassApplied(0, Pass(-1), 0, false);
        device->draws.clear();
        batcher.Add(DrawBatcherItem{0, 0});
        batcher.Flush(0);
        EXPECT_TRUE(device->draws.empty());
    }
}

TEST_F(DrawBatcherTest, BreakReasonsFollowSheetsAndKeywordFlags)
{
    Mesh* mesh = Keep(MakeMesh(30));
    NodeSet set;
    set.Build({mesh, mesh, mesh});
    DrawBatcher batcher(nullptr, *device, set.nodes.data(), true, true, false);
    batcher.SetupPassApplied(0, Pass(), 0, false);
    batcher.Add(DrawBatcherItem{0, 0});
    EXPECT_EQ(batcher.GetBreakReason(set.nodes[1], 0), 0u); // both without sheets
    set.nodes[1].propertySheetHash[0] = 77;
    EXPECT_EQ(batcher.GetBreakReason(set.nodes[1], 0), 12u); // different values, not instanced

    // Instanced: compatible sheets join, an incompatible one breaks (13) and so does the next.
    InitializeMeshRenderNodes();
    GpuProgramParameters params;
    const int32_t cb = AddConstantBuffer(params, "QuarnInstancing_Props", 64 * 16, 0, nullptr);
    AddVectorParam(params, "_Color", 0, 64, 0, 4, cb, nullptr);
    FinishParams(params);
    const GpuProgramParameters* stages[6] = {&params, nullptr, nullptr, nullptr, nullptr, nullptr};
    InstancingLayout layout;
    BuildInstancingLayout(layout, stages);
    int32_t color = -1, tex = -1;
    FastPropertyName::Init(color, "_Color");
    FastPropertyName::Init(tex, "_MainTex");
    ShaderPropertySheet red(kMemTempAlloc), textured(kMemTempAlloc);
    red.SetVector(color, Vector4f(1, 0, 0, 1));
    textured.SetTexture(tex, 3, 2, 0);
    DrawBatcherPassInfo info = Pass();
    info.materialInstancing = true;
    info.passSupportsInstancing = true;
    info.layout = &layout;
    batcher.SetupPassApplied(0, info, 2, false);
    EXPECT_TRUE(batcher.IsDrawingInstanced());
    batcher.Add(DrawBatcherItem{0, 0});
    set.nodes[1].rendererData.customProperties = &red;
    set.nodes[1].propertySheetHash[0] = 5;
    set.nodes[1].propertySheetHash[1] = 50;
    EXPECT_EQ(batcher.GetBreakReason(set.nodes[1], 2), 0u);
    EXPECT_EQ(batcher.GetBreakReason(set.nodes[1], 6), 1u); // object flag bit 2 differs
    set.nodes[2].rendererData.customProperties = &textured;
    set.nodes[2].propertySheetHash[0] = 6;
    set.nodes[2].propertySheetHash[1] = 60;
    EXPECT_EQ(batcher.GetBreakReason(set.nodes[2], 2), 13u);
    set.nodes[1].propertySheetHash[1] = 51; // another compatible layout after the incompatible one
    EXPECT_EQ(batcher.GetBreakReason(set.nodes[1], 2), 13u);
    set.nodes[1].rendererData.customProperties = nullptr;
    set.nodes[2].rendererData.customProperties = nullptr;
    batcher.Flush(0);
    CleanupMeshRenderNodes();
}

TEST_F(DrawBatcherTest, PerObjectValuesChangeOnlyWhenTheyDiffer)
{
    Mesh* mesh = Keep(MakeMesh(10));
    NodeSet set;
    set.Build({mesh});
    DrawBatcher batcher(nullptr, *device, set.nodes.data(), true, false, false);
    PerObjectLightingCache cache;
    int lodIndex = -1, stIndex = -1;
    ASSERT_TRUE(FindBuiltinVector("quarn_LODFade", &lodIndex));
    ASSERT_TRUE(FindBuiltinVector("quarn_LightmapST", &stIndex));
    SetLodFade(batcher, cache, 0.50f);
    EXPECT_FLOAT_EQ(device->GetState().builtinVectors[lodIndex][1], 0.5f);
    device->GetStateForWrite().builtinVectors[lodIndex][0] = -7.0f; // a marker: unchanged when skipped
    SetLodFade(batcher, cache, 0.52f); // same 1/16 step
    EXPECT_FLOAT_EQ(device->GetState().builtinVectors[lodIndex][0], -7.0f);
    SetLodFade(batcher, cache, 0.60f);
    EXPECT_FLOAT_EQ(device->GetState().builtinVectors[lodIndex][0], 0.60f);
    EXPECT_FLOAT_EQ(device->GetState().builtinVectors[lodIndex][1], 9.0f / 16.0f);

    // A static-batched renderer always draws with (1, 1, 0, 0); an index past the table is none.
    RenderNode& node = set.nodes[0];
    node.rendererData.lightmapIndex = 0;
    node.rendererData.dynamicLightmapIndex = 0xFFFF;
    node.rendererData.lightmapST = Vector4f(0.5f, 0.5f, 0.25f, 0.25f);
    SetLightmapScaleOffsets(batcher, cache, node, 2);
    EXPECT_FLOAT_EQ(device->GetState().builtinVectors[stIndex][0], 0.5f);
    node.rendererData.staticBatchSubMeshCount = 1;
    SetLightmapScaleOffsets(batcher, cache, node, 2);
    EXPECT_FLOAT_EQ(device->GetState().builtinVectors[stIndex][0], 1.0f);
    node.rendererData.staticBatchSubMeshCount = 0;
    node.rendererData.lightmapIndex = 5; // past a table of 2
    cache.defaultLightmapST = false;
    device->GetStateForWrite().builtinVectors[stIndex][0] = 3.0f;
    SetLightmapScaleOffsets(batcher, cache, node, 2);
    EXPECT_FLOAT_EQ(device->GetState().builtinVectors[stIndex][0], 1.0f);
    // The real-time lightmap's index counts against its own table: no baked lightmaps, one
    // real-time atlas.
    int dynamicIndex = -1;
    ASSERT_TRUE(FindBuiltinVector("quarn_DynamicLightmapST", &dynamicIndex));
    node.rendererData.lightmapIndex = 0xFFFF;
    node.rendererData.dynamicLightmapIndex = 0;
    node.rendererData.dynamicLightmapST = Vector4f(0.5f, 0.5f, 0.5f, 0.0f);
    SetLightmapScaleOffsets(batcher, cache, node, 0, 1);
    EXPECT_FLOAT_EQ(device->GetState().builtinVectors[dynamicIndex][0], 0.5f);
    EXPECT_FLOAT_EQ(device->GetState().builtinVectors[dynamicIndex][2], 0.5f);
    SetLightmapScaleOffsets(batcher, cache, node, 0, 0);
    EXPECT_FLOAT_EQ(device->GetState().builtinVectors[dynamicIndex][0], 1.0f);

    // Draw keys.
    DrawKey a = {nullptr, nullptr, 0, 0, 0, 0}, b = a;
    EXPECT_EQ(DrawKeyChanged(a, b), 0u);
    b.state = kDrawKeyMirrored;
    EXPECT_EQ(DrawKeyChanged(b, a), 5u);
    b.state = kDrawKeyShadowed;
    EXPECT_EQ(DrawKeyChanged(b, a), 6u);
    b.state = kDrawKeyLodFade;
    EXPECT_EQ(DrawKeyChanged(b, a), 1u);
    b = a;
    b.stencilOrLights = 0x10;
    EXPECT_EQ(DrawKeyChanged(b, a), 1u);
    b.stencilOrLights = 0x1;
    EXPECT_EQ(DrawKeyChanged(b, a), 8u);
    b = a;
    b.lightmapIndices = 1;
    EXPECT_EQ(DrawKeyChanged(b, a), 14u);
    b.pass = 2;
    EXPECT_EQ(DrawKeyChanged(b, a), 4u);
}

TEST_F(DrawBatcherTest, ProbeOcclusionOfSingleProbesAndTheNoProbePath)
{
    ProbeOcclusionRecord records[1] = {{{7, 8, -1, -1}, {0.25f, 0.5f, 0.0f, 0.0f}, {0, 1, -1, -1}}};
    LightingSnapshot snapshot;
    snapshot.probeCount = 1;
    snapshot.occlusion = records;
    RenderNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    MakeSingleProbeRecord(0, node.lightProbeSample);
    // The probe has occlusion data but no slot for channel 2: channel 2 reads 0.
    const Vector4f single = ComputeProbeOcclusion(snapshot, node, true, true);
    EXPECT_FLOAT_EQ(single.x, 0.25f);
    EXPECT_FLOAT_EQ(single.y, 0.5f);
    EXPECT_FLOAT_EQ(single.z, 0.0f);
    EXPECT_FLOAT_EQ(GetSingleProbeOcclusionForLight(snapshot, 0, 8), 0.5f);
    EXPECT_FLOAT_EQ(GetSingleProbeOcclusionForLight(snapshot, 0, 9), 1.0f);
    EXPECT_FLOAT_EQ(GetSingleProbeOcclusionForLight(snapshot, 0, -1), 1.0f);
    // Without the lighting module's lookup (or without tetrahedra) the record gets -1.
    LightProbeSample sample;
    sample.tetrahedronIndex = 3;
    EXPECT_FALSE(FindProbeTetrahedron(snapshot, Vector3f(0, 0, 0), 0, sample));
    EXPECT_EQ(sample.tetrahedronIndex, -1);
}
} // namespace meshrendernodes_tests

namespace meshrendernodes_tests
{
TEST_F(DrawBatcherTest, ThePerObjectSheetTargetsTheDeviceAndStartsWithoutDynamicEntries)
{
    DynamicPropertySheet sheet(static_cast<GfxDevice*>(device));
    EXPECT_FALSE(sheet.HasDynamicEntries());
    EXPECT_EQ(sheet.GetTargetDevice(), device);
    EXPECT_EQ(sheet.GetMemoryLabel(), MemLabelId(kMemTempAlloc));
    int32_t id = -1;
    FastPropertyName::Init(id, "quarn_TestDynamicValue");
    sheet.SetVectorOrAppend(id, Vector4f(1, 2, 3, 4), 0);
    EXPECT_TRUE(sheet.HasDynamicEntries());
    sheet.MergeAppendedProperties();
    EXPECT_FALSE(sheet.HasDynamicEntries());
    EXPECT_GE(sheet.FindVector(id), 0);
}
} // namespace meshrendernodes_tests

namespace meshrendernodes_tests
{
TEST_F(DrawBatcherTest, ProbeVolumesAndReflectionProbesChangeOnlyWhenTheObjectsDiffer)
{
    Mesh* mesh = Keep(MakeMesh(10));
    NodeSet set;
    set.Build({mesh});
    DrawBatcher batcher(nullptr, *device, set.nodes.data(), true, false, false);
    PerObjectLightingCache cache;
    LightProbeVolumeState state;
    InitLightProbeVolumeState(state, true, true, true);
    EXPECT_TRUE(state.usable);
    state.defaultTexture3D = 77;
    LightProbeVolumeRecord volume;
    volume.textureID = 5;
    volume.center = Vector3f(1, 2, 3);
    volume.extent = Vector3f(2, 4, 0.5f);
    state.volumes.push_back(volume);
    int minIndex = -1, sizeIndex = -1, paramsIndex = -1, shIndex = -1;
    ASSERT_TRUE(FindBuiltinVector("quarn_ProbeVolumeMin", &minIndex));
    ASSERT_TRUE(FindBuiltinVector("quarn_ProbeVolumeSizeInv", &sizeIndex));
    ASSERT_TRUE(FindBuiltinVector("quarn_ProbeVolumeParams", &paramsIndex));
    ASSERT_TRUE(FindBuiltinTexture("quarn_ProbeVolumeSH", &shIndex));
    RenderNode& node = set.nodes[0];
    node.lightProbeProxyVolumeIndex = 0;
    SetLightProbeVolume(batcher, cache, state, node);
    const GfxDeviceState& s = device->GetState();
    EXPECT_FLOAT_EQ(s.builtinVectors[minIndex][0], -1.0f);
    EXPECT_FLOAT_EQ(s.builtinVectors[sizeIndex][1], 0.125f);
    EXPECT_FLOAT_EQ(s.builtinVectors[paramsIndex][0], 1.0f);
    EXPECT_EQ(s.builtinTextures[shIndex][0], 5);
    node.lightProbeProxyVolumeIndex = 4; // past the list: the default record, unused
    SetLightProbeVolume(batcher, cache, state, node);
    EXPECT_FLOAT_EQ(s.builtinVectors[paramsIndex][0], 0.0f);
    EXPECT_FLOAT_EQ(s.builtinVectors[sizeIndex][0], 1.0f);
    EXPECT_EQ(s.builtinTextures[shIndex][0], 77);

    ReflectionProbeState last, object;
    InitReflectionProbeState(last, *device);
    object.Clear();
    int boxMin = -1, cube = -1;
    ASSERT_TRUE(FindBuiltinVector("quarn_SpecCube0_BoxMin", &boxMin));
    ASSERT_TRUE(FindBuiltinTexture("quarn_SpecCube0", &cube));
    object.slots[0].textureID = 9;
    object.slots[0].center = Vector3f(0, 0, 0);
    object.slots[0].halfSize = Vector3f(1, 1, 1);
    object.blend = 0.75f;
    SetReflectionProbes(batcher, last, object);
    EXPECT_EQ(s.builtinTextures[cube][0], 9);
    EXPECT_FLOAT_EQ(s.builtinVectors[boxMin][0], -1.0f);
    EXPECT_FLOAT_EQ(s.builtinVectors[boxMin][3], 0.75f);
    device->GetStateForWrite().builtinTextures[cube][0] = 1234; // a marker: the same probes write nothing
    SetReflectionProbes(batcher, last, object);
    EXPECT_EQ(s.builtinTextures[cube][0], 1234);
}

// A pass with a plain and an INSTANCING_ON variant per stage: the instanced vertex variant reads
// two more channels (its channel mask tells which variant was applied) and holds a per-instance
// constant buffer. SetupPass sets the instancing keywords before it applies the pass, so the
// variant drawn is the one the keywords choose at once, not one pass late; the applied variants'
// instanced layout is what the batch draws with.
TEST_F(DrawBatcherTest, SetupPassChoosesTheVariantOfItsOwnKeywordsAndItsInstancingLayout)
{
    if (!ShaderKeywords::IsInitialized())
        ShaderKeywords::Initialize();
    const int instancing = ShaderKeywords::GetKeywordIndex("INSTANCING_ON");
    ASSERT_GE(instancing, 0);
    InitializeMeshRenderNodes();
    ShaderKit::Pass* pass = QUARN_NEW(ShaderKit::Pass, kMemShader)();
    pass->m_HasInstancingVariant = true;
    for (int stage = 1; stage <= 2; ++stage)
    {
        ShaderKit::Program* program = QUARN_NEW(ShaderKit::Program, kMemShader)(kMemShader, 1, stage);
        for (int keyed = 0; keyed < 2; ++keyed)
        {
            ShaderSubProgram* variant = QUARN_NEW(ShaderSubProgram, kMemShader)();
            variant->m_VertexChannelMask = keyed ? 0x1F : 0x07;
            // A program the device runs (this device has no shader back end of its own).
            variant->m_GpuProgram.store(QUARN_NEW(GpuProgram, kMemGfxDevice)());
            if (keyed)
            {
                variant->m_KeywordSet.Enable(instancing);
                if (stage == 1)
                {
                    GpuProgramParameters* params = QUARN_NEW(GpuProgramParameters, kMemGfxDevice)();
                    const int32_t cb = AddConstantBuffer(*params, "QuarnInstancing_Props", 32 * 16, 0, nullptr);
                    AddVectorParam(*params, "_Color", 0, 32, 0, 4, cb, nullptr);
                    FinishParams(*params);
                    variant->m_Parameters = params;
                }
            }
            program->AddSubProgram(variant);
        }
        pass->m_State.SetProgram(stage, program);
        program->Release();
    }
    SharedMaterialData* material = QUARN_NEW(SharedMaterialData, kMemTempAlloc)(kMemTempAlloc);
    material->flags |= kSharedMaterialInstancing;
    GlobalShaderState state;
    state.m_Value = 0;
    state.m_Properties = nullptr;
    state.m_FlagA = state.m_FlagB = 0;
    Mesh* mesh = Keep(MakeMesh(30));
    NodeSet set;
    set.Build({mesh, mesh, mesh});
    {
        DrawBatcher batcher(&state, *device, set.nodes.data(), true, true, false);
        // Object flags bit 1: the node may be drawn instanced.
        batcher.SetupPass(state, *material, nullptr, *pass, 0, 2, false);
        EXPECT_EQ(batcher.GetChannelMask(), 0x1Fu) << "the first set-up already draws the instanced variant";
        EXPECT_TRUE(state.m_Keywords.IsEnabled(instancing));
        EXPECT_TRUE(batcher.IsDrawingInstanced()) << "the applied variant's per-instance buffer gives the layout";
        device->draws.clear();
        for (uint32_t i = 0; i < 3; ++i)
            batcher.Add(DrawBatcherItem{i, 0});
        batcher.Flush(0);
        ASSERT_EQ(device->draws.size(), 1u);
        EXPECT_EQ(device->draws[0].ranges[0].instanceCount, 3u) << "three nodes, one instanced draw";

        // Without bit 1 the plain variant at once, drawn without instancing.
        batcher.SetupPass(state, *material, nullptr, *pass, 0, 0, false);
        EXPECT_EQ(batcher.GetChannelMask(), 0x07u);
        EXPECT_FALSE(state.m_Keywords.IsEnabled(instancing));
        EXPECT_FALSE(batcher.IsDrawingInstanced());
        // A material without instancing never draws the instanced variant.
        material->flags = uint8_t(material->flags & ~kSharedMaterialInstancing);
        batcher.SetupPass(state, *material, nullptr, *pass, 0, 2, false);
        EXPECT_EQ(batcher.GetChannelMask(), 0x07u);
        EXPECT_FALSE(batcher.IsDrawingInstanced());
    }
    material->Release();
    pass->Release();
    CleanupMeshRenderNodes();
}

// The forward loop's per-object values through its batcher hooks: a set-up writes the node's LOD
// fade with its keyword (negative: percentage, positive: cross-fade) and the world-transform
// sign; a node that joins the batch rewrites the fade only when its 1/16 step changes.
TEST_F(DrawBatcherTest, ForwardObjectValuesCarryTheLODFadeAndTheTransformSign)
{
    if (!ShaderKeywords::IsInitialized())
        ShaderKeywords::Initialize();
    const ForwardRenderHooks saved = GetForwardRenderHooks();
    GetForwardRenderHooks() = ForwardRenderHooks();
    RegisterForwardBatcherHooks();
    const ForwardRenderHooks& hooks = GetForwardRenderHooks();
    ASSERT_NE(hooks.setObjectValues, nullptr);
    Mesh* mesh = Keep(MakeMesh(30));
    NodeSet set;
    set.Build({mesh, mesh, mesh, mesh});
    set.nodes[0].lodFade = 0.5f;
    set.nodes[1].lodFade = 0.52f; // the same 1/16 step
    set.nodes[2].lodFade = 0.6f;
    set.nodes[3].lodFade = -0.25f;
    set.nodes[3].transformType |= 4u; // mirrored
    int fade = -1, transform = -1;
    ASSERT_TRUE(FindBuiltinVector("quarn_LODFade", &fade));
    ASSERT_TRUE(FindBuiltinVector("quarn_WorldTransformParams", &transform));
    const int crossfade = ShaderKeywords::GetKeywordIndex("LOD_FADE_CROSSFADE");
    const int percentage = ShaderKeywords::GetKeywordIndex("LOD_FADE_PERCENTAGE");
    GlobalShaderState state;
    state.m_Value = 0;
    state.m_Properties = nullptr;
    state.m_FlagA = state.m_FlagB = 0;
    void* batcher = OpenForwardBatcher(state, *device, set.nodes.data(), true, false);
    const GfxDeviceState& s = device->GetState();
    EXPECT_FLOAT_EQ(s.builtinVectors[fade][0], 0.0f);
    hooks.setObjectValues(batcher, 0, true);
    EXPECT_FLOAT_EQ(s.builtinVectors[fade][0], 0.5f);
    EXPECT_FLOAT_EQ(s.builtinVectors[fade][1], 0.5f);
    EXPECT_TRUE(state.m_Keywords.IsEnabled(crossfade));
    EXPECT_FALSE(state.m_Keywords.IsEnabled(percentage));
    EXPECT_FLOAT_EQ(s.builtinVectors[transform][3], 1.0f);
    device->GetStateForWrite().builtinVectors[fade][0] = 7.0f; // a marker: an unchanged step writes nothing
    hooks.setObjectValues(batcher, 1, false);
    EXPECT_FLOAT_EQ(s.builtinVectors[fade][0], 7.0f);
    hooks.setObjectValues(batcher, 2, false);
    EXPECT_FLOAT_EQ(s.builtinVectors[fade][0], 0.6f);
    EXPECT_FLOAT_EQ(s.builtinVectors[fade][1], 0.5625f);
    hooks.setObjectValues(batcher, 3, true);
    EXPECT_FLOAT_EQ(s.builtinVectors[fade][0], 0.25f);
    EXPECT_TRUE(state.m_Keywords.IsEnabled(percentage));
    EXPECT_FALSE(state.m_Keywords.IsEnabled(crossfade));
    EXPECT_FLOAT_EQ(s.builtinVectors[transform][3], -1.0f);
    hooks.closeBatcher(batcher);
    GetForwardRenderHooks() = saved;
}

// An instanced run of two meshes takes two draws; the second starts at instance 2. Where the
// capabilities report the base-instance feature the draw carries it; elsewhere the draw starts
// at instance 0 and only the base-instance value tells the shader (the caps-ready callback
// keeps the feature byte current).
TEST_F(MeshRenderNodesTest, BaseInstancesOnlyWhereTheDeviceOffsetsInstances)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const uint32_t savedCaps = caps.shaderCaps;
    InitializeMeshRenderNodes();
    GpuProgramParameters params;
    const int32_t cb = AddConstantBuffer(params, "QuarnInstancing_Props", 64 * 64, 0, nullptr);
    AddMatrixParam(params, "quarn_ObjectToWorldArray", 0, 64, 0, 4, 4, cb, nullptr);
    FinishParams(params);
    const GpuProgramParameters* stages[6] = {&params, nullptr, nullptr, nullptr, nullptr, nullptr};
    InstancingLayout layout;
    BuildInstancingLayout(layout, stages);
    Mesh* a = Keep(MakeMesh(20));
    Mesh* b = Keep(MakeMesh(24));
    NodeSet set;
    set.Build({a, a, b});
    // The draws of an instance batch split where the mesh changes.
    set.nodes[0].meshID = set.nodes[1].meshID = 6;
    set.nodes[2].meshID = 7;
    context.instancing = &layout;
    for (const bool feature : {true, false})
    {
        caps.shaderCaps = feature ? (savedCaps | kShaderCapsBaseInstance) : (savedCaps & ~uint32_t(kShaderCapsBaseInstance));
        EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Invoke<>();
        Draw(set);
        ASSERT_EQ(device->draws.size(), 2u) << feature;
        EXPECT_EQ(device->draws[0].ranges[0].instanceCount, 2u);
        EXPECT_EQ(device->draws[1].ranges[0].instanceCount, 1u);
        EXPECT_EQ(device->draws[1].ranges[0].baseInstance, feature ? 2u : 0u) << feature;
    }
    context.instancing = nullptr;
    caps.shaderCaps = savedCaps;
    CleanupMeshRenderNodes();
}

// The forward loop's per-object reflection probes and proxy volume: each set-up writes the two
// probe slots the probes module answers for the node, and the node's volume from the records
// the volume module gives the job (an index past the records, or -1, is no volume).
bool ProbesOfNode(const RenderNode& node, ReflectionProbeState& out)
{
    out.Clear();
    out.slots[0].center = Vector3f(float(node.layer), 0.0f, 0.0f);
    out.slots[0].halfSize = Vector3f(1.0f, 1.0f, 1.0f);
    out.blend = 0.25f;
    return true;
}
void OneVolume(LightProbeVolumeState& state)
{
    state.volumes.clear();
    LightProbeVolumeRecord record;
    record.textureID = 77;
    record.center = Vector3f(0.0f, 0.0f, 0.0f);
    record.extent = Vector3f(2.0f, 2.0f, 2.0f);
    state.volumes.push_back(record);
    state.usable = true;
}

TEST_F(DrawBatcherTest, ForwardObjectValuesWriteTheNodesReflectionProbesAndProxyVolume)
{
    if (!ShaderKeywords::IsInitialized())
        ShaderKeywords::Initialize();
    const ForwardRenderHooks saved = GetForwardRenderHooks();
    const ReflectionProbeNodeHooks savedProbes = GetReflectionProbeNodeHooks();
    const LightProbeVolumeHooks savedVolumes = GetLightProbeVolumeHooks();
    GetForwardRenderHooks() = ForwardRenderHooks();
    RegisterForwardBatcherHooks();
    GetReflectionProbeNodeHooks().nodeProbes = ProbesOfNode;
    GetLightProbeVolumeHooks().fillState = OneVolume;
    const ForwardRenderHooks& hooks = GetForwardRenderHooks();
    Mesh* mesh = Keep(MakeMesh(30));
    NodeSet set;
    set.Build({mesh, mesh});
    set.nodes[0].layer = 3;
    set.nodes[0].lightProbeProxyVolumeIndex = 0;
    set.nodes[1].layer = 5;
    set.nodes[1].lightProbeProxyVolumeIndex = 4; // past the records
    int boxMin = -1, volumeParams = -1;
    ASSERT_TRUE(FindBuiltinVector("quarn_SpecCube0_BoxMin", &boxMin));
    ASSERT_TRUE(FindBuiltinVector("quarn_ProbeVolumeParams", &volumeParams));
    GlobalShaderState state;
    state.m_Value = 0;
    state.m_Properties = nullptr;
    state.m_FlagA = state.m_FlagB = 0;
    void* batcher = OpenForwardBatcher(state, *device, set.nodes.data(), true, false);
    const GfxDeviceState& s = device->GetState();
    EXPECT_EQ(s.builtinVectors[boxMin][3], 0.0f) << "the job starts from empty slots";
    hooks.setObjectValues(batcher, 0, true);
    EXPECT_FLOAT_EQ(s.builtinVectors[boxMin][0], 2.0f);
    EXPECT_FLOAT_EQ(s.builtinVectors[boxMin][3], 0.25f) << "the first slot carries the blend factor";
    EXPECT_EQ(s.builtinVectors[volumeParams][0], 1.0f) << "the volume is used";
    hooks.setObjectValues(batcher, 1, true);
    EXPECT_FLOAT_EQ(s.builtinVectors[boxMin][0], 4.0f);
    EXPECT_EQ(s.builtinVectors[volumeParams][0], 0.0f);
    hooks.closeBatcher(batcher);
    GetReflectionProbeNodeHooks() = savedProbes;
    GetLightProbeVolumeHooks() = savedVolumes;
    GetForwardRenderHooks() = saved;
    CleanupMeshRenderNodes();
}
} // namespace meshrendernodes_tests
