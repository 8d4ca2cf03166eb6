// The serialized form of meshes in every reader and writer: raw and compressed, the raw-data
// option, older sub-meshes and per-channel arrays, byte-swapped data, baked collision bytes,
// the load-time check, and the mesh filter and mesh renderer fields.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/mesh/CompressedMesh.h"
#include "engine/graphics/mesh/MeshComponentTransfer.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/object/serialize/ByteSwap.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/mesh/MeshTestHelpers.h"
#include "tests/engine/graphics/mesh/MeshTestSupport.h"

namespace meshtransfer_tests
{
using graphics_tests::GfxLogCapture;
using mesh_helpers::NewMesh;
typedef std::unique_ptr<Mesh, mesh_helpers::MeshDeleter> MeshPtr;

struct MeshHolder
{
    Mesh* mesh;
    static const char* GetTypeString() { return "Mesh"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer) { mesh->Transfer(transfer); }
};

dynamic_array<uint8_t> Write(Mesh& mesh, uint32_t options = 0)
{
    dynamic_array<uint8_t> buffer;
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer transfer(options);
    transfer.GetCachedWriter().InitWrite(cacher);
    MeshHolder holder{&mesh};
    transfer.Transfer(holder, "Base");
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

template <typename R> bool Read(dynamic_array<uint8_t>& buffer, Mesh& mesh, uint32_t options)
{
    MemoryCacheReader cacher(buffer);
    R transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    MeshHolder holder{&mesh};
    transfer.Transfer(holder, "Base");
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

// Reads `buffer`, written from `layout`'s type, through the type-tree reader into `target`.
template <typename Layout, typename Target> bool ReadTree(dynamic_array<uint8_t>& buffer, Layout& layout, Target& target)
{
    TypeTree tree;
    {
        TypeTreeBuildTransfer build(0, tree, &layout, int32_t(sizeof(Layout)));
        build.Transfer(layout, "Base");
    }
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, buffer.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.Transfer(target, "Base");
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

MeshPtr MakeMesh()
{
    MeshPtr m(NewMesh());
    m->SetName("Crate");
    const Vector3f v[5] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 2)};
    m->SetVertices(v, 5);
    m->SetSubMeshCount(2, false);
    const int32_t a[6] = {0, 2, 1, 0, 3, 2};
    const int32_t b[3] = {0, 1, 4};
    m->SetIndicesFrom32(a, 6, 0, kMeshTopologyTriangles, true);
    m->SetIndicesFrom32(b, 3, 1, kMeshTopologyTriangleStrip, true);
    const ColorRGBA32 c[5] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}, {17, 18, 19, 20}};
    m->SetColors32(c, 5);
    const float uv[10] = {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f};
    m->SetUVs(0, uv, 2, 5);
    Matrix4x4f pose;
    pose.SetIdentity();
    pose.Get(0, 3) = 7.0f;
    m->SetBindposes(&pose, 1);
    BoneWeights4 w[5] = {};
    for (BoneWeights4& x : w)
        x.weight[0] = 1.0f;
    m->SetBoneWeights(w, 5);
    BlendShapeData& shapes = m->GetBlendShapeDataForWrite();
    shapes.vertices.push_back(BlendShapeVertex{Vector3f(0, 0, 1), Vector3f(0, 0, 0), Vector3f(0, 0, 0), 2});
    shapes.shapes.push_back(MeshBlendShape{0, 1, false, false});
    shapes.channels.push_back(MeshBlendShapeChannel{core::string("open"), 0x1234u, 0, 1});
    shapes.fullWeights.push_back(100.0f);
    m->RecalculateBounds();
    m->SetMeshUsageFlags(6);
    return m;
}

void ExpectSameGeometry(Mesh& a, Mesh& b, float tolerance)
{
    ASSERT_EQ(a.GetVertexCount(), b.GetVertexCount());
    std::vector<Vector3f> pa(a.GetVertexCount()), pb(b.GetVertexCount());
    a.ExtractVertexArray(pa.data());
    b.ExtractVertexArray(pb.data());
    for (size_t i = 0; i < pa.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pa[i][c], pb[i][c], tolerance);
    ASSERT_EQ(a.GetSharedData().GetIndexCount(), b.GetSharedData().GetIndexCount());
    EXPECT_EQ(0, std::memcmp(a.GetSharedData().GetIndices(), b.GetSharedData().GetIndices(),
                             a.GetSharedData().indexBuffer.size()));
    ASSERT_EQ(a.GetSubMeshCount(), b.GetSubMeshCount());
    for (int s = 0; s < a.GetSubMeshCount(); ++s)
    {
        EXPECT_EQ(a.GetSharedData().subMeshes[s].firstByte, b.GetSharedData().subMeshes[s].firstByte);
        EXPECT_EQ(a.GetSharedData().subMeshes[s].topology, b.GetSharedData().subMeshes[s].topology);
    }
    EXPECT_EQ(a.GetLocalAABB().center, b.GetLocalAABB().center);
}

class MeshTransferTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        InstallNamedObjectTransfers();
    }
    void TearDown() override
    {
        SetMeshPhysicsHooks(MeshPhysicsHooks());
        GfxTest::TearDown();
    }
    GfxLogCapture log;
};

TEST_F(MeshTransferTest, RawMeshesRoundTripThroughBinaryAndTypeTreeReaders)
{
    MeshPtr source = MakeMesh();
    dynamic_array<uint8_t> buffer = Write(*source);
    MeshPtr binary(NewMesh());
    ASSERT_TRUE(Read<BinaryReadTransfer>(buffer, *binary, 0));
    ExpectSameGeometry(*source, *binary, 0.0f);
    EXPECT_STREQ(binary->GetName(), "Crate");
    EXPECT_EQ(binary->GetSharedData().bindPose[0].Get(0, 3), 7.0f);
    EXPECT_EQ(binary->GetSharedData().skin.size(), 5u);
    EXPECT_EQ(binary->GetBlendShapeData().channels[0].name, core::string("open"));
    EXPECT_EQ(binary->GetBlendShapeData().channels[0].nameHash, 0x1234u);
    EXPECT_EQ(binary->GetMeshUsageFlags(), 6);
    ColorRGBA32 colors[5];
    binary->ExtractColorArray(colors);
    EXPECT_EQ(colors[4], ColorRGBA32(17, 18, 19, 20));

    MeshPtr layout(NewMesh());
    MeshHolder layoutHolder{layout.get()};
    MeshPtr tree(NewMesh());
    MeshHolder treeHolder{tree.get()};
    ASSERT_TRUE(ReadTree(buffer, layoutHolder, treeHolder));
    ExpectSameGeometry(*source, *tree, 0.0f);
    EXPECT_TRUE(GfxLogCapture::Entries().empty());
}

TEST_F(MeshTransferTest, CompressionLevelsRoundTripAndTheRawOptionKeepsRawData)
{
    MeshPtr source = MakeMesh();
    const size_t rawSize = Write(*source).size();
    const float tolerances[4] = {0, 1e-4f, 1e-3f, 0.01f};
    for (int level = 1; level <= 3; ++level)
    {
        source->SetMeshCompression(uint8_t(level));
        dynamic_array<uint8_t> buffer = Write(*source);
        EXPECT_LT(buffer.size(), rawSize) << level; // raw fields written empty
        MeshPtr back(NewMesh());
        ASSERT_TRUE(Read<BinaryReadTransfer>(buffer, *back, 0));
        ExpectSameGeometry(*source, *back, tolerances[level] * 2);
        EXPECT_EQ(back->GetSharedData().skin.size(), 5u);
        MeshPtr layout(NewMesh());
        MeshHolder layoutHolder{layout.get()};
        MeshPtr tree(NewMesh());
        MeshHolder treeHolder{tree.get()};
        ASSERT_TRUE(ReadTree(buffer, layoutHolder, treeHolder));
        ExpectSameGeometry(*source, *tree, tolerances[level] * 2);
    }
    // The raw-data option: raw fields and an empty compressed mesh; read back exactly.
    source->SetMeshCompression(2);
    dynamic_array<uint8_t> buffer = Write(*source, 0x4000);
    EXPECT_EQ(buffer.size(), rawSize);
    MeshPtr back(NewMesh());
    ASSERT_TRUE(Read<BinaryReadTransfer>(buffer, *back, 0x4000));
    ExpectSameGeometry(*source, *back, 0.0f);
}

// A version-1 sub-mesh: "isTriStrip" after the box picks the topology.
struct StoredSubMeshV1
{
    uint32_t firstByte = 0, indexCount = 3;
    int32_t topology = 2;
    uint32_t firstVertex = 0, vertexCount = 3;
    Vector3f m_Center, m_Extent;
    uint32_t isTriStrip = 0;
    static const char* GetTypeString() { return "SubMesh"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        TRANSFER(firstByte);
        TRANSFER(indexCount);
        TRANSFER(topology);
        TRANSFER(firstVertex);
        TRANSFER(vertexCount);
        transfer.Transfer(m_Center, "localAABB");
        TRANSFER(isTriStrip);
    }
};

TEST_F(MeshTransferTest, VersionOneSubMeshesTakeTheirTopologyFromTheStripFlag)
{
    const uint32_t flags[2] = {5, 0};
    const int32_t topologies[2] = {kMeshTopologyTriangleStrip, kMeshTopologyTriangles};
    for (int i = 0; i < 2; ++i)
    {
        StoredSubMeshV1 stored;
        stored.isTriStrip = flags[i];
        dynamic_array<uint8_t> buffer = mesh_tests::WriteValue<BinaryWriteTransfer>(stored);
        SubMesh sm;
        sm.topology = 3;
        ASSERT_TRUE(ReadTree(buffer, stored, sm));
        EXPECT_EQ(sm.topology, topologies[i]);
        EXPECT_EQ(sm.indexCount, 3u);
    }
}

struct StoredVector2
{
    float x = 0, y = 0;
    static const char* GetTypeString() { return "Vector2f"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(x);
        TRANSFER(y);
    }
};

// The older mesh layout: per-channel arrays in place of the vertex data.
struct StoredMeshV5
{
    uint8_t m_MeshCompression = 0;
    dynamic_array<uint8_t> m_IndexBuffer;
    dynamic_array<Vector3f> m_Vertices;
    dynamic_array<StoredVector2> m_UV;
    dynamic_array<Vector3f> m_Normals;
    static const char* GetTypeString() { return "Mesh"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(5);
        TRANSFER(m_MeshCompression);
        transfer.Align();
        TRANSFER(m_IndexBuffer);
        transfer.Align();
        TRANSFER(m_Vertices);
        TRANSFER(m_UV);
        TRANSFER(m_Normals);
    }
};

TEST_F(MeshTransferTest, VersionFiveMeshesReadTheirPerChannelArrays)
{
    StoredMeshV5 stored;
    for (int i = 0; i < 10; ++i)
    {
        stored.m_Vertices.push_back(Vector3f(float(i), 0, 0));
        stored.m_Normals.push_back(Vector3f(0, 1, 0));
    }
    for (int i = 0; i < 8; ++i)
        stored.m_UV.push_back(StoredVector2{float(i), 1.0f});
    dynamic_array<uint8_t> buffer = mesh_tests::WriteValue<BinaryWriteTransfer>(stored);
    MeshPtr m(NewMesh());
    MeshHolder holder{m.get()};
    ASSERT_TRUE(ReadTree(buffer, stored, holder));
    ASSERT_EQ(m->GetVertexCount(), 10u);
    EXPECT_EQ(m->GetAvailableChannels(), (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) |
                                             (1u << kShaderChannelTexCoord0));
    Vector3f p[10];
    m->ExtractVertexArray(p);
    EXPECT_EQ(p[9].x, 9.0f);
    StrideIterator uv = m->GetChannelBegin(kShaderChannelTexCoord0, kChannelFormatFloat, 2);
    EXPECT_EQ(reinterpret_cast<float*>(uv.pointer + 7 * uv.stride)[0], 7.0f);
    EXPECT_EQ(reinterpret_cast<float*>(uv.pointer + 9 * uv.stride)[1], 0.0f); // left zero
}

// A stored mesh holding blend shapes, as a file's type tree names its fields.
struct StoredMeshWithShapes
{
    dynamic_array<Vector3f> m_Vertices;
    BlendShapeData m_Shapes;
    static const char* GetTypeString() { return "Mesh"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(5);
        TRANSFER(m_Shapes);
        TRANSFER(m_Vertices);
    }
};

// Readers of a file whose type tree differs from the running one match fields by name: the
// shapes' name is part of the stored form, in the tree a mesh writes and in the files it reads.
TEST_F(MeshTransferTest, BlendShapesKeepTheirStoredFieldName)
{
    MeshPtr source = MakeMesh();
    MeshHolder sourceHolder{source.get()};
    TypeTree tree;
    TypeTreeBuildTransfer build(0, tree, &sourceHolder, int32_t(sizeof(sourceHolder)));
    build.Transfer(sourceHolder, "Base");
    const TypeTreeIterator field = tree.Root().FindChild("m_Shapes");
    EXPECT_FALSE(field.IsNull()) << "the tree a mesh writes names no m_Shapes";
    if (!field.IsNull())
    {
        EXPECT_STREQ(field.Type(), "BlendShapeData");
    }

    struct Row
    {
        const char* what;
        uint32_t vertexIndex;
        float fullWeight;
    };
    const Row rows[] = {{"a frame on the last vertex at 100", 2, 100.0f}, {"a frame on the first at 40", 0, 40.0f}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        StoredMeshWithShapes stored;
        for (int i = 0; i < 3; ++i)
            stored.m_Vertices.push_back(Vector3f(float(i), 0, 0));
        stored.m_Shapes.vertices.push_back(BlendShapeVertex{Vector3f(0, 0, 1), Vector3f(0, 0, 0), Vector3f(0, 0, 0), row.vertexIndex});
        stored.m_Shapes.shapes.push_back(MeshBlendShape{0, 1, false, false});
        stored.m_Shapes.channels.push_back(MeshBlendShapeChannel{core::string("open"), 0x1234u, 0, 1});
        stored.m_Shapes.fullWeights.push_back(row.fullWeight);
        dynamic_array<uint8_t> buffer = mesh_tests::WriteValue<BinaryWriteTransfer>(stored);
        MeshPtr m(NewMesh());
        MeshHolder holder{m.get()};
        ASSERT_TRUE(ReadTree(buffer, stored, holder));
        ASSERT_EQ(m->GetVertexCount(), 3u);
        const BlendShapeData& shapes = m->GetBlendShapeData();
        ASSERT_EQ(shapes.channels.size(), 1u);
        EXPECT_EQ(shapes.channels[0].name, core::string("open"));
        ASSERT_EQ(shapes.vertices.size(), 1u);
        EXPECT_EQ(shapes.vertices[0].index, row.vertexIndex);
        EXPECT_EQ(shapes.vertices[0].vertex.z, 1.0f);
        ASSERT_EQ(shapes.fullWeights.size(), 1u);
        EXPECT_EQ(shapes.fullWeights[0], row.fullWeight);
        EXPECT_TRUE(m->HasBlendShapes());
    }
    EXPECT_TRUE(GfxLogCapture::Entries().empty());
}

// The current layout written field by field by the byte-swapping writer.
struct StoredChannel
{
    uint8_t stream = 0, offset = 0, format = 0, dimension = 0;
    static const char* GetTypeString() { return "ChannelInfo"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(stream);
        TRANSFER(offset);
        TRANSFER(format);
        TRANSFER(dimension);
    }
};

struct StoredSwappedMesh
{
    dynamic_array<uint8_t> indexBytes;
    dynamic_array<uint8_t> vertexBytes;
    static const char* GetTypeString() { return "Mesh"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        int32_t zero = 0, one = 1;
        uint32_t uzero = 0;
        transfer.Transfer(zero, "nameLength");
        // One sub-mesh: 3 indices from byte 0, triangles, vertices 0-2, a zero box.
        transfer.Transfer(one, "subMeshCount");
        uint32_t sub[5] = {0, 3, 0, 0, 3};
        for (uint32_t& s : sub)
            transfer.Transfer(s, "s");
        float box[6] = {};
        for (float& f : box)
            transfer.Transfer(f, "f");
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(zero, "shapeArrays");
        transfer.Transfer(zero, "bindPoses");
        transfer.Transfer(zero, "boneHashes");
        transfer.Transfer(uzero, "root");
        uint8_t flags[4] = {0, 1, 0, 0};
        for (uint8_t& f : flags)
            transfer.Transfer(f, "flag");
        transfer.TransferArray(indexBytes);
        transfer.Align();
        transfer.Transfer(zero, "skin");
        // Vertex data: positions (float x 3) and colours (8-bit x 4) in stream 0.
        int32_t channels = 0x5;
        uint32_t count = 3;
        transfer.Transfer(channels, "m_CurrentChannels");
        transfer.Transfer(count, "m_VertexCount");
        dynamic_array<StoredChannel> infos;
        infos.resize_initialized(8, StoredChannel());
        infos[0] = StoredChannel{0, 0, 0, 3};
        infos[2] = StoredChannel{0, 12, 2, 4};
        transfer.TransferArray(infos);
        transfer.Align();
        uint32_t size = uint32_t(vertexBytes.size());
        transfer.TransferTypeless(&size, "m_DataSize");
        transfer.TransferTypelessData(size, vertexBytes.data());
        transfer.Align();
        for (int i = 0; i < 10; ++i) // an empty compressed mesh: ten empty vectors
        {
            const bool isFloat = i < 4 || i == 7;
            transfer.Transfer(uzero, "m_NumItems");
            if (isFloat)
            {
                float f = 0;
                transfer.Transfer(f, "m_Range");
                transfer.Transfer(f, "m_Start");
            }
            transfer.Transfer(zero, "m_Data");
            uint8_t bits = 0;
            transfer.Transfer(bits, "m_BitSize");
            transfer.Align();
        }
        transfer.Transfer(uzero, "m_UVInfo");
        for (float& f : box)
            transfer.Transfer(f, "f");
        transfer.Transfer(zero, "usage");
        transfer.Transfer(zero, "convex");
        transfer.Transfer(zero, "triangles");
    }
};

TEST_F(MeshTransferTest, ByteSwappedDataSwapsIndicesAndFloatsButNotColours)
{
    StoredSwappedMesh stored;
    const uint16_t indices[3] = {0x0100, 0x0200, 0x0000}; // big-endian 1, 2, 0
    stored.indexBytes.assign(reinterpret_cast<const uint8_t*>(indices), reinterpret_cast<const uint8_t*>(indices) + 6);
    for (int v = 0; v < 3; ++v)
    {
        float p[3] = {float(v), 2.0f, -1.0f};
        for (float& f : p)
            SwapEndianBytes(f);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
        stored.vertexBytes.insert(stored.vertexBytes.end(), b, b + 12);
        const uint8_t c[4] = {uint8_t(10 * v), 1, 2, 3};
        stored.vertexBytes.insert(stored.vertexBytes.end(), c, c + 4);
    }
    dynamic_array<uint8_t> buffer = mesh_tests::WriteValue<mesh_tests::SwappedWriteTransfer>(stored);
    MeshPtr m(NewMesh());
    ASSERT_TRUE(Read<SwappedBinaryReadTransfer>(buffer, *m, kSwapEndianess));
    ASSERT_EQ(m->GetVertexCount(), 3u);
    EXPECT_EQ(m->GetSharedData().GetIndices()[0], 1);
    EXPECT_EQ(m->GetSharedData().GetIndices()[1], 2);
    Vector3f p[3];
    m->ExtractVertexArray(p);
    EXPECT_EQ(p[2], Vector3f(2, 2, -1));
    ColorRGBA32 c[3];
    m->ExtractColorArray(c);
    EXPECT_EQ(c[2], ColorRGBA32(20, 1, 2, 3));
    EXPECT_TRUE(GfxLogCapture::Entries().empty());
}

TEST_F(MeshTransferTest, ReadsCheckTheMeshAndBakedCollisionBytesGoToPhysics)
{
    MeshPtr source = MakeMesh();
    source->GetSharedData().GetIndices()[4] = 77; // past the 5 vertices
    dynamic_array<uint8_t> bad = Write(*source);
    MeshPtr m(NewMesh());
    ASSERT_TRUE(Read<BinaryReadTransfer>(bad, *m, 0));
    EXPECT_EQ(GfxLogCapture::Count("Mesh 'Crate' holds an index at or above the vertex count; the mesh is emptied"), 1);
    EXPECT_EQ(m->GetVertexCount(), 0u);
    EXPECT_EQ(m->GetSharedData().GetIndexCount(), 0u);

    // The two baked arrays end the stream: store 3 convex bytes.
    MeshPtr good = MakeMesh();
    dynamic_array<uint8_t> buffer = Write(*good);
    buffer.resize_uninitialized(buffer.size() - 8);
    const uint8_t tail[12] = {3, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0};
    buffer.insert(buffer.end(), tail, tail + 12);
    MeshPtr skipped(NewMesh());
    ASSERT_TRUE(Read<BinaryReadTransfer>(buffer, *skipped, 0)); // no physics: skipped
    EXPECT_EQ(skipped->GetBakedConvexCollisionMesh(), nullptr);

    static std::vector<std::pair<std::vector<uint8_t>, bool>> created;
    created.clear();
    MeshPhysicsHooks hooks;
    hooks.createMeshFromCookedData = [](const void* data, size_t size, bool convex) -> void*
    {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        created.push_back({std::vector<uint8_t>(b, b + size), convex});
        return reinterpret_cast<void*>(0x1234);
    };
    hooks.releaseCollisionMesh = [](void*) {};
    SetMeshPhysicsHooks(hooks);
    MeshPtr baked(NewMesh());
    ASSERT_TRUE(Read<BinaryReadTransfer>(buffer, *baked, 0));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].first, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
    EXPECT_TRUE(created[0].second);
    EXPECT_EQ(baked->GetBakedConvexCollisionMesh(), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(baked->GetBakedTriangleCollisionMesh(), nullptr);
}

struct RendererFields
{
    PPtr<Mesh> mesh;
    PPtr<Mesh> additional;
    static const char* GetTypeString() { return "MeshParts"; }
    template <typename TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferMeshFilterFields(transfer, mesh);
        TransferMeshRendererFields(transfer, additional);
    }
};

TEST_F(MeshTransferTest, MeshFilterAndRendererFieldsAreMeshReferences)
{
    RendererFields fields;
    TypeTree tree;
    TypeTreeBuildTransfer build(0, tree, &fields, int32_t(sizeof(fields)));
    build.Transfer(fields, "Base");
    const TypeTreeIterator first = tree.Root().Children();
    EXPECT_STREQ(first.Name(), "m_Mesh");
    EXPECT_EQ(std::string(first.Type()).rfind("PPtr<", 0), 0u);
    EXPECT_STREQ(first.Next().Name(), "m_AdditionalVertexStreams");
    EXPECT_STREQ(first.Next().Type(), first.Type());
    // Both references cross the binary form.
    fields.mesh = PPtr<Mesh>();
    dynamic_array<uint8_t> buffer = mesh_tests::WriteValue<BinaryWriteTransfer>(fields);
    EXPECT_EQ(buffer.size(), 24u); // two references of a file id and a 64-bit path id
}
} // namespace meshtransfer_tests
