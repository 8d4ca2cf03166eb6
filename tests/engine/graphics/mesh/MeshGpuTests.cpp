// Mesh uploads, draw records and stream lists on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "tests/engine/graphics/mesh/MeshDeviceFixture.h"
#include "tests/engine/graphics/mesh/MeshTestHelpers.h"

namespace mesh_gpu_tests
{
using graphics_tests::GfxLogCapture;
using mesh_helpers::NewMesh;
typedef std::unique_ptr<Mesh, mesh_helpers::MeshDeleter> MeshPtr;

class MeshGpuTest : public mesh_tests::MeshDeviceTest
{
protected:
    void SetUp() override
    {
        MeshDeviceTest::SetUp();
        GfxModuleHooks hooks = GetGfxModuleHooks();
        FillMeshModuleHooks(hooks);
        SetGfxModuleHooks(hooks);
        SetMeshUserMessageDelivery(&mesh_helpers::RecordDelivery);
        log.Clear();
    }
    void TearDown() override
    {
        SetMeshUserMessageDelivery(nullptr);
        SetMeshDeviceHooks(MeshDeviceHooks());
        MeshDeviceTest::TearDown();
    }
    static std::vector<uint16_t> BufferIndices(GfxBuffer* buffer)
    {
        const CpuGfxBuffer* cpu = static_cast<const CpuGfxBuffer*>(buffer);
        const uint16_t* p = reinterpret_cast<const uint16_t*>(cpu->GetData());
        return std::vector<uint16_t>(p, p + cpu->GetDesc().size / 2);
    }
    GfxLogCapture log;
};

TEST_F(MeshGpuTest, AbnormalBoundsEmptyTheMeshInsteadOfUploading)
{
    struct Case
    {
        Vector3f center;
        Vector3f extent;
        bool abnormal;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {Vector3f(std::nanf(""), 0, 0), Vector3f(1, 1, 1), true},
        {Vector3f(1e20f, 1e20f, 0), Vector3f(1, 1, 1), true}, // the squared length overflows
        {Vector3f(1, 2, 3), Vector3f(inf, 1, 1), false},      // only the centre is tested
    };
    for (const Case& c : cases)
    {
        MeshPtr m(NewMesh());
        m->SetName("Rock");
        mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
        m->SetLocalAABBDirect(AABB(c.center, c.extent));
        log.Clear();
        m->UpdateGpuBuffers();
        if (c.abnormal)
        {
            EXPECT_TRUE(GfxLogCapture::Contains("Mesh 'Rock': abnormal mesh bounds - most likely it has some invalid "
                                                "vertices (+/-inifinity or NANs) due to errors exporting.\nMesh bounds min="));
            EXPECT_EQ(m->GetVertexCount(), 0u);
            EXPECT_EQ(m->GetMeshBuffers().streams[0].buffer, nullptr);
            EXPECT_EQ(m->GetLocalAABB().center, Vector3f(0, 0, 0));
        }
        else
        {
            EXPECT_TRUE(GfxLogCapture::Entries().empty());
            EXPECT_NE(m->GetMeshBuffers().streams[0].buffer, nullptr);
            EXPECT_EQ(m->GetMeshFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged), 0);
        }
    }
}

TEST_F(MeshGpuTest, StripAndQuadSubMeshesUploadTriangleListsAfterTheStoredIndices)
{
    MeshPtr m(NewMesh());
    const Vector3f v[6] = {};
    m->SetVertices(v, 6);
    m->SetSubMeshCount(3, false);
    const int32_t strip0[5] = {0, 1, 1, 2, 3};
    const int32_t strip1[4] = {2, 3, 4, 5};
    const int32_t quad[4] = {0, 1, 2, 3};
    ASSERT_TRUE(m->SetIndicesFrom32(strip0, 5, 0, kMeshTopologyTriangleStrip, true));
    ASSERT_TRUE(m->SetIndicesFrom32(strip1, 4, 1, kMeshTopologyTriangleStrip, true));
    ASSERT_TRUE(m->SetIndicesFrom32(quad, 4, 2, kMeshTopologyQuads, true));
    m->UpdateGpuBuffers();
    const std::vector<uint16_t> uploaded = BufferIndices(m->GetMeshBuffers().indexBuffer);
    const std::vector<uint16_t> expected = {0, 1, 1, 2, 3, 2, 3, 4, 5, 0, 1, 2, 3,
                                            1, 2, 3,         // strip 0: one real triangle
                                            2, 3, 4, 4, 3, 5, // strip 1
                                            0, 1, 2, 0, 2, 3}; // the quad
    EXPECT_EQ(uploaded, expected);
    const SubMesh& s1 = m->GetSharedData().subMeshes[1];
    EXPECT_EQ(s1.triangleListFirstByte, 32u);
    EXPECT_EQ(s1.triangleListIndexCount, 6u);
    // The stored indices are untouched.
    EXPECT_EQ(m->GetSharedData().GetIndexCount(), 13u);
    const DrawBuffersRange quadRange = m->GetSubMeshDrawRange(2, false);
    EXPECT_EQ(quadRange.topology, uint32_t(kMeshTopologyTriangles));
    EXPECT_EQ(quadRange.firstIndexByte, 44u);
    EXPECT_EQ(quadRange.indexCount, 6u);
    const DrawBuffersRange stripRange = m->GetSubMeshDrawRange(1, false);
    EXPECT_EQ(stripRange.topology, uint32_t(kMeshTopologyTriangleStrip));
    EXPECT_EQ(stripRange.firstIndexByte, 10u);
}

TEST_F(MeshGpuTest, VertexOnlyChangesLeaveTheIndexBufferAndDynamicBuffersUpdateInPlace)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    m->UpdateGpuBuffers();
    GfxBuffer* indices = m->GetMeshBuffers().indexBuffer;
    GfxBuffer* vertices = m->GetMeshBuffers().streams[0].buffer;
    device->ClearCalls();
    const Vector3f moved[4] = {Vector3f(1, 1, 1), Vector3f(2, 1, 1), Vector3f(2, 2, 1), Vector3f(1, 2, 1)};
    m->SetVertices(moved, 4);
    m->UpdateGpuBuffers();
    EXPECT_EQ(m->GetMeshBuffers().indexBuffer, indices);
    EXPECT_EQ(device->CountCalls("CreateBuffer"), 1); // static buffers are re-created
    (void)vertices;

    m->MarkDynamic();
    m->UpdateGpuBuffers();
    EXPECT_EQ(m->GetMeshBuffers().streams[0].buffer->GetDesc().usage, uint32_t(kGfxBufferModeDynamic));
    GfxBuffer* dynamicVertices = m->GetMeshBuffers().streams[0].buffer;
    device->ClearCalls();
    m->SetVertices(moved, 4);
    m->UpdateGpuBuffers();
    EXPECT_EQ(m->GetMeshBuffers().streams[0].buffer, dynamicVertices);
    EXPECT_EQ(device->CountCalls("UpdateBuffer"), 1);
    EXPECT_EQ(device->CountCalls("CreateBuffer"), 0);
    const float* data = reinterpret_cast<const float*>(static_cast<CpuGfxBuffer*>(dynamicVertices)->GetData());
    EXPECT_EQ(data[3], 2.0f);
}

TEST_F(MeshGpuTest, NonReadableMeshesFreeTheirCpuCopiesUnlessKeptOrSkinned)
{
    struct Case
    {
        bool keepVertices, keepIndices, skinned;
    };
    const Case cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}};
    for (const Case& c : cases)
    {
        MeshPtr m(NewMesh());
        mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
        if (c.skinned)
        {
            BoneWeights4 w[4] = {};
            m->SetBoneWeights(w, 4);
        }
        m->SetKeepVertices(c.keepVertices);
        m->SetKeepIndices(c.keepIndices);
        m->UploadMeshData(true);
        EXPECT_FALSE(m->IsReadable());
        EXPECT_EQ(m->GetSharedData().vertexData.GetDataPtr() != nullptr, c.keepVertices || c.skinned);
        EXPECT_EQ(m->GetSharedData().GetIndexCount() != 0, c.keepIndices || c.skinned);
        // The uploaded buffers and the sub-meshes remain: it still draws.
        EXPECT_NE(m->GetMeshBuffers().streams[0].buffer, nullptr);
        EXPECT_EQ(m->GetSubMeshCount(), 1);
        EXPECT_EQ(m->GetVertexCount(), 4u);
    }
}

TEST_F(MeshGpuTest, TwoBoneSkinWeightsNormaliseAndZeroWeightsFollowTheFirstBone)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    BoneWeights4 w[4] = {};
    w[0] = BoneWeights4{{0.3f, 0.1f, 0.6f, 0.0f}, {1, 2, 3, 0}};
    w[1] = BoneWeights4{{0.0f, 0.0f, 1.0f, 0.0f}, {4, 5, 6, 0}};
    m->SetBoneWeights(w, 4);
    const BoneWeights2* two = static_cast<const BoneWeights2*>(m->GetSkinWeights(2));
    ASSERT_NE(two, nullptr);
    EXPECT_FLOAT_EQ(two[0].weight[0], 0.75f);
    EXPECT_FLOAT_EQ(two[0].weight[1], 0.25f);
    EXPECT_EQ(two[0].boneIndex[1], 2);
    EXPECT_EQ(two[1].weight[0], 1.0f);
    EXPECT_EQ(two[1].weight[1], 0.0f);
    EXPECT_EQ(two[1].boneIndex[0], 4);
    const int32_t* one = static_cast<const int32_t*>(m->GetSkinWeights(1));
    EXPECT_EQ(one[1], 4);
    EXPECT_EQ(m->GetSkinWeights(3), nullptr);
    GfxBuffer* buffer = m->GetSkinBuffer(2);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetDesc().size, 64u);
    EXPECT_EQ(m->GetSkinBuffer(2), buffer);
}

TEST_F(MeshGpuTest, DrawRecordsKeepTheirSnapshotAndPrepareAtMostFourStreams)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    const ColorRGBA32 c[4] = {};
    m->SetColors32(c, 4);
    m->UpdateGpuBuffers();
    MeshRenderingData record;
    record.Init(*m, nullptr, 7, nullptr, nullptr);
    GfxBuffer* drawnIndices = m->GetMeshBuffers().indexBuffer;

    // The main thread edits on: the record keeps drawing its blocks.
    const int32_t tri[3] = {0, 1, 2};
    m->SetIndicesFrom32(tri, 3, 0, kMeshTopologyTriangles, true);
    m->UpdateGpuBuffers();
    EXPECT_NE(&m->GetMeshBuffers(), record.buffers);
    EXPECT_NE(&m->GetSharedData(), record.sharedData);
    EXPECT_EQ(record.buffers->indexBuffer, drawnIndices);

    MeshDrawStreams streams;
    DrawBuffersRange range;
    ASSERT_TRUE(record.PrepareDraw(0x05, 9, streams, range)); // beyond the last sub-mesh: the last
    EXPECT_EQ(range.indexCount, 6u);
    EXPECT_EQ(streams.indexBuffer, drawnIndices);
    EXPECT_EQ(streams.streamCount, 1);
    EXPECT_NE(streams.vertexDeclaration, nullptr);
    record.Release();

    // Default streams for channels the shader reads and the mesh lacks, never past four.
    GetGraphicsCaps().requiredVertexChannelMask = 0xFF;
    MeshPtr split(NewMesh());
    mesh_helpers::MakeQuad(*split, 0, 0, 1, 1);
    split->SetColors32(c, 4);
    BoneWeights4 w[4] = {};
    split->SetBoneWeights(w, 4); // two streams
    MeshPtr extra(NewMesh());
    mesh_helpers::MakeQuad(*extra, 0, 0, 1, 1);
    const float uv[8] = {};
    extra->SetUVs(1, uv, 2, 4);
    extra->UpdateGpuBuffers();
    MeshDrawStreams s;
    ASSERT_TRUE(split->PrepareVertexStreams(s, 0xFF, extra.get()));
    EXPECT_EQ(s.streamCount, 4); // two own, one additional, one default (of two asked)
}

TEST_F(MeshGpuTest, PreviousFrameStreamAndSkinnedBuffersReplaceAndExtendStreams)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    m->UpdateGpuBuffers();
    GfxBufferDesc desc = {};
    desc.size = 48;
    desc.target = kGfxBufferTargetVertex;
    GfxBuffer* current = device->CreateBuffer(desc, nullptr, 0);
    GfxBuffer* previous = device->CreateBuffer(desc, nullptr, 0);
    SkinnedVertexBuffer* holderA = SkinnedVertexBuffer::Create(kMemGeometry, current);
    SkinnedVertexBuffer* holderB = SkinnedVertexBuffer::Create(kMemGeometry, previous);
    MeshRenderingData record;
    record.Init(*m, nullptr, 1, holderA, holderB);
    holderA->Release();
    holderB->Release();
    uint32_t channels = 0x01;
    MeshDrawStreams s;
    ASSERT_TRUE(record.PrepareVertexStreams(channels, s, true));
    EXPECT_EQ(s.streamCount, 2);
    EXPECT_EQ(s.streams[0].buffer, current);
    EXPECT_EQ(s.streams[1].buffer, previous);
    EXPECT_EQ(s.streams[1].stride, 12u);
    EXPECT_EQ(channels, 0x03u);
    record.Release();
    device->DeleteBuffer(current);
    device->DeleteBuffer(previous);
}

TEST_F(MeshGpuTest, RecordsDrawOnAnotherThreadWhileTheMainThreadEdits)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    m->UpdateGpuBuffers();
    std::vector<MeshRenderingData> records(50);
    for (MeshRenderingData& r : records)
    {
        r.Init(*m, nullptr, 1, nullptr, nullptr);
        const Vector3f v[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
        m->SetVertices(v, 4);
        m->UpdateGpuBuffers();
    }
    std::thread renderer([&records] {
        for (MeshRenderingData& r : records)
        {
            MeshDrawStreams s;
            DrawBuffersRange range;
            uint32_t count = 0;
            if (r.PrepareDraw(0x01, 0, s, range))
                count = range.indexCount;
            EXPECT_EQ(count, 6u);
            r.Release();
        }
    });
    for (int i = 0; i < 50; ++i)
    {
        const int32_t tri[3] = {0, 1, 2};
        m->SetIndicesFrom32(tri, 3, 0, kMeshTopologyTriangles, true);
        m->RecalculateBounds();
        m->UpdateGpuBuffers(); // a new buffer set; the records keep theirs
    }
    renderer.join();
}
TEST_F(MeshGpuTest, TopologyQueriesChooseWhichSubMeshesDrawFromTheirCopies)
{
    MeshPtr m(NewMesh());
    const Vector3f v[4] = {};
    m->SetVertices(v, 4);
    m->SetSubMeshCount(2, false);
    const int32_t strip[4] = {0, 1, 2, 3};
    ASSERT_TRUE(m->SetIndicesFrom32(strip, 4, 0, kMeshTopologyTriangleStrip, true));
    ASSERT_TRUE(m->SetIndicesFrom32(strip, 4, 1, kMeshTopologyQuads, true));
    m->UpdateGpuBuffers();
    MeshRenderingData record;
    record.Init(*m, nullptr, 1, nullptr, nullptr);
    MeshDrawStreams s;
    DrawBuffersRange range;
    // Both queries false: strips drawn as strips, quads from their copy.
    ASSERT_TRUE(record.PrepareDraw(0x01, 0, s, range));
    EXPECT_EQ(range.topology, uint32_t(kMeshTopologyTriangleStrip));
    ASSERT_TRUE(record.PrepareDraw(0x01, 1, s, range));
    EXPECT_EQ(range.topology, uint32_t(kMeshTopologyTriangles));
    EXPECT_EQ(range.firstIndexByte, 16u + 12u);
    // The second query true: strips from their copy, quads as quads.
    MeshDeviceHooks hooks;
    hooks.queryTopologyFeature = [](int32_t query) { return query == 5; };
    SetMeshDeviceHooks(hooks);
    ASSERT_TRUE(record.PrepareDraw(0x01, 0, s, range));
    EXPECT_EQ(range.topology, uint32_t(kMeshTopologyTriangles));
    EXPECT_EQ(range.firstIndexByte, 16u);
    EXPECT_EQ(range.indexCount, 6u);
    ASSERT_TRUE(record.PrepareDraw(0x01, 1, s, range));
    EXPECT_EQ(range.topology, uint32_t(kMeshTopologyQuads));
    record.Release();

    // Unloading releases the buffers and asks for a new upload.
    m->UnloadFromGfxDevice();
    EXPECT_EQ(m->GetMeshBuffers().indexBuffer, nullptr);
    EXPECT_EQ(m->GetMeshBuffers().vertexFormat, nullptr);
    EXPECT_EQ(m->GetMeshFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged),
              kMeshVertexDataChanged | kMeshIndexDataChanged);
    EXPECT_TRUE(m->PrepareVertexStreams(s, 0x01, nullptr)); // readable: uploads again
    EXPECT_NE(s.indexBuffer, nullptr);
}
} // namespace mesh_gpu_tests

namespace mesh_gpu_tests_nodevice
{
TEST(MeshWithoutDevice, NonReadableMeshKeepsItsDataWhenNothingWasUploaded)
{
    std::unique_ptr<Mesh, mesh_helpers::MeshDeleter> m(mesh_helpers::NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    ASSERT_FALSE(IsGfxDevice());
    m->UploadMeshData(true);
    EXPECT_FALSE(m->IsReadable());
    EXPECT_NE(m->GetSharedData().vertexData.GetDataPtr(), nullptr);
    EXPECT_EQ(m->GetSharedData().GetIndexCount(), 6u);
    EXPECT_NE(m->GetMeshFlags() & kMeshVertexDataChanged, 0);
}
} // namespace mesh_gpu_tests_nodevice
