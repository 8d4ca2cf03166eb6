// The line renderer on the object model: position operations and their messages (bad input as a
// table), Reset and validation, Simplify, bounds in world and local space (a zero-scale parent),
// the "m_WorldSpace" rename, copy-on-write against a held block, the will-render batch on the
// recording device (one chunk, stride-aligned offsets, the vertices the jobs wrote, the node
// ranges), and a line too large for the chunk.
#include <gtest/gtest.h>
#include <cstring>
#include <limits>
#include <vector>
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/lines/LineGeometryBuilder.h"
#include "engine/graphics/lines/LineParameters.h"
#include "engine/graphics/lines/bindings/LineBindings.h"
#include "engine/player/services/GenericPropertyBinding.h"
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

namespace linerenderer_tests
{
// Old stored data: the world-space flag under its former name.
struct OldLine
{
    bool worldSpace = false;
    bool loop = true;
    static const char* GetTypeString() { return "LineRenderer"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(worldSpace, "m_WorldSpace");
        transfer.Transfer(loop, "m_Loop");
    }
};

bool ReadOldInto(OldLine& old, Object& target)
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
    read.BeginTransfer("Base", "LineRenderer", nullptr, 0);
    target.Transfer(read);
    read.EndTransfer();
    const bool ok = !read.GetCachedReader().IsOutOfBounds();
    read.GetCachedReader().End();
    return ok;
}

class LineRendererTest : public mesh_tests::MeshDeviceTest
{
protected:
    void SetUp() override
    {
        MeshDeviceTest::SetUp();
        CreateJobSystem();
    }
    void TearDown() override
    {
        if (device != nullptr)
            device->CompletePendingDynamicVBOGeometryJob();
        DestroyJobSystem();
        MeshDeviceTest::TearDown();
    }
    lines_support::LinesWorld world;
    graphics_tests::GfxLogCapture log;
};
} // namespace linerenderer_tests

using linerenderer_tests::LineRendererTest;

TEST_F(LineRendererTest, ResetGivesAWorldSpaceLineOfTwoPoints)
{
    LineRenderer* line = world.MakeLine();
    EXPECT_TRUE(line->GetUseWorldSpace());
    EXPECT_FALSE(line->GetLoop());
    ASSERT_EQ(line->GetPositionCount(), 2);
    EXPECT_EQ(line->GetPosition(1).z, 1.0f);
    EXPECT_EQ(line->GetRendererType(), uint32_t(kRendererLine));
    EXPECT_EQ(line->GetLightProbeUsage(), 0u);
    EXPECT_EQ(line->GetReflectionProbeUsage(), 0u);
    LineParameters& p = line->GetWritableParameters();
    p.widthMultiplier = -1.0f;
    p.numCapVertices = 500;
    line->CheckConsistency();
    EXPECT_EQ(line->GetParameters().widthMultiplier, 0.0f);
    EXPECT_EQ(line->GetParameters().numCapVertices, 90);
}

TEST_F(LineRendererTest, PositionOperationsRefuseBadInputWithTheirMessages)
{
    LineRenderer* line = world.MakeLine();
    line->SetPositionsCount(3);
    const Vector3f source[5] = {Vector3f(1, 0, 0), Vector3f(2, 0, 0), Vector3f(3, 0, 0), Vector3f(4, 0, 0),
                                Vector3f(5, 0, 0)};
    // Longer than the count: only the first three change.
    line->SetPositions(source, 5);
    EXPECT_EQ(line->GetPositionCount(), 3);
    EXPECT_EQ(line->GetPosition(2).x, 3.0f);

    struct Case
    {
        const char* what;
        void (*run)(LineRenderer&);
        const char* message;
    };
    const Case cases[] = {
        {"SetPosition(-1)", [](LineRenderer& l) { l.SetPosition(-1, Vector3f(9, 9, 9)); },
         "LineRenderer.SetPosition index out of bounds!"},
        {"SetPosition(count)", [](LineRenderer& l) { l.SetPosition(3, Vector3f(9, 9, 9)); },
         "LineRenderer.SetPosition index out of bounds!"},
        {"GetPosition(-1)", [](LineRenderer& l) { EXPECT_EQ(l.GetPosition(-1).x, 0.0f); },
         "LineRenderer.GetPosition index out of bounds!"},
        {"GetPosition(count)", [](LineRenderer& l) { EXPECT_EQ(l.GetPosition(3).x, 0.0f); },
         "LineRenderer.GetPosition index out of bounds!"},
        {"GetPositions short",
         [](LineRenderer& l) {
             Vector3f out[2] = {};
             EXPECT_EQ(l.GetPositions(out, 2), 2);
             EXPECT_EQ(out[1].x, 2.0f);
         },
         "LineRenderer.GetPositions array is too small!"},
        {"GetPositions negative", [](LineRenderer& l) { EXPECT_EQ(l.GetPositions(nullptr, -4), 0); },
         "LineRenderer.GetPositions array is too small!"},
    };
    for (const Case& c : cases)
    {
        graphics_tests::GfxLogCapture::Clear();
        c.run(*line);
        EXPECT_EQ(graphics_tests::GfxLogCapture::Count(c.message), 1) << c.what;
        EXPECT_EQ(line->GetPositionCount(), 3) << c.what;
        EXPECT_EQ(line->GetPosition(0).x, 1.0f) << c.what; // nothing stored
    }
    Vector3f all[3];
    graphics_tests::GfxLogCapture::Clear();
    EXPECT_EQ(line->GetPositions(all, 3), 3);
    EXPECT_TRUE(graphics_tests::GfxLogCapture::Entries().empty());
    // A negative count logs and empties the line.
    line->SetPositionsCount(-1);
    EXPECT_EQ(graphics_tests::GfxLogCapture::Count(
                  "LineRenderer.SetPositionsCount: Vertex count can't be set to negative value!"),
              1);
    EXPECT_EQ(line->GetPositionCount(), 0);
    // Growing adds points at the origin.
    line->SetPositionsCount(2);
    EXPECT_EQ(line->GetPosition(1).x, 0.0f);
    // A line of fewer than two points has no node.
    line->SetPositionsCount(1);
    RenderNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    LinearPageAllocator allocator(kMemTempAlloc);
    EXPECT_EQ(line->AddAsRenderNode(&node, RenderNodeSource{line, 0.0f, 0, &allocator}), -1);
}

TEST_F(LineRendererTest, SimplifyKeepsTheCornersOnly)
{
    LineRenderer* line = world.MakeLine();
    struct Case
    {
        std::vector<Vector3f> in;
        float tolerance;
        std::vector<float> keptX;
    };
    const Case cases[] = {
        // Collinear points at tolerance 0: the ends.
        {{Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(2, 0, 0), Vector3f(3, 0, 0)}, 0.0f, {0, 3}},
        // A corner above the tolerance stays; a bump below it goes.
        {{Vector3f(0, 0, 0), Vector3f(1, 0.01f, 0), Vector3f(2, 0, 0), Vector3f(2, 2, 0)}, 0.1f, {0, 2, 2}},
        // A closed drawing: the last point equals the first and stays; the search ends at the last
        // point that differs from the first, which is kept as the end of the search.
        {{Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(2, 2, 0), Vector3f(0, 0, 0)}, 0.1f, {0, 2, 2, 0}},
        {{Vector3f(5, 0, 0)}, 0.1f, {}},
    };
    for (const Case& c : cases)
    {
        line->SetPositionsCount(int32_t(c.in.size()));
        line->SetPositions(c.in.data(), int32_t(c.in.size()));
        line->Simplify(c.tolerance);
        ASSERT_EQ(line->GetPositionCount(), int32_t(c.keptX.size())) << c.in.size();
        for (size_t i = 0; i < c.keptX.size(); ++i)
            EXPECT_EQ(line->GetPosition(int32_t(i)).x, c.keptX[i]);
    }
}

// Points a script made NaN or infinite, and a tolerance that is not a number: such points are
// kept and split the line, each run of numbers between them reduced as a line of its own.
TEST_F(LineRendererTest, SimplifyKeepsPointsThatAreNotNumbersAndReducesTheRunsBetween)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    LineRenderer* line = world.MakeLine();
    struct Case
    {
        const char* name;
        std::vector<Vector3f> in;
        float tolerance;
        std::vector<int> kept; // indices into `in`
    };
    const Vector3f a(0, 0, 0), b(1, 0.01f, 0), c(2, 0, 0), d(2, 2, 0), e(4, 2, 0);
    const Case cases[] = {
        {"all numbers (control)", {a, b, c, d, e}, 0.1f, {0, 2, 3, 4}},
        {"the last point NaN", {a, b, c, d, e, Vector3f(nan, 0, 0)}, 0.1f, {0, 2, 3, 4, 5}},
        {"the first point NaN", {Vector3f(0, nan, 0), a, b, c, d, e}, 0.1f, {0, 1, 3, 4, 5}},
        {"a point at infinity in the middle", {a, b, c, d, Vector3f(inf, 3, 0), a, b, c, d}, 0.1f,
         {0, 2, 3, 4, 5, 7, 8}},
        {"two NaN points side by side", {a, c, d, Vector3f(nan, nan, nan), Vector3f(0, 0, -inf), c, d, e}, 0.1f,
         {0, 1, 2, 3, 4, 5, 6, 7}},
        {"a NaN tolerance removes what 0 does", {a, Vector3f(1, 0, 0), c, d, e}, nan, {0, 2, 3, 4}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        line->SetPositionsCount(int32_t(k.in.size()));
        line->SetPositions(k.in.data(), int32_t(k.in.size()));
        line->Simplify(k.tolerance);
        EXPECT_EQ(line->GetPositionCount(), int32_t(k.kept.size()));
        if (line->GetPositionCount() != int32_t(k.kept.size()))
            continue;
        for (size_t i = 0; i < k.kept.size(); ++i)
        {
            const Vector3f got = line->GetPosition(int32_t(i)), want = k.in[size_t(k.kept[i])];
            EXPECT_EQ(std::memcmp(&got, &want, sizeof(Vector3f)), 0) << "point " << i;
        }
    }
}

TEST_F(LineRendererTest, BoundsInWorldAndLocalSpace)
{
    LineRenderer* line = world.MakeLine();
    Transform* t = line->GetGameObject().QueryComponent<Transform>();
    line->GetWritableParameters().widthMultiplier = 0.5f;
    const Vector3f pts[2] = {Vector3f(1, 0, 0), Vector3f(3, 2, 0)};
    line->SetPositions(pts, 2);
    // World space under a transform of zero scale: the local box collapses at the origin.
    t->SetPosition(Vector3f(10, 0, 0));
    t->SetLocalScale(Vector3f(0, 0, 0));
    line->UpdateTransformInfo();
    const TransformInfo& info = line->GetTransformInfo();
    EXPECT_FLOAT_EQ(info.worldAABB.center.x, 2.0f);
    // Grown by a joint's reach: three half widths.
    EXPECT_FLOAT_EQ(info.worldAABB.extent.x, 1.75f);
    EXPECT_FLOAT_EQ(info.worldAABB.extent.z, 0.75f);
    EXPECT_EQ(info.localAABB.extent.x, 0.0f);
    EXPECT_EQ(info.localAABB.center.x, 0.0f);
    // Local space: the points' box is carried through the transform; the width, drawn facing the
    // view in world units, grows the world box as it is and the local one by it over the scale.
    t->SetLocalScale(Vector3f(2, 2, 2));
    line->SetUseWorldSpace(false);
    line->UpdateTransformInfo();
    EXPECT_FLOAT_EQ(line->GetTransformInfo().localAABB.center.x, 2.0f);
    EXPECT_FLOAT_EQ(line->GetTransformInfo().worldAABB.center.x, 14.0f);
    EXPECT_FLOAT_EQ(line->GetTransformInfo().worldAABB.extent.y, 2.75f);
    EXPECT_FLOAT_EQ(line->GetTransformInfo().localAABB.extent.y, 1.375f);
    // World space with a scaled transform: the ordinary inverse.
    line->SetUseWorldSpace(true);
    line->UpdateTransformInfo();
    EXPECT_FLOAT_EQ(line->GetTransformInfo().localAABB.center.x, -4.0f);
    EXPECT_FLOAT_EQ(line->GetTransformInfo().localAABB.extent.x, 0.875f);
}

TEST_F(LineRendererTest, OldWorldSpaceFieldIsReadUnderItsNewName)
{
    LineRenderer* line = world.MakeLine();
    ASSERT_TRUE(line->GetUseWorldSpace());
    linerenderer_tests::OldLine old;
    ASSERT_TRUE(linerenderer_tests::ReadOldInto(old, *line));
    EXPECT_FALSE(line->GetUseWorldSpace());
    EXPECT_TRUE(line->GetLoop());
}

TEST_F(LineRendererTest, StoredFormRoundTrips)
{
    LineRenderer* line = world.MakeLine();
    line->SetPositionsCount(3);
    line->SetPosition(2, Vector3f(7, 8, 9));
    line->SetLoop(true);
    line->GetWritableParameters().numCornerVertices = 5;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        line->Transfer(write);
        write.GetCachedWriter().CompleteWriting();
    }
    LineRenderer* back = world.MakeLine("back");
    // A job holding the old blocks keeps them while the reader fills private copies.
    const LineParameters* held = back->GetParametersBlock();
    const_cast<LineParameters*>(held)->AddRef();
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer read(0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    back->Transfer(read);
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    read.GetCachedReader().End();
    EXPECT_NE(back->GetParametersBlock(), held);
    EXPECT_EQ(held->numCornerVertices, 0);
    const_cast<LineParameters*>(held)->Release();
    EXPECT_EQ(back->GetPositionCount(), 3);
    EXPECT_EQ(back->GetPosition(2).y, 8.0f);
    EXPECT_TRUE(back->GetLoop());
    EXPECT_EQ(back->GetParameters().numCornerVertices, 5);
}

TEST_F(LineRendererTest, WillRenderWritesAllLinesIntoOneChunkAtAlignedOffsets)
{
    LineRenderer* unlit = world.MakeLine("unlit");
    LineRenderer* lit = world.MakeLine("lit");
    LineRenderer* single = world.MakeLine("single");
    single->SetPositionsCount(1); // skipped
    const Vector3f a[2] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0)};
    unlit->SetPositions(a, 2);
    unlit->GetWritableParameters().alignment = kLineAlignmentFaceTransform;
    unlit->GetWritableParameters().widthMultiplier = 0.2f;
    lit->SetPositionsCount(3);
    lit->GetWritableParameters().generateLightingData = true;
    unlit->UpdateTransformInfo();
    lit->UpdateTransformInfo();
    // The jobs hold the parameters they were scheduled with: an edit right after goes to a copy.
    BaseRenderer* list[3] = {unlit, single, lit};
    Matrix4x4f view;
    view.SetIdentity();
    LineRenderer::OnWillRender(nullptr, list, 3, nullptr, view);
    unlit->GetWritableParameters().widthMultiplier = 4.0f;
    device->CompletePendingDynamicVBOGeometryJob();

    EXPECT_EQ(unlit->GetVertexOffset(), 0);
    EXPECT_FALSE(unlit->GetLit());
    // 4 vertices of 24 bytes end at 96; the lit line starts at the next multiple of 52.
    EXPECT_EQ(lit->GetVertexOffset(), 104);
    EXPECT_TRUE(lit->GetLit());
    EXPECT_EQ(unlit->GetGeometryHandle().id, lit->GetGeometryHandle().id);
    ASSERT_NE(unlit->GetGeometryHandle().id, kDynamicVBONoChunk);
    // The unlit line's vertices, built with the width of the scheduled block (0.2).
    const LineVertex* v = static_cast<const LineVertex*>(unlit->GetGeometryHandle().vbPtr);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v[0].position.y, -0.1f, 1e-5f);
    EXPECT_NEAR(v[3].position.x, 1.0f, 1e-5f);

    // Nodes carry the chunk, the first vertex and the count to the line draw callbacks.
    LinearPageAllocator allocator(kMemTempAlloc);
    RenderNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    ASSERT_GE(lit->AddAsRenderNode(&node, RenderNodeSource{lit, 0.0f, 0, &allocator}), 0);
    const LineDrawData* data = static_cast<const LineDrawData*>(node.customData);
    EXPECT_EQ(data->firstElement, 2u);
    EXPECT_EQ(data->elementCount, 6u);
    EXPECT_EQ(data->hasNormalsAndTangents, 1);
    EXPECT_EQ(node.batchKey, 13u);
    EXPECT_EQ(node.batchMode, 1u);
    EXPECT_EQ(node.drawSingle, &DrawLineGeometryNode);
    EXPECT_EQ(node.drawBatch, &DrawLineGeometryNodeBatch);
    BaseRenderer::ReleaseRenderNode(node);
}

TEST_F(LineRendererTest, LineTooLargeForTheChunkIsNotDrawnAndLogsOnce)
{
    LineRenderer* line = world.MakeLine();
    // 500000 points with 90 corner vertices: about 91 million 24-byte vertices, past 2 GB.
    line->SetPositionsCount(500000);
    line->GetWritableParameters().numCornerVertices = 90;
    BaseRenderer* list[1] = {line};
    Matrix4x4f view;
    view.SetIdentity();
    graphics_tests::GfxLogCapture::Clear();
    LineRenderer::OnWillRender(nullptr, list, 1, nullptr, view);
    LineRenderer::OnWillRender(nullptr, list, 1, nullptr, view);
    EXPECT_EQ(graphics_tests::GfxLogCapture::Count("LineRenderer: too many vertices to draw this line"), 1);
    EXPECT_EQ(line->GetGeometryHandle().id, kDynamicVBONoChunk);
}

TEST_F(LineRendererTest, WidthAndColourPropertiesAndTheAnimatedMultiplier)
{
    LineRenderer* line = world.MakeLine();
    LineParameters& p = line->GetWritableParameters();
    p.widthMultiplier = 2.0f;
    EXPECT_EQ(GetLineStartWidth(p), 2.0f);
    // One key: the end width is a new key at time 1.
    SetLineEndWidth(p, 1.0f);
    ASSERT_EQ(p.widthCurve.GetKeyCount(), 2);
    EXPECT_EQ(p.widthCurve.GetKey(1).time, 1.0f);
    EXPECT_EQ(GetLineEndWidth(p), 1.0f);
    SetLineStartWidth(p, 3.0f);
    EXPECT_EQ(p.widthCurve.GetKey(0).value, 1.5f);
    // A curve emptied by a script: the getters read 0 and the start setter adds the key.
    p.widthCurve.m_Curve.clear();
    EXPECT_EQ(GetLineStartWidth(p), 0.0f);
    EXPECT_EQ(GetLineEndWidth(p), 0.0f);
    SetLineStartWidth(p, 1.0f);
    ASSERT_EQ(p.widthCurve.GetKeyCount(), 1);
    EXPECT_EQ(p.widthCurve.GetKey(0).value, 0.5f);
    // Colours: the start colour quantised to bytes; the end colour evaluated at 1.
    SetLineStartColor(p, ColorRGBAf(0.5f, 2.0f, -1.0f, 1.0f));
    const ColorRGBAf start = GetLineStartColor(p);
    EXPECT_FLOAT_EQ(start.r, 128.0f / 255.0f);
    EXPECT_EQ(start.g, 1.0f);
    EXPECT_EQ(start.b, 0.0f);
    p.colorGradient.m_NumColorKeys = 1;
    SetLineEndColor(p, ColorRGBAf(0, 0, 1, 0.5f));
    EXPECT_EQ(p.colorGradient.m_NumColorKeys, 2);
    const ColorRGBAf end = GetLineEndColor(p);
    EXPECT_NEAR(end.b, 1.0f, 1e-6f);
    EXPECT_NEAR(end.a, 0.5f, 1e-6f);

    // The animation binding writes a private copy when a job holds the block.
    GenericPropertyBinding* binding = GetLineWidthAnimationBinding();
    ASSERT_NE(binding, nullptr);
    GenericBinding generic;
    ASSERT_TRUE(binding->GenerateBinding(core::string("m_Parameters.widthMultiplier"), false, generic));
    BoundCurve bound;
    bound.targetObject = line;
    uint32_t index = 0;
    ASSERT_NE(binding->GetBindingType(line, generic, index), nullptr);
    bound.boundIndex = index;
    LineParameters* held = const_cast<LineParameters*>(line->GetParametersBlock());
    held->AddRef();
    binding->SetFloatValue(bound, -3.0f); // stored unvalidated
    EXPECT_EQ(binding->GetFloatValue(bound), -3.0f);
    EXPECT_EQ(held->widthMultiplier, 2.0f);
    held->Release();
}
