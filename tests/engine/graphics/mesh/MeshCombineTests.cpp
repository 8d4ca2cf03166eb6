// Mesh combining: channel union and defaults, transforms by scale class, lightmap coordinates,
// skin re-basing, mirrored instances, sub-mesh layouts and every refusal message.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/mesh/MeshCombine.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/mesh/MeshTestHelpers.h"

namespace meshcombinetests
{
using graphics_tests::GfxLogCapture;
using mesh_helpers::MeshDeleter;
using mesh_helpers::NewMesh;
typedef std::unique_ptr<Mesh, MeshDeleter> MeshPtr;

// A quad whose triangles face -z (their winding) with matching normals.
MeshPtr MakeQuadMesh(const char* name, float x0 = 0.0f)
{
    MeshPtr m(NewMesh());
    m->SetName(name);
    mesh_helpers::MakeQuad(*m, x0, 0.0f, x0 + 1.0f, 1.0f);
    const Vector3f normals[4] = {Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1)};
    m->SetNormals(normals, 4);
    return m;
}

MeshCombineInstance Instance(Mesh* mesh, int subMesh = 0)
{
    MeshCombineInstance e;
    e.mesh = mesh;
    e.subMeshIndex = subMesh;
    return e;
}

// Three instances of three meshes: as they are, mirrored and scaled, rotated and moved.
struct ThreeInstances
{
    MeshCombineInstance at[3];
};
ThreeInstances PlainMirroredRotated(Mesh* a, Mesh* b, Mesh* c, int subMeshOfC)
{
    MeshCombineInstance mirrored = Instance(b);
    mirrored.transform.SetScale(Vector3f(-1.0f, 2.0f, 1.0f));
    MeshCombineInstance rotated = Instance(c, subMeshOfC);
    rotated.transform.SetTRS(Vector3f(0, 5, 1), Quaternionf(0.0f, 0.38268343f, 0.0f, 0.92387953f), Vector3f(1, 1, 1));
    return ThreeInstances{{Instance(a), mirrored, rotated}};
}

std::vector<float> Channel(const Mesh& m, int channel, int dimension)
{
    std::vector<float> out;
    StrideIterator it = m.GetChannelBegin(channel, kChannelFormatFloat, dimension);
    if (it.IsNull())
        return out;
    for (uint32_t v = 0; v < m.GetVertexCount(); ++v)
    {
        float values[4];
        std::memcpy(values, it.At(v), sizeof(float) * dimension);
        out.insert(out.end(), values, values + dimension);
    }
    return out;
}

std::vector<int32_t> Triangles(const Mesh& m, int subMesh)
{
    dynamic_array<int32_t> out;
    m.GetTriangles(out, subMesh);
    return std::vector<int32_t>(out.begin(), out.end());
}

class MeshCombineTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        SetMeshUserMessageDelivery(&mesh_helpers::RecordDelivery);
        log.Clear();
    }
    void TearDown() override
    {
        SetMeshUserMessageDelivery(nullptr);
        GfxTest::TearDown();
    }
    GfxLogCapture log;
};

TEST_F(MeshCombineTest, MergedAndPerInstanceSubMeshesWithOffsets)
{
    MeshPtr a = MakeQuadMesh("a", 0.0f), b = MakeQuadMesh("b", 2.0f);
    MeshPtr target(NewMesh());
    target->SetName("target");
    const MeshCombineInstance instances[2] = {Instance(a.get()), Instance(b.get())};

    ASSERT_TRUE(Mesh::CombineMeshes(instances, 2, *target, true, false));
    EXPECT_EQ(target->GetVertexCount(), 8u);
    ASSERT_EQ(target->GetSubMeshCount(), 1);
    EXPECT_EQ(Triangles(*target, 0), (std::vector<int32_t>{0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6}));
    EXPECT_STREQ(target->GetName(), "target");
    // Bounds cover both quads.
    EXPECT_FLOAT_EQ(target->GetLocalAABB().center.x, 1.5f);
    EXPECT_FLOAT_EQ(target->GetLocalAABB().extent.x, 1.5f);

    ASSERT_TRUE(Mesh::CombineMeshes(instances, 2, *target, false, false));
    ASSERT_EQ(target->GetSubMeshCount(), 2);
    EXPECT_EQ(Triangles(*target, 0), (std::vector<int32_t>{0, 2, 1, 0, 3, 2}));
    EXPECT_EQ(Triangles(*target, 1), (std::vector<int32_t>{4, 6, 5, 4, 7, 6}));

    // Nothing usable: an empty target, one empty sub-mesh when merging and none otherwise.
    MeshPtr empty(NewMesh());
    const MeshCombineInstance none[1] = {Instance(empty.get())};
    ASSERT_TRUE(Mesh::CombineMeshes(none, 1, *target, true, false));
    EXPECT_EQ(target->GetVertexCount(), 0u);
    EXPECT_EQ(target->GetSubMeshCount(), 1);
    EXPECT_TRUE(Triangles(*target, 0).empty());
    ASSERT_TRUE(Mesh::CombineMeshes(none, 1, *target, false, false));
    EXPECT_EQ(target->GetSubMeshCount(), 0);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(MeshCombineTest, MirroredInstanceKeepsOutwardFacingTriangles)
{
    MeshPtr a = MakeQuadMesh("a");
    MeshPtr target(NewMesh());
    MeshCombineInstance mirrored = Instance(a.get());
    mirrored.transform.SetScale(Vector3f(-1.0f, 1.0f, 1.0f));
    ASSERT_TRUE(Mesh::CombineMeshes(&mirrored, 1, *target, true, true));
    const std::vector<float> p = Channel(*target, kShaderChannelVertex, 3);
    const std::vector<float> n = Channel(*target, kShaderChannelNormal, 3);
    const std::vector<int32_t> tris = Triangles(*target, 0);
    ASSERT_EQ(tris.size(), 6u);
    // The order of the whole list is reversed.
    EXPECT_EQ(tris, (std::vector<int32_t>{2, 3, 0, 1, 2, 0}));
    for (size_t t = 0; t < tris.size(); t += 3)
    {
        auto at = [&](int32_t i) { return Vector3f(p[3 * i], p[3 * i + 1], p[3 * i + 2]); };
        const Vector3f face = Cross(at(tris[t + 1]) - at(tris[t]), at(tris[t + 2]) - at(tris[t]));
        const Vector3f normal(n[3 * tris[t]], n[3 * tris[t] + 1], n[3 * tris[t] + 2]);
        EXPECT_GT(Dot(face, normal), 0.0f) << "triangle " << t / 3;
    }
    // A zero determinant (flattened) is not mirrored.
    MeshCombineInstance flat = Instance(a.get());
    flat.transform.SetScale(Vector3f(1.0f, 1.0f, 0.0f));
    ASSERT_TRUE(Mesh::CombineMeshes(&flat, 1, *target, true, true));
    EXPECT_EQ(Triangles(*target, 0), (std::vector<int32_t>{0, 2, 1, 0, 3, 2}));
}

TEST_F(MeshCombineTest, NormalsAndTangentsFollowTheScaleClass)
{
    MeshPtr a = MakeQuadMesh("a");
    const Vector3f diagonal = Normalize(Vector3f(1.0f, 1.0f, 0.0f));
    const Vector3f normals[4] = {diagonal, diagonal, diagonal, diagonal};
    a->SetNormals(normals, 4);
    const Vector4f tangents[4] = {Vector4f(1, 0, 0, -1), Vector4f(1, 0, 0, -1), Vector4f(1, 0, 0, -1),
                                  Vector4f(1, 0, 0, -1)};
    a->SetTangents(tangents, 4);
    MeshPtr target(NewMesh());

    struct Case
    {
        Vector3f scale;
        Vector3f normal;
        Vector3f tangent;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        // Uniform: the 3x3 divided by its first column's length, not renormalised.
        {Vector3f(2, 2, 2), Vector3f(h, h, 0), Vector3f(1, 0, 0)},
        // Non-uniform: normals by the inverse transpose, tangents by the 3x3, both renormalised.
        {Vector3f(4, 1, 1), Normalize(Vector3f(h / 4, h, 0)), Vector3f(1, 0, 0)},
        {Vector3f(1, 1, 1), Vector3f(h, h, 0), Vector3f(1, 0, 0)},
    };
    for (const Case& c : cases)
    {
        MeshCombineInstance e = Instance(a.get());
        e.transform.SetTRS(Vector3f(5, 0, 0), Quaternionf::identity(), c.scale);
        ASSERT_TRUE(Mesh::CombineMeshes(&e, 1, *target, true, true));
        const std::vector<float> n = Channel(*target, kShaderChannelNormal, 3);
        const std::vector<float> t = Channel(*target, kShaderChannelTangent, 4);
        const std::vector<float> p = Channel(*target, kShaderChannelVertex, 3);
        ASSERT_EQ(n.size(), 12u);
        EXPECT_NEAR(n[0], c.normal.x, 1e-5f);
        EXPECT_NEAR(n[1], c.normal.y, 1e-5f);
        EXPECT_NEAR(n[2], c.normal.z, 1e-5f);
        EXPECT_NEAR(t[0], c.tangent.x, 1e-5f);
        EXPECT_EQ(t[3], -1.0f);
        // Vertex 1 is (1, 0, 0): scaled then moved.
        EXPECT_FLOAT_EQ(p[3], 5.0f + c.scale.x);
    }
    // Without matrices everything is copied.
    MeshCombineInstance e = Instance(a.get());
    e.transform.SetScale(Vector3f(4, 1, 1));
    ASSERT_TRUE(Mesh::CombineMeshes(&e, 1, *target, true, false));
    EXPECT_FLOAT_EQ(Channel(*target, kShaderChannelVertex, 3)[3], 1.0f);
    EXPECT_FLOAT_EQ(Channel(*target, kShaderChannelNormal, 3)[0], h);
}

TEST_F(MeshCombineTest, MissingChannelsTakeTheirDefaults)
{
    MeshPtr plain(NewMesh());
    mesh_helpers::MakeQuad(*plain, 0, 0, 1, 1); // positions only
    MeshPtr rich = MakeQuadMesh("rich");
    const ColorRGBA32 red[4] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(255, 0, 0, 255), ColorRGBA32(255, 0, 0, 255),
                                ColorRGBA32(255, 0, 0, 255)};
    rich->SetColors32(red, 4);
    const Vector4f tangents[4] = {Vector4f(0, 1, 0, 1), Vector4f(0, 1, 0, 1), Vector4f(0, 1, 0, 1),
                                  Vector4f(0, 1, 0, 1)};
    rich->SetTangents(tangents, 4);
    MeshPtr target(NewMesh());
    const MeshCombineInstance instances[2] = {Instance(plain.get()), Instance(rich.get())};
    ASSERT_TRUE(Mesh::CombineMeshes(instances, 2, *target, true, false));
    const std::vector<float> n = Channel(*target, kShaderChannelNormal, 3);
    ASSERT_EQ(n.size(), 24u);
    EXPECT_EQ((std::vector<float>(n.begin(), n.begin() + 3)), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ((std::vector<float>(n.begin() + 12, n.begin() + 15)), (std::vector<float>{0, 0, -1}));
    const std::vector<float> t = Channel(*target, kShaderChannelTangent, 4);
    EXPECT_EQ((std::vector<float>(t.begin(), t.begin() + 4)), (std::vector<float>{1, 0, 0, 1}));
    std::vector<ColorRGBA32> colors(8);
    target->ExtractColorArray(colors.data());
    EXPECT_EQ(colors[0].r, 255);
    EXPECT_EQ(colors[0].g, 255);
    EXPECT_EQ(colors[5].r, 255);
    EXPECT_EQ(colors[5].g, 0);
}

TEST_F(MeshCombineTest, TextureCoordinatesDimensionsAndLightmapScaleOffsets)
{
    MeshPtr a = MakeQuadMesh("a"), b = MakeQuadMesh("b");
    const float uv2d[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    a->SetUVs(0, uv2d, 2, 4);
    const float uv3d[12] = {0, 0, 7, 1, 0, 7, 1, 1, 7, 0, 1, 7};
    b->SetUVs(0, uv3d, 3, 4);
    MeshPtr target(NewMesh());

    // Dimensions 2 and 3 give a 3-component channel; identity scale-offsets add no uv2.
    MeshCombineInstance instances[2] = {Instance(a.get()), Instance(b.get())};
    ASSERT_TRUE(Mesh::CombineMeshes(instances, 2, *target, true, false));
    EXPECT_EQ(target->GetSharedData().vertexData.GetChannel(kShaderChannelTexCoord0).dimension, 3);
    EXPECT_FALSE(target->GetSharedData().vertexData.HasChannel(kShaderChannelTexCoord1));
    const std::vector<float> uv = Channel(*target, kShaderChannelTexCoord0, 3);
    EXPECT_EQ((std::vector<float>(uv.begin() + 3, uv.begin() + 6)), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ((std::vector<float>(uv.begin() + 15, uv.begin() + 18)), (std::vector<float>{1, 0, 7}));

    // A lightmap scale-offset on an instance with uv but no uv2 adds uv2 = offset + scale * uv.
    instances[0].lightmapScaleOffset = Vector4f(2.0f, 2.0f, 0.5f, 0.5f);
    ASSERT_TRUE(Mesh::CombineMeshes(instances, 1, *target, true, false));
    ASSERT_TRUE(target->GetSharedData().vertexData.HasChannel(kShaderChannelTexCoord1));
    const std::vector<float> uv2 = Channel(*target, kShaderChannelTexCoord1, 2);
    EXPECT_EQ(uv2, (std::vector<float>{0.5f, 0.5f, 2.5f, 0.5f, 2.5f, 2.5f, 0.5f, 2.5f}));
    // The realtime one goes to uv3 the same way; uv keeps its values.
    instances[0].lightmapScaleOffset = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    instances[0].realtimeLightmapScaleOffset = Vector4f(1.0f, 1.0f, 0.25f, 0.0f);
    ASSERT_TRUE(Mesh::CombineMeshes(instances, 1, *target, true, false));
    EXPECT_FALSE(target->GetSharedData().vertexData.HasChannel(kShaderChannelTexCoord1));
    const std::vector<float> uv3 = Channel(*target, kShaderChannelTexCoord2, 2);
    ASSERT_EQ(uv3.size(), 8u);
    EXPECT_EQ(uv3[2], 1.25f);
    EXPECT_EQ(Channel(*target, kShaderChannelTexCoord0, 2)[2], 1.0f);
}

TEST_F(MeshCombineTest, SkinnedMeshesRebaseBonesAndConcatenateBindPoses)
{
    MeshPtr first = MakeQuadMesh("first"), second = MakeQuadMesh("second"), rigid = MakeQuadMesh("rigid");
    BoneWeights4 w{};
    w.weight[0] = 1.0f;
    w.boneIndex[0] = 2;
    const BoneWeights4 weights[4] = {w, w, w, w};
    first->SetBoneWeights(weights, 4);
    w.boneIndex[0] = 1;
    const BoneWeights4 weights2[4] = {w, w, w, w};
    second->SetBoneWeights(weights2, 4);
    Matrix4x4f poses[3];
    for (int i = 0; i < 3; ++i)
        poses[i].SetTranslate(Vector3f(float(i), 0, 0));
    first->SetBindposes(poses, 3);
    const uint32_t firstHashes[3] = {11u, 12u, 13u};
    first->GetBoneNameHashesForWrite().assign(firstHashes, firstHashes + 3);
    first->SetRootBoneNameHash(99u);
    second->SetBindposes(poses, 2);
    const uint32_t secondHashes[1] = {21u};
    // Not one per bind pose: zeros instead.
    second->GetBoneNameHashesForWrite().assign(secondHashes, secondHashes + 1);

    MeshPtr target(NewMesh());
    const MeshCombineInstance instances[3] = {Instance(first.get()), Instance(rigid.get()), Instance(second.get())};
    ASSERT_TRUE(Mesh::CombineMeshes(instances, 3, *target, true, false));
    const SharedMeshData& data = target->GetSharedData();
    ASSERT_EQ(data.skin.size(), 12u);
    EXPECT_EQ(data.skin[0].boneIndex[0], 2);
    EXPECT_EQ(data.skin[4].weight[0], 0.0f); // the rigid mesh's vertices
    EXPECT_EQ(data.skin[8].boneIndex[0], 1 + 3);
    ASSERT_EQ(data.bindPose.size(), 5u);
    EXPECT_EQ(data.bindPose[4].GetPosition().x, 1.0f);
    EXPECT_EQ(std::vector<uint32_t>(target->GetBoneNameHashes().begin(), target->GetBoneNameHashes().end()),
              (std::vector<uint32_t>{11, 12, 13, 0, 0}));
    EXPECT_EQ(target->GetRootBoneNameHash(), 99u);
}

TEST_F(MeshCombineTest, AdditionalStreamsMeshSuppliesItsChannels)
{
    MeshPtr a = MakeQuadMesh("a");
    MeshPtr streams(NewMesh());
    mesh_helpers::MakeQuad(*streams, 0, 0, 1, 1);
    const ColorRGBA32 blue[4] = {ColorRGBA32(0, 0, 255, 255), ColorRGBA32(0, 0, 255, 255), ColorRGBA32(0, 0, 255, 255),
                                 ColorRGBA32(0, 0, 255, 255)};
    streams->SetColors32(blue, 4);
    MeshPtr target(NewMesh());
    MeshCombineInstance e = Instance(a.get());
    e.additionalStreams = streams.get();
    ASSERT_TRUE(IsCombineInstanceUsable(e));
    CombineMeshVerticesIntoMesh(&e, 1, "batch", *target, false);
    EXPECT_STREQ(target->GetName(), "batch");
    std::vector<ColorRGBA32> colors(4);
    target->ExtractColorArray(colors.data());
    EXPECT_EQ(colors[3].b, 255);
    EXPECT_EQ(colors[3].r, 0);
    // A streams mesh of another vertex count makes the instance unusable.
    const Vector3f three[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    MeshPtr small(NewMesh());
    small->SetVertices(three, 3);
    e.additionalStreams = small.get();
    EXPECT_FALSE(IsCombineInstanceUsable(e));
}

TEST_F(MeshCombineTest, RefusalsAndWarnings)
{
    MeshPtr a = MakeQuadMesh("a"), hidden = MakeQuadMesh("hidden");
    hidden->SetIsReadable(false);
    MeshPtr target = MakeQuadMesh("target", 10.0f);
    const uint32_t before = target->GetVertexCount();

    // The target among the inputs stops everything, after the null entry's warning.
    const MeshCombineInstance withTarget[3] = {Instance(nullptr), Instance(a.get()), Instance(target.get())};
    EXPECT_FALSE(Mesh::CombineMeshes(withTarget, 3, *target, true, false));
    EXPECT_EQ(log.Count("Combine mesh instance 0 is null."), 1);
    EXPECT_EQ(log.Count("Cannot combine into a mesh that is also in the CombineInstances input: target"), 1);
    EXPECT_EQ(target->GetVertexCount(), before);
    EXPECT_FLOAT_EQ(Channel(*target, kShaderChannelVertex, 3)[0], 10.0f);

    // Per-entry warnings skip the entry; the rest combine.
    log.Clear();
    const MeshCombineInstance mixed[4] = {Instance(a.get(), 3), Instance(a.get(), -1), Instance(hidden.get()),
                                          Instance(a.get())};
    EXPECT_TRUE(Mesh::CombineMeshes(mixed, 4, *target, true, false));
    EXPECT_EQ(log.Count("Submesh index 3 is invalid for mesh a."), 1);
    EXPECT_EQ(log.Count("Submesh index -1 is invalid for mesh a."), 1);
    EXPECT_EQ(log.Count("Cannot combine mesh that does not allow access: hidden"), 1);
    EXPECT_EQ(target->GetVertexCount(), 4u);

    // An unreadable target.
    log.Clear();
    MeshPtr locked = MakeQuadMesh("locked");
    locked->SetIsReadable(false);
    EXPECT_FALSE(Mesh::CombineMeshes(mixed + 3, 1, *locked, true, false));
    EXPECT_EQ(log.Count("Cannot combine into mesh that does not allow access: locked"), 1);
    EXPECT_EQ(locked->GetVertexCount(), 4u);
}

TEST_F(MeshCombineTest, MoreThan65535VerticesIsRefusedWithoutChange)
{
    std::vector<Vector3f> positions(40000, Vector3f(1, 2, 3));
    MeshPtr big(NewMesh());
    big->SetName("big");
    big->SetVertices(positions.data(), positions.size());
    const int32_t tri[3] = {0, 1, 39999};
    big->SetIndicesFrom32(tri, 3, 0, kMeshTopologyTriangles, true);
    MeshPtr target = MakeQuadMesh("target");
    const MeshCombineInstance two[2] = {Instance(big.get()), Instance(big.get())};
    EXPECT_FALSE(Mesh::CombineMeshes(two, 2, *target, true, false));
    EXPECT_TRUE(log.Contains("Cannot combine meshes into target"));
    EXPECT_TRUE(log.Contains("80000"));
    EXPECT_EQ(target->GetVertexCount(), 4u);
    EXPECT_EQ(Triangles(*target, 0).size(), 6u);
    // One of them fits, its last index intact.
    EXPECT_TRUE(Mesh::CombineMeshes(two, 1, *target, true, false));
    EXPECT_EQ(Triangles(*target, 0), (std::vector<int32_t>{0, 1, 39999}));
}

TEST_F(MeshCombineTest, IndexHalfWithOwnVertexOffsetsRefusesIndicesBeyond16Bits)
{
    MeshPtr a = MakeQuadMesh("a");
    MeshPtr target(NewMesh());
    target->SetName("target");
    MeshCombineInstance e = Instance(a.get());
    CombineMeshVerticesIntoMesh(&e, 1, "target", *target, false);
    e.vertexOffset = 65534;
    CombineMeshIndicesIntoMesh(&e, 1, *target, true, true);
    EXPECT_TRUE(log.Contains("cannot be stored in 16 bits"));
    EXPECT_TRUE(Triangles(*target, 0).empty());
}

// The index half hands each sub-mesh the vertex range and box it knows from the copy: they
// must equal what the mesh's own scans find, for forward, mirrored and partial sub-meshes, in
// both layouts.
TEST_F(MeshCombineTest, KnownRangesAndBoxesMatchTheMeshsOwnScans)
{
    MeshPtr a = MakeQuadMesh("a", 0.0f), b = MakeQuadMesh("b", 3.0f);
    // Twelve indices on a: more than one block of eight, and a tail.
    const int32_t twelve[12] = {0, 1, 2, 0, 2, 3, 1, 3, 2, 3, 0, 1};
    ASSERT_TRUE(a->SetIndicesFrom32(twelve, 12, 0, kMeshTopologyTriangles, true));
    // Two sub-meshes on c, the second naming only vertices 1..3 (one triangle).
    MeshPtr c = MakeQuadMesh("c", -2.0f);
    c->SetSubMeshCount(2, true);
    const int32_t firstHalf[3] = {0, 1, 2};
    const int32_t secondHalf[3] = {1, 3, 2};
    ASSERT_TRUE(c->SetIndicesFrom32(firstHalf, 3, 0, kMeshTopologyTriangles, true));
    ASSERT_TRUE(c->SetIndicesFrom32(secondHalf, 3, 1, kMeshTopologyTriangles, true));
    const ThreeInstances three = PlainMirroredRotated(a.get(), b.get(), c.get(), 1);
    const MeshCombineInstance* instances = three.at;
    for (const bool merge : {false, true})
    {
        MeshPtr target(NewMesh());
        target->SetName("target");
        CombineMeshVerticesIntoMesh(instances, 3, "target", *target, true);
        CombineMeshIndicesIntoMesh(instances, 3, *target, merge, false);
        const int subMeshes = target->GetSubMeshCount();
        ASSERT_EQ(subMeshes, merge ? 1 : 3);
        std::vector<SubMesh> known;
        for (int i = 0; i < subMeshes; ++i)
            known.push_back(target->GetSharedData().subMeshes[size_t(i)]);
        for (int i = 0; i < subMeshes; ++i)
        {
            target->ComputeSubMeshVertexRange(i);
            target->RecalculateSubMeshBounds(i);
            const SubMesh& scanned = target->GetSharedData().subMeshes[size_t(i)];
            EXPECT_EQ(known[size_t(i)].firstVertex, scanned.firstVertex) << merge << " " << i;
            EXPECT_EQ(known[size_t(i)].vertexCount, scanned.vertexCount) << merge << " " << i;
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_FLOAT_EQ(known[size_t(i)].localAABB.center[k], scanned.localAABB.center[k]) << i << " " << k;
                EXPECT_FLOAT_EQ(known[size_t(i)].localAABB.extent[k], scanned.localAABB.extent[k]) << i << " " << k;
            }
        }
        if (!merge)
        {
            // The partial sub-mesh names vertices 9..11 of the target (c's 1..3 after 8 others).
            EXPECT_EQ(known[2].firstVertex, 9u);
            EXPECT_EQ(known[2].vertexCount, 3u);
            EXPECT_EQ(Triangles(*target, 0), std::vector<int32_t>(twelve, twelve + 12));
            EXPECT_EQ(Triangles(*target, 2), (std::vector<int32_t>{9, 11, 10}));
        }
    }
}

// Sub-meshes large enough for the range-box test take the vertex range the copy knows instead of
// scanning the indices for it: each box must be the box of the target positions its indices
// name, with the last vertex of a range reaching a face (a range one short loses it) and a mesh
// whose extreme vertex no index names (the range's box too wide: the named positions decide).
TEST_F(MeshCombineTest, LargeSubMeshBoxesFromTheKnownRangesAreTheNamedPositionsBoxes)
{
    const uint32_t n = 100;
    auto makeFan = [&](const char* name, float phase, int unnamed) {
        std::vector<Vector3f> positions(n);
        for (uint32_t v = 0; v < n; ++v)
            positions[v] = Vector3f(std::sin(float(v) * 1.3f + phase) * 5.0f, std::cos(float(v) * 0.7f) * 3.0f,
                                    float(v % 13) - 6.0f);
        positions[n - 1].y = -4.0f; // the lowest y on the range's last vertex
        if (unnamed >= 0)
            positions[size_t(unnamed)].x = 100.0f;
        std::vector<int32_t> indices;
        std::vector<int32_t> ring;
        for (uint32_t v = 1; v < n; ++v)
            if (int(v) != unnamed)
                ring.push_back(int32_t(v));
        for (size_t k = 0; k + 1 < ring.size(); ++k)
            indices.insert(indices.end(), {0, ring[k], ring[k + 1]});
        MeshPtr m(NewMesh());
        m->SetName(name);
        m->SetVertices(positions.data(), n);
        EXPECT_TRUE(m->SetIndicesFrom32(indices.data(), uint32_t(indices.size()), 0, kMeshTopologyTriangles, true));
        return m;
    };
    MeshPtr a = makeFan("a", 0.0f, -1), b = makeFan("b", 0.5f, -1), c = makeFan("c", 1.0f, 50);
    const ThreeInstances three = PlainMirroredRotated(a.get(), b.get(), c.get(), 0);
    const MeshCombineInstance* instances = three.at;
    for (const bool merge : {false, true})
    {
        MeshPtr target(NewMesh());
        target->SetName("target");
        CombineMeshVerticesIntoMesh(instances, 3, "target", *target, true);
        CombineMeshIndicesIntoMesh(instances, 3, *target, merge, false);
        const std::vector<float> positions = Channel(*target, kShaderChannelVertex, 3);
        ASSERT_EQ(target->GetSubMeshCount(), merge ? 1 : 3);
        for (int i = 0; i < target->GetSubMeshCount(); ++i)
        {
            MinMaxAABB named;
            for (int32_t index : Triangles(*target, i))
                named.Encapsulate(Vector3f(positions[size_t(index) * 3], positions[size_t(index) * 3 + 1],
                                           positions[size_t(index) * 3 + 2]));
            const AABB want = ToAABB(named);
            const AABB& got = target->GetSharedData().subMeshes[size_t(i)].localAABB;
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_EQ(got.center[k], want.center[k]) << merge << " " << i << " " << k;
                EXPECT_EQ(got.extent[k], want.extent[k]) << merge << " " << i << " " << k;
            }
        }
    }
}

// A sub-mesh's vertex range with a vertex no index names (far outside the rest): the vertex
// must not widen the sub-mesh's box, only the mesh's. Both layouts, through CombineMeshes.
TEST_F(MeshCombineTest, BoxesIgnoreVerticesInTheRangeThatNoIndexNames)
{
    MeshPtr holed(NewMesh());
    holed->SetName("holed");
    const Vector3f positions[4] = {Vector3f(0, 0, 0), Vector3f(50, -40, 30), Vector3f(1, 1, 0), Vector3f(0, 1, 2)};
    holed->SetVertices(positions, 4);
    const int32_t skipOne[3] = {0, 2, 3};
    ASSERT_TRUE(holed->SetIndicesFrom32(skipOne, 3, 0, kMeshTopologyTriangles, true));
    MeshPtr full = MakeQuadMesh("full", 4.0f);
    MeshCombineInstance moved = Instance(holed.get());
    moved.transform.SetTranslate(Vector3f(0, 0, 5));
    const MeshCombineInstance instances[2] = {Instance(full.get()), moved};
    for (const bool merge : {false, true})
    {
        MeshPtr target(NewMesh());
        target->SetName("target");
        ASSERT_TRUE(Mesh::CombineMeshes(instances, 2, *target, merge, true));
        const SubMesh& last = target->GetSharedData().subMeshes.back();
        // Holed: x 0..1, y 0..1, z 5..7 (the named vertices only); merged: with the quad at x 4..5.
        const float minX = 0.0f, maxX = merge ? 5.0f : 1.0f;
        EXPECT_FLOAT_EQ(last.localAABB.center.x, (minX + maxX) * 0.5f) << merge;
        EXPECT_FLOAT_EQ(last.localAABB.extent.x, (maxX - minX) * 0.5f) << merge;
        EXPECT_FLOAT_EQ(last.localAABB.center.y, 0.5f) << merge;
        EXPECT_FLOAT_EQ(last.localAABB.extent.y, 0.5f) << merge;
        EXPECT_FLOAT_EQ(last.localAABB.center.z, merge ? 3.5f : 6.0f) << merge;
        EXPECT_FLOAT_EQ(last.localAABB.extent.z, merge ? 3.5f : 1.0f) << merge;
        if (!merge)
        {
            const SubMesh& quad = target->GetSharedData().subMeshes[0];
            EXPECT_FLOAT_EQ(quad.localAABB.center.x, 4.5f);
            EXPECT_FLOAT_EQ(quad.localAABB.extent.x, 0.5f);
        }
        // The mesh's own box still holds every vertex.
        EXPECT_FLOAT_EQ(target->GetLocalAABB().center.x + target->GetLocalAABB().extent.x, 50.0f) << merge;
    }
}

// A caller's range that reaches past the vertices is refused like an out-of-range index.
TEST_F(MeshCombineTest, KnownRangeBeyondTheVerticesIsRefused)
{
    MeshPtr a = MakeQuadMesh("a");
    const uint16_t indices[3] = {0, 1, 2};
    SubMeshIndexFacts facts;
    facts.firstVertex = 2;
    facts.vertexCount = 3;
    EXPECT_FALSE(a->SetIndices(indices, 3, 0, kMeshTopologyTriangles, kMeshIndices16Bit, &facts));
    EXPECT_TRUE(log.Contains("referencing out of bounds vertices"));
    EXPECT_EQ(Triangles(*a, 0).size(), 6u) << "the quad's triangles stay";
    const AABB box(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    facts.firstVertex = 0;
    facts.bounds = &box;
    ASSERT_TRUE(a->SetIndices(indices, 3, 0, kMeshTopologyTriangles, kMeshIndices16Bit, &facts));
    EXPECT_EQ(a->GetSharedData().subMeshes[0].vertexCount, 3u);
    EXPECT_EQ(a->GetSharedData().subMeshes[0].localAABB.center.y, 2.0f) << "a given box is taken as it is";
}
// The boxes the vertex half reports, handed to the index half, must be exactly the boxes the
// index half computes itself when every sub-mesh names all its mesh's vertices: rotated,
// mirrored, non-uniformly scaled and empty instances, in both layouts.
TEST_F(MeshCombineTest, SuppliedInstanceBoxesEqualTheComputedOnes)
{
    MeshPtr a = MakeQuadMesh("a", 0.0f), b = MakeQuadMesh("b", 3.0f);
    // A diamond: its vertices are not its box's corners.
    MeshPtr c(NewMesh());
    c->SetName("c");
    const Vector3f diamond[4] = {Vector3f(0, -1, 0), Vector3f(1, 0, 0.5f), Vector3f(0, 1, 0), Vector3f(-1, 0, -0.5f)};
    c->SetVertices(diamond, 4);
    const int32_t diamondTriangles[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(c->SetIndicesFrom32(diamondTriangles, 6, 0, kMeshTopologyTriangles, true));
    MeshPtr empty = MakeQuadMesh("empty", 7.0f);
    ASSERT_TRUE(empty->SetIndicesFrom32(nullptr, 0, 0, kMeshTopologyTriangles, true));
    MeshCombineInstance mirrored = Instance(b.get());
    mirrored.transform.SetScale(Vector3f(-1.0f, 2.0f, 1.0f));
    MeshCombineInstance rotated = Instance(c.get());
    rotated.transform.SetTRS(Vector3f(0.3f, 5, 1), Quaternionf(0.1f, 0.38268343f, 0.2f, 0.89f), Vector3f(1, 3, 0.5f));
    MeshCombineInstance moved = Instance(a.get());
    moved.transform.SetTRS(Vector3f(-4, 1, 2), Quaternionf(0.0f, 0.0f, 0.6f, 0.8f), Vector3f(1, 1, 1));
    const MeshCombineInstance instances[5] = {Instance(a.get()), mirrored, Instance(empty.get()), rotated, moved};
    for (int variant = 0; variant < 4; ++variant)
    {
        const bool merge = variant >= 2, useMatrices = variant % 2 == 0;
        MeshPtr computed(NewMesh()), supplied(NewMesh());
        MinMaxAABB boxes[5];
        CombineMeshVerticesIntoMesh(instances, 5, "computed", *computed, useMatrices);
        CombineMeshVerticesIntoMesh(instances, 5, "supplied", *supplied, useMatrices, boxes);
        CombineMeshIndicesIntoMesh(instances, 5, *computed, merge, false);
        CombineMeshIndicesIntoMesh(instances, 5, *supplied, merge, false, true, boxes);
        ASSERT_EQ(supplied->GetSubMeshCount(), computed->GetSubMeshCount());
        ASSERT_EQ(computed->GetSubMeshCount(), merge ? 1 : 5);
        // The rotated instance's box is not its source box transformed: the test would not see
        // a box taken from the wrong place.
        AABB transformedSource;
        TransformAABB(c->GetSharedData().subMeshes[0].localAABB, rotated.transform, transformedSource);
        if (!merge && useMatrices)
        {
            EXPECT_GT(transformedSource.extent.x, computed->GetSharedData().subMeshes[3].localAABB.extent.x + 0.01f);
        }
        for (int i = 0; i < computed->GetSubMeshCount(); ++i)
        {
            const SubMesh& want = computed->GetSharedData().subMeshes[size_t(i)];
            const SubMesh& got = supplied->GetSharedData().subMeshes[size_t(i)];
            EXPECT_EQ(got.firstVertex, want.firstVertex) << merge << useMatrices << " " << i;
            EXPECT_EQ(got.vertexCount, want.vertexCount) << merge << useMatrices << " " << i;
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_EQ(got.localAABB.center[k], want.localAABB.center[k]) << merge << useMatrices << " " << i << " " << k;
                EXPECT_EQ(got.localAABB.extent[k], want.localAABB.extent[k]) << merge << useMatrices << " " << i << " " << k;
            }
        }
        EXPECT_EQ(Triangles(*supplied, 0), Triangles(*computed, 0));
    }
}
} // namespace meshcombinetests
