// Packed bit vectors (float, integer and quaternion use), compressed meshes with their
// corruption checks, and compressed quaternion curves.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/mesh/CompressedMesh.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "tests/engine/graphics/mesh/MeshTestSupport.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/mesh/MeshTestHelpers.h"

namespace compressedmesh_tests
{
using graphics_tests::GfxLogCapture;
using mesh_helpers::NewMesh;
typedef std::unique_ptr<Mesh, mesh_helpers::MeshDeleter> MeshPtr;

TEST(PackedBitVector, FloatPackingBitSizesAndRoundTrip)
{
    struct Case
    {
        std::vector<float> values;
        int bits;
        bool adjust;
        int storedBits;
    };
    const Case cases[] = {
        {{2.5f, 2.5f, 2.5f}, 8, false, 0},   // all equal
        {{0.0f, 1.0f, 0.5f}, 30, false, 24},  // capped
        {{0.0f, 0.001f}, 8, true, 0},         // 8 + ceil(log2 0.001) = -1
        {{0.0f, 0.01f}, 8, true, 2},          // 8 - 6
        {{-1.0f, 1.0f, 0.25f}, 10, false, 10},
    };
    for (const Case& c : cases)
    {
        PackedBitVector v;
        v.PackFloats(c.values.data(), 1, 4, int(c.values.size()), c.bits, c.adjust);
        EXPECT_EQ(int(v.m_BitSize), c.storedBits);
        EXPECT_EQ(v.m_Data.size(), (v.m_NumItems * v.m_BitSize + 7) / 8);
        std::vector<float> out(c.values.size(), -99.0f);
        ASSERT_TRUE(v.UnpackFloats(out.data(), 1, 4, 0, -1));
        const float step = c.storedBits == 0 ? 0.0f : v.m_Range / float((1u << c.storedBits) - 1);
        for (size_t i = 0; i < out.size(); ++i)
        {
            if (c.storedBits == 0)
                EXPECT_EQ(out[i], v.m_Start);
            else
                EXPECT_NEAR(out[i], c.values[i], step);
        }
    }
}

TEST(PackedBitVector, IntegersAndRefusedShortOrWideData)
{
    const uint32_t values[5] = {0, 5, 1023, 7, 1};
    PackedBitVector v;
    v.PackInts(values, 5);
    EXPECT_EQ(v.m_BitSize, 10);
    uint32_t out[5] = {};
    ASSERT_TRUE(v.UnpackInts(out));
    EXPECT_EQ(std::vector<uint32_t>(out, out + 5), std::vector<uint32_t>(values, values + 5));
    uint16_t out16[5] = {};
    ASSERT_TRUE(v.UnpackInts(out16));
    EXPECT_EQ(out16[2], 1023);
    const uint32_t zeros[3] = {};
    v.PackInts(zeros, 3);
    EXPECT_EQ(v.m_BitSize, 0);

    v.PackInts(values, 5);
    v.m_Data.resize_uninitialized(v.m_Data.size() - 1);
    EXPECT_FALSE(v.UnpackInts(out));
    v.PackInts(values, 5);
    v.m_BitSize = 33;
    EXPECT_FALSE(v.UnpackInts(out));
    v.m_BitSize = 10;
    v.m_NumItems = 0xFFFFFFFFu;
    EXPECT_FALSE(v.HoldsValues(0, 1));
}

TEST(PackedBitVector, QuaternionsKeepTheirLargestComponent)
{
    const Quaternionf q[4] = {Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), Quaternionf(0.6f, -0.6f, 0.2f, 0.4899f),
                              Quaternionf(0, 0, -1, 0), Quaternionf(0.1f, 0.2f, 0.3f, -0.927f)};
    PackedBitVector v;
    v.PackQuaternions(q, 4);
    EXPECT_EQ(v.m_Data.size(), 16u);
    // |x| = |y| largest: x is stored as the largest (header 0).
    EXPECT_EQ(v.m_Data[0] & 7, 0);
    Quaternionf out[4];
    ASSERT_TRUE(v.UnpackQuaternions(out));
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(out[i][c], q[i][c], 0.005f) << i << " " << c;
}

class CompressedMeshTest : public graphics_tests::GfxTest
{
protected:
    MeshPtr MakeRichMesh()
    {
        MeshPtr m(NewMesh());
        const Vector3f v[4] = {Vector3f(-1, 0, 2), Vector3f(1, 0, 2), Vector3f(1, 3, 2), Vector3f(-1, 3, 4)};
        m->SetVertices(v, 4);
        const int32_t tris[6] = {0, 2, 1, 0, 3, 2};
        m->SetIndicesFrom32(tris, 6, 0, kMeshTopologyTriangles, true);
        const Vector3f n[4] = {Vector3f(0, 0, -1), Vector3f(0.6f, 0, 0.8f), Vector3f(0, 1, 0), Vector3f(0, -0.8f, -0.6f)};
        m->SetNormals(n, 4);
        const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        m->SetUVs(0, uv, 2, 4);
        const float uv3[12] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
        m->SetUVs(2, uv3, 3, 4);
        const ColorRGBA32 c[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 40}};
        m->SetColors32(c, 4);
        BoneWeights4 w[4] = {};
        w[0] = BoneWeights4{{0.5f, 0.5f, 0, 0}, {3, 4, 0, 0}};
        w[1] = BoneWeights4{{1, 0, 0, 0}, {2, 0, 0, 0}};
        w[2] = BoneWeights4{{0.25f, 0.25f, 0.25f, 0.25f}, {1, 2, 3, 4}};
        w[3] = BoneWeights4{{0, 0, 0, 0}, {7, 0, 0, 0}};
        m->SetBoneWeights(w, 4);
        return m;
    }
    graphics_tests::GfxLogCapture log;
};

TEST_F(CompressedMeshTest, EncodesAndDecodesEveryChannelAndTheSkin)
{
    MeshPtr source = MakeRichMesh();
    CompressedMesh cm;
    cm.Compress(*source, GetMeshCompressionSettings(1));
    EXPECT_EQ(cm.m_UVInfo, 0x0605u); // set 0: dimension 2; set 2: dimension 3
    EXPECT_TRUE(cm.IsValid());
    // (0.5, 0.5) is stored as 15 and 16.
    uint32_t weights[16] = {};
    ASSERT_TRUE(cm.m_Weights.UnpackInts(weights));
    EXPECT_EQ(weights[0], 15u);
    EXPECT_EQ(weights[1], 16u);

    MeshPtr out(NewMesh());
    ASSERT_TRUE(cm.Decompress(*out));
    ASSERT_EQ(out->GetVertexCount(), 4u);
    Vector3f p[4];
    out->ExtractVertexArray(p);
    EXPECT_NEAR(p[3].z, 4.0f, 1e-4f);
    EXPECT_NEAR(p[2].y, 3.0f, 1e-4f);
    StrideIterator n = out->GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3);
    const Vector3f n1 = *reinterpret_cast<Vector3f*>(n.pointer + n.stride);
    EXPECT_NEAR(n1.x, 0.6f, 0.01f);
    EXPECT_NEAR(n1.z, 0.8f, 0.01f);
    const Vector3f n3 = *reinterpret_cast<Vector3f*>(n.pointer + 3 * n.stride);
    EXPECT_NEAR(n3.z, -0.6f, 0.01f);
    StrideIterator uv3 = out->GetChannelBegin(kShaderChannelTexCoord2, kChannelFormatFloat, 3);
    ASSERT_FALSE(uv3.IsNull());
    EXPECT_NEAR(reinterpret_cast<float*>(uv3.pointer + 2 * uv3.stride)[1], 2.0f, 0.001f);
    ColorRGBA32 colors[4];
    out->ExtractColorArray(colors);
    EXPECT_EQ(colors[0], ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(colors[3], ColorRGBA32(10, 20, 30, 40)); // 8 bits over a unit range
    const BoneWeights4* skin = out->GetSharedData().skin.data();
    EXPECT_FLOAT_EQ(skin[0].weight[0], 15.0f / 31.0f);
    EXPECT_FLOAT_EQ(skin[0].weight[1], 16.0f / 31.0f);
    EXPECT_EQ(skin[0].boneIndex[1], 4);
    EXPECT_EQ(skin[0].boneIndex[2], 0);
    EXPECT_EQ(skin[1].weight[0], 1.0f);
    EXPECT_EQ(skin[2].boneIndex[3], 4);
    EXPECT_NEAR(skin[2].weight[3], 10.0f / 31.0f, 1e-6f);
    EXPECT_EQ(skin[3].boneIndex[0], 7);
    // The indices come back; sub-meshes are read separately and are not touched.
    const uint16_t* indices = out->GetSharedData().GetIndices();
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + out->GetSharedData().GetIndexCount()),
              (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
    EXPECT_EQ(out->GetSharedData().subMeshes[0].indexCount, 0u);
}

TEST_F(CompressedMeshTest, CorruptOrShortDataLeavesTheMeshAsItWas)
{
    MeshPtr source = MakeRichMesh();
    struct Case
    {
        const char* what;
        void (*corrupt)(CompressedMesh&);
    };
    const Case cases[] = {
        {"10 positions", [](CompressedMesh& c) { c.m_Vertices.m_NumItems = 10; }},
        {"short data", [](CompressedMesh& c) { c.m_Vertices.m_Data.resize_uninitialized(3); }},
        {"wide bits", [](CompressedMesh& c) { c.m_Triangles.m_BitSize = 40; }},
        {"uv sets need more", [](CompressedMesh& c) { c.m_UVInfo |= 0x7000u; }},
        {"normal count", [](CompressedMesh& c) { c.m_NormalSigns.m_NumItems = 3; }},
        {"weights beyond vertices",
         [](CompressedMesh& c)
         {
             const uint32_t w[9] = {31, 31, 31, 31, 31, 31, 31, 31, 31};
             c.m_Weights.PackInts(w, 9);
         }},
        {"missing bone indices",
         [](CompressedMesh& c)
         {
             const uint32_t b[2] = {1, 2};
             c.m_BoneIndices.PackInts(b, 2);
         }},
    };
    for (const Case& c : cases)
    {
        CompressedMesh cm;
        cm.Compress(*source, GetMeshCompressionSettings(2));
        c.corrupt(cm);
        MeshPtr target(NewMesh());
        mesh_helpers::MakeQuad(*target, 0, 0, 5, 5);
        log.Clear();
        EXPECT_FALSE(cm.Decompress(*target)) << c.what;
        EXPECT_EQ(GfxLogCapture::Count("Corrupt compressed mesh"), 1) << c.what;
        Vector3f p[4];
        target->ExtractVertexArray(p);
        EXPECT_EQ(p[2], Vector3f(5, 5, 0)) << c.what;
        EXPECT_EQ(target->GetSharedData().GetIndexCount(), 6u);
    }
}

// A packed stream of bit size 0 holds no bytes whatever count it states: a 336-byte mesh of 67 M
// such items once decompressed 22 M vertices and 67 M indices (1.5 GB), past the raw form's cap.
// The record goes through the binary transfers as a file brings it.
TEST_F(CompressedMeshTest, StatedCountsWithoutDataAreBoundedLikeTheRawForm)
{
    struct Case
    {
        const char* what;
        uint32_t positions;
        uint32_t indices;
        bool decompresses;
    };
    const Case cases[] = {
        {"the reproduction", 67108863u - 67108863u % 3, 67108863u, false},
        {"vertices one over", 3 * (kMaxReadVertexCount + 1), 3, false},
        {"indices one over", 3, kMaxReadIndexCount + 1, false},
        {"a thousand equal vertices", 3000, 6000, true},
    };
    for (const Case& c : cases)
    {
        CompressedMesh written;
        written.m_Vertices.m_NumItems = c.positions;
        written.m_Vertices.m_BitSize = 0;
        written.m_Vertices.m_Start = 2.0f;
        written.m_Triangles.m_NumItems = c.indices;
        written.m_Triangles.m_BitSize = 0;
        dynamic_array<uint8_t> bytes = mesh_tests::WriteValue<BinaryWriteTransfer>(written);
        EXPECT_LT(bytes.size(), 400u) << c.what;
        CompressedMesh cm;
        ASSERT_TRUE(mesh_tests::ReadValue<BinaryReadTransfer>(bytes, cm)) << c.what;
        MeshPtr target(NewMesh());
        log.Clear();
        EXPECT_EQ(cm.Decompress(*target), c.decompresses) << c.what;
        EXPECT_EQ(GfxLogCapture::Contains("indices a mesh may hold"), !c.decompresses) << c.what;
        EXPECT_EQ(target->GetVertexCount(), c.decompresses ? c.positions / 3 : 0u) << c.what;
    }
}

TEST_F(CompressedMeshTest, OlderUVInfoNormalsOverUnitAndFloatColours)
{
    CompressedMesh cm;
    const float positions[6] = {0, 0, 0, 1, 1, 1};
    cm.m_Vertices.PackFloats(positions, 3, 12, 2, 16, false);
    const float uv[8] = {0, 0.25f, 0.5f, 0.75f, 1, 0.5f, 0.25f, 0};
    cm.m_UV.PackFloats(uv, 1, 4, 8, 16, false); // 4V values: two sets
    const float normals[4] = {0.9f, 0.9f, 0, 0};
    cm.m_Normals.PackFloats(normals, 2, 8, 2, 16, false);
    const uint32_t signs[2] = {1, 0};
    cm.m_NormalSigns.PackInts(signs, 2);
    const float colors[8] = {-0.1f, 0.5f, 1, 1, 0, 0, 0, 1};
    cm.m_FloatColors.PackFloats(colors, 4, 16, 2, 8, false);
    MeshPtr m(NewMesh());
    ASSERT_TRUE(cm.Decompress(*m));
    EXPECT_TRUE(m->GetSharedData().vertexData.HasChannel(kShaderChannelTexCoord0));
    EXPECT_TRUE(m->GetSharedData().vertexData.HasChannel(kShaderChannelTexCoord1));
    StrideIterator n = m->GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3);
    const Vector3f n0 = *reinterpret_cast<Vector3f*>(n.pointer);
    EXPECT_NEAR(n0.x, std::sqrt(0.5f), 1e-3f);
    EXPECT_EQ(n0.z, 0.0f);
    const Vector3f n1 = *reinterpret_cast<Vector3f*>(n.pointer + n.stride);
    EXPECT_NEAR(n1.z, -1.0f, 1e-3f); // sign 0 negates z
    EXPECT_EQ(m->GetSharedData().vertexData.GetChannel(kShaderChannelColor).format, kChannelFormatFloat);
}
} // namespace compressedmesh_tests
