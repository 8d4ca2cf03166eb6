// The mesh's data model and operations: copy on write, layout, notifications, bounds, bone
// bounds, colours, indices per sub-mesh with their messages, normals and transformed copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/mesh/MeshIDGenerator.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/object/Messages.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/mesh/MeshTestHelpers.h"

namespace mesh_tests_data
{
using graphics_tests::GfxLogCapture;
using mesh_helpers::MeshDeleter;
using mesh_helpers::NewMesh;
typedef std::unique_ptr<Mesh, MeshDeleter> MeshPtr;

class MeshTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        mesh_helpers::Deliveries().clear();
        SetMeshUserMessageDelivery(&mesh_helpers::RecordDelivery);
        log.Clear();
    }
    void TearDown() override
    {
        SetMeshUserMessageDelivery(nullptr);
        SetMeshDeviceHooks(MeshDeviceHooks());
        GfxTest::TearDown();
    }
    static std::vector<int32_t> Triangles(const Mesh& m)
    {
        dynamic_array<int32_t> out;
        m.GetTriangles(out);
        return std::vector<int32_t>(out.begin(), out.end());
    }
    GfxLogCapture log;
};

TEST_F(MeshTest, EditingWhileADrawRecordHoldsTheBlockCopiesIt)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    SharedMeshData* snapshot = m->AcquireSharedMeshData();
    EXPECT_EQ(snapshot->refCount.load(), 2);
    const Vector3f moved[4] = {Vector3f(5, 5, 5), Vector3f(6, 5, 5), Vector3f(6, 6, 5), Vector3f(5, 6, 5)};
    m->SetVertices(moved, 4);
    EXPECT_NE(&m->GetSharedData(), snapshot);
    EXPECT_EQ(snapshot->refCount.load(), 1);
    // The snapshot still holds the old positions and indices.
    const float* old = reinterpret_cast<const float*>(snapshot->vertexData.GetDataPtr());
    EXPECT_EQ(old[3], 1.0f);
    EXPECT_EQ(snapshot->GetIndexCount(), 6u);
    Vector3f now[4];
    m->ExtractVertexArray(now);
    EXPECT_EQ(now[1], Vector3f(6, 5, 5));
    snapshot->Release();
    // A block without other holders is edited in place.
    SharedMeshData* own = &m->GetSharedData();
    m->SetVertices(moved, 4);
    EXPECT_EQ(&m->GetSharedData(), own);
}

// Every vertex of a quad wholly on bone 0.
void WeighToTheFirstBone(Mesh& m)
{
    BoneWeights4 w[4] = {};
    for (BoneWeights4& x : w)
        x.weight[0] = 1.0f;
    m.SetBoneWeights(w, 4);
}

// The blend shapes live in the held block too: every edit that copies it gives the mesh the
// shapes it had and leaves the holder's shapes as they were (a skin job reads them), and a write
// to the shapes themselves lands in the mesh's copy only.
TEST_F(MeshTest, EditsWhileTheBlockIsHeldKeepTheShapesOnBothSides)
{
    struct Row
    {
        const char* what;
        void (*edit)(Mesh&);
        size_t channelsAfter;
    };
    const Row rows[] = {
        {"vertices of the same count",
         [](Mesh& m)
         {
             const Vector3f v[4] = {Vector3f(0, 0, 1), Vector3f(2, 0, 1), Vector3f(2, 2, 1), Vector3f(0, 2, 1)};
             m.SetVertices(v, 4);
         },
         1},
        {"normals",
         [](Mesh& m)
         {
             const Vector3f n[4] = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1)};
             m.SetNormals(n, 4);
         },
         1},
        {"uvs",
         [](Mesh& m)
         {
             const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
             m.SetUVs(0, uv, 2, 4);
         },
         1},
        {"colours", [](Mesh& m) { const ColorRGBA32 c[4] = {}; m.SetColors32(c, 4); }, 1},
        {"bone weights", &WeighToTheFirstBone, 1},
        {"bind poses", [](Mesh& m) { Matrix4x4f p; p.SetIdentity(); m.SetBindposes(&p, 1); }, 1},
        {"recalculated normals", [](Mesh& m) { m.RecalculateNormals(); }, 1},
        {"recalculated bounds", [](Mesh& m) { m.RecalculateBounds(); }, 1},
        {"a channel added to the shapes",
         [](Mesh& m) { m.GetBlendShapeDataForWrite().channels.push_back(MeshBlendShapeChannel{core::string("frown"), 0, 0, 1}); },
         2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        MeshPtr m(NewMesh());
        mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
        BlendShapeData& shapes = m->GetBlendShapeDataForWrite();
        shapes.vertices.push_back(BlendShapeVertex{Vector3f(0, 0, 4), Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1});
        shapes.shapes.push_back(MeshBlendShape{0, 1, false, false});
        shapes.channels.push_back(MeshBlendShapeChannel{core::string("smile"), 0, 0, 1});
        shapes.fullWeights.push_back(100.0f);
        SharedMeshData* held = m->AcquireSharedMeshData();
        row.edit(*m);
        EXPECT_NE(&m->GetSharedData(), held);
        for (const BlendShapeData* side : {&m->GetBlendShapeData(), &static_cast<const SharedMeshData*>(held)->shapes})
        {
            const bool mine = side == &m->GetBlendShapeData();
            SCOPED_TRACE(mine ? "the mesh" : "the holder");
            EXPECT_EQ(side->channels.size(), mine ? row.channelsAfter : 1u);
            EXPECT_EQ(side->fullWeights.size(), 1u);
            EXPECT_EQ(side->vertices.size(), 1u);
            if (side->channels.empty() || side->vertices.empty())
                continue;
            EXPECT_EQ(side->channels[0].name, core::string("smile"));
            EXPECT_EQ(side->vertices[0].index, 1u);
            EXPECT_EQ(side->vertices[0].vertex.z, 4.0f);
        }
        EXPECT_TRUE(m->HasBlendShapes());
        // The shape at full weight still lies inside the mesh's box.
        m->RecalculateBounds();
        EXPECT_GE(m->GetLocalAABB().GetMax().z, 4.0f);
        held->Release();
    }
}

// Clearing a mesh whose block another holder keeps: the holder's data is untouched, and the mesh
// ends as a clear of an unshared mesh does (no vertices or indices, one sub-mesh, the channel
// layout and the bind poses kept).
TEST_F(MeshTest, ClearingWhileADrawRecordHoldsTheBlockLeavesTheRecordAlone)
{
    const uint8_t colours[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    Matrix4x4f poses[1];
    poses[0].SetIdentity();
    for (bool keepLayout : {true, false})
    {
        MeshPtr m(NewMesh());
        mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
        m->SetColors32(reinterpret_cast<const ColorRGBA32*>(colours), 4);
        m->SetBindposes(poses, 1);
        MeshPtr alone(NewMesh());
        mesh_helpers::MakeQuad(*alone, 0, 0, 1, 1);
        alone->SetColors32(reinterpret_cast<const ColorRGBA32*>(colours), 4);
        alone->SetBindposes(poses, 1);
        SharedMeshData* snapshot = m->AcquireSharedMeshData();
        m->Clear(keepLayout);
        alone->Clear(keepLayout);
        EXPECT_NE(&m->GetSharedData(), snapshot);
        EXPECT_EQ(snapshot->GetVertexCount(), 4u);
        EXPECT_EQ(snapshot->GetIndexCount(), 6u);
        // Its vertices and 16-bit indices are still there.
        const float* first = reinterpret_cast<const float*>(snapshot->vertexData.GetDataPtr());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first[1], 0.0f);
        EXPECT_EQ(snapshot->indexBuffer.size(), 12u);
        snapshot->Release();
        EXPECT_EQ(m->GetVertexCount(), alone->GetVertexCount());
        EXPECT_EQ(m->GetSharedData().GetIndexCount(), 0u);
        EXPECT_EQ(m->GetSharedData().subMeshes.size(), alone->GetSharedData().subMeshes.size());
        EXPECT_EQ(m->GetAvailableChannels(), alone->GetAvailableChannels());
        EXPECT_EQ(m->GetSharedData().vertexData.GetChannelMask(), alone->GetSharedData().vertexData.GetChannelMask());
        EXPECT_EQ(m->GetSharedData().bindPose.size(), 1u);
    }
}

// A renderer gives back the block it held once the mesh has moved on: the next clear that finds
// the current block shared refills the given one (its vertex block too when the layout is kept)
// and ends exactly as a clear into a fresh block; blocks someone else still reads are released.
TEST_F(MeshTest, ABlockGivenBackIsRefilledByTheNextSharedClear)
{
    const uint8_t colours[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9};
    Matrix4x4f poses[1];
    poses[0].SetIdentity();
    auto fill = [&](Mesh& mesh, float size) {
        mesh_helpers::MakeQuad(mesh, 0, 0, size, size);
        mesh.SetColors32(reinterpret_cast<const ColorRGBA32*>(colours), 4);
    };
    for (bool keepLayout : {true, false})
    {
        MeshPtr m(NewMesh());
        MeshPtr fresh(NewMesh());
        for (Mesh* mesh : {m.get(), fresh.get()})
        {
            fill(*mesh, 1);
            mesh->SetBindposes(poses, 1);
        }
        SharedMeshData* first = m->AcquireSharedMeshData();
        m->Clear(keepLayout);
        fill(*m, 2);
        SharedMeshData* second = m->AcquireSharedMeshData();
        const uint8_t* firstVertices = first->vertexData.GetDataPtr();
        m->KeepSpareSharedMeshData(first);
        EXPECT_EQ(m->GetSpareSharedMeshData(), first);
        EXPECT_EQ(first->refCount.load(), 1);

        // The reference mesh clears into a fresh block (its block is shared as well).
        SharedMeshData* freshHeld = fresh->AcquireSharedMeshData();
        m->Clear(keepLayout);
        fresh->Clear(keepLayout);
        EXPECT_EQ(&m->GetSharedData(), first);
        EXPECT_EQ(m->GetSpareSharedMeshData(), nullptr);
        EXPECT_EQ(m->GetVertexCount(), 0u);
        EXPECT_EQ(m->GetSharedData().GetIndexCount(), 0u);
        EXPECT_EQ(m->GetSharedData().subMeshes.size(), fresh->GetSharedData().subMeshes.size());
        EXPECT_EQ(m->GetSharedData().bindPose.size(), 1u);
        EXPECT_EQ(m->GetAvailableChannels(), fresh->GetAvailableChannels());
        EXPECT_EQ(std::memcmp(&m->GetSharedData().vertexData.GetChannelLayout(),
                              &fresh->GetSharedData().vertexData.GetChannelLayout(), sizeof(ChannelLayout)),
                  0);
        // The block that was given out is not touched.
        ASSERT_EQ(second->GetVertexCount(), 4u);
        const VertexChannelPointer corner = second->vertexData.GetChannelPointer(kShaderChannelVertex, 1);
        ASSERT_NE(corner.data, nullptr);
        EXPECT_EQ(reinterpret_cast<const float*>(corner.data)[0], 2.0f);

        // Refilled with as many vertices: the same bytes as the fresh block, in the kept storage
        // when the layout was kept.
        fill(*m, 3);
        fill(*fresh, 3);
        const VertexData& refilled = m->GetSharedData().vertexData;
        const VertexData& reference = fresh->GetSharedData().vertexData;
        if (keepLayout)
        {
            EXPECT_EQ(refilled.GetDataPtr(), firstVertices);
        }
        ASSERT_EQ(refilled.GetDataSize(), reference.GetDataSize());
        EXPECT_EQ(std::memcmp(refilled.GetDataPtr(), reference.GetDataPtr(), size_t(refilled.GetDataSize())), 0);
        EXPECT_EQ(Triangles(*m), Triangles(*fresh));
        EXPECT_EQ(m->GetLocalAABB().center, fresh->GetLocalAABB().center);
        EXPECT_EQ(m->GetLocalAABB().extent, fresh->GetLocalAABB().extent);
        // A larger refill than the kept storage holds still ends the same.
        const Vector3f eight[8] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0),
                                   Vector3f(2, 0, 0), Vector3f(3, 0, 0), Vector3f(3, 1, 0), Vector3f(2, 1, 0)};
        m->SetVertices(eight, 8);
        fresh->SetVertices(eight, 8);
        ASSERT_EQ(refilled.GetDataSize(), reference.GetDataSize());
        EXPECT_EQ(std::memcmp(refilled.GetDataPtr(), reference.GetDataPtr(), size_t(refilled.GetDataSize())), 0);

        // Blocks that cannot be kept: one still held elsewhere, the mesh's own, a second spare.
        SharedMeshData* shared = m->AcquireSharedMeshData();
        shared->AddRef();
        m->KeepSpareSharedMeshData(shared); // the mesh's own block: only the reference goes
        EXPECT_EQ(m->GetSpareSharedMeshData(), nullptr);
        EXPECT_EQ(shared->refCount.load(), 2);
        second->AddRef();
        m->KeepSpareSharedMeshData(second); // still read by another holder
        EXPECT_EQ(m->GetSpareSharedMeshData(), nullptr);
        EXPECT_EQ(second->refCount.load(), 1);
        m->KeepSpareSharedMeshData(second); // now its last holder: kept
        EXPECT_EQ(m->GetSpareSharedMeshData(), second);
        m->KeepSpareSharedMeshData(freshHeld); // a spare is already kept: released
        EXPECT_EQ(m->GetSpareSharedMeshData(), second);
        shared->Release();
    }
}

TEST_F(MeshTest, RewritingAChannelKeepsItsFormatUntilAnotherIsAsked)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    const float uv2[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    m->SetUVs(0, uv2, 2, 4);
    const Vector3f moved[4] = {Vector3f(5, 5, 5), Vector3f(6, 5, 5), Vector3f(6, 6, 5), Vector3f(5, 6, 5)};
    m->SetVertices(moved, 4);
    const float uv2b[8] = {0, 0, 2, 0, 2, 2, 0, 2};
    m->SetUVs(0, uv2b, 2, 4);
    EXPECT_EQ(m->GetSharedData().vertexData.GetChannel(kShaderChannelTexCoord0).dimension, 2);
    // Another dimension rebuilds the channel and keeps the other channels' values.
    const float uv3[12] = {0, 0, 7, 1, 0, 7, 1, 1, 7, 0, 1, 7};
    m->SetUVs(0, uv3, 3, 4);
    EXPECT_EQ(m->GetSharedData().vertexData.GetChannel(kShaderChannelTexCoord0).dimension, 3);
    Vector3f now[4];
    m->ExtractVertexArray(now);
    EXPECT_EQ(now[2], Vector3f(6, 6, 5));
}

TEST_F(MeshTest, VertexCountLimitsAndShrinkCheck)
{
    MeshPtr m(NewMesh());
    std::vector<Vector3f> many(65536, Vector3f(1, 2, 3));
    m->SetVertices(many.data(), 65536);
    EXPECT_EQ(m->GetVertexCount(), 0u);
    EXPECT_EQ(GfxLogCapture::Count("Mesh.vertices is too large. A mesh may not have more than 65000 vertices."), 1);
    m->SetVertices(many.data(), 65535);
    EXPECT_EQ(m->GetVertexCount(), 65535u);

    MeshPtr q(NewMesh());
    mesh_helpers::MakeQuad(*q, 0, 0, 1, 1);
    const Vector3f three[3] = {};
    q->SetVertices(three, 3); // index 3 is in use
    EXPECT_EQ(q->GetVertexCount(), 4u);
    EXPECT_TRUE(GfxLogCapture::Contains("Mesh.vertices is too small."));
    // Growing never checks indices.
    const Vector3f eight[8] = {};
    q->SetVertices(eight, 8);
    EXPECT_EQ(q->GetVertexCount(), 8u);
}

TEST_F(MeshTest, GrowingGivesNewColoursWhiteOnlyWhenTheMeshHadVertices)
{
    MeshPtr m(NewMesh());
    const Vector3f four[4] = {};
    m->SetVertices(four, 4);
    const ColorRGBA32 colors[4] = {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}};
    m->SetColors32(colors, 4);
    const Vector3f eight[8] = {};
    m->SetVertices(eight, 8);
    ColorRGBA32 out[8];
    m->ExtractColorArray(out);
    EXPECT_EQ(out[3], ColorRGBA32(1, 2, 3, 4));
    EXPECT_EQ(out[4], ColorRGBA32(255, 255, 255, 255));
    EXPECT_EQ(out[7], ColorRGBA32(255, 255, 255, 255));

    MeshPtr z(NewMesh());
    z->SetColors32(nullptr, 0);
    z->SetChannelFormat(kShaderChannelColor, kChannelFormatColor, 4);
    z->SetVertices(eight, 8);
    ColorRGBA32 zero[8];
    z->ExtractColorArray(zero);
    EXPECT_EQ(zero[5], ColorRGBA32(0, 0, 0, 0));
}

TEST_F(MeshTest, SameCountKeepsBoundsOtherCountRecomputesThem)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 2, 2);
    EXPECT_EQ(m->GetLocalAABB().center, Vector3f(1, 1, 0));
    EXPECT_EQ(m->GetLocalAABB().extent, Vector3f(1, 1, 0));
    const Vector3f far4[4] = {Vector3f(10, 10, 10), Vector3f(12, 10, 10), Vector3f(12, 12, 10), Vector3f(10, 12, 10)};
    m->SetVertices(far4, 4);
    EXPECT_EQ(m->GetLocalAABB().center, Vector3f(1, 1, 0));
    const Vector3f far5[5] = {far4[0], far4[1], far4[2], far4[3], Vector3f(10, 10, 14)};
    m->SetVertices(far5, 5);
    EXPECT_EQ(m->GetLocalAABB().center, Vector3f(11, 11, 12));
    EXPECT_EQ(m->GetLocalAABB().extent, Vector3f(1, 1, 2));

    MeshPtr empty(NewMesh());
    empty->RecalculateBounds();
    EXPECT_EQ(empty->GetLocalAABB().extent, Vector3f(0, 0, 0));
    EXPECT_EQ(empty->GetSharedData().subMeshes[0].localAABB.center, Vector3f(0, 0, 0));
}

// A new vertex count takes the box of the positions given, as a bounds pass over the stored
// block finds it, shape deltas at full weight included.
TEST_F(MeshTest, NewVertexCountBoundsMatchABoundsPassOverTheBlock)
{
    struct Case
    {
        const char* name;
        std::vector<Vector3f> first, then;
        bool shape;
    };
    const Case cases[] = {
        {"grows", {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0)},
         {Vector3f(-3, 2, 1), Vector3f(5, -1, 0), Vector3f(0, 7, -2), Vector3f(4, 4, 9)}, false},
        {"shrinks", {Vector3f(-9, -9, -9), Vector3f(9, 9, 9), Vector3f(1, 2, 3), Vector3f(0, 0, 0)},
         {Vector3f(2, 3, 4), Vector3f(-1, 6, 0)}, false},
        {"one vertex", {Vector3f(1, 1, 1), Vector3f(2, 2, 2)}, {Vector3f(-4, 5, -6)}, false},
        {"with a shape delta", {Vector3f(0, 0, 0), Vector3f(1, 1, 1)},
         {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(2, 3, 0)}, true},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        MeshPtr m(NewMesh());
        m->SetVertices(row.first.data(), row.first.size());
        if (row.shape)
            m->GetBlendShapeDataForWrite().vertices.push_back(
                BlendShapeVertex{Vector3f(0, 0, 6), Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1});
        m->SetVertices(row.then.data(), row.then.size());
        const AABB given = m->GetLocalAABB();
        m->RecalculateBounds();
        EXPECT_EQ(given.center, m->GetLocalAABB().center);
        EXPECT_EQ(given.extent, m->GetLocalAABB().extent);
        MinMaxAABB box;
        for (const Vector3f& p : row.then)
            box.Encapsulate(p);
        if (row.shape)
            box.Encapsulate(row.then[1] + Vector3f(0, 0, 6));
        EXPECT_EQ(given.center, ToAABB(box).center);
        EXPECT_EQ(given.extent, ToAABB(box).extent);
    }
}

TEST_F(MeshTest, BlendShapeDeltasEnlargeTheBoundsAndEvaluateFourVertices)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    BlendShapeData& shapes = m->GetBlendShapeDataForWrite();
    shapes.vertices.push_back(BlendShapeVertex{Vector3f(0, 0, 4), Vector3f(0, 1, 0), Vector3f(0, 0, 0), 1});
    shapes.vertices.push_back(BlendShapeVertex{Vector3f(0, 0, 8), Vector3f(0, 2, 0), Vector3f(0, 0, 0), 1});
    shapes.shapes.push_back(MeshBlendShape{0, 1, true, false});
    shapes.shapes.push_back(MeshBlendShape{1, 1, true, false});
    shapes.channels.push_back(MeshBlendShapeChannel{core::string("smile"), 0, 0, 2});
    shapes.fullWeights.push_back(50.0f);
    shapes.fullWeights.push_back(100.0f);
    m->RecalculateBounds();
    EXPECT_EQ(m->GetLocalAABB().GetMax().z, 8.0f);

    const uint32_t vertices[4] = {0, 1, 2, 3};
    struct Case
    {
        float weight;
        float z;
    };
    // Below the first frame's full weight: frame 0 scaled; between frames: blended.
    const Case cases[] = {{25.0f, 2.0f}, {50.0f, 4.0f}, {75.0f, 6.0f}, {0.00001f, 0.0f}};
    for (const Case& c : cases)
    {
        float positions[12] = {}, normals[12] = {};
        shapes.EvaluateFourVertices(vertices, &c.weight, positions, normals);
        EXPECT_FLOAT_EQ(positions[8 + 1], c.z) << c.weight;
        EXPECT_EQ(positions[8 + 0], 0.0f);
    }
    // A frame that reaches past the vertices adds nothing.
    shapes.shapes[0].vertexCount = 50;
    float positions[12] = {};
    const float w = 25.0f;
    shapes.EvaluateFourVertices(vertices, &w, positions, nullptr);
    EXPECT_EQ(positions[9], 0.0f);
}

TEST_F(MeshTest, NotifyUsersSurvivesAUserUnlinkingItself)
{
    MeshPtr m(NewMesh());
    Object* a = reinterpret_cast<Object*>(0x10);
    Object* b = reinterpret_cast<Object*>(0x20);
    static MeshUserNode nodes[2];
    m->AddUser(nodes[0], a);
    m->AddUser(nodes[1], b);
    SetMeshUserMessageDelivery([](Object* owner, const MessageIdentifier& message, Mesh& mesh) {
        mesh_helpers::RecordDelivery(owner, message, mesh);
        for (MeshUserNode& n : nodes)
            if (n.owner == owner)
                n.Unlink();
    });
    m->NotifyUsers(Messages::kOnDidModifyMesh);
    ASSERT_EQ(mesh_helpers::Deliveries().size(), 2u);
    EXPECT_FALSE(nodes[0].IsLinked());
    EXPECT_FALSE(nodes[1].IsLinked());
    mesh_helpers::Deliveries().clear();
    m->NotifyUsers(Messages::kOnDidModifyMesh);
    EXPECT_TRUE(mesh_helpers::Deliveries().empty());
}

// The skinned renderers keep records built from the skin data (per-bone boxes, whether the
// mesh is skinned at all): every change of it tells the mesh's users, removals included.
TEST_F(MeshTest, SkinDataChangesTellTheUsers)
{
    struct Row
    {
        const char* what;
        void (*change)(Mesh&);
    };
    const Row rows[] = {
        {"bone weights set", &WeighToTheFirstBone},
        {"bone weights removed", [](Mesh& m) { m.SetBoneWeights(nullptr, 0); }},
        {"bind poses set", [](Mesh& m) { Matrix4x4f p; p.SetTranslate(Vector3f(0, 2, 0)); m.SetBindposes(&p, 1); }},
        {"bind poses removed", [](Mesh& m) { m.SetBindposes(nullptr, 0); }},
    };
    for (const Row& row : rows)
    {
        MeshPtr m(NewMesh());
        mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
        WeighToTheFirstBone(*m);
        Matrix4x4f pose;
        pose.SetIdentity();
        m->SetBindposes(&pose, 1);
        MeshUserNode node;
        m->AddUser(node, reinterpret_cast<Object*>(0x40));
        mesh_helpers::Deliveries().clear();
        row.change(*m);
        EXPECT_GE(mesh_helpers::CountDeliveries("OnDidModifyMesh"), 1) << row.what;
        node.Unlink();
    }
}

TEST_F(MeshTest, DestructionTellsUsersAndUnlinksThemAndIdsAreReused)
{
    Mesh* first = NewMesh();
    Mesh* second = NewMesh();
    MeshIDGenerator::Cleanup();
    first->PostLoad(0);
    second->PostLoad(0);
    EXPECT_EQ(first->GetMeshID(), 1u);
    EXPECT_EQ(second->GetMeshID(), 2u);
    MeshUserNode node;
    first->AddUser(node, reinterpret_cast<Object*>(0x30));
    QUARN_DELETE(first, kMemGeometry);
    EXPECT_EQ(mesh_helpers::CountDeliveries("OnDidModifyMeshDelete"), 1);
    EXPECT_FALSE(node.IsLinked());
    MeshPtr third(NewMesh());
    third->PostLoad(0);
    EXPECT_EQ(third->GetMeshID(), 1u);
    QUARN_DELETE(second, kMemGeometry);
}

TEST_F(MeshTest, StreamsLayoutSplitsForSkinAndBlendShapes)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    const ColorRGBA32 c[4] = {};
    m->SetColors32(c, 4);
    uint32_t layout[4];
    m->GetStreamsLayout(layout);
    EXPECT_EQ(layout[0], 0xFFu);
    EXPECT_EQ(layout[1], 0u);
    BoneWeights4 w[4] = {};
    for (BoneWeights4& x : w)
        x.weight[0] = 1.0f;
    EXPECT_TRUE(m->SetBoneWeights(w, 4));
    m->GetStreamsLayout(layout);
    EXPECT_EQ(layout[0], 0x83u);
    EXPECT_EQ(layout[1], 0x7Cu);
    // The vertices are re-laid: colours went to stream 1.
    EXPECT_EQ(m->GetSharedData().vertexData.GetChannel(kShaderChannelColor).stream, 1);
    EXPECT_FALSE(m->SetBoneWeights(w, 3));
    EXPECT_TRUE(GfxLogCapture::Contains("Mesh.boneWeights is out of bounds."));
    EXPECT_TRUE(m->SetBoneWeights(nullptr, 0));
    EXPECT_FALSE(m->HasBoneWeights());
}

TEST_F(MeshTest, BoneBoundsFollowBindPosesAndRefuseOutOfRangeBones)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    Matrix4x4f poses[2];
    poses[0].SetIdentity();
    poses[1].SetIdentity();
    poses[1].Get(0, 3) = 10.0f; // translate x by 10
    m->SetBindposes(poses, 2);
    BoneWeights4 w[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        w[i].weight[0] = 1.0f;
        w[i].boneIndex[0] = i < 2 ? 0 : 1;
    }
    m->SetBoneWeights(w, 4);
    const dynamic_array<MinMaxAABB>& bounds = m->GetCachedBonesBounds();
    ASSERT_EQ(bounds.size(), 2u);
    EXPECT_EQ(bounds[0].min, Vector3f(0, 0, 0));
    EXPECT_EQ(bounds[0].max, Vector3f(1, 0, 0));
    EXPECT_EQ(bounds[1].min, Vector3f(10, 1, 0));
    EXPECT_EQ(bounds[1].max, Vector3f(11, 1, 0));

    w[3].boneIndex[0] = 2; // equal to the bind-pose count
    m->SetBoneWeights(w, 4);
    EXPECT_TRUE(m->GetCachedBonesBounds().empty());
    EXPECT_TRUE(m->GetCachedBonesBounds().empty());
    EXPECT_EQ(GfxLogCapture::Count("Bone index is not within the number of bones."), 2);
    w[3].boneIndex[0] = -1;
    m->SetBoneWeights(w, 4);
    EXPECT_TRUE(m->GetCachedBonesBounds().empty());
    EXPECT_EQ(GfxLogCapture::Count("Bone index is not within the number of bones."), 3);
}

TEST_F(MeshTest, IndexMessagesAndSubMeshBookkeeping)
{
    MeshPtr m(NewMesh());
    const Vector3f v[6] = {};
    m->SetVertices(v, 6);
    const int32_t seven[7] = {0, 1, 2, 3, 4, 5, 0};
    EXPECT_FALSE(m->SetIndicesFrom32(seven, 7, 0, kMeshTopologyTriangles, true));
    EXPECT_EQ(GfxLogCapture::Count("Failed setting triangles. The number of supplied triangle indices must be a "
                                   "multiple of 3."),
              1);
    EXPECT_TRUE(m->SetIndicesFrom32(seven, 7, 0, kMeshTopologyTriangleStrip, true));
    const int32_t bad[3] = {0, 1, 6};
    EXPECT_FALSE(m->SetIndicesFrom32(bad, 3, 0, kMeshTopologyTriangles, true));
    EXPECT_EQ(GfxLogCapture::Count("Failed setting triangles. Some indices are referencing out of bounds vertices. "
                                   "IndexCount: 3, VertexCount: 6"),
              1);
    EXPECT_FALSE(m->SetIndices(nullptr, 3, 0, kMeshTopologyTriangles, 0));
    EXPECT_EQ(GfxLogCapture::Count("failed setting triangles. triangles is NULL"), 1);
    EXPECT_FALSE(m->SetIndicesFrom32(bad, 3, 1, kMeshTopologyTriangles, true));
    EXPECT_EQ(GfxLogCapture::Count("Failed setting triangles. Submesh index is out of bounds."), 1);

    // Growing sub-mesh 0 moves sub-mesh 1.
    m->SetSubMeshCount(2, true);
    const int32_t tri[3] = {3, 4, 5};
    EXPECT_TRUE(m->SetIndicesFrom32(tri, 3, 1, kMeshTopologyTriangles, true));
    EXPECT_EQ(m->GetSharedData().subMeshes[1].firstByte, 14u);
    const int32_t six[6] = {0, 1, 2, 2, 1, 0};
    EXPECT_TRUE(m->SetIndicesFrom32(six, 6, 0, kMeshTopologyTriangles, true));
    EXPECT_EQ(m->GetSharedData().subMeshes[1].firstByte, 12u);
    EXPECT_EQ(m->GetSharedData().subMeshes[1].firstVertex, 3u);
    EXPECT_EQ(m->GetSharedData().subMeshes[1].vertexCount, 3u);
    dynamic_array<int32_t> indices;
    m->GetIndices(indices, 1);
    EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.end()), (std::vector<int32_t>{3, 4, 5}));
    m->GetIndices(indices, 2);
    EXPECT_EQ(GfxLogCapture::Count("Failed getting indices. Submesh index is out of bounds."), 1);
    EXPECT_EQ(m->GetPrimitiveCount(), 3);

    m->SetSubMeshCount(0, true);
    EXPECT_EQ(m->GetSubMeshCount(), 0);
    EXPECT_TRUE(m->GetSharedData().indexBuffer.empty());
    m->Clear(true);
    EXPECT_EQ(m->GetSubMeshCount(), 1);
    EXPECT_EQ(m->GetVertexCount(), 0u);
    EXPECT_EQ(m->GetAvailableChannels(), 1u); // layout kept
}

TEST_F(MeshTest, TrianglesFromMixedTopologies)
{
    MeshPtr m(NewMesh());
    const Vector3f v[8] = {};
    m->SetVertices(v, 8);
    m->SetSubMeshCount(3, false);
    const int32_t quad[6] = {0, 1, 2, 3, 4, 5};
    const int32_t lines[2] = {6, 7};
    const int32_t strip[5] = {0, 1, 1, 2, 3};
    ASSERT_TRUE(m->SetIndicesFrom32(quad, 6, 0, kMeshTopologyQuads, true));
    ASSERT_TRUE(m->SetIndicesFrom32(lines, 2, 1, kMeshTopologyLines, true));
    ASSERT_TRUE(m->SetIndicesFrom32(strip, 5, 2, kMeshTopologyTriangleStrip, true));
    log.Clear();
    EXPECT_EQ(Triangles(*m), (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 1, 2, 3}));
    EXPECT_EQ(GfxLogCapture::Count("Failed getting triangles. Submesh topology is lines or points."), 1);
    uint32_t t[3];
    EXPECT_TRUE(m->GetTriangle(2, t));
    EXPECT_EQ(t[0], 1u);
    // A script's negative or huge triangle number is no triangle (no 32-bit wrap).
    EXPECT_FALSE(m->GetTriangle(3, t));
    EXPECT_FALSE(m->GetTriangle(-1, t));
    EXPECT_FALSE(m->GetTriangle(int64_t(0x55555555), t));
    EXPECT_FALSE(m->GetTriangle(int64_t(1) << 62, t));
}

TEST_F(MeshTest, ChannelSettersCheckCountsAndFormats)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    const Vector3f n3[3] = {};
    m->SetNormals(n3, 3);
    EXPECT_EQ(GfxLogCapture::Count("Mesh.normals is out of bounds. The supplied array needs to be the same size as "
                                   "the Mesh.vertices array."),
              1);
    const float uv[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    m->SetUVs(1, uv, 3, 4);
    EXPECT_EQ(m->GetSharedData().vertexData.GetChannel(kShaderChannelTexCoord1).dimension, 3);
    m->SetUVs(1, uv, 2, 3);
    EXPECT_TRUE(GfxLogCapture::Contains("Mesh.uv2 is out of bounds."));
    const uint32_t before = m->GetAvailableChannels();
    m->SetUVs(4, uv, 2, 4);
    m->SetUVs(0, uv, 5, 4);
    EXPECT_EQ(m->GetAvailableChannels(), before);
    m->SetUVs(1, nullptr, 2, 0);
    EXPECT_FALSE(m->GetSharedData().vertexData.HasChannel(kShaderChannelTexCoord1));

    // Colours: 8-bit colours follow the device's order flag; float colours clear it.
    GetGraphicsCaps().has8BitColorsInDeviceOrder = true;
    const ColorRGBA32 c32[4] = {{10, 20, 30, 40}, {}, {}, {}};
    m->SetColors32(c32, 4);
    EXPECT_NE(m->GetMeshFlags() & kMeshColorsInDeviceOrder, 0);
    ColorRGBAf cf[4];
    m->ExtractColorArrayFloat(cf);
    EXPECT_FLOAT_EQ(cf[0].g, 20.0f / 255.0f);
    const ColorRGBAf floats[4] = {ColorRGBAf(1, 0.5f, 0, 1), {}, {}, {}};
    m->SetColors(floats, 4);
    EXPECT_EQ(m->GetMeshFlags() & kMeshColorsInDeviceOrder, 0);
    ColorRGBA32 back[4];
    m->ExtractColorArray(back);
    EXPECT_EQ(back[0], ColorRGBA32(255, 128, 0, 255));
    m->SetColors32(nullptr, 0);
    EXPECT_FALSE(m->GetSharedData().vertexData.HasChannel(kShaderChannelColor));
}

TEST_F(MeshTest, RecalculateNormalsAndTransformedCopy)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    m->RecalculateNormals();
    StrideIterator n = m->GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3);
    ASSERT_FALSE(n.IsNull());
    EXPECT_EQ(*reinterpret_cast<Vector3f*>(n.pointer), Vector3f(0, 0, -1));

    Matrix4x4f scale;
    scale.SetIdentity();
    scale.Get(0, 0) = 2.0f;
    scale.Get(2, 2) = 0.5f;
    scale.Get(1, 3) = 3.0f;
    MeshPtr copy(NewMesh());
    copy->CopyTransformedFrom(*m, scale);
    Vector3f p[4];
    copy->ExtractVertexArray(p);
    EXPECT_EQ(p[2], Vector3f(2, 4, 0));
    StrideIterator cn = copy->GetChannelBegin(kShaderChannelNormal, kChannelFormatFloat, 3);
    EXPECT_EQ(*reinterpret_cast<Vector3f*>(cn.pointer), Vector3f(0, 0, -1));
    EXPECT_EQ(copy->GetSharedData().GetIndexCount(), 6u);
}

TEST_F(MeshTest, FormatVerticesSwitchesUnsupportedFormatsToFloat)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    m->SetChannelFormat(kShaderChannelNormal, kChannelFormatSNorm8, 4);
    m->SetChannelFormat(kShaderChannelTexCoord0, kChannelFormatFloat16, 2);
    MeshDeviceHooks hooks;
    hooks.vertexFormatDimensionMask = [](int32_t format) { return format == kChannelFormatFloat16 ? 0 : 15; };
    SetMeshDeviceHooks(hooks);
    m->FormatVertices();
    const VertexData& vd = m->GetSharedData().vertexData;
    EXPECT_EQ(vd.GetChannel(kShaderChannelNormal).format, kChannelFormatSNorm8);
    EXPECT_EQ(vd.GetChannel(kShaderChannelTexCoord0).format, kChannelFormatFloat);
    EXPECT_EQ(vd.GetChannel(kShaderChannelTexCoord0).dimension, 2);
    hooks.vertexFormatDimensionMask = [](int32_t format) { return format == kChannelFormatSNorm8 ? 0 : 15; };
    SetMeshDeviceHooks(hooks);
    m->FormatVertices();
    EXPECT_EQ(vd.GetChannel(kShaderChannelNormal).format, kChannelFormatFloat);
    EXPECT_EQ(m->GetSharedData().vertexData.GetChannel(kShaderChannelNormal).dimension, 3);
}

TEST_F(MeshTest, LoadTimeCheckEmptiesMeshesThatReachPastTheirBuffers)
{
    struct Case
    {
        const char* what;
        void (*corrupt)(Mesh&);
    };
    const Case cases[] = {
        {"a sub-mesh outside the index buffer", [](Mesh& m) { m.GetSharedData().subMeshes[0].indexCount = 100; }},
        {"an index at or above the vertex count", [](Mesh& m) { m.GetSharedData().GetIndices()[2] = 4; }},
        {"a blend-shape vertex at or above the vertex count",
         [](Mesh& m)
         {
             m.GetBlendShapeDataForWrite().vertices.push_back(BlendShapeVertex{Vector3f(0, 0, 0), {}, {}, 9});
         }},
        {"a blend-shape channel outside the frames",
         [](Mesh& m) { m.GetBlendShapeDataForWrite().channels.push_back(MeshBlendShapeChannel{core::string("x"), 0, 0, 3}); }},
        {"bone weights that do not match the vertex count",
         [](Mesh& m) { m.GetSharedData().skin.resize_initialized(2, BoneWeights4{}); }},
    };
    for (const Case& c : cases)
    {
        MeshPtr m(NewMesh());
        m->SetName("broken");
        mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
        EXPECT_TRUE(m->ValidateLoadedData());
        c.corrupt(*m);
        log.Clear();
        EXPECT_FALSE(m->ValidateLoadedData()) << c.what;
        EXPECT_EQ(GfxLogCapture::Count(std::string("Mesh 'broken' holds ") + c.what + "; the mesh is emptied"), 1);
        EXPECT_EQ(m->GetVertexCount(), 0u);
        EXPECT_EQ(m->GetSharedData().GetIndexCount(), 0u);
        EXPECT_EQ(m->GetAvailableChannels(), 1u);
    }
}
TEST_F(MeshTest, CollisionMeshesAreBakedOnRequestThroughThePhysicsHook)
{
    MeshPtr m(NewMesh());
    mesh_helpers::MakeQuad(*m, 0, 0, 1, 1);
    m->SetMeshUsageFlags(kMeshUsageBakeTriangleCollision);
    m->PostLoadThreaded(); // no physics module: nothing is baked
    EXPECT_EQ(m->GetBakedTriangleCollisionMesh(), nullptr);
    static int bakes = 0, releases = 0;
    bakes = releases = 0;
    MeshPhysicsHooks hooks;
    hooks.bakeCollisionMesh = [](Mesh&, bool convex) -> void* {
        ++bakes;
        return reinterpret_cast<void*>(convex ? 0x200 : 0x100);
    };
    hooks.releaseCollisionMesh = [](void*) { ++releases; };
    SetMeshPhysicsHooks(hooks);
    m->PostLoadThreaded();
    EXPECT_EQ(m->GetBakedTriangleCollisionMesh(), reinterpret_cast<void*>(0x100));
    EXPECT_EQ(bakes, 1); // kept, not baked again
    m.reset();
    EXPECT_EQ(releases, 1);
    SetMeshPhysicsHooks(MeshPhysicsHooks());
}
// A sub-mesh's box is the box of the positions its indices name, whichever way it is found
// (large sub-meshes whose range faces are all reached by named vertices take the range's box):
// each case against the box of the named positions taken one by one.
TEST_F(MeshTest, SubMeshBoxesAreTheBoxOfTheNamedPositions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        int unnamed;      // a vertex no index names (-1: none)
        int extremeCopy;  // a vertex given the same lowest x as vertex 7 before it (-1: none)
        bool nanVertex;   // vertex 5 has a NaN x
    };
    const Case cases[] = {
        {"every vertex named", -1, -1, false},
        {"the vertex of the highest x unnamed", 90, -1, false},
        {"an inner vertex unnamed", 40, -1, false},
        {"the first vertex of the lowest x unnamed, a later one named", 7, 60, false},
        {"a NaN coordinate", -1, -1, true},
    };
    // Each case with positions alone and interleaved with normals (read 16 bytes at a time), over
    // 100 vertices and over 3000 (where each face vertex is looked for first near its place in
    // the ordered fan; reversed, the fan holds it far from there and the full scan finds it).
    for (int variant = 0; variant < 30; ++variant)
    {
        const Case& c = cases[variant % 5];
        const bool withNormals = (variant / 5) % 2 == 1;
        const uint32_t n = variant < 10 ? 100 : 3000;
        const bool reversed = variant >= 20;
        std::vector<Vector3f> positions(n);
        for (uint32_t v = 0; v < n; ++v)
            positions[v] = Vector3f(std::sin(float(v) * 1.3f) * 5.0f, std::cos(float(v) * 0.7f) * 3.0f, float(v % 13) - 6.0f);
        positions[90].x = 9.0f;
        positions[7].x = -8.0f;
        if (c.extremeCopy >= 0)
            positions[size_t(c.extremeCopy)].x = -8.0f;
        if (c.nanVertex)
            positions[5].x = nan;
        // A fan around vertex 0 over all vertices, leaving out the unnamed one.
        std::vector<int32_t> indices;
        std::vector<uint32_t> ring;
        for (uint32_t v = 1; v < n; ++v)
            if (int(v) != c.unnamed)
                ring.push_back(v);
        if (reversed)
            std::reverse(ring.begin(), ring.end());
        for (size_t k = 0; k + 1 < ring.size(); ++k)
            indices.insert(indices.end(), {0, int32_t(ring[k]), int32_t(ring[k + 1])});
        MeshPtr m(NewMesh());
        m->SetVertices(positions.data(), n);
        if (withNormals)
        {
            const std::vector<Vector3f> normals(n, Vector3f(0, 0, 1));
            m->SetNormals(normals.data(), n);
            ASSERT_GE(m->GetChannelBegin(kShaderChannelVertex, kChannelFormatFloat, 3).stride, 16u);
        }
        ASSERT_TRUE(m->SetIndicesFrom32(indices.data(), uint32_t(indices.size()), 0, kMeshTopologyTriangles, true));
        MinMaxAABB named;
        for (int32_t index : indices)
            named.Encapsulate(positions[size_t(index)]);
        const AABB want = ToAABB(named);
        for (int pass = 0; pass < 2; ++pass)
        {
            if (pass == 1)
                m->RecalculateBounds();
            const AABB& got = m->GetSharedData().subMeshes[0].localAABB;
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_EQ(got.center[k], want.center[k]) << c.name << " " << withNormals << pass << " " << k << " n " << n
                                                    << (reversed ? " reversed" : "");
                EXPECT_EQ(got.extent[k], want.extent[k]) << c.name << " " << withNormals << pass << " " << k << " n " << n
                                                    << (reversed ? " reversed" : "");
            }
        }
    }
}

} // namespace mesh_tests_data
