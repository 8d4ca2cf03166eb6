// Billboard nodes drawn on the recording device: a lone node through a dynamic chunk, batches as
// groups of one asset (each billboard once, undrawable ones left out) written by geometry jobs of
// at most 512 instances, the draw ranges and the per-draw values.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/mesh/MeshDeviceFixture.h"

namespace billboarddraw_tests
{
BillboardData* MakeData(uint32_t vertexCount, uint32_t triangles)
{
    BillboardData* d = BillboardData::Create(kMemDefault);
    for (uint32_t v = 0; v < vertexCount; ++v)
        d->vertices.push_back(Vector2f(float(v), 1.0f));
    for (uint32_t t = 0; t < triangles; ++t)
    {
        d->indices.push_back(0);
        d->indices.push_back(uint16_t((t + 1) % vertexCount));
        d->indices.push_back(uint16_t((t + 2) % vertexCount));
    }
    d->imageTexCoords.push_back(Vector4f(0, 0, 1, 1));
    d->width = 1;
    d->height = 1;
    return d;
}

// Nodes over records of the given data and x scales (the node index as the x position).
struct NodeSet
{
    std::vector<RenderNode> nodes;
    std::vector<BillboardRenderNodeRecord> records;
    std::vector<uint32_t> indices;
    NodeSet(const std::vector<BillboardData*>& data, const std::vector<float>& scaleX)
        : nodes(data.size()), records(data.size()), indices(data.size())
    {
        for (size_t i = 0; i < data.size(); ++i)
        {
            std::memset(static_cast<void*>(&nodes[i]), 0, sizeof(RenderNode));
            nodes[i].worldMatrix.SetIdentity();
            nodes[i].worldMatrix.Get(0, 3) = float(i);
            data[i]->AddRef();
            records[i] = BillboardRenderNodeRecord{data[i], Vector4f(scaleX[i], 1, 0, 0)};
            nodes[i].customData = &records[i];
            indices[i] = uint32_t(i);
        }
    }
    ~NodeSet()
    {
        for (RenderNode& n : nodes)
            ReleaseBillboardNode(n);
    }
};
} // namespace billboarddraw_tests

class BillboardDrawTest : public mesh_tests::MeshDeviceTest
{
protected:
    void SetUp() override
    {
        MeshDeviceTest::SetUp();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        CreateJobSystem();
        context.device = device;
        context.channelMask = 25;
    }
    void TearDown() override
    {
        DestroyJobSystem();
        CleanupMeshVertexFormatManager();
        InitializeMeshVertexFormatManager();
        MeshDeviceTest::TearDown();
    }
    RenderNodeDrawContext context;
};

TEST_F(BillboardDrawTest, GroupsOfOneAssetDrawEachBillboardOnce)
{
    namespace t = billboarddraw_tests;
    BillboardData* a = t::MakeData(4, 2);
    BillboardData* b = t::MakeData(3, 1);
    struct Case
    {
        std::vector<BillboardData*> data;
        std::vector<float> scaleX;
        uint32_t groups;
        uint32_t instances;
        std::vector<uint32_t> drawnIndexCounts;
    };
    const Case cases[] = {
        // A, B, A: {A, A} (12 indices) then {B} (3).
        {{a, b, a}, {1, 1, 1}, 2, 3, {12, 3}},
        // The middle billboard has scale x 0: one group of two.
        {{a, a, a}, {1, 0, 1}, 1, 2, {12}},
        // Nothing drawable: no draw at all.
        {{a, b}, {0, -1}, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        t::NodeSet set(c.data, c.scaleX);
        device->draws.clear();
        DrawBillboardNodes(set.nodes.data(), set.indices.data(), uint32_t(set.indices.size()), &context);
        const BillboardDrawCounters counters = GetBillboardDrawCounters();
        EXPECT_EQ(counters.groups, c.groups);
        EXPECT_EQ(counters.instances, c.instances);
        ASSERT_EQ(device->draws.size(), c.drawnIndexCounts.size());
        for (size_t k = 0; k < c.drawnIndexCounts.size(); ++k)
        {
            ASSERT_EQ(device->draws[k].ranges.size(), 1u);
            EXPECT_EQ(device->draws[k].ranges[0].indexCount, c.drawnIndexCounts[k]);
        }
    }
    a->Release();
    b->Release();
}

TEST_F(BillboardDrawTest, ElevenHundredInstancesMakeTwoJobsAndOneDraw)
{
    namespace t = billboarddraw_tests;
    BillboardData* a = t::MakeData(4, 2);
    t::NodeSet set(std::vector<BillboardData*>(1100, a), std::vector<float>(1100, 1.0f));
    device->draws.clear();
    DrawBillboardNodes(set.nodes.data(), set.indices.data(), 1100, &context);
    const BillboardDrawCounters counters = GetBillboardDrawCounters();
    EXPECT_EQ(counters.groups, 1u);
    EXPECT_EQ(counters.jobs, 2u);
    EXPECT_EQ(counters.instances, 1100u);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].ranges[0].indexCount, 1100u * 6u);
    a->Release();
}

// The nodes are read by several job threads in blocks: a batch spanning many blocks, with runs
// of two assets and undrawable nodes across block edges, groups as it would on one thread.
TEST_F(BillboardDrawTest, NodesReadOnSeveralWorkersGroupAsOnOne)
{
    namespace t = billboarddraw_tests;
    BillboardData* a = t::MakeData(4, 2);
    BillboardData* b = t::MakeData(3, 1);
    std::vector<BillboardData*> data;
    std::vector<float> scaleX;
    uint32_t drawnA = 0, drawnB = 0;
    for (uint32_t i = 0; i < 6000; ++i)
    {
        const bool useB = (i / 700) % 3 == 1;
        const bool drawable = i % 257 != 3;
        data.push_back(useB ? b : a);
        scaleX.push_back(drawable ? 1.0f : 0.0f);
        if (drawable)
            (useB ? drawnB : drawnA) += 1;
    }
    t::NodeSet set(data, scaleX);
    for (int32_t processors : {1, 4})
    {
        DestroyJobSystem();
        SetProcessorCountOverride(processors);
        CreateJobSystem();
        device->draws.clear();
        DrawBillboardNodes(set.nodes.data(), set.indices.data(), uint32_t(set.indices.size()), &context);
        const BillboardDrawCounters counters = GetBillboardDrawCounters();
        EXPECT_EQ(counters.groups, 2u) << processors;
        EXPECT_EQ(counters.instances, drawnA + drawnB) << processors;
        ASSERT_EQ(device->draws.size(), 2u) << processors;
        // The leader is an A: every A first (6 indices each), then every B (3 each).
        EXPECT_EQ(device->draws[0].ranges[0].indexCount, drawnA * 6u) << processors;
        EXPECT_EQ(device->draws[1].ranges[0].indexCount, drawnB * 3u) << processors;
    }
    SetProcessorCountOverride(0);
    a->Release();
    b->Release();
}

namespace billboarddraw_tests
{
// The bytes a batch should draw, group by group: the grouping over the nodes in draw order and
// each group written whole.
struct ExpectedGroup
{
    uint32_t instances;
    std::vector<uint16_t> indices;
    std::vector<uint8_t> vertices;
};
std::vector<ExpectedGroup> ExpectedGroups(const NodeSet& set)
{
    std::vector<const BillboardData*> data;
    std::vector<Vector4f> vectors;
    std::vector<BillboardInstance> instances;
    for (uint32_t i : set.indices)
    {
        const RenderNode& node = set.nodes[i];
        const BillboardRenderNodeRecord* rec = static_cast<const BillboardRenderNodeRecord*>(node.customData);
        data.push_back(rec != nullptr ? rec->data : nullptr);
        vectors.push_back(rec != nullptr ? rec->billboard : Vector4f(0, 0, 0, 0));
        instances.push_back(BillboardInstance{data.back(),
                                              Vector3f(node.worldMatrix.Get(0, 3), node.worldMatrix.Get(1, 3),
                                                       node.worldMatrix.Get(2, 3)),
                                              vectors.back()});
    }
    dynamic_array<uint32_t> order(kMemTempAlloc), sizes(kMemTempAlloc);
    PlanBillboardGroups(data.data(), vectors.data(), uint32_t(data.size()), order, sizes);
    std::vector<ExpectedGroup> groups;
    size_t next = 0;
    for (uint32_t n : sizes)
    {
        std::vector<BillboardInstance> group;
        for (uint32_t k = 0; k < n; ++k)
            group.push_back(instances[order[next++]]);
        const BillboardData& d = *group[0].data;
        ExpectedGroup e;
        e.instances = n;
        e.indices.resize(size_t(n) * d.indices.size());
        e.vertices.resize(size_t(n) * d.vertices.size() * kBillboardVertexStride);
        WriteBillboardGeometry(e.vertices.data(), e.indices.data(), d, group.data(), 0, n, 0);
        groups.push_back(std::move(e));
    }
    return groups;
}
} // namespace billboarddraw_tests

// Batches of several groups, with nodes that break the usual run (one asset, all drawable) at
// and between the groups' starts, in draw order and reversed: every drawn index and vertex is
// what the grouping and the geometry writer give, on one processor and on four.
TEST_F(BillboardDrawTest, BatchesOfSeveralGroupsDrawWhatTheGroupingGives)
{
    namespace t = billboarddraw_tests;
    // 32 vertices: groups of 2047, three jobs each.
    BillboardData* a = t::MakeData(32, 30);
    BillboardData* b = t::MakeData(3, 1);
    const uint32_t kNodes = 6000;
    struct Case
    {
        const char* name;
        int32_t breakAt; // -1: none
        int kind;        // 0 scale 0, 1 asset B, 2 no record
        bool reversed;
    };
    const Case cases[] = {
        {"one run", -1, 0, false},
        {"one run reversed", -1, 0, true},
        {"scale 0 inside the second group", 3000, 0, false},
        {"asset B inside the last group", 5000, 1, false},
        {"no record inside the first group", 100, 2, false},
        {"scale 0 at the second group's start", 2047, 0, false},
        {"asset B first", 0, 1, false},
        {"scale 0 inside a group, reversed", 4500, 0, true},
    };
    ASSERT_EQ(device, GetRealGfxDevice());
    for (int32_t processors : {1, 4})
    {
        DestroyJobSystem();
        SetProcessorCountOverride(processors);
        CreateJobSystem();
        for (const Case& c : cases)
        {
            std::vector<BillboardData*> data(kNodes, a);
            std::vector<float> scaleX(kNodes, 1.0f);
            if (c.breakAt >= 0 && c.kind == 0)
                scaleX[size_t(c.breakAt)] = 0.0f;
            if (c.breakAt >= 0 && c.kind == 1)
                data[size_t(c.breakAt)] = b;
            t::NodeSet set(data, scaleX);
            for (uint32_t i = 0; i < kNodes; ++i)
                set.records[i].billboard.z = float(i % 11);
            if (c.breakAt >= 0 && c.kind == 2)
            {
                set.records[size_t(c.breakAt)].data->Release();
                set.records[size_t(c.breakAt)].data = nullptr;
                set.nodes[size_t(c.breakAt)].customData = nullptr;
            }
            if (c.reversed)
                for (uint32_t i = 0; i < kNodes; ++i)
                    set.indices[i] = kNodes - 1 - i;
            const std::vector<t::ExpectedGroup> expected = t::ExpectedGroups(set);
            device->draws.clear();
            DrawBillboardNodes(set.nodes.data(), set.indices.data(), kNodes, &context);
            const BillboardDrawCounters counters = GetBillboardDrawCounters();
            SCOPED_TRACE(testing::Message() << c.name << ", " << processors << " processors");
            EXPECT_EQ(counters.groups, uint32_t(expected.size()));
            ASSERT_EQ(device->draws.size(), expected.size());
            uint32_t instances = 0;
            for (size_t g = 0; g < expected.size(); ++g)
            {
                const mesh_tests::RecordedDraw& draw = device->draws[g];
                ASSERT_EQ(draw.ranges.size(), 1u);
                const DrawBuffersRange& r = draw.ranges[0];
                ASSERT_EQ(r.indexCount, expected[g].indices.size()) << g;
                ASSERT_FALSE(draw.streams.empty());
                const uint8_t* ib = static_cast<const CpuGfxBuffer*>(draw.indexBuffer)->GetData() + r.firstIndexByte;
                const uint8_t* vb = static_cast<const CpuGfxBuffer*>(draw.streams[0].buffer)->GetData() +
                                    size_t(r.baseVertex) * kBillboardVertexStride;
                EXPECT_EQ(std::memcmp(ib, expected[g].indices.data(), expected[g].indices.size() * 2), 0) << g;
                EXPECT_EQ(std::memcmp(vb, expected[g].vertices.data(), expected[g].vertices.size()), 0) << g;
                instances += expected[g].instances;
            }
            EXPECT_EQ(counters.instances, instances);
        }
    }
    SetProcessorCountOverride(0);
    a->Release();
    b->Release();
}

TEST_F(BillboardDrawTest, ALoneNodeDrawsThroughAChunkUnlessItsScaleIsNotPositive)
{
    namespace t = billboarddraw_tests;
    BillboardData* a = t::MakeData(3, 1);
    t::NodeSet set({a, a}, {1.0f, 0.0f});
    device->draws.clear();
    DrawBillboardNode(set.nodes[0], &context);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].ranges[0].indexCount, 3u);
    DrawBillboardNode(set.nodes[1], &context);
    EXPECT_EQ(device->draws.size(), 1u);
    // An asset without vertices draws nothing and divides by nothing.
    BillboardData* empty = t::MakeData(0, 0);
    t::NodeSet none({empty, empty}, {1.0f, 1.0f});
    DrawBillboardNodes(none.nodes.data(), none.indices.data(), 2, &context);
    EXPECT_EQ(device->draws.size(), 1u);
    a->Release();
    empty->Release();
}

namespace billboarddraw_tests
{
// One dynamic-VBO geometry job writing 3 vertices of 36 bytes (floats 1000 + k) and 3 indices.
struct PendingJob
{
    DynamicVBOGeometryJobData header;
    DynamicVBOGeometryJobEntry entry;
};
void WritePendingJob(void* userData, uint32_t)
{
    PendingJob& job = *static_cast<PendingJob*>(userData);
    float* v = static_cast<float*>(job.entry.vertexDestination);
    for (uint32_t k = 0; v != nullptr && k < 27; ++k)
        v[k] = 1000.0f + float(k);
    for (uint16_t k = 0; job.entry.indexDestination != nullptr && k < 3; ++k)
        job.entry.indexDestination[k] = k;
}
} // namespace billboarddraw_tests

// A lone billboard drawn while another producer's geometry job still holds the dynamic VBO's
// chunk (buffers shared at offsets): the lone chunk comes after it, and both draw what was
// written into them.
TEST_F(BillboardDrawTest, ALoneNodeLeavesAPendingGeometryJobsChunkAlone)
{
    namespace t = billboarddraw_tests;
    ASSERT_EQ(device->GetDynamicVBOIfCreated(), nullptr);
    device->SetDynamicVBOConfiguration(2, 1u << 20, 1u << 16);
    BillboardData* a = t::MakeData(3, 1);
    t::NodeSet set({a}, {1.0f});
    t::PendingJob job;
    job.header.entries = &job.entry;
    job.header.records = nullptr;
    job.entry = DynamicVBOGeometryJobEntry{kBillboardVertexStride, 3, 3, 0, nullptr, nullptr};
    DynamicVBOChunkHandle pending;
    device->ScheduleDynamicVBOGeometryJobs(&t::WritePendingJob, nullptr, nullptr, &job, 1, kPrimitiveTriangles,
                                           &pending);
    ASSERT_NE(pending.vbPtr, nullptr);
    device->draws.clear();
    DrawBillboardNode(set.nodes[0], &context);
    device->CompletePendingDynamicVBOGeometryJob();
    device->GetDynamicVBO()->DrawChunk(pending, 25, 25, nullptr, nullptr, 0);
    ASSERT_EQ(device->draws.size(), 2u);
    // The billboard's draw: its own shape and position.
    const t::ExpectedGroup lone = t::ExpectedGroups(set)[0];
    const auto bytesOf = [](const mesh_tests::RecordedDraw& draw, size_t vertexBytes, const uint8_t*& ib) {
        ib = static_cast<const CpuGfxBuffer*>(draw.indexBuffer)->GetData() + draw.ranges[0].firstIndexByte;
        return static_cast<const CpuGfxBuffer*>(draw.streams[0].buffer)->GetData() +
               size_t(draw.ranges[0].baseVertex) * vertexBytes;
    };
    const uint8_t* ib = nullptr;
    const uint8_t* vb = bytesOf(device->draws[0], kBillboardVertexStride, ib);
    EXPECT_EQ(std::memcmp(vb, lone.vertices.data(), lone.vertices.size()), 0);
    EXPECT_EQ(std::memcmp(ib, lone.indices.data(), lone.indices.size() * 2), 0);
    // The job's draw: what the job wrote.
    vb = bytesOf(device->draws[1], kBillboardVertexStride, ib);
    for (uint32_t k = 0; k < 27; ++k)
    {
        float f;
        std::memcpy(&f, vb + 4 * k, 4);
        EXPECT_EQ(f, 1000.0f + float(k)) << k;
    }
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(ib);
    EXPECT_EQ(indices[0] + indices[1] * 10 + indices[2] * 100, 210);
    a->Release();
}

TEST_F(BillboardDrawTest, CameraParamsSwitchTheKeywordAndAScopePutsThemBack)
{
    if (!AreBuiltinShaderParamNamesInitialized())
        InitBuiltinShaderParamNames();
    const bool ownsKeywords = !ShaderKeywords::IsInitialized();
    if (ownsKeywords)
        ShaderKeywords::Initialize();
    GfxDeviceState& state = device->GetStateForWrite();
    ShaderKeywordSet keywords;
    int normal = -1, params = -1;
    ASSERT_TRUE(FindBuiltinVector("quarn_BillboardNormal", &normal));
    ASSERT_TRUE(FindBuiltinVector("quarn_BillboardCameraParams", &params));
    Matrix4x4f view;
    view.SetIdentity();
    state.builtinParamsDirty = false;
    const float angle = SetBillboardCameraParams(keywords, state, true, view, Vector3f(1, 2, 3));
    EXPECT_NEAR(angle, 1.5707963f, 1e-6f);
    EXPECT_TRUE(state.builtinParamsDirty);
    EXPECT_FLOAT_EQ(state.builtinVectors[normal][2], 1.0f);
    EXPECT_FLOAT_EQ(state.builtinVectors[params][1], 2.0f);
    EXPECT_NEAR(state.builtinVectors[params][3], angle, 1e-6f);
    const int keyword = ShaderKeywords::GetKeywordIndex("BILLBOARD_FACE_CAMERA_POS");
    ASSERT_GE(keyword, 0);
    EXPECT_TRUE(keywords.IsEnabled(keyword));
    {
        // A shadow pass's own view, turned 90 degrees about y.
        BillboardCameraParamsScope scope(keywords, state);
        Matrix4x4f turned;
        turned.SetIdentity();
        turned.Get(0, 0) = 0;
        turned.Get(0, 2) = -1;
        turned.Get(2, 0) = 1;
        turned.Get(2, 2) = 0;
        scope.Apply(false, turned, Vector3f(7, 8, 9));
        EXPECT_FLOAT_EQ(state.builtinVectors[params][0], 7.0f);
        EXPECT_FALSE(keywords.IsEnabled(keyword));
    }
    EXPECT_FLOAT_EQ(state.builtinVectors[params][0], 1.0f);
    EXPECT_NEAR(state.builtinVectors[params][3], angle, 1e-6f);
    EXPECT_TRUE(keywords.IsEnabled(keyword));

    // Shadow rendering's bracket on the global keywords and the engine device: the light's view
    // while its passes draw, the camera's again afterwards; a second save while one is open and
    // calls outside a bracket change nothing.
    const bool ownsGlobals = GlobalShaderState::Get() == nullptr;
    if (ownsGlobals)
        GlobalShaderState::Create();
    ShaderKeywordSet& global = GlobalShaderState::Get()->m_Keywords;
    SetBillboardCameraParams(global, state, true, view, Vector3f(1, 2, 3));
    SaveBillboardCameraStateForShadows();
    SaveBillboardCameraStateForShadows();
    SetShadowBillboardCameraParams(view, Vector3f(4, 5, 6), false);
    EXPECT_FLOAT_EQ(state.builtinVectors[params][0], 4.0f);
    EXPECT_FALSE(global.IsEnabled(keyword));
    RestoreBillboardCameraStateAfterShadows();
    EXPECT_FLOAT_EQ(state.builtinVectors[params][0], 1.0f);
    EXPECT_TRUE(global.IsEnabled(keyword));
    RestoreBillboardCameraStateAfterShadows();
    SetShadowBillboardCameraParams(view, Vector3f(4, 5, 6), false);
    EXPECT_FLOAT_EQ(state.builtinVectors[params][0], 1.0f);
    if (ownsGlobals)
        GlobalShaderState::Destroy();
    if (ownsKeywords)
        ShaderKeywords::Cleanup();
}
