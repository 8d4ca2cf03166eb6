// CPU skinning on hand-made records: linear blend skinning for 1, 2 and 4 bones per vertex
// against vertices worked out by hand (matrices and weights chosen so every value is exact),
// blend-shape frame selection, the strided loop for tangents without normals, the cloth's
// single matrix, the active blend count and the quality clamp.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/skinning/Skinning.h"

namespace skinning_tests
{
struct Vtx
{
    float p[3];
    float n[3];
    float t[4];
};

Matrix4x4f Translate(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

// 90 degrees about z: x -> y, y -> -x.
Matrix4x4f RotateZ90()
{
    Matrix4x4f m;
    m.SetIdentity();
    m.m_Data[0] = 0;
    m.m_Data[1] = 1;
    m.m_Data[4] = -1;
    m.m_Data[5] = 0;
    return m;
}

Matrix4x4f Scale2()
{
    Matrix4x4f m;
    m.SetScale(Vector3f(2, 2, 2));
    return m;
}

struct Record
{
    SkinMeshInfo* info;
    explicit Record(int bones, int shapes = 0, bool oneMatrix = false) : info(SkinMeshInfo::Create(bones, shapes, oneMatrix)) {}
    ~Record()
    {
        info->releaseAfterDeform = 0;
        info->Release();
    }
};

void SetStream(SkinMeshInfo& info, const void* in, void* out, int count, int stride, bool normals, bool tangents,
               int normalOffset = 12, int tangentOffset = 24)
{
    info.inVertices = in;
    info.outVertices = out;
    info.vertexCount = count;
    info.inStride = info.outStride = stride;
    info.hasNormals = normals;
    info.hasTangents = tangents;
    info.normalOffset = normalOffset;
    info.tangentOffset = tangentOffset;
}

void ExpectVec(const float* actual, std::initializer_list<float> expected)
{
    int i = 0;
    for (float e : expected)
        EXPECT_EQ(actual[i++], e) << "component " << (i - 1);
}
} // namespace skinning_tests

TEST(SkinningTest, RecordIsOneAlignedBlockWithMatricesAndWeights)
{
    namespace t = skinning_tests;
    t::Record r(3, 2);
    SkinMeshInfo& info = *r.info;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&info) % 64, 0u);
    ASSERT_NE(info.skinMatrices, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(info.skinMatrices) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(info.blendShapeWeights), reinterpret_cast<uint8_t*>(info.skinMatrices) + 3 * 64);
    EXPECT_EQ(info.refCount.load(), 1);
    EXPECT_EQ(info.releaseAfterDeform, 1);

    t::Record noBones(0, 0, false);
    EXPECT_EQ(noBones.info->skinMatrices, nullptr);
    EXPECT_EQ(noBones.info->blendShapeWeights, nullptr);
    t::Record cloth(0, 0, true);
    EXPECT_NE(cloth.info->skinMatrices, nullptr);
}

TEST(SkinningTest, FourTwoAndOneBonesMatchHandComputedVertices)
{
    namespace t = skinning_tests;
    const Matrix4x4f bones[4] = {t::Translate(1, 0, 0), t::RotateZ90(), t::Scale2(), t::Translate(0, 0, 4)};
    const t::Vtx in[2] = {{{1, 2, 3}, {0, 0, 1}, {1, 0, 0, -1}}, {{1, 2, 3}, {0, 0, 1}, {1, 0, 0, 1}}};

    // Four bones: vertex 0 half translate, half rotate; vertex 1 a quarter of each.
    {
        const BoneWeights4 w[2] = {{{0.5f, 0.5f, 0, 0}, {0, 1, 2, 3}}, {{0.25f, 0.25f, 0.25f, 0.25f}, {0, 1, 2, 3}}};
        t::Record r(4);
        std::memcpy(r.info->skinMatrices, bones, sizeof(bones));
        r.info->bonesPerVertex = 4;
        r.info->boneCount = 4;
        r.info->boneWeights = w;
        t::Vtx out[2];
        std::memset(out, 0xCD, sizeof(out));
        t::SetStream(*r.info, in, out, 2, 40, true, true);
        DeformSkinnedMesh(*r.info);
        t::ExpectVec(out[0].p, {0, 1.5f, 3});
        t::ExpectVec(out[0].n, {0, 0, 1});
        t::ExpectVec(out[0].t, {0.5f, 0.5f, 0, -1});
        t::ExpectVec(out[1].p, {0.75f, 2.25f, 4.75f});
        t::ExpectVec(out[1].n, {0, 0, 1.25f}); // not renormalised
        t::ExpectVec(out[1].t, {1, 0.25f, 0, 1});
    }
    // Two bones, positions and normals only (24-byte stream).
    {
        const float in24[2][6] = {{1, 2, 3, 0, 0, 1}, {1, 2, 3, 1, 0, 0}};
        const BoneWeights2 w[2] = {{{0.5f, 0.5f}, {2, 3}}, {{0.75f, 0.25f}, {0, 1}}};
        t::Record r(4);
        std::memcpy(r.info->skinMatrices, bones, sizeof(bones));
        r.info->bonesPerVertex = 2;
        r.info->boneCount = 4;
        r.info->boneWeights = w;
        float out[2][6];
        t::SetStream(*r.info, in24, out, 2, 24, true, false);
        DeformSkinnedMesh(*r.info);
        t::ExpectVec(out[0], {1.5f, 3, 6.5f, 0, 0, 1.5f});
        t::ExpectVec(out[1], {1, 1.75f, 3, 0.75f, 0.25f, 0});
    }
    // One bone, positions only.
    {
        const float in12[2][3] = {{1, 2, 3}, {-1, 0, 5}};
        const int32_t w[2] = {1, 3};
        t::Record r(4);
        std::memcpy(r.info->skinMatrices, bones, sizeof(bones));
        r.info->bonesPerVertex = 1;
        r.info->boneCount = 4;
        r.info->boneWeights = w;
        float out[2][3];
        t::SetStream(*r.info, in12, out, 2, 12, false, false);
        DeformSkinnedMesh(*r.info);
        t::ExpectVec(out[0], {-2, 1, 3});
        t::ExpectVec(out[1], {-1, 0, 9});
    }
}

TEST(SkinningTest, TangentsWithoutNormalsSkinPositionsAndCopyTheRestOfEachVertex)
{
    namespace t = skinning_tests;
    // Position then tangent, 28 bytes a vertex: the packed loops refuse such a stream.
    const float in[3][7] = {{1, 2, 3, 0.5f, 0.25f, 0.125f, -1}, {0, 0, 0, 1, 2, 3, 1}, {4, 5, 6, 7, 8, 9, -1}};
    const int32_t w[3] = {0, 0, 1};
    t::Record r(2);
    r.info->skinMatrices[0] = t::Translate(10, 0, 0);
    r.info->skinMatrices[1] = t::RotateZ90();
    r.info->bonesPerVertex = 1;
    r.info->boneCount = 2;
    r.info->boneWeights = w;
    float out[3][7];
    std::memset(out, 0xCD, sizeof(out));
    t::SetStream(*r.info, in, out, 3, 28, false, true, 0, 12);
    EXPECT_FALSE(SkinVerticesPacked(*r.info, in, out));
    DeformSkinnedMesh(*r.info);
    t::ExpectVec(out[0], {11, 2, 3, 0.5f, 0.25f, 0.125f, -1});
    t::ExpectVec(out[1], {10, 0, 0, 1, 2, 3, 1});
    t::ExpectVec(out[2], {-5, 4, 6, 7, 8, 9, -1});
}

TEST(SkinningTest, BlendShapeFramesBySegmentAndLastFrameAtFullWeight)
{
    namespace t = skinning_tests;
    // One vertex; channel 0 has frames at 50 and 100, channel 1 one frame at 10, channel 2 one
    // frame weighted 0.00009 (inactive).
    BlendShapeData shapes;
    const BlendShapeVertex deltas[4] = {{Vector3f(2, 0, 0), Vector3f(0, 2, 0), Vector3f(0, 0, 2), 0},
                                        {Vector3f(4, 0, 0), Vector3f(0, 4, 0), Vector3f(0, 0, 4), 0},
                                        {Vector3f(0, 0, 8), Vector3f(0, 0, 0), Vector3f(0, 0, 0), 0},
                                        {Vector3f(100, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0), 0}};
    for (const BlendShapeVertex& v : deltas)
        shapes.vertices.push_back(v);
    shapes.shapes.push_back(MeshBlendShape{0, 1, true, true});
    shapes.shapes.push_back(MeshBlendShape{1, 1, true, true});
    shapes.shapes.push_back(MeshBlendShape{2, 1, false, false});
    shapes.shapes.push_back(MeshBlendShape{3, 1, false, false});
    shapes.fullWeights.push_back(50);
    shapes.fullWeights.push_back(100);
    shapes.fullWeights.push_back(10);
    shapes.fullWeights.push_back(1);
    MeshBlendShapeChannel c0, c1, c2;
    c0.frameIndex = 0;
    c0.frameCount = 2;
    c1.frameIndex = 2;
    c1.frameCount = 1;
    c2.frameIndex = 3;
    c2.frameCount = 1;
    shapes.channels.push_back(c0);
    shapes.channels.push_back(c1);
    shapes.channels.push_back(c2);

    const t::Vtx in = {{1, 1, 1}, {0, 0, 1}, {1, 0, 0, 1}};
    struct Case
    {
        float w0, w1;
        float px, py, pz, ny, tz;
    };
    const Case cases[] = {
        {75, 0, 1 + 0.5f * 2 + 0.5f * 4, 1, 1, 0.5f * 2 + 0.5f * 4, 0.5f * 2 + 0.5f * 4}, // frames 0 and 1 at 0.5
        {120, 0, 1 + 4, 1, 1, 4, 4},                                                       // last frame at 1
        {25, 0, 1 + 1, 1, 1, 1, 1},                                                        // below frame 0: w / 50
        {0, 5, 1, 1, 1 + 4, 0, 0},                                                         // single frame at 0.5
        {0, 30, 1, 1, 1 + 8, 0, 0},                                                        // clamped to 1
    };
    for (const Case& c : cases)
    {
        t::Record r(0, 3);
        r.info->blendShapeWeights[0] = c.w0;
        r.info->blendShapeWeights[1] = c.w1;
        r.info->blendShapeWeights[2] = 0.00009f;
        r.info->blendShapeCount = 3;
        r.info->blendShapes = &shapes;
        t::Vtx out;
        t::SetStream(*r.info, &in, &out, 1, 40, true, true);
        DeformSkinnedMesh(*r.info);
        SCOPED_TRACE(testing::Message() << "weights " << c.w0 << ", " << c.w1);
        t::ExpectVec(out.p, {c.px, c.py, c.pz});
        t::ExpectVec(out.n, {0, c.ny, 1});
        t::ExpectVec(out.t, {1, 0, c.tz, 1});
    }
}

TEST(SkinningTest, BlendShapesApplyBeforeSkinning)
{
    namespace t = skinning_tests;
    BlendShapeData shapes;
    shapes.vertices.push_back(BlendShapeVertex{Vector3f(1, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1});
    shapes.shapes.push_back(MeshBlendShape{0, 1, false, false});
    shapes.fullWeights.push_back(100);
    MeshBlendShapeChannel c;
    c.frameIndex = 0;
    c.frameCount = 1;
    shapes.channels.push_back(c);
    const float in[2][3] = {{1, 0, 0}, {1, 0, 0}};
    const int32_t w[2] = {0, 0};
    t::Record r(1, 1);
    r.info->skinMatrices[0] = t::RotateZ90();
    r.info->bonesPerVertex = 1;
    r.info->boneCount = 1;
    r.info->boneWeights = w;
    r.info->blendShapeWeights[0] = 100;
    r.info->blendShapeCount = 1;
    r.info->blendShapes = &shapes;
    float out[2][3];
    t::SetStream(*r.info, in, out, 2, 12, false, false);
    DeformSkinnedMesh(*r.info);
    t::ExpectVec(out[0], {0, 1, 0});
    t::ExpectVec(out[1], {0, 2, 0}); // (1 + 1, 0, 0) turned
}

TEST(SkinningTest, WithoutBonesTheClothMatrixTurnsPositionsOnly)
{
    namespace t = skinning_tests;
    const t::Vtx in = {{1, 2, 3}, {1, 0, 0}, {0, 1, 0, 1}};
    t::Record r(0, 0, true);
    Matrix4x4f m = t::RotateZ90();
    m.m_Data[12] = 50; // translation is ignored
    r.info->skinMatrices[0] = m;
    t::Vtx out;
    t::SetStream(*r.info, &in, &out, 1, 40, true, true);
    DeformSkinnedMesh(*r.info);
    t::ExpectVec(out.p, {-2, 1, 3});
    t::ExpectVec(out.n, {1, 0, 0});
    t::ExpectVec(out.t, {0, 1, 0, 1});

    t::Record plain(0, 0, false);
    t::Vtx copy;
    t::SetStream(*plain.info, &in, &copy, 1, 40, true, true);
    DeformSkinnedMesh(*plain.info);
    EXPECT_EQ(std::memcmp(&copy, &in, sizeof(in)), 0);
}

TEST(SkinningTest, SkinJobWritesTheMappedOutputAndDropsItsReference)
{
    namespace t = skinning_tests;
    const float in[1][3] = {{1, 2, 3}};
    const int32_t w[1] = {0};
    SkinMeshInfo* info = SkinMeshInfo::Create(1, 0, false);
    info->skinMatrices[0] = t::Translate(1, 1, 1);
    info->bonesPerVertex = 1;
    info->boneCount = 1;
    info->boneWeights = w;
    float unused[3] = {0, 0, 0};
    float mapped[3] = {0, 0, 0};
    t::SetStream(*info, in, unused, 1, 12, false, false);
    info->mappedOutput = mapped;
    info->AddRef();
    SkinJob(info);
    EXPECT_EQ(info->refCount.load(), 1);
    t::ExpectVec(mapped, {2, 3, 4});
    t::ExpectVec(unused, {0, 0, 0});
    info->Release();
}

TEST(SkinningTest, ActiveBlendCountAndQualityClamp)
{
    const float weights[5] = {0, 0.5f, 0.00009f, 0, 2};
    EXPECT_EQ(GetActiveBlendShapeCount(weights, 4, 4), 2);
    EXPECT_EQ(GetActiveBlendShapeCount(weights, 5, 4), 2); // more weights than channels
    EXPECT_EQ(GetActiveBlendShapeCount(weights, 5, 5), 5);
    EXPECT_EQ(GetActiveBlendShapeCount(weights, 1, 5), 0);
    EXPECT_EQ(GetActiveBlendShapeCount(nullptr, 0, 3), 0);
    const int32_t cases[][2] = {{-7, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {1000, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampSkinQuality(c[0]), c[1]) << c[0];
}
