// The trail renderer on the object model: recording by distance, ageing by lifetime on a test
// clock, the ring growing in age order, the queries and their messages, self-destruction only
// after live points in play mode, recording through the transform system, bounds, version-1
// data, and the per-camera preparation into one chunk (strides 24 and 52, offsets 0 and 104)
// with the strip running from the object to the oldest point.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/graphics/lines/LineGeometryBuilder.h"
#include "engine/graphics/lines/LineParameters.h"
#include "engine/graphics/lines/TrailRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/lines/LinesTestSupport.h"
#include "tests/engine/graphics/mesh/MeshDeviceFixture.h"

namespace trailrenderer_tests
{
double g_Now = 0.0;
bool g_PlayMode = true;
std::vector<Object*> g_Destroyed;

double Now()
{
    return g_Now;
}
bool PlayMode()
{
    return g_PlayMode;
}
void Destroy(Object* o, float delay)
{
    EXPECT_EQ(delay, -100.0f);
    g_Destroyed.push_back(o);
}

struct OldTrail
{
    float startWidth = 2.0f;
    float endWidth = 0.0f;
    uint32_t colors[5] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu, 0x00000000u};
    struct Packed
    {
        uint32_t rgba;
        static const char* GetTypeString() { return "ColorRGBA"; }
        template <class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(rgba, "rgba");
        }
    };
    struct Colors
    {
        Packed c[5];
        static const char* GetTypeString() { return "DeprecatedColors"; }
        template <class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            const char* names[5] = {"m_Color[0]", "m_Color[1]", "m_Color[2]", "m_Color[3]", "m_Color[4]"};
            for (int i = 0; i < 5; ++i)
                transfer.Transfer(c[i], names[i]);
        }
    };
    static const char* GetTypeString() { return "TrailRenderer"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        float time = 3.0f;
        transfer.Transfer(time, "m_Time");
        transfer.Transfer(startWidth, "m_StartWidth");
        transfer.Transfer(endWidth, "m_EndWidth");
        Colors all;
        for (int i = 0; i < 5; ++i)
            all.c[i].rgba = colors[i];
        transfer.Transfer(all, "m_Colors");
    }
};

bool ReadOldInto(OldTrail& old, Object& target)
{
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
    read.BeginTransfer("Base", "TrailRenderer", nullptr, 0);
    target.Transfer(read);
    read.EndTransfer();
    const bool ok = !read.GetCachedReader().IsOutOfBounds();
    read.GetCachedReader().End();
    return ok;
}

ColorRGBA32 ColorAt(const LineParameters& p, float t)
{
    const float times[4] = {t, t, t, t};
    ColorRGBA32 out[4];
    p.colorGradient.Evaluate(times, out);
    return out[0];
}

class TrailRendererTest : public mesh_tests::MeshDeviceTest
{
protected:
    void SetUp() override
    {
        MeshDeviceTest::SetUp();
        CreateJobSystem();
        saved = GetTrailRendererHooks();
        GetTrailRendererHooks().currentTime = &Now;
        GetTrailRendererHooks().isPlayMode = &PlayMode;
        GetTrailRendererHooks().destroyDelayed = &Destroy;
        g_Now = 10.0;
        g_PlayMode = true;
        g_Destroyed.clear();
    }
    void TearDown() override
    {
        if (device != nullptr)
            device->CompletePendingDynamicVBOGeometryJob();
        GetTrailRendererHooks() = saved;
        DestroyJobSystem();
        MeshDeviceTest::TearDown();
    }
    TrailRenderer* MakeTrail(const char* name = "trail")
    {
        return world.Add<TrailRenderer>(*world.MakeObject(name));
    }
    TrailRendererHooks saved;
    lines_support::LinesWorld world;
    graphics_tests::GfxLogCapture log;
};
} // namespace trailrenderer_tests

using trailrenderer_tests::TrailRendererTest;

TEST_F(TrailRendererTest, RecordsByMinimumDistanceAndAgesByLifetime)
{
    TrailRenderer* trail = MakeTrail();
    EXPECT_EQ(trail->GetTime(), 5.0f);
    EXPECT_EQ(trail->GetMinVertexDistance(), 0.1f);
    trail->SetTime(1.0f);
    trail->SetMinVertexDistance(0.5f);
    // The first point: recorded whatever the distance.
    trail->AddPosition(Vector3f(0, 0, 0));
    EXPECT_EQ(trail->GetRingSize(), 1);
    EXPECT_EQ(trail->GetStart(), 0);
    EXPECT_EQ(trail->GetHead(), 0);
    EXPECT_EQ(trail->GetPositionCount(), 1);
    // Exactly the minimum distance: nothing; a little farther: a point.
    trail->AddPosition(Vector3f(0.5f, 0, 0));
    EXPECT_EQ(trail->GetPositionCount(), 1);
    trail->AddPosition(Vector3f(0.51f, 0, 0));
    EXPECT_EQ(trail->GetPositionCount(), 2);
    // Recorded at 10: alive at 11, gone at 11.01.
    trailrenderer_tests::g_Now = 11.0;
    trail->RemoveExpiredPoints(false);
    EXPECT_EQ(trail->GetPositionCount(), 2);
    trailrenderer_tests::g_Now = 11.01;
    trail->RemoveExpiredPoints(false);
    EXPECT_EQ(trail->GetPositionCount(), 0);
    EXPECT_EQ(trail->GetRingSize(), 2); // the ring never shrinks
    trail->Clear();
    EXPECT_EQ(trail->GetRingSize(), 0);
    EXPECT_EQ(trail->GetBoundsMin().x, INFINITY);
}

TEST_F(TrailRendererTest, FullRingGrowsInAgeOrder)
{
    TrailRenderer* trail = MakeTrail();
    trail->SetTime(1.0f);
    for (int i = 0; i < 3; ++i)
        trail->AddPosition(Vector3f(float(i), 0, 0));
    // The two oldest expire; two newer points wrap round to slots 0 and 1.
    trailrenderer_tests::g_Now = 10.5;
    const_cast<TrailPointBuffer*>(trail->GetPointBuffer())->points[0].time = 9.0f;
    const_cast<TrailPointBuffer*>(trail->GetPointBuffer())->points[1].time = 9.0f;
    trail->RemoveExpiredPoints(false);
    ASSERT_EQ(trail->GetPositionCount(), 1);
    trail->AddPosition(Vector3f(3, 0, 0));
    trail->AddPosition(Vector3f(4, 0, 0));
    ASSERT_EQ(trail->GetRingSize(), 3);
    ASSERT_EQ(trail->GetStart(), 2);
    ASSERT_EQ(trail->GetHead(), 1);
    // Full with start 2: four slots, ages in slots 0-2, the new point in slot 3.
    trail->AddPosition(Vector3f(5, 0, 0));
    ASSERT_EQ(trail->GetRingSize(), 4);
    EXPECT_EQ(trail->GetStart(), 0);
    EXPECT_EQ(trail->GetHead(), 3);
    const dynamic_array<TrailPoint>& ring = trail->GetPointBuffer()->points;
    EXPECT_EQ(ring[0].x, 2.0f);
    EXPECT_EQ(ring[1].x, 3.0f);
    EXPECT_EQ(ring[2].x, 4.0f);
    EXPECT_EQ(ring[3].x, 5.0f);
}

TEST_F(TrailRendererTest, QueriesRefuseBadIndicesWithTheirMessages)
{
    TrailRenderer* trail = MakeTrail();
    trail->SetMinVertexDistance(0.0f);
    for (int i = 0; i < 5; ++i)
        trail->AddPosition(Vector3f(float(i), 0, 0));
    struct Case
    {
        int32_t index;
    };
    for (const Case c : {Case{-1}, Case{5}})
    {
        graphics_tests::GfxLogCapture::Clear();
        EXPECT_EQ(trail->GetPosition(c.index).x, 0.0f);
        EXPECT_EQ(graphics_tests::GfxLogCapture::Count("TrailRenderer.GetPosition index out of bounds!"), 1) << c.index;
    }
    EXPECT_EQ(trail->GetPosition(0).x, 0.0f);
    EXPECT_EQ(trail->GetPosition(4).x, 4.0f);
    graphics_tests::GfxLogCapture::Clear();
    Vector3f out[2];
    EXPECT_EQ(trail->GetPositions(out, 2), 2);
    EXPECT_EQ(out[1].x, 1.0f); // the two oldest
    EXPECT_EQ(graphics_tests::GfxLogCapture::Count("TrailRenderer.GetPositions array is too small!"), 1);
    Vector3f all[5];
    EXPECT_EQ(trail->GetPositions(all, 5), 5);
}

TEST_F(TrailRendererTest, DestroysItselfOnlyAfterLivePointsInPlayMode)
{
    TrailRenderer* still = MakeTrail("still");
    still->SetAutodestruct(true);
    BaseRenderer* list[1] = {still};
    Matrix4x4f view;
    view.SetIdentity();
    TrailRenderer::PrepareGeometry(nullptr, list, 1, nullptr, view);
    EXPECT_TRUE(trailrenderer_tests::g_Destroyed.empty()); // never had a point

    TrailRenderer* moving = MakeTrail("moving");
    moving->SetAutodestruct(true);
    moving->SetTime(1.0f);
    moving->AddPosition(Vector3f(0, 0, 0));
    list[0] = moving;
    TrailRenderer::PrepareGeometry(nullptr, list, 1, nullptr, view); // live: arms it
    EXPECT_TRUE(trailrenderer_tests::g_Destroyed.empty());
    trailrenderer_tests::g_Now = 12.0;
    trailrenderer_tests::g_PlayMode = false;
    TrailRenderer::PrepareGeometry(nullptr, list, 1, nullptr, view);
    EXPECT_TRUE(trailrenderer_tests::g_Destroyed.empty()); // not in play mode
    trailrenderer_tests::g_PlayMode = true;
    TrailRenderer::PrepareGeometry(nullptr, list, 1, nullptr, view);
    ASSERT_EQ(trailrenderer_tests::g_Destroyed.size(), 1u);
    EXPECT_EQ(trailrenderer_tests::g_Destroyed[0], &moving->GetGameObject());
}

TEST_F(TrailRendererTest, RecordsWhenItsTransformMovesAndBoundsCoverThePoints)
{
    TrailRenderer* trail = MakeTrail();
    Transform* t = trail->GetGameObject().QueryComponent<Transform>();
    trail->GetWritableParameters().widthMultiplier = 2.0f;
    // No box yet (only the recording step builds it): it spans the origin and the position,
    // grown by the reach of a joint: three half widths (a sharp turn is mitred that far out).
    t->SetPosition(Vector3f(4, 0, 0));
    trail->UpdateTransformInfo();
    EXPECT_FLOAT_EQ(trail->GetTransformInfo().worldAABB.center.x, 2.0f);
    EXPECT_FLOAT_EQ(trail->GetTransformInfo().worldAABB.extent.x, 5.0f);
    EXPECT_FLOAT_EQ(trail->GetTransformInfo().worldAABB.extent.y, 3.0f);

    trail->OnAddedToScene(); // the trail system's interest in the transform
    TrailRenderer::UpdateAllTransformPoints();
    t->SetPosition(Vector3f(4, 3, 0));
    TrailRenderer::UpdateAllTransformPoints();
    t->SetPosition(Vector3f(4, 3, -2));
    TrailRenderer::UpdateAllTransformPoints();
    // The point recorded when the component was added (at the origin), then the two moves made
    // while the trail system is interested; the move made before is not seen.
    ASSERT_EQ(trail->GetPositionCount(), 3);
    EXPECT_EQ(trail->GetPosition(0).x, 0.0f);
    EXPECT_EQ(trail->GetPosition(1).y, 3.0f);
    EXPECT_EQ(trail->GetPosition(2).z, -2.0f);
    EXPECT_EQ(trail->GetBoundsMin().z, -2.0f);
    EXPECT_EQ(trail->GetBoundsMax().y, 3.0f);
    trail->UpdateTransformInfo();
    EXPECT_FLOAT_EQ(trail->GetTransformInfo().worldAABB.center.z, -1.0f);
    EXPECT_FLOAT_EQ(trail->GetTransformInfo().worldAABB.extent.z, 4.0f);
    EXPECT_FLOAT_EQ(trail->GetTransformInfo().worldAABB.center.x, 2.0f);
    EXPECT_FLOAT_EQ(trail->GetTransformInfo().localAABB.center.x, -2.0f); // relative to the transform
    trail->OnRemovedFromScene();
}

TEST_F(TrailRendererTest, VersionOneWidthsAndColoursConvert)
{
    TrailRenderer* trail = MakeTrail();
    trailrenderer_tests::OldTrail old;
    ASSERT_TRUE(trailrenderer_tests::ReadOldInto(old, *trail));
    const LineParameters& p = trail->GetParameters();
    EXPECT_EQ(trail->GetTime(), 3.0f);
    EXPECT_EQ(p.widthMultiplier, 2.0f);
    ASSERT_EQ(p.widthCurve.GetKeyCount(), 2);
    EXPECT_FLOAT_EQ(p.widthCurve.GetKey(0).value, 1.0f);
    EXPECT_FLOAT_EQ(p.widthCurve.GetKey(1).value, 0.0f);
    EXPECT_EQ(p.colorGradient.m_NumColorKeys, 5);
    EXPECT_EQ(trailrenderer_tests::ColorAt(p, 0.0f), ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(trailrenderer_tests::ColorAt(p, 0.25f), ColorRGBA32(0, 255, 0, 255));
    EXPECT_EQ(trailrenderer_tests::ColorAt(p, 0.5f), ColorRGBA32(0, 0, 255, 255));
    EXPECT_EQ(trailrenderer_tests::ColorAt(p, 0.75f).a, 128);
    EXPECT_EQ(trailrenderer_tests::ColorAt(p, 1.0f), ColorRGBA32(0, 0, 0, 0));
}

TEST_F(TrailRendererTest, PreparationBuildsEveryTrailIntoOneChunkFromTheObjectBack)
{
    TrailRenderer* a = MakeTrail("a");
    TrailRenderer* b = MakeTrail("b");
    a->GetWritableParameters().alignment = kLineAlignmentFaceTransform;
    a->GetWritableParameters().widthMultiplier = 0.2f;
    a->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(2, 0, 0));
    a->UpdateTransformInfo();
    a->AddPosition(Vector3f(0, 0, 0)); // one live point: the head and it
    b->GetWritableParameters().generateLightingData = true;
    b->AddPosition(Vector3f(0, 0, 0));
    b->AddPosition(Vector3f(0, 1, 0));
    BaseRenderer* list[2] = {a, b};
    Matrix4x4f view;
    view.SetIdentity();
    TrailRenderer::PrepareGeometry(nullptr, list, 2, nullptr, view);
    device->CompletePendingDynamicVBOGeometryJob();
    EXPECT_EQ(a->GetVertexOffset(), 0);
    EXPECT_EQ(b->GetVertexOffset(), 104); // 4 x 24 = 96, up to a multiple of 52
    EXPECT_TRUE(b->GetLit());
    ASSERT_NE(a->GetGeometryHandle().id, kDynamicVBONoChunk);
    EXPECT_EQ(a->GetGeometryHandle().id, b->GetGeometryHandle().id);
    const LineVertex* v = static_cast<const LineVertex*>(a->GetGeometryHandle().vbPtr);
    ASSERT_NE(v, nullptr);
    // The strip starts at the object (u 0, width key 0) and ends at the oldest point.
    EXPECT_NEAR(v[0].position.x, 2.0f, 1e-5f);
    EXPECT_NEAR(v[0].u, 0.0f, 1e-6f);
    EXPECT_NEAR(v[3].position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(v[3].u, 1.0f, 1e-6f);
    // Normal of K = object - oldest = (2, 0): (0, -1); the first vertex is P - n h.
    EXPECT_NEAR(v[0].position.y, 0.1f, 1e-5f);

    LinearPageAllocator allocator(kMemTempAlloc);
    RenderNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    ASSERT_GE(b->AddAsRenderNode(&node, RenderNodeSource{b, 0.0f, 0, &allocator}), 0);
    const TrailNodeData* data = static_cast<const TrailNodeData*>(node.customData);
    EXPECT_EQ(data->elementCount, 6u);
    EXPECT_EQ(data->firstElement, 2u);
    EXPECT_EQ(node.batchKey, 11u);
    BaseRenderer::ReleaseRenderNode(node);
    // No live point: no node.
    a->Clear();
    EXPECT_EQ(a->AddAsRenderNode(&node, RenderNodeSource{a, 0.0f, 0, &allocator}), -1);
}
