#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/VertexKernels.h"

namespace
{
// 32-byte interleaved source: position, normal, 8 more bytes of which 4 are "extra" data.
struct SourceVertex
{
    float position[3];
    float normal[3];
    uint32_t extra;
    uint32_t unused;
};
} // namespace

TEST(TransformVertices, IdentityCopiesPositionNormalAndExtraBytes)
{
    SourceVertex src[3];
    for (int i = 0; i < 3; ++i)
        src[i] = {{1.0f + i, 2.0f, 3.0f}, {0.0f, 1.0f, 0.0f}, 0xA0B0C0D0u + i, 0xDEADBEEFu};
    Matrix4x4f m;
    m.SetIdentity();
    std::vector<uint8_t> dst(3 * 28 + 8, 0xCC);
    vertexkernels::TransformVertices[7](src, src + 3, &src[0].extra, m, dst.data(), sizeof(SourceVertex), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(dst.data() + 28 * i, &src[i], 28), 0) << i;
    for (size_t i = 3 * 28; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], 0xCC); // nothing written past the records
}

TEST(TransformVertices, ScaleWithTangentsKeepsHandedness)
{
    struct Vertex { float position[3]; float normal[3]; float tangent[4]; } src[1] = {
        {{1, 2, 3}, {0, 1, 0}, {1, 0, 0, -1}}};
    Matrix4x4f m;
    m.SetScale(Vector3f(2, 2, 2));
    m.Get(0, 3) = 10.0f;
    float dst[10 + 1] = {};
    dst[10] = 42.0f;
    vertexkernels::TransformVertices[12](src, src + 1, nullptr, m, dst, sizeof(Vertex), src[0].tangent);
    const float expected[10] = {12, 4, 6, 0, 2, 0, 2, 0, 0, -1};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(dst[i], expected[i]) << i;
    EXPECT_EQ(dst[10], 42.0f);
}

TEST(TransformSpriteVertices, ConstantNormalTangentAndColour)
{
    struct SpriteVertex { float position[3]; float uv[2]; } src[2] = {{{1, 2, 0}, {0.25f, 0.75f}},
                                                                      {{3, 4, 0}, {1, 0}}};
    Matrix4x4f m;
    m.SetIdentity();
    float dst[2 * 13];
    const uint32_t color = 0x11223344u;
    TransformSpriteVertices[2](src, src + 2, m, dst, color);
    for (int v = 0; v < 2; ++v)
    {
        const float* r = dst + 13 * v;
        EXPECT_EQ(r[0], src[v].position[0]);
        EXPECT_EQ(r[3], 0.0f);
        EXPECT_EQ(r[4], 0.0f);
        EXPECT_EQ(r[5], -1.0f);
        uint32_t c;
        std::memcpy(&c, r + 6, 4);
        EXPECT_EQ(c, color);
        EXPECT_EQ(r[7], src[v].uv[0]);
        EXPECT_EQ(r[8], src[v].uv[1]);
        EXPECT_EQ(r[9], 1.0f);
        EXPECT_EQ(r[10], 0.0f);
        EXPECT_EQ(r[11], 0.0f);
        EXPECT_EQ(r[12], -1.0f);
    }
    float small[6];
    TransformSpriteVertices[0](src, src + 1, m, small, color);
    EXPECT_EQ(small[5], 0.75f);
}

// The mirrored kernels against the plain ones handed a matrix whose columns 0 and 1 were negated
// first: the same bytes for every kernel and mirror pair, the tangent following column 0.
TEST(TransformSpriteVertices, MirroredKernelsWriteThePlainKernelsBytesForTheNegatedMatrix)
{
    struct SpriteVertex { float position[3]; float uv[2]; } src[3] = {
        {{0.5f, -0.25f, 0.125f}, {0.25f, 0.75f}}, {{-3.1f, 4.7f, 0.0f}, {1, 0}}, {{1e-3f, -7.5f, 2.0f}, {0.5f, 0.5f}}};
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = 0.3f * float(i) - 1.7f + (i % 3 == 0 ? 0.01f : 0.0f);
    const uint32_t color = 0x80FF4020u;
    for (int kernel = 0; kernel < 3; ++kernel)
        for (int mirror = 0; mirror < 4; ++mirror)
        {
            const bool x = (mirror & 1) != 0, y = (mirror & 2) != 0;
            Matrix4x4f negated = m;
            for (int i = 0; i < 4; ++i)
            {
                if (x)
                    negated.m_Data[i] = -negated.m_Data[i];
                if (y)
                    negated.m_Data[4 + i] = -negated.m_Data[4 + i];
            }
            uint8_t plain[3 * 52], mirrored[3 * 52];
            std::memset(plain, 0xCC, sizeof(plain));
            std::memset(mirrored, 0xCC, sizeof(mirrored));
            TransformSpriteVertices[kernel](src, src + 3, negated, plain, color);
            TransformSpriteVerticesMirrored[kernel](src, src + 3, m, x, y, mirrored, color);
            EXPECT_EQ(std::memcmp(plain, mirrored, sizeof(plain)), 0) << kernel << " " << mirror;
        }
}

// The kernel without normals (the sprite batches' layout: position, colour, uv, 24 bytes) against
// the transform written out here in the kernel's order of operations (x, y, z onto the
// translation), for every mirror pair and three matrices: each vertex's bytes, and nothing
// written past the last vertex.
TEST(TransformSpriteVertices, ThePositionColourKernelWritesEachVertexsBytesAndNoMore)
{
    struct SpriteVertex
    {
        float position[3];
        float uv[2];
    } src[3] = {{{0.5f, -0.25f, 0.125f}, {0.25f, 0.75f}},
                {{-3.1f, 4.7f, 0.0f}, {1, 0}},
                {{1e-3f, -7.5f, 2.0f}, {0.5f, -0.5f}}};
    Matrix4x4f matrices[3];
    matrices[0].SetIdentity();
    for (int i = 0; i < 16; ++i)
    {
        matrices[1].m_Data[i] = 0.3f * float(i) - 1.7f + (i % 3 == 0 ? 0.01f : 0.0f);
        matrices[2].m_Data[i] = i % 5 == 0 ? 2.0f : 1.0f / float(i + 3);
    }
    const uint32_t color = 0x80FF4020u;
    for (int which = 0; which < 3; ++which)
        for (int mirror = 0; mirror < 4; ++mirror)
        {
            SCOPED_TRACE(testing::Message() << "matrix " << which << ", mirror " << mirror);
            const bool mx = (mirror & 1) != 0, my = (mirror & 2) != 0;
            const float* m = matrices[which].m_Data;
            uint8_t out[3 * 24 + 8];
            std::memset(out, 0xCC, sizeof(out));
            TransformSpriteVerticesMirrored[0](src, src + 3, matrices[which], mx, my, out, color);
            for (int v = 0; v < 3; ++v)
            {
                const float* p = src[v].position;
                float want[3];
                for (int row = 0; row < 3; ++row)
                {
                    const float c0 = mx ? -m[row] : m[row], c1 = my ? -m[4 + row] : m[4 + row];
                    want[row] = ((m[12 + row] + c0 * p[0]) + c1 * p[1]) + m[8 + row] * p[2];
                }
                float got[3], uv[2];
                uint32_t c;
                std::memcpy(got, out + 24 * v, 12);
                std::memcpy(&c, out + 24 * v + 12, 4);
                std::memcpy(uv, out + 24 * v + 16, 8);
                EXPECT_EQ(std::memcmp(got, want, 12), 0) << "vertex " << v << ": " << got[0] << " " << got[1] << " "
                                                         << got[2] << " against " << want[0] << " " << want[1] << " "
                                                         << want[2];
                EXPECT_EQ(c, color) << "vertex " << v;
                EXPECT_EQ(uv[0], src[v].uv[0]) << "vertex " << v;
                EXPECT_EQ(uv[1], src[v].uv[1]) << "vertex " << v;
            }
            for (size_t i = 3 * 24; i < sizeof(out); ++i)
                EXPECT_EQ(out[i], 0xCC) << "byte " << i;
        }
}

TEST(SkinVertices, BlendsBonesByWeight)
{
    Matrix4x4f bones[3];
    bones[0].SetTranslate(Vector3f(1, 0, 0));
    bones[1].SetTranslate(Vector3f(3, 0, 0));
    bones[2].SetScale(Vector3f(2, 2, 2));
    struct V { float p[3]; float n[3]; } src[1] = {{{0, 0, 0}, {0, 1, 0}}}, dst[1];

    BoneInfluence2 two = {{0.5f, 0.5f}, {0, 1}};
    SkinVertices[3 + 1](bones, src, src + 1, &two, dst);
    EXPECT_EQ(dst[0].p[0], 2.0f);
    EXPECT_EQ(dst[0].p[1], 0.0f);
    EXPECT_EQ(dst[0].n[1], 1.0f);

    BoneInfluence4 four = {{0.25f, 0.25f, 0.5f, 0.0f}, {0, 1, 2, 0}};
    struct P { float p[3]; } one[1] = {{{1, 1, 1}}}, out[1];
    SkinVertices[6](bones, one, one + 1, &four, out);
    // 0.25*(2,1,1) + 0.25*(4,1,1) + 0.5*(2,2,2) = (2.5, 1.5, 1.5)
    EXPECT_FLOAT_EQ(out[0].p[0], 2.5f);
    EXPECT_FLOAT_EQ(out[0].p[1], 1.5f);

    int32_t index = 2;
    struct T { float p[3]; float n[3]; float t[4]; } tsrc[1] = {{{1, 0, 0}, {0, 1, 0}, {1, 0, 0, -1}}}, tdst[1];
    GetSkinVerticesFunc(1, true, true)(bones, tsrc, tsrc + 1, &index, tdst);
    EXPECT_EQ(tdst[0].p[0], 2.0f);
    EXPECT_EQ(tdst[0].n[1], 2.0f);
    EXPECT_EQ(tdst[0].t[0], 2.0f);
    EXPECT_EQ(tdst[0].t[3], -1.0f);

    EXPECT_EQ(GetSkinVerticesFunc(2, false, true), nullptr);
    EXPECT_EQ(GetSkinVerticesFunc(3, true, false), nullptr);
}

TEST(MatrixKernels, ArrayProductsMatchSingleProducts)
{
    Matrix4x4f a[2], b[2], c[2], out[2];
    a[0].SetTranslate(Vector3f(1, 2, 3));
    a[1].SetScale(Vector3f(2, 3, 4));
    b[0].SetScale(Vector3f(5, 6, 7));
    b[1].SetTranslate(Vector3f(-1, 0, 1));
    c[0].SetIdentity();
    c[1].SetScale(Vector3f(0.5f, 0.5f, 0.5f));
    MultiplyMatrixArray(a, b, out, 2);
    Matrix4x4f expect;
    MultiplyMatrices4x4(a[1], b[1], expect);
    EXPECT_TRUE(CompareApproximately(out[1], expect, 0.0f));
    MultiplyMatrixArrayWithBase(a[0], b, c, out, 2);
    Matrix4x4f ab;
    MultiplyMatrices4x4(a[0], b[1], ab);
    MultiplyMatrices4x4(ab, c[1], expect);
    EXPECT_TRUE(CompareApproximately(out[1], expect, 0.0f));
    Matrix4x4f t;
    TransposeMatrix4x4(a[0], t);
    EXPECT_EQ(t.Get(3, 0), 1.0f);
}

namespace vertexkernelstests
{
// Straightforward linear blend skinning of one vertex: the weighted matrix, then position,
// normal and tangent (w kept).
void ReferenceSkin(const Matrix4x4f* bones, const float* weights, const int32_t* indices, int count, const float* in,
                   int channels, float* out)
{
    float m[16] = {};
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < 16; ++i)
            m[i] += weights[k] * bones[indices[k]].m_Data[i];
    for (int r = 0; r < 3; ++r)
    {
        out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r];
        if (channels >= 1)
            out[3 + r] = m[r] * in[3] + m[4 + r] * in[4] + m[8 + r] * in[5];
        if (channels >= 2)
            out[6 + r] = m[r] * in[6] + m[4 + r] * in[7] + m[8 + r] * in[8];
    }
    if (channels >= 2)
        out[9] = in[9];
}
} // namespace vertexkernelstests

TEST(SkinVertices, EveryKernelMatchesAPlainBlendAndWritesNothingPastTheLastVertex)
{
    Matrix4x4f bones[5];
    for (int b = 0; b < 5; ++b)
        for (int i = 0; i < 16; ++i)
            bones[b].m_Data[i] = float((b * 16 + i) % 11) * 0.37f - 1.3f;
    const int kCount = 7;
    for (int bonesPerVertex : {1, 2, 4})
        for (int channels = 0; channels < 3; ++channels)
        {
            const int floats = channels == 0 ? 3 : (channels == 1 ? 6 : 10);
            std::vector<float> in(size_t(kCount * floats)), out(size_t(kCount * floats + 4), 123.0f);
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = float(int(i * 7 % 13) - 6) * 0.21f;
            std::vector<uint8_t> influences;
            std::vector<float> weights(size_t(kCount * 4));
            std::vector<int32_t> indices(size_t(kCount * 4));
            for (int v = 0; v < kCount; ++v)
            {
                float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
                if (bonesPerVertex == 2)
                    w[0] = 0.65f, w[1] = 0.35f;
                if (bonesPerVertex == 1)
                    w[0] = 1.0f;
                int32_t id[4] = {v % 5, (v + 2) % 5, (v + 3) % 5, (v + 4) % 5};
                std::memcpy(&weights[size_t(v) * 4], w, sizeof(w));
                std::memcpy(&indices[size_t(v) * 4], id, sizeof(id));
                const uint8_t* wb = reinterpret_cast<const uint8_t*>(w);
                const uint8_t* ib = reinterpret_cast<const uint8_t*>(id);
                if (bonesPerVertex > 1)
                    influences.insert(influences.end(), wb, wb + 4 * bonesPerVertex);
                influences.insert(influences.end(), ib, ib + 4 * bonesPerVertex);
            }
            // The kernel chosen for this processor and the plain one.
            const int row = bonesPerVertex == 1 ? 0 : (bonesPerVertex == 2 ? 1 : 2);
            for (SkinVerticesFunc f :
                 {GetSkinVerticesFunc(bonesPerVertex, channels >= 1, channels >= 2), SkinVertices[3 * row + channels]})
            {
                ASSERT_NE(f, nullptr);
                std::fill(out.begin(), out.end(), 123.0f);
                f(bones, in.data(), in.data() + in.size(), influences.data(), out.data());
                for (int v = 0; v < kCount; ++v)
                {
                    float expected[10];
                    vertexkernelstests::ReferenceSkin(bones, &weights[size_t(v) * 4], &indices[size_t(v) * 4],
                                                      bonesPerVertex, &in[size_t(v * floats)], channels, expected);
                    for (int i = 0; i < floats; ++i)
                        EXPECT_NEAR(out[size_t(v * floats + i)], expected[i], 1e-4f)
                            << bonesPerVertex << " bones, channels " << channels << ", vertex " << v << ", float " << i;
                }
                for (size_t i = size_t(kCount * floats); i < out.size(); ++i)
                    EXPECT_EQ(out[i], 123.0f) << "written past the last vertex";
            }
        }
}
