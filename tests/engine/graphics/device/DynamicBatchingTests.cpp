// Dynamic batching on the recording device: what the batch wrote and drew is read back and
// compared with vertices and indices computed here.
#include <algorithm>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/device/DynamicBatching.h"
#include "engine/graphics/mesh/TransformVertices.h"
#include "engine/graphics/mesh/VertexData.h"
#include "tests/engine/graphics/device/DeviceDrawFixture.h"

namespace dynamicbatching_tests
{
using devicedraw_tests::DrawCopy;
using devicedraw_tests::FloatAt;
using graphics_tests::GfxLogCapture;

const uint32_t kMask = 0x0B; // position, normal, uv0: 32 bytes per vertex

// Vertex i of a mesh: position (i, seed, 1), normal (0, 1, 0) scaled by the seed, uv (i, -i).
void FillMesh(VertexData& data, uint32_t count, float seed)
{
    data.Resize(count, kMask, 0, kDefaultStreamMasks, kDefaultChannelFormats);
    for (uint32_t i = 0; i < count; ++i)
    {
        float* p = reinterpret_cast<float*>(data.GetChannelPointer(kShaderChannelVertex, i).data);
        float* n = reinterpret_cast<float*>(data.GetChannelPointer(kShaderChannelNormal, i).data);
        float* t = reinterpret_cast<float*>(data.GetChannelPointer(kShaderChannelTexCoord0, i).data);
        p[0] = float(i);
        p[1] = seed;
        p[2] = 1.0f;
        n[0] = 0.0f;
        n[1] = seed;
        n[2] = 0.0f;
        t[0] = float(i);
        t[1] = -float(i);
    }
}

Matrix4x4f ScaleAndMove(float scale, float dx)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(scale, scale, scale));
    m.Get(0, 3) = dx;
    return m;
}

class DynamicBatchingTest : public devicedraw_tests::DeviceDrawTest
{
protected:
    void Begin(int maxVertices, int maxIndices, uint32_t topology)
    {
        ASSERT_TRUE(device->BeginDynamicBatching(kMask, kMask, 32, decl, maxVertices, maxIndices, topology));
    }
    // Vertex slot of the draw: position, normal and uv as expected.
    static void ExpectVertex(const DrawCopy& draw, uint32_t slot, const Matrix4x4f& m, uint32_t i, float seed)
    {
        const Vector3f p = m.MultiplyPoint3(Vector3f(float(i), seed, 1.0f));
        const Vector3f n = m.MultiplyVector3(Vector3f(0.0f, seed, 0.0f));
        const size_t base = size_t(slot) * 32;
        EXPECT_FLOAT_EQ(FloatAt(draw.vertices, base + 0), p.x) << slot;
        EXPECT_FLOAT_EQ(FloatAt(draw.vertices, base + 4), p.y) << slot;
        EXPECT_FLOAT_EQ(FloatAt(draw.vertices, base + 8), p.z) << slot;
        EXPECT_FLOAT_EQ(FloatAt(draw.vertices, base + 16), n.y) << slot;
        EXPECT_EQ(FloatAt(draw.vertices, base + 24), float(i)) << slot;
        EXPECT_EQ(FloatAt(draw.vertices, base + 28), -float(i)) << slot;
    }

    VertexDeclaration* decl = reinterpret_cast<VertexDeclaration*>(0x40);
};

TEST_F(DynamicBatchingTest, TrianglesAreTransformedRebasedAndCounted)
{
    VertexData a, b;
    FillMesh(a, 4, 1.0f);
    FillMesh(b, 6, 2.0f);
    BatchVertexSource sa, sb;
    MakeBatchVertexSource(a, sa, 4);
    MakeBatchVertexSource(b, sb, 100); // clamped to the 6 it holds
    EXPECT_EQ(sb.vertexCount, 6u);
    const uint16_t ia[] = {0, 1, 2, 2, 1, 3};
    const uint16_t ib[] = {2, 3, 4, 4, 3, 5}; // mesh b from its vertex 2 on
    const Matrix4x4f ma = ScaleAndMove(2.0f, 10.0f), mb = ScaleAndMove(0.5f, -3.0f);
    device->ClearCalls();
    Begin(100, 300, kPrimitiveTriangles);
    device->DynamicBatchMesh(ma, sa, 0, 4, ia, 6, 0, 0);
    device->DynamicBatchMesh(mb, sb, 2, 4, ib, 6, 0, 0);
    device->EndDynamicBatching(4);

    ASSERT_EQ(device->copies.size(), 1u);
    const DrawCopy& draw = device->copies[0];
    EXPECT_EQ(draw.topology, uint32_t(kPrimitiveTriangles));
    EXPECT_EQ(draw.stride, 32u);
    EXPECT_EQ(draw.vertexCount, 8u);
    EXPECT_EQ(draw.declaration, decl);
    EXPECT_EQ(draw.channelMask, kMask);
    const std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    EXPECT_EQ(draw.indices, indices);
    for (uint32_t i = 0; i < 4; ++i)
        ExpectVertex(draw, i, ma, i, 1.0f);
    for (uint32_t i = 0; i < 4; ++i)
        ExpectVertex(draw, 4 + i, mb, 2 + i, 2.0f);
    // The batch is drawn with the identity world matrix and the caller's transform type.
    EXPECT_STREQ(device->LastCallOf("SetWorldMatrixAndType").c_str(),
                 "SetWorldMatrixAndType([1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1], 4)");
    const GfxDeviceStats& stats = device->GetFrameStats();
    EXPECT_EQ(stats.dynamicBatches, 1u);
    EXPECT_EQ(stats.dynamicBatchedMeshes, 2u);
    EXPECT_EQ(stats.dynamicBatchedPrimitives, 4u);
    EXPECT_EQ(stats.dynamicBatchedVertices, 8u);
    EXPECT_FALSE(device->GetDynamicBatchingState().active);
    // After the end further meshes are ignored.
    device->DynamicBatchMesh(ma, sa, 0, 4, ia, 6, 0, 0);
    device->EndDynamicBatching(0);
    EXPECT_EQ(device->copies.size(), 1u);
    EXPECT_EQ(stats.dynamicBatches, 1u);
}

TEST_F(DynamicBatchingTest, StripsAreStitchedAndKeepTheirWinding)
{
    VertexData a, b;
    FillMesh(a, 3, 1.0f);
    FillMesh(b, 4, 1.0f);
    BatchVertexSource sa, sb;
    MakeBatchVertexSource(a, sa, 3);
    MakeBatchVertexSource(b, sb, 4);
    const uint16_t ia[] = {0, 1, 2};
    const uint16_t ib[] = {0, 1, 2, 3};
    Matrix4x4f m;
    m.SetIdentity();
    Begin(64, 64, kPrimitiveTriangleStrip);
    device->DynamicBatchMesh(m, sa, 0, 3, ia, 3, 0, 0);
    device->DynamicBatchMesh(m, sb, 0, 4, ib, 4, 0, 0);
    device->EndDynamicBatching(0);
    ASSERT_EQ(device->copies.size(), 1u);
    // 3, a repeat of its last (odd count), 2 stitching indices, then the second mesh's 4.
    const std::vector<uint16_t> indices = {0, 1, 2, 2, 2, 3, 3, 4, 5, 6};
    EXPECT_EQ(device->copies[0].indices, indices);
    EXPECT_EQ(device->copies[0].topology, uint32_t(kPrimitiveTriangleStrip));
    EXPECT_EQ(device->GetFrameStats().dynamicBatchedPrimitives, 8u);
}

TEST_F(DynamicBatchingTest, QuadsBecomeTrianglePairs)
{
    VertexData a;
    FillMesh(a, 40, 1.0f);
    BatchVertexSource sa;
    MakeBatchVertexSource(a, sa, 40);
    Matrix4x4f m;
    m.SetIdentity();
    // Six quad indices: one pair, the two trailing indices dropped.
    const uint16_t six[] = {0, 1, 2, 3, 4, 5};
    Begin(64, 8, kPrimitiveQuads); // room for 8 / 4 x 6 = 12 indices
    device->DynamicBatchMesh(m, sa, 0, 6, six, 6, 0, 0);
    device->EndDynamicBatching(0);
    ASSERT_EQ(device->copies.size(), 1u);
    const std::vector<uint16_t> pair = {0, 1, 2, 0, 2, 3};
    EXPECT_EQ(device->copies[0].indices, pair);
    EXPECT_EQ(device->copies[0].topology, uint32_t(kPrimitiveTriangles));

    // Ten quads count twenty primitives.
    std::vector<uint16_t> quads(40);
    for (uint16_t i = 0; i < 40; ++i)
        quads[i] = i;
    device->ResetFrameStats();
    Begin(64, 40, kPrimitiveQuads);
    device->DynamicBatchMesh(m, sa, 0, 40, quads.data(), 40, 0, 0);
    device->EndDynamicBatching(0);
    EXPECT_EQ(device->GetFrameStats().dynamicBatchedPrimitives, 20u);
    ASSERT_EQ(device->copies.size(), 2u);
    EXPECT_EQ(device->copies[1].indices.size(), 60u);
    EXPECT_EQ(device->copies[1].indices[59], 39);
}

TEST_F(DynamicBatchingTest, AMeshThatDoesNotFitIsLeftOutOncePerBatch)
{
    GfxLogCapture log;
    VertexData a, noNormals;
    FillMesh(a, 8, 1.0f);
    noNormals.Resize(8, 0x09, 0, kDefaultStreamMasks, kDefaultChannelFormats);
    BatchVertexSource sa, sn;
    MakeBatchVertexSource(a, sa, 8);
    MakeBatchVertexSource(noNormals, sn, 8);
    const uint16_t idx[] = {0, 1, 2, 3, 4, 5};
    Matrix4x4f m;
    m.SetIdentity();
    Begin(10, 9, kPrimitiveTriangles);
    device->DynamicBatchMesh(m, sa, 0, 8, idx, 6, 0, 0);
    device->DynamicBatchMesh(m, sa, 0, 8, idx, 6, 0, 0); // 16 vertices > 10
    device->DynamicBatchMesh(m, sa, 0, 2, idx, 6, 0, 0); // 12 indices > 9
    device->DynamicBatchMesh(m, sn, 0, 2, idx, 3, 0, 0); // 20 bytes per vertex, stride 32
    device->DynamicBatchMesh(m, sa, 6, 4, idx, 0, 0, 0); // vertices 6..9 of 8
    EXPECT_EQ(GfxLogCapture::Entries().size(), 1u);
    device->EndDynamicBatching(0);
    ASSERT_EQ(device->copies.size(), 1u);
    EXPECT_EQ(device->copies[0].vertexCount, 8u);
    EXPECT_EQ(device->copies[0].indexCount, 6u);
    EXPECT_EQ(device->GetFrameStats().dynamicBatchedMeshes, 1u);
    // The next batch reports again.
    Begin(4, 4, kPrimitiveTriangles);
    device->DynamicBatchMesh(m, sa, 0, 8, idx, 6, 0, 0);
    device->EndDynamicBatching(0);
    EXPECT_EQ(GfxLogCapture::Entries().size(), 2u);
    EXPECT_EQ(device->copies.size(), 1u); // an empty batch draws nothing
}

// Meshes appended again and again (renderers of a few sprites taking turns): each keeps the bytes
// it writes alone, whatever came before it. Rows repeat a source, take turns among more sources
// than the device keeps set-ups for, and give a source of the same vertex block another range,
// layout or size-changing flags.
TEST_F(DynamicBatchingTest, RepeatedMeshesWriteWhatEachWritesAlone)
{
    GfxLogCapture log;
    const uint32_t kMeshes = 6;
    VertexData data[kMeshes];
    BatchVertexSource sources[kMeshes];
    for (uint32_t k = 0; k < kMeshes; ++k)
    {
        FillMesh(data[k], 4, float(k + 1));
        MakeBatchVertexSource(data[k], sources[k], 4);
    }
    // Mesh 0's block read without its uv: 24 bytes a vertex, refused by the 32-byte batch.
    BatchVertexSource withoutUV = sources[0];
    withoutUV.channels.channels[kShaderChannelTexCoord0].dimension = 0;
    BatchVertexSource firstThree = sources[0];
    firstThree.vertexCount = 3;
    struct Row
    {
        const BatchVertexSource* source;
        uint32_t first, count, flags;
        bool drawn;
    };
    const Row rows[] = {
        {&sources[0], 0, 4, 0, true},
        {&sources[0], 0, 4, kTransformMirrorX, true},
        {&sources[1], 0, 4, kTransformMirrorY, true},
        {&sources[0], 1, 3, 0, true},
        {&firstThree, 0, 3, kTransformMirrorX | kTransformMirrorY, true},
        {&withoutUV, 0, 4, 0, false},
        {&sources[0], 0, 4, kTransformWriteColor, false}, // 36 bytes a vertex
        {&sources[0], 0, 4, kTransformInverseTranspose, true},
        {&firstThree, 0, 4, 0, false}, // past the source's three vertices
        {&sources[2], 0, 4, 0, true},
        {&sources[3], 0, 4, 0, true},
        {&sources[4], 0, 4, kTransformMirrorX, true},
        {&sources[5], 0, 4, 0, true},
        {&sources[0], 0, 4, kTransformMirrorY, true},
        {&sources[1], 2, 2, 0, true},
        {&sources[5], 0, 4, kTransformMirrorX, true},
        {&sources[0], 0, 4, 0, true},
    };
    std::vector<uint8_t> expected;
    std::vector<uint16_t> expectedIndices;
    uint32_t base = 0;
    const uint16_t idx[] = {0, 1, 2, 2, 1, 3};
    Begin(200, 300, kPrimitiveTriangles);
    for (size_t r = 0; r < sizeof(rows) / sizeof(rows[0]); ++r)
    {
        const Row& row = rows[r];
        const Matrix4x4f m = ScaleAndMove(1.0f + float(r), float(r));
        const uint16_t rangeIndices[] = {uint16_t(row.first), uint16_t(row.first + 1), uint16_t(row.first + 2)};
        device->DynamicBatchMesh(m, *row.source, row.first, row.count, row.count == 4 ? idx : rangeIndices,
                                 row.count == 4 ? 6u : 3u, row.flags, 0);
        if (!row.drawn)
            continue;
        std::vector<uint8_t> alone(size_t(row.count) * 32);
        ASSERT_EQ(BatchTransformVertices(alone.data(), m, *row.source, row.first, row.count, kMask, row.flags, 0),
                  row.count)
            << r;
        expected.insert(expected.end(), alone.begin(), alone.end());
        if (row.count == 4)
            for (uint16_t i : idx)
                expectedIndices.push_back(uint16_t(i + base));
        else
            for (uint16_t i : rangeIndices)
                expectedIndices.push_back(uint16_t(i - row.first + base));
        base += row.count;
    }
    device->EndDynamicBatching(0);
    ASSERT_EQ(device->copies.size(), 1u);
    EXPECT_EQ(device->copies[0].vertexCount, base);
    EXPECT_TRUE(device->copies[0].vertices == expected);
    EXPECT_EQ(device->copies[0].indices, expectedIndices);
    EXPECT_EQ(GfxLogCapture::Entries().size(), 1u); // one report for the batch's refusals
    // The next batch takes mesh 0 through a source made again in the same place from mesh 1.
    MakeBatchVertexSource(data[1], sources[0], 4);
    Matrix4x4f m;
    m.SetIdentity();
    Begin(4, 6, kPrimitiveTriangles);
    device->DynamicBatchMesh(m, sources[0], 0, 4, idx, 6, 0, 0);
    device->EndDynamicBatching(0);
    ASSERT_EQ(device->copies.size(), 2u);
    std::vector<uint8_t> alone(4 * 32);
    ASSERT_EQ(BatchTransformVertices(alone.data(), m, sources[1], 0, 4, kMask, 0, 0), 4u);
    EXPECT_TRUE(device->copies[1].vertices == alone);
}

// A run of sprites (DynamicBatchSprites) writes the vertices, indices and refusals that its
// sprites write through DynamicBatchMesh one by one, in both list and strip batches: meshes
// taking turns, mirror flags, a size-changing flag on a mesh whose set-up the run already made,
// a mesh past the batch's room, a sprite without a matrix and one naming no mesh of the table.
TEST_F(DynamicBatchingTest, ASpriteRunWritesWhatItsSpritesWriteOneByOne)
{
    GfxLogCapture log;
    VertexData data[3];
    for (uint32_t k = 0; k < 3; ++k)
        FillMesh(data[k], 4, float(k + 1));
    const uint16_t quad[] = {0, 1, 2, 2, 1, 3};
    const uint16_t tail[] = {1, 2, 3};
    BatchSpriteMesh meshes[3];
    for (uint32_t k = 0; k < 3; ++k)
    {
        MakeBatchVertexSource(data[k], meshes[k].source, 4);
        meshes[k].indices = k == 2 ? tail : quad;
        meshes[k].firstVertex = k == 2 ? 1 : 0;
        meshes[k].vertexCount = k == 2 ? 3 : 4;
        meshes[k].indexCount = k == 2 ? 3 : 6;
    }
    struct Row
    {
        uint32_t mesh, flags;
        bool matrix;
    };
    const Row rows[] = {
        {0, 0, true},
        {1, kTransformMirrorX, true},
        {0, kTransformMirrorY, true},
        {2, 0, true},
        {0, kTransformWriteColor, true}, // 36 bytes a vertex: refused
        {1, 0, false},                   // no matrix: left out
        {7, 0, true},                    // no such mesh: left out
        {1, kTransformMirrorX | kTransformMirrorY, true},
        {2, kTransformInverseTranspose, true},
        {0, 0, true},
        {1, 0, true}, // past the batch's 28 vertices: refused
    };
    const uint32_t rowCount = sizeof(rows) / sizeof(rows[0]);
    std::vector<Matrix4x4f> matrices;
    for (uint32_t r = 0; r < rowCount; ++r)
        matrices.push_back(ScaleAndMove(1.0f + float(r), float(r)));
    const uint32_t topologies[] = {kPrimitiveTriangles, kPrimitiveTriangleStrip};
    for (uint32_t topology : topologies)
    {
        SCOPED_TRACE(topology);
        device->copies.clear();
        const size_t logBefore = GfxLogCapture::Entries().size();
        Begin(28, 200, topology);
        for (uint32_t r = 0; r < rowCount; ++r)
        {
            const Row& row = rows[r];
            if (!row.matrix || row.mesh >= 3)
                continue;
            const BatchSpriteMesh& m = meshes[row.mesh];
            device->DynamicBatchMesh(matrices[r], m.source, m.firstVertex, m.vertexCount, m.indices, m.indexCount,
                                     row.flags, 0xFF112233u + r);
        }
        device->EndDynamicBatching(0);
        const uint32_t meshesOneByOne = device->GetFrameStats().dynamicBatchedMeshes;
        std::vector<BatchSprite> run;
        for (uint32_t r = 0; r < rowCount; ++r)
            run.push_back(BatchSprite{rows[r].matrix ? &matrices[r] : nullptr, rows[r].mesh, rows[r].flags,
                                      0xFF112233u + r});
        Begin(28, 200, topology);
        device->DynamicBatchSprites(meshes, 3, run.data(), uint32_t(run.size()));
        device->EndDynamicBatching(0);
        ASSERT_EQ(device->copies.size(), 2u);
        EXPECT_EQ(device->copies[0].vertexCount, 26u);
        EXPECT_EQ(device->copies[1].vertexCount, device->copies[0].vertexCount);
        EXPECT_TRUE(device->copies[1].vertices == device->copies[0].vertices);
        EXPECT_EQ(device->copies[1].indices, device->copies[0].indices);
        EXPECT_EQ(device->GetFrameStats().dynamicBatchedMeshes, 2 * meshesOneByOne);
        // One report per batch for its refusals, in both.
        EXPECT_EQ(GfxLogCapture::Entries().size(), logBefore + 2);
        device->ResetFrameStats();
    }
}

// A run's table holds kBatchSpriteMaxMeshes meshes: a sprite naming a mesh past it (or past the
// table it was given) or without a matrix is not drawn and the batch says so, once; the others
// of the batch are drawn.
TEST_F(DynamicBatchingTest, ASpriteNamingAMeshPastItsTableIsReported)
{
    GfxLogCapture log;
    VertexData data;
    FillMesh(data, 4, 1.0f);
    const uint16_t quad[] = {0, 1, 2, 2, 1, 3};
    BatchSpriteMesh meshes[kBatchSpriteMaxMeshes + 2];
    for (BatchSpriteMesh& m : meshes)
    {
        MakeBatchVertexSource(data, m.source, 4);
        m.indices = quad;
        m.firstVertex = 0;
        m.vertexCount = 4;
        m.indexCount = 6;
    }
    const Matrix4x4f matrix = ScaleAndMove(1.0f, 0.0f);
    struct Case
    {
        uint32_t meshCount, mesh;
        bool matrix, drawn;
        const char* report;
    };
    const Case cases[] = {
        {kBatchSpriteMaxMeshes + 2, kBatchSpriteMaxMeshes - 1, true, true, nullptr},
        {kBatchSpriteMaxMeshes + 2, kBatchSpriteMaxMeshes, true, false, "names mesh 8 of a table of 10"},
        {kBatchSpriteMaxMeshes + 2, kBatchSpriteMaxMeshes + 1, true, false, "names mesh 9 of a table of 10"},
        {3, 3, true, false, "names mesh 3 of a table of 3"},
        {3, 2, true, true, nullptr},
        {3, 0, false, false, "has no matrix"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.meshCount << " meshes, sprite of mesh " << c.mesh);
        GfxLogCapture::Clear();
        device->copies.clear();
        device->ResetFrameStats();
        Begin(100, 600, kPrimitiveTriangles);
        // The refused sprite between two drawn ones: two reports would be one too many.
        const BatchSprite run[] = {{&matrix, 0, 0, 0xFFFFFFFFu},
                                   {c.matrix ? &matrix : nullptr, c.mesh, 0, 0xFFFFFFFFu},
                                   {&matrix, 1, 0, 0xFFFFFFFFu},
                                   {c.matrix ? &matrix : nullptr, c.mesh, 0, 0xFFFFFFFFu}};
        device->DynamicBatchSprites(meshes, c.meshCount, run, 4);
        device->EndDynamicBatching(0);
        EXPECT_EQ(device->GetFrameStats().dynamicBatchedMeshes, c.drawn ? 4u : 2u);
        const std::vector<graphics_tests::LoggedEntry> entries = GfxLogCapture::Entries();
        if (c.report == nullptr)
            EXPECT_TRUE(entries.empty());
        else
        {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_NE(entries[0].message.find(c.report), std::string::npos) << entries[0].message;
        }
    }
}

// A run decides once whether all its sprites fit in the room left; at the edges of that room (a
// run that fits exactly, one vertex or one index short, meshes of several sizes, a batch
// already holding meshes, meshes without indices, list and strip batches) it draws and refuses
// what its sprites appended one by one draw and refuse.
TEST_F(DynamicBatchingTest, ASpriteRunAtTheEdgeOfItsRoomDrawsWhatItsSpritesDrawOneByOne)
{
    GfxLogCapture log;
    VertexData data[3];
    for (uint32_t k = 0; k < 3; ++k)
        FillMesh(data[k], 4, float(k + 1));
    const uint16_t quad[] = {0, 1, 2, 2, 1, 3};
    // Mesh 0: 4 vertices, 6 indices; mesh 1: 3 vertices, 3 indices; mesh 2: 4 vertices, none.
    BatchSpriteMesh meshes[3];
    for (uint32_t k = 0; k < 3; ++k)
    {
        MakeBatchVertexSource(data[k], meshes[k].source, 4);
        meshes[k].indices = k == 2 ? nullptr : quad;
        meshes[k].firstVertex = 0;
        meshes[k].vertexCount = k == 1 ? 3 : 4;
        meshes[k].indexCount = k == 0 ? 6 : k == 1 ? 3 : 0;
    }
    struct Case
    {
        const char* name;
        uint32_t topology;
        int maxVertices, maxIndices;
        uint32_t before; // sprites of mesh 0 appended one by one before the run
        std::vector<uint32_t> run;
        uint32_t drawn; // meshes in the batch
    };
    const uint32_t list = kPrimitiveTriangles, strip = kPrimitiveTriangleStrip;
    const Case cases[] = {
        {"exactly fits", list, 20, 30, 0, {0, 0, 0, 0, 0}, 5},
        {"one vertex short", list, 19, 30, 0, {0, 0, 0, 0, 0}, 4},
        {"one index short", list, 20, 29, 0, {0, 0, 0, 0, 0}, 4},
        {"several sizes, all fit", list, 13, 15, 0, {0, 1, 1, 1}, 4},
        {"several sizes, one vertex short", list, 12, 15, 0, {0, 1, 1, 1}, 3},
        {"several sizes, one index short", list, 13, 14, 0, {1, 1, 1, 0}, 3},
        {"after two meshes, exactly fits", list, 20, 30, 2, {0, 0, 0}, 5},
        {"after two meshes, one vertex short", list, 19, 30, 2, {0, 0, 0}, 4},
        {"after two meshes, one index short", list, 20, 29, 2, {0, 0, 0}, 4},
        {"meshes without indices, all fit", list, 12, 6, 0, {0, 2, 2}, 3},
        {"meshes without indices, one vertex short", list, 11, 6, 0, {2, 0, 2}, 2},
        {"a strip, stitched past the room", strip, 20, 30, 0, {0, 0, 0, 0, 0}, 4},
        {"a strip after a mesh, one index short", strip, 16, 29, 1, {0, 0, 0}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        device->copies.clear();
        device->ResetFrameStats();
        std::vector<Matrix4x4f> matrices;
        for (uint32_t k = 0; k < c.before + c.run.size(); ++k)
            matrices.push_back(ScaleAndMove(1.0f + float(k), float(k)));
        for (int form = 0; form < 2; ++form)
        {
            Begin(c.maxVertices, c.maxIndices, c.topology);
            for (uint32_t k = 0; k < c.before; ++k)
                device->DynamicBatchMesh(matrices[k], meshes[0].source, 0, 4, quad, 6, 0, 0xFF000000u + k);
            std::vector<BatchSprite> run;
            for (uint32_t k = 0; k < c.run.size(); ++k)
            {
                const uint32_t at = c.before + k;
                const BatchSpriteMesh& m = meshes[c.run[k]];
                if (form == 0)
                    device->DynamicBatchMesh(matrices[at], m.source, m.firstVertex, m.vertexCount, m.indices,
                                             m.indexCount, 0, 0xFF000000u + at);
                else
                    run.push_back(BatchSprite{&matrices[at], c.run[k], 0, 0xFF000000u + at});
            }
            if (form == 1)
                device->DynamicBatchSprites(meshes, 3, run.data(), uint32_t(run.size()));
            device->EndDynamicBatching(0);
        }
        ASSERT_EQ(device->copies.size(), 2u);
        EXPECT_EQ(device->GetFrameStats().dynamicBatchedMeshes, 2 * c.drawn);
        EXPECT_LE(device->copies[1].vertexCount, uint32_t(c.maxVertices));
        EXPECT_LE(device->copies[1].indexCount, uint32_t(c.maxIndices));
        EXPECT_EQ(device->copies[1].vertexCount, device->copies[0].vertexCount);
        EXPECT_TRUE(device->copies[1].vertices == device->copies[0].vertices);
        EXPECT_EQ(device->copies[1].indices, device->copies[0].indices);
    }
}

TEST_F(DynamicBatchingTest, FailedBeginMakesMeshAndEndDoNothing)
{
    DestroyGfxDevice();
    RegisterGLESDeviceFactory(
        [](int32_t renderer) -> GfxDevice*
        {
            devicedraw_tests::DrawCopyDevice* d = QUARN_NEW(devicedraw_tests::DrawCopyDevice, kMemGfxDevice)(renderer);
            d->noDynamicVBO = true;
            return d;
        });
    device = static_cast<devicedraw_tests::DrawCopyDevice*>(InitializeGfxDevice(0));
    ASSERT_NE(device, nullptr);
    VertexData a;
    FillMesh(a, 3, 1.0f);
    BatchVertexSource sa;
    MakeBatchVertexSource(a, sa, 3);
    const uint16_t idx[] = {0, 1, 2};
    Matrix4x4f m;
    m.SetIdentity();
    EXPECT_FALSE(device->BeginDynamicBatching(kMask, kMask, 32, decl, 10, 10, kPrimitiveTriangles));
    device->DynamicBatchMesh(m, sa, 0, 3, idx, 3, 0, 0);
    device->EndDynamicBatching(0);
    EXPECT_TRUE(device->copies.empty());
    EXPECT_EQ(device->GetFrameStats().dynamicBatches, 0u);
}

TEST(BatchStepsTest, IndicesWithOffset)
{
    const uint16_t src[] = {5, 6, 7, 8, 9};
    uint16_t buffer[16];
    uint16_t* out = buffer + 1;
    buffer[0] = 42; // the previous mesh's last index
    struct Case
    {
        uint32_t count, first, base;
        bool strip;
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        {0, 0, 3, true, {}},
        {3, 5, 0, false, {0, 1, 2}},
        {3, 5, 10, false, {10, 11, 12}},
        {4, 5, 0, true, {0, 1, 2, 3}}, // first strip, even
        {3, 5, 0, true, {0, 1, 2, 2}}, // first strip, odd
        {4, 5, 10, true, {42, 10, 10, 11, 12, 13}},
        {5, 5, 10, true, {42, 10, 10, 11, 12, 13, 14, 14}},
        {2, 4, 0xFFFF, false, {0, 1}}, // 16-bit arithmetic wraps
    };
    for (const Case& c : cases)
    {
        const uint32_t n = BatchIndicesWithOffset(out, src, c.count, c.first, c.base, c.strip);
        EXPECT_EQ(n, BatchIndexCount(c.count, c.base, c.strip));
        EXPECT_EQ(std::vector<uint16_t>(out, out + n), c.expected) << c.count << " " << c.base;
    }
}

// Lists of every length from 0 to 17 (the writer takes four indices a step, then two, then one),
// each index raised by the base over the first vertex in 16 bits, the slots after the list
// untouched: against the sum written out here, for a plain offset, a lowering one and a wrap.
TEST(BatchStepsTest, ListIndicesOfEveryLengthAreRaisedOneByOne)
{
    uint16_t src[17];
    for (uint32_t i = 0; i < 17; ++i)
        src[i] = uint16_t(3 * i + 1 + (i % 2 ? 0xFF00 : 0));
    struct Offset
    {
        uint32_t first, base;
    };
    const Offset offsets[] = {{0, 4}, {5, 1}, {1, 0xFFFF}};
    for (const Offset& o : offsets)
        for (uint32_t count = 0; count <= 17; ++count)
        {
            uint16_t out[20];
            std::fill(out, out + 20, uint16_t(0xABCD));
            const uint32_t n = BatchIndicesWithOffset(out, src, count, o.first, o.base, false);
            ASSERT_EQ(n, count);
            for (uint32_t i = 0; i < count; ++i)
                EXPECT_EQ(out[i], uint16_t(src[i] + uint16_t(o.base - o.first)))
                    << "index " << i << " of " << count << ", first " << o.first << ", base " << o.base;
            for (uint32_t i = count; i < 20; ++i)
                EXPECT_EQ(out[i], 0xABCD) << "slot " << i << " after a list of " << count;
        }
}

TEST(BatchStepsTest, TransformStaysInsideTheSource)
{
    VertexData a;
    FillMesh(a, 5, 3.0f);
    BatchVertexSource s;
    MakeBatchVertexSource(a, s, 5);
    Matrix4x4f m;
    m.SetIdentity();
    std::vector<uint8_t> out(10 * 32, 0xCD);
    EXPECT_EQ(BatchTransformVertices(out.data(), m, s, 4, 2, kMask, 0, 0), 0u); // past the end
    EXPECT_EQ(BatchTransformVertices(out.data(), m, s, 0, 5, kMask, 0, 0), 5u);
    EXPECT_EQ(out[5 * 32], 0xCD);
    EXPECT_EQ(FloatAt(out, 4 * 32), 4.0f);
    // Only the mask's channels: position alone is 12 bytes.
    EXPECT_EQ(BatchTransformedVertexSize(s, 0x01, 0), 12u);
    EXPECT_EQ(BatchTransformedVertexSize(s, kMask, 0), 32u);
    EXPECT_EQ(BatchTransformVertices(out.data(), m, s, 0, 5, 0x01, 0, 0), 5u);
    EXPECT_EQ(FloatAt(out, 12), 1.0f); // vertex 1's x right after vertex 0
    // A block smaller than its layout claims is refused.
    s.dataSize = 100;
    EXPECT_EQ(BatchTransformVertices(out.data(), m, s, 0, 5, kMask, 0, 0), 0u);
    BatchVertexSource none = {};
    EXPECT_EQ(BatchTransformVertices(out.data(), m, none, 0, 1, kMask, 0, 0), 0u);
}
} // namespace dynamicbatching_tests
