// The particle system renderer component: defaults, consistency clamps, mesh resolution and
// deletion, render nodes and their callbacks, the mask property, the stored form with its older
// versions and unsafe values, and the transform update's bounds.
#include <gtest/gtest.h>
#include "engine/particles/render/ParticleSortAlgorithm.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/BinaryReadTransfer.h"
#include "engine/object/serialize/BinaryWriteTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/PPtrRemapTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "tests/engine/particles/render/ParticleRenderTestSupport.h"

namespace particlesystemrenderertests
{
namespace t = particlerender_tests;

ParticleSystemRenderer* MakeDetached()
{
    return static_cast<ParticleSystemRenderer*>(t::Produce(TypeStorage::ParticleSystemRenderer));
}

dynamic_array<uint8_t> Write(Object& o)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(cacher);
    o.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return buffer;
}

bool Read(Object& o, dynamic_array<uint8_t>& buffer)
{
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer read(0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    o.Transfer(read);
    const bool ok = !read.GetCachedReader().IsOutOfBounds();
    read.GetCachedReader().End();
    return ok;
}

// The stored fields that the older versions' conversions look at.
struct OldRenderer
{
    int32_t version = 3;
    uint16_t renderMode = 1;
    int32_t alignment = 0;
    float pivot[3] = {1, 2, 3};
    bool custom = false;
    bool hasMask = true;
    int32_t mask = 27;
    static const char* GetTypeString() { return "ParticleSystemRenderer"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(renderMode, "m_RenderMode");
        transfer.Align();
        transfer.Transfer(alignment, "m_RenderAlignment");
        transfer.Transfer(pivot[0], "m_PivotX");
        transfer.Transfer(custom, "m_UseCustomVertexStreams");
        transfer.Align();
        if (hasMask)
            transfer.Transfer(mask, "m_VertexStreamMask");
    }
};

// The pivot is stored as a vector; the old record above names it apart, so it is set here.
void ReadOld(OldRenderer& old, ParticleSystemRenderer& target, const Vector3f& pivotBefore)
{
    target.GetSettings().m_Pivot = pivotBefore;
    TypeTree stored;
    {
        TypeTreeBuildTransfer build(0, stored, &old, int32_t(sizeof(old)));
        build.Transfer(old, "Base");
    }
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        write.Transfer(old, "Base");
        write.GetCachedWriter().CompleteWriting();
    }
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer read;
    read.InitRead(stored.Root(), 0, buffer.size(), 0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    read.BeginTransfer("Base", "ParticleSystemRenderer", nullptr, 0);
    target.Transfer(read);
    read.EndTransfer();
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
}

int ListLength(const uint8_t* list)
{
    int n = 0;
    while (n < kParticleMaxStreams && list[n] != kParticleStreamListEnd)
        ++n;
    return n;
}
} // namespace particlesystemrenderertests

class ParticleSystemRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
    }
    void TearDown() override
    {
        for (ParticleSystemRenderer* r : renderers)
            particlerender_tests::DestroyObjectOf(r);
        for (Object* o : objects)
            particlerender_tests::Destroy(o);
    }
    ParticleSystemRenderer* Add()
    {
        ParticleSystemRenderer* r = particlerender_tests::MakeSystemObject("Particles");
        renderers.push_back(r);
        return r;
    }
    std::vector<ParticleSystemRenderer*> renderers;
    std::vector<Object*> objects;
};

TEST_F(ParticleSystemRendererTest, NewRendererHasTheDefaultSettings)
{
    ParticleSystemRenderer* r = Add();
    const ParticleRenderSettings& s = r->GetSettings();
    EXPECT_EQ(r->GetRendererType(), uint32_t(kRendererParticleSystem));
    EXPECT_EQ(s.m_RenderMode, 0);
    EXPECT_EQ(s.m_SortMode, 0);
    EXPECT_FLOAT_EQ(s.m_MinParticleSize, 0.0f);
    EXPECT_FLOAT_EQ(s.m_MaxParticleSize, 0.5f);
    EXPECT_FLOAT_EQ(s.m_LengthScale, 2.0f);
    EXPECT_FLOAT_EQ(s.m_NormalDirection, 1.0f);
    EXPECT_EQ(particlesystemrenderertests::ListLength(s.m_VertexStreams), 4);
    EXPECT_EQ(s.m_VertexStreams[2], 3);
    EXPECT_EQ(r->GetMaterialCount(), 2);
    EXPECT_EQ(r->GetShadowCastingBits(), 0u);
    EXPECT_FALSE(r->GetReceiveShadows());
    EXPECT_EQ(r->GetLightProbeUsage(), 0u);
    EXPECT_EQ(r->GetReflectionProbeUsage(), 0u);
    EXPECT_EQ(r->GetMotionVectorBits(), 1u);
}

TEST_F(ParticleSystemRendererTest, ConsistencyClampsSizesAndNormalDirection)
{
    struct Case
    {
        float min, max, normal, wantMin, wantMax, wantNormal;
    };
    const Case cases[] = {{-1, -2, 3, 0, 0, 1}, {2, 1, 0.5f, 2, 2, 0.5f}, {NAN, 1, -1, 0, 1, 0}, {0.1f, 0.4f, 1, 0.1f, 0.4f, 1}};
    ParticleSystemRenderer* r = Add();
    for (const Case& c : cases)
    {
        ParticleRenderSettings& s = r->GetSettings();
        s.m_MinParticleSize = c.min;
        s.m_MaxParticleSize = c.max;
        s.m_NormalDirection = c.normal;
        r->CheckConsistency();
        EXPECT_FLOAT_EQ(s.m_MinParticleSize, c.wantMin);
        EXPECT_FLOAT_EQ(s.m_MaxParticleSize, c.wantMax);
        EXPECT_FLOAT_EQ(s.m_NormalDirection, c.wantNormal);
    }
}

TEST_F(ParticleSystemRendererTest, MeshesArePackedStripsCopiedAndDeletionClearsTheirSlots)
{
    ParticleSystemRenderer* r = Add();
    Mesh* list = particlerender_tests::MakeQuadMesh(false, 1);
    Mesh* strip = particlerender_tests::MakeQuadMesh(true, 1);
    Mesh* twoSubMeshes = particlerender_tests::MakeQuadMesh(false, 2);
    objects.push_back(twoSubMeshes);
    // Slot 0 empty, slot 1 two sub-meshes (ignored), slot 2 a strip, slot 3 a list.
    r->SetMeshID(1, twoSubMeshes->GetInstanceID());
    r->SetMeshID(2, strip->GetInstanceID());
    r->SetMeshID(3, list->GetInstanceID());
    r->UpdateCachedMeshes();
    const ParticleRenderSettings& s = r->GetSettings();
    EXPECT_EQ(s.resolvedMeshes[0], strip);
    EXPECT_EQ(s.resolvedMeshes[1], list);
    EXPECT_EQ(s.resolvedMeshes[2], nullptr);
    EXPECT_EQ(s.resolvedMeshes[3], nullptr);
    // The strip 0, 2, 1, 3 as a list with alternating winding.
    const dynamic_array<uint16_t>& tri = r->GetMeshTriangleIndices(0);
    ASSERT_EQ(tri.size(), 6u);
    const uint16_t want[6] = {0, 2, 1, 1, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tri[i], want[i]) << i;
    EXPECT_TRUE(r->GetMeshTriangleIndices(1).empty());
    EXPECT_NEAR(s.maxMeshExtent, std::sqrt(2.0f), 1e-5f);
    particlerender_tests::Destroy(strip);
    EXPECT_EQ(s.resolvedMeshes[0], nullptr);
    EXPECT_EQ(s.resolvedMeshes[1], list);
    EXPECT_FALSE(r->GetMeshUserNode(0).IsLinked());
    // The same mesh in two slots links one node; its destruction clears both entries.
    r->SetMeshID(0, list->GetInstanceID());
    r->SetMeshID(2, 0);
    r->UpdateCachedMeshes();
    EXPECT_EQ(s.resolvedMeshes[0], list);
    EXPECT_EQ(s.resolvedMeshes[1], list);
    int linked = 0;
    for (int k = 0; k < 4; ++k)
        linked += r->GetMeshUserNode(k).IsLinked() ? 1 : 0;
    EXPECT_EQ(linked, 1);
    particlerender_tests::Destroy(list);
    EXPECT_EQ(s.resolvedMeshes[0], nullptr);
    EXPECT_EQ(s.resolvedMeshes[1], nullptr);
}

// The batch's byte offsets are 32-bit: a mesh system whose indices would end past them draws
// nothing and the offsets of the others stay right. Without a device nothing is written, so the
// counts of two systems of some 2^31 indices each can be laid out here.
TEST_F(ParticleSystemRendererTest, AMeshSystemEndingPastTheThirtyTwoBitOffsetsDrawsNothing)
{
    if (IsGfxDevice())
        GTEST_SKIP() << "a device would have these gigabytes written";
    // 19999 triangles over three vertices: 59997 indices a particle.
    Mesh* mesh = static_cast<Mesh*>(particlerender_tests::Produce(TypeStorage::Mesh));
    objects.push_back(mesh);
    const Vector3f corners[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(corners, 3);
    mesh->SetSubMeshCount(1, false);
    std::vector<uint16_t> indices(59997);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint16_t(i % 3);
    ASSERT_TRUE(mesh->SetIndicesFrom16(indices.data(), uint32_t(indices.size()), 0, kMeshTopologyTriangles, true));
    std::vector<BaseRenderer*> nodes;
    std::vector<Vector3f> positions(36000, Vector3f(0, 0, 0));
    for (int k = 0; k < 2; ++k)
    {
        ParticleSystemRenderer* r = Add();
        particlerender_tests::SetParticles(*particlerender_tests::SystemOf(*r), positions.size(), positions.data(), 0.5f,
                                           ColorRGBA32(255, 255, 255, 255));
        r->SetMeshID(0, mesh->GetInstanceID());
        r->UpdateCachedMeshes();
        r->GetSettings().m_RenderMode = kParticleRenderMesh;
        nodes.push_back(r);
    }
    ParticleBatchCamera camera;
    camera.orthographic = true;
    camera.farClip = 100.0f;
    camera.farPlaneWidth = 4.0f;
    Matrix4x4f view;
    view.SetIdentity();
    PrepareParticleBatchWithView(nodes.data(), 2, camera, view);
    const ParticleDrawData& first = renderers[0]->GetDrawData();
    const ParticleDrawData& second = renderers[1]->GetDrawData();
    // The first is cut at the table's own index limit and fits; the second would not.
    ASSERT_GE(first.meshTable.chunkCount, 1);
    const int64_t firstIndices = first.meshTable.chunkEndIndex[first.meshTable.chunkCount - 1];
    EXPECT_GT(firstIndices, int64_t(0x7FFF0000));
    EXPECT_EQ(first.indexByteOffset, 0u);
    EXPECT_GT(first.particleCount, 0u);
    EXPECT_EQ(second.particleCount, 0u);
    EXPECT_EQ(second.meshTable.chunkCount, 0);
    WaitForParticleGeometryJobs();
}

TEST_F(ParticleSystemRendererTest, NodesCarryTheDrawDataCallbacksAndKeys)
{
    ParticleSystemRenderer* r = Add();
    ParticleRenderSettings& s = r->GetSettings();
    s.m_SortingFudge = 2.5f;
    s.streamLayoutHash = 0x1234;
    s.trailLightingKey = -1;
    r->GetDrawData().particleCount = 17;
    struct Case
    {
        uint16_t mode;
        int32_t mask;
        int table;
    };
    const Case cases[] = {{4, 2, 2}, {0, 2, 5}, {1, 0, 3}, {4, 0, 0}, {3, 1, 4}};
    for (const Case& c : cases)
    {
        s.m_RenderMode = c.mode;
        r->SetMaskInteraction(c.mask);
        RenderNode node;
        std::memset(static_cast<void*>(&node), 0, sizeof(node));
        ParticleNodeData data;
        r->FillNodeData(node, &data);
        EXPECT_EQ(node.drawSingle, GetParticleDrawOneCallback(c.table));
        EXPECT_EQ(node.drawBatch, GetParticleDrawBatchCallback(c.table));
        EXPECT_EQ(node.customData, &data);
        EXPECT_EQ(data.renderMode, int32_t(c.mode));
        EXPECT_EQ(data.draw.particleCount, 17u);
        EXPECT_FLOAT_EQ(node.sortDistanceBias, 2.5f);
        EXPECT_EQ(node.batchKey, 0x1234u ^ 0xFFFFFFFFu);
    }
    // The tables differ by kind and mask.
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 6; ++b)
            EXPECT_NE(GetParticleDrawBatchCallback(a), GetParticleDrawBatchCallback(b));
    // The renderer's own sheet carries the mask property.
    int32_t name = -1;
    FastPropertyName::Init(name, "_MaskInteractionEnabled");
    ASSERT_NE(r->GetCustomProperties(), nullptr);
    const ShaderPropertySheet& sheet = *r->GetCustomProperties();
    const int32_t index = sheet.FindPropertyIndex(name, kShaderPropFloat);
    ASSERT_GE(index, 0);
    EXPECT_FLOAT_EQ(sheet.GetFloatAsSet(index), 1.0f);
    r->SetMaskInteraction(0);
    EXPECT_FLOAT_EQ(r->GetCustomProperties()->GetFloatAsSet(r->GetCustomProperties()->FindPropertyIndex(name, kShaderPropFloat)), 0.0f);
}

TEST_F(ParticleSystemRendererTest, StoredFormRoundTripsAndPadsTheStreamList)
{
    namespace d = particlesystemrenderertests;
    ParticleSystemRenderer* a = d::MakeDetached();
    ParticleSystemRenderer* b = d::MakeDetached();
    objects.push_back(a);
    objects.push_back(b);
    ParticleRenderSettings& s = a->GetSettings();
    s.m_RenderMode = 1;
    s.m_SortMode = 2;
    s.m_LengthScale = 3.5f;
    s.m_RenderAlignment = 3;
    s.m_Pivot = Vector3f(0.1f, 0.2f, 0.3f);
    s.m_UseCustomVertexStreams = true;
    const uint8_t three[4] = {0, 3, 10, 45};
    std::memcpy(s.m_VertexStreams, three, 4);
    a->SetMaskInteraction(2);
    dynamic_array<uint8_t> bytes = d::Write(*a);
    ASSERT_TRUE(d::Read(*b, bytes));
    const ParticleRenderSettings& r = b->GetSettings();
    EXPECT_EQ(r.m_RenderMode, 1);
    EXPECT_EQ(r.m_SortMode, 2);
    EXPECT_FLOAT_EQ(r.m_LengthScale, 3.5f);
    EXPECT_EQ(r.m_RenderAlignment, 3);
    EXPECT_FLOAT_EQ(r.m_Pivot.z, 0.3f);
    EXPECT_TRUE(r.m_UseCustomVertexStreams);
    EXPECT_EQ(d::ListLength(r.m_VertexStreams), 3);
    EXPECT_EQ(r.m_VertexStreams[2], 10);
    EXPECT_EQ(b->GetMaskInteraction(), 2);
    // A changed render mode forces the next layout build (flag opposite to the custom flag).
    EXPECT_FALSE(r.layoutBuiltForCustom);
    // Tail: count, 3 bytes and one padding byte, four references of 12 bytes, mask.
    const size_t tail = 4 + 4 + 4 * 12 + 4;
    ASSERT_GT(bytes.size(), tail);
    int32_t count = 0;
    std::memcpy(&count, &bytes[bytes.size() - tail], 4);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(bytes[bytes.size() - tail + 7], 0);
    // 45 entries write 45 bytes; none write a count of 0.
    std::memset(s.m_VertexStreams, 4, kParticleMaxStreams);
    s.m_VertexStreams[45] = 0;
    dynamic_array<uint8_t> full = d::Write(*a);
    EXPECT_EQ(full.size(), bytes.size() + 44);
    std::memset(s.m_VertexStreams, 45, kParticleStreamListBytes);
    dynamic_array<uint8_t> none = d::Write(*a);
    EXPECT_EQ(none.size(), bytes.size() - 4);
    ASSERT_TRUE(d::Read(*b, none));
    EXPECT_EQ(d::ListLength(b->GetSettings().m_VertexStreams), 0);
}

TEST_F(ParticleSystemRendererTest, UnsafeStoredValuesAreRefusedOrClamped)
{
    namespace d = particlesystemrenderertests;
    ParticleSystemRenderer* a = d::MakeDetached();
    ParticleSystemRenderer* b = d::MakeDetached();
    objects.push_back(a);
    objects.push_back(b);
    a->GetSettings().m_UseCustomVertexStreams = true;
    dynamic_array<uint8_t> bytes = d::Write(*a);
    // Render mode, sort mode and mask interaction out of range.
    // Tail: count and the four default streams, four references of 12 bytes, mask.
    const size_t tail = 4 + 4 + 4 * 12 + 4;
    const size_t renderModeAt = bytes.size() - tail - 52;
    const uint16_t modes[2] = {9, 7};
    std::memcpy(&bytes[renderModeAt], modes, 4);
    const int32_t mask = 5;
    std::memcpy(&bytes[bytes.size() - 4], &mask, 4);
    ASSERT_TRUE(d::Read(*b, bytes));
    EXPECT_EQ(b->GetSettings().m_RenderMode, kParticleRenderNone);
    EXPECT_EQ(b->GetSettings().m_SortMode, 0);
    EXPECT_EQ(b->GetMaskInteraction(), 0);
    // A stream count past the data is refused without reading past it: the list reads empty.
    dynamic_array<uint8_t> longList = d::Write(*a);
    const int32_t huge = 0x7FFFFFF0;
    std::memcpy(&longList[longList.size() - tail], &huge, 4);
    d::Read(*b, longList);
    EXPECT_EQ(d::ListLength(b->GetSettings().m_VertexStreams), 0);
}

TEST_F(ParticleSystemRendererTest, OlderVersionsAreConverted)
{
    namespace d = particlesystemrenderertests;
    ParticleSystemRenderer* r = d::MakeDetached();
    objects.push_back(r);
    // Version 3, stretched: the pivot is halved.
    d::OldRenderer v3;
    v3.hasMask = false;
    d::ReadOld(v3, *r, Vector3f(1, 2, 3));
    EXPECT_FLOAT_EQ(r->GetSettings().m_Pivot.x, 0.5f);
    EXPECT_FLOAT_EQ(r->GetSettings().m_Pivot.z, 1.5f);
    // Version 3 mesh mode: the alignment becomes local whatever was stored.
    v3.renderMode = 4;
    v3.alignment = 1;
    d::ReadOld(v3, *r, Vector3f(1, 2, 3));
    EXPECT_EQ(r->GetSettings().m_RenderAlignment, kParticleAlignLocal);
    EXPECT_FLOAT_EQ(r->GetSettings().m_Pivot.x, 1.0f);
    // Version 2, mask 27: streams 0, 1, 3, 4, 5, the custom flag as read.
    d::OldRenderer v2;
    v2.version = 2;
    v2.renderMode = 0;
    d::ReadOld(v2, *r, Vector3f(0, 0, 0));
    const uint8_t* list = r->GetSettings().m_VertexStreams;
    ASSERT_EQ(d::ListLength(list), 5);
    EXPECT_EQ(list[3], 4);
    EXPECT_EQ(list[4], 5);
    EXPECT_FALSE(r->GetSettings().m_UseCustomVertexStreams);
    // Version 2 without the mask reads as mask 27.
    v2.hasMask = false;
    d::ReadOld(v2, *r, Vector3f(0, 0, 0));
    EXPECT_EQ(d::ListLength(r->GetSettings().m_VertexStreams), 5);
    // Version 1 with mask 3: streams 0, 1 and custom streams on.
    d::OldRenderer v1;
    v1.version = 1;
    v1.renderMode = 0;
    v1.mask = 3;
    d::ReadOld(v1, *r, Vector3f(0, 0, 0));
    EXPECT_EQ(d::ListLength(r->GetSettings().m_VertexStreams), 2);
    EXPECT_TRUE(r->GetSettings().m_UseCustomVertexStreams);
    // Version 4 never converts.
    d::OldRenderer v4;
    v4.version = 4;
    v4.mask = 3;
    d::ReadOld(v4, *r, Vector3f(1, 2, 3));
    EXPECT_FLOAT_EQ(r->GetSettings().m_Pivot.y, 2.0f);
    EXPECT_EQ(d::ListLength(r->GetSettings().m_VertexStreams), 2);
}

TEST_F(ParticleSystemRendererTest, TransformUpdateTakesTheParticleBoundsAndLocalBoxByScalingMode)
{
    ParticleSystemRenderer* r = Add();
    ParticleSystem* system = particlerender_tests::SystemOf(*r);
    ASSERT_NE(system, nullptr);
    GameObject* parentObject = static_cast<GameObject*>(particlerender_tests::Produce(TypeStorage::GameObject));
    Transform* parent = static_cast<Transform*>(particlerender_tests::Produce(TypeStorage::Transform));
    parentObject->AddComponentInternal(parent);
    parentObject->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    parentObject->Activate();
    parent->SetLocalScale(Vector3f(2, 2, 2));
    r->GetGameObject().QueryTransform()->SetParent(parent, LocalValuesStay);
    system->GetSettings().scalingMode = 0;
    r->SetParticleBounds(Vector3f(4, 0, 0), Vector3f(2, 4, 6));
    r->UpdateTransformInfo();
    EXPECT_FLOAT_EQ(r->GetTransformInfo().worldAABB.center.x, 4.0f);
    EXPECT_FLOAT_EQ(r->GetTransformInfo().worldAABB.extent.z, 6.0f);
    EXPECT_NEAR(r->GetTransformInfo().localAABB.extent.y, 2.0f, 1e-5f);
    EXPECT_NEAR(r->GetTransformInfo().localAABB.center.x, 2.0f, 1e-5f);
    system->GetSettings().scalingMode = 1;
    r->SetTransformDirty();
    r->UpdateTransformInfo();
    EXPECT_NEAR(r->GetTransformInfo().localAABB.extent.y, 4.0f, 1e-5f);
    EXPECT_NEAR(r->GetTransformInfo().localAABB.center.x, 4.0f, 1e-5f);
    // A singular world matrix gets the pseudo-inverse: the flat axis maps to zero.
    const float flat[9] = {2, 0, 0, 0, 0, 0, 0, 0, 4};
    float inv[9];
    InvertParticleBoundsMatrix3x3(flat, inv);
    EXPECT_NEAR(inv[0], 0.5f, 1e-5f);
    EXPECT_NEAR(inv[4], 0.0f, 1e-5f);
    EXPECT_NEAR(inv[8], 0.25f, 1e-5f);
    const float zero[9] = {};
    InvertParticleBoundsMatrix3x3(zero, inv);
    EXPECT_EQ(inv[0], 0.0f);
    objects.push_back(parentObject);
}

namespace particlesystemrenderertests
{
// Records the ids the remapping pass asks for, in order, and answers id + 1000.
struct RecordingRemap : GenerateIDFunctor
{
    std::vector<int32_t> asked;
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t) override
    {
        asked.push_back(instanceID);
        return instanceID == 0 ? 0 : instanceID + 1000;
    }
};
} // namespace particlesystemrenderertests

TEST_F(ParticleSystemRendererTest, BinaryWritePinsTheFieldsAfterTheRendererBase)
{
    namespace d = particlesystemrenderertests;
    ParticleSystemRenderer* a = d::MakeDetached();
    objects.push_back(a);
    ParticleRenderSettings& s = a->GetSettings();
    s.m_RenderMode = 3;
    s.m_SortMode = 1;
    s.m_MinParticleSize = 0.25f;
    s.m_MaxParticleSize = 0.75f;
    s.m_CameraVelocityScale = 1.5f;
    s.m_VelocityScale = 2.5f;
    s.m_LengthScale = 4.0f;
    s.m_SortingFudge = -1.0f;
    s.m_NormalDirection = 0.5f;
    s.m_RenderAlignment = 2;
    s.m_Pivot = Vector3f(1, 2, 3);
    s.m_UseCustomVertexStreams = true;
    const uint8_t streams[3] = {0, 1, 45};
    std::memcpy(s.m_VertexStreams, streams, 3);
    a->SetMeshID(1, 1234);
    a->SetMaskInteraction(1);
    const dynamic_array<uint8_t> bytes = d::Write(*a);
    // From the end: mask (4), four references (48), the list (4 + 2 + 2 padding), then the 52
    // bytes from m_RenderMode to the padding after m_UseCustomVertexStreams.
    const size_t tail = 52 + 8 + 48 + 4;
    ASSERT_GT(bytes.size(), tail);
    const uint8_t* p = bytes.data() + bytes.size() - tail;
    auto u16 = [&](size_t at) { uint16_t v; std::memcpy(&v, p + at, 2); return v; };
    auto i32 = [&](size_t at) { int32_t v; std::memcpy(&v, p + at, 4); return v; };
    auto f32 = [&](size_t at) { float v; std::memcpy(&v, p + at, 4); return v; };
    EXPECT_EQ(u16(0), 3);
    EXPECT_EQ(u16(2), 1);
    const float floats[7] = {0.25f, 0.75f, 1.5f, 2.5f, 4.0f, -1.0f, 0.5f};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(f32(4 + 4 * size_t(k)), floats[k]) << k;
    EXPECT_EQ(i32(32), 2);
    EXPECT_EQ(f32(36), 1.0f);
    EXPECT_EQ(f32(44), 3.0f);
    EXPECT_EQ(p[48], 1); // m_UseCustomVertexStreams
    EXPECT_EQ(p[49] | p[50] | p[51], 0);
    EXPECT_EQ(i32(52), 2); // the run before the first 45
    EXPECT_EQ(p[56], 0);
    EXPECT_EQ(p[57], 1);
    // Null references are 12 zero bytes; without the writer's flag an id is written as it is.
    for (size_t k = 0; k < 12; ++k)
        EXPECT_EQ(p[60 + k], 0) << k;
    EXPECT_EQ(i32(72), 1234);
    EXPECT_EQ(i32(76) | i32(80), 0);
    for (size_t k = 84; k < 108; ++k)
        EXPECT_EQ(p[k], 0) << k;
    EXPECT_EQ(i32(108), 1);
}

TEST_F(ParticleSystemRendererTest, RemappingVisitsTheMeshesInOrder)
{
    namespace d = particlesystemrenderertests;
    ParticleSystemRenderer* a = d::MakeDetached();
    objects.push_back(a);
    for (int k = 0; k < 4; ++k)
        a->SetMeshID(k, 11 + k);
    d::RecordingRemap remap;
    PPtrRemapTransfer transfer(0, true);
    transfer.SetGenerateIDFunctor(&remap);
    a->Transfer(transfer);
    ASSERT_GE(remap.asked.size(), 4u);
    const std::vector<int32_t> last(remap.asked.end() - 4, remap.asked.end());
    EXPECT_EQ(last, (std::vector<int32_t>{11, 12, 13, 14}));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(a->GetMeshID(k), 1011 + k);
    // Without write-back the ids stay.
    PPtrRemapTransfer look(0, false);
    look.SetGenerateIDFunctor(&remap);
    a->Transfer(look);
    EXPECT_EQ(a->GetMeshID(0), 1011);
}

TEST(ParticlePairSort, OrdersKeysByTheirBitsInBothDirections)
{
    auto run = [](std::vector<float> keys, bool descending) {
        std::vector<ParticleSortEntry> pairs;
        for (size_t i = 0; i < keys.size(); ++i)
            pairs.push_back(ParticleSortEntry{uint32_t(i), keys[i]});
        if (descending)
            SortParticlePairsDescending(pairs.data(), pairs.data() + pairs.size(), pairs.size());
        else
            SortParticlePairsAscending(pairs.data(), pairs.data() + pairs.size(), pairs.size());
        std::vector<float> out;
        for (const ParticleSortEntry& e : pairs)
            out.push_back(e.key);
        return out;
    };
    // Negative floats: the largest bit pattern is the most negative key.
    EXPECT_EQ(run({-3.0f, -1.0f, -2.0f}, true), (std::vector<float>{-3.0f, -2.0f, -1.0f}));
    EXPECT_EQ(run({0.5f, 2.0f, 1.0f}, false), (std::vector<float>{0.5f, 1.0f, 2.0f}));
    EXPECT_EQ(run({0.5f, 2.0f, 1.0f}, true), (std::vector<float>{2.0f, 1.0f, 0.5f}));
    EXPECT_TRUE(run({}, true).empty());
    EXPECT_EQ(run({7.0f}, false), (std::vector<float>{7.0f}));

    // Sizes around the insertion limit, past the three-median pivot, with many equal keys, and a
    // budget of 1 that leaves a long range to the heap sort: the order matches std::sort and
    // every index is kept once.
    uint32_t state = 12345;
    auto next = [&]() { state = state * 1664525u + 1013904223u; return state; };
    for (size_t n : {31u, 32u, 66u, 100u, 1000u, 5000u})
        for (int variant = 0; variant < 3; ++variant)
        {
            std::vector<ParticleSortEntry> pairs(n);
            for (size_t i = 0; i < n; ++i)
            {
                const float key = variant == 1 ? float(next() % 7) : float(next() % 100000) * 0.01f;
                pairs[i] = ParticleSortEntry{uint32_t(i), key};
            }
            const size_t budget = variant == 2 ? 1 : n;
            std::vector<float> want;
            for (const ParticleSortEntry& e : pairs)
                want.push_back(e.key);
            std::sort(want.begin(), want.end());
            SortParticlePairsAscending(pairs.data(), pairs.data() + n, budget);
            std::vector<bool> seen(n, false);
            for (size_t i = 0; i < n; ++i)
            {
                ASSERT_EQ(pairs[i].key, want[i]) << n << " " << variant << " " << i;
                ASSERT_FALSE(seen[pairs[i].index]);
                seen[pairs[i].index] = true;
            }
            SortParticlePairsDescending(pairs.data(), pairs.data() + n, budget);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(pairs[i].key, want[n - 1 - i]) << n << " " << variant << " " << i;
        }
}

namespace particlepairsorttests
{
// McIlroy's adversary: keys are decided only when compared ("gas" until then), always so that the
// partition at hand goes as badly as it can. Any sort that keeps partitioning becomes quadratic;
// one whose budget runs out switches to heap sort and stays near n log n comparisons.
struct Adversary
{
    static std::vector<uint32_t>& Values()
    {
        static std::vector<uint32_t> values;
        return values;
    }
    static uint32_t& Solid()
    {
        static uint32_t solid = 0;
        return solid;
    }
    static uint32_t& Candidate()
    {
        static uint32_t candidate = 0;
        return candidate;
    }
    static uint64_t& Comparisons()
    {
        static uint64_t comparisons = 0;
        return comparisons;
    }
    static void Reset(size_t n)
    {
        Values().assign(n, uint32_t(n)); // n is gas: above every solid value
        Solid() = 0;
        Candidate() = 0;
        Comparisons() = 0;
    }
    static bool Before(const ParticleSortEntry& a, const ParticleSortEntry& b)
    {
        ++Comparisons();
        std::vector<uint32_t>& v = Values();
        const uint32_t gas = uint32_t(v.size());
        const uint32_t x = a.index, y = b.index;
        if (v[x] == gas && v[y] == gas)
            v[x == Candidate() ? x : y] = Solid()++;
        if (v[x] == gas)
            Candidate() = x;
        else if (v[y] == gas)
            Candidate() = y;
        return v[x] < v[y];
    }
};
} // namespace particlepairsorttests

// The partition budget is shared by both sides of every partition: a nested partition does not
// start over with the length of its range.
TEST(ParticlePairSort, AnAdversarialOrderStaysNearNLogNComparisons)
{
    using particlepairsorttests::Adversary;
    const size_t n = 6000;
    std::vector<ParticleSortEntry> pairs(n);
    for (size_t i = 0; i < n; ++i)
        pairs[i] = ParticleSortEntry{uint32_t(i), 0.0f};
    Adversary::Reset(n);
    particlesort_detail::Sort<Adversary>(pairs.data(), pairs.data() + n, ptrdiff_t(n));
    // n log2 n is about 75 000 here; a quadratic run needs millions.
    EXPECT_LT(Adversary::Comparisons(), uint64_t(30 * 75000)) << Adversary::Comparisons();
    for (size_t i = 1; i < n; ++i)
        ASSERT_LE(Adversary::Values()[pairs[i - 1].index], Adversary::Values()[pairs[i].index]) << i;
}
