// A camera or world canvas's batch group reaches the camera as a canvas-batch intermediate
// renderer of the frame: in the camera's list with the group's batches, holding the canvas's
// geometry buffers until the list is cleared.
#include <gtest/gtest.h>
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/ui/batching/CanvasDrawing.h"
#include "engine/ui/batching/UIBatchTypes.h"

namespace canvasintermediaterenderertests
{
UI::GeometryBufferHolder* MakeHolder()
{
    UI::GeometryBufferHolder* holder = UI::GeometryBufferHolder::Acquire(nullptr, GfxBufferDesc(), false);
    return holder;
}
} // namespace canvasintermediaterenderertests

TEST(CanvasIntermediateRenderers, AGroupBecomesARendererHoldingTheCanvasBuffersUntilCleared)
{
    namespace t = canvasintermediaterenderertests;
    InitializeIntermediateRenderers();
    UI::CanvasIntermediateRendererHooks saved = UI::GetCanvasIntermediateRendererHooks();
    UI::GetCanvasIntermediateRendererHooks() = UI::CanvasIntermediateRendererHooks();
    UI::InstallCanvasIntermediateRenderers();
    ASSERT_NE(UI::GetCanvasIntermediateRendererHooks().emitCanvasBatchRenderer, nullptr);

    UI::GeometryBufferHolder* vertices = t::MakeHolder();
    UI::GeometryBufferHolder* indices = t::MakeHolder();
    UI::CanvasBatch batches[2] = {};
    batches[0].range.indexCount = 6;
    batches[1].range.indexCount = 12;
    UI::CanvasBatchRendererDesc desc = {};
    desc.vertexBuffer = vertices;
    desc.indexBuffer = indices;
    desc.vertexStride = 24;
    desc.matrix.SetIdentity();
    desc.layer = 5;
    desc.center = Vector3f(0, 0, 10);
    desc.extents = Vector3f(2, 1, 0.5f);
    desc.batches = batches;
    desc.batchCount = 2;

    IntermediateRendererList& global = GetGlobalIntermediateRenderers();
    const uint32_t before = global.GetCount();
    UI::GetCanvasIntermediateRendererHooks().emitCanvasBatchRenderer(desc, nullptr);
    ASSERT_EQ(global.GetCount(), before + 1);
    CanvasBatchIntermediateRenderer* renderer =
        dynamic_cast<CanvasBatchIntermediateRenderer*>(global.GetRenderer(before));
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetSubBatchCount(), 2u);
    EXPECT_EQ(global.GetNodes()[before].layer, 5u);
    // The canvas keeps its own reference; the renderer holds one more of each buffer.
    EXPECT_EQ(vertices->refCount.load(), 2);
    EXPECT_EQ(indices->refCount.load(), 2);

    ClearGlobalIntermediateRenderers();
    EXPECT_EQ(global.GetCount(), 0u);
    EXPECT_EQ(vertices->refCount.load(), 1);
    EXPECT_EQ(indices->refCount.load(), 1);
    vertices->Release();
    indices->Release();
    UI::GetCanvasIntermediateRendererHooks() = saved;
    CleanupIntermediateRenderers();
}
