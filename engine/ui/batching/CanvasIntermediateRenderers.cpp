// Camera and world canvases reach cameras as canvas-batch intermediate renderers: each emitted
// batch group becomes one renderer of the frame that holds the canvas's geometry buffers (a
// reference each, through small wrappers the renderer releases) and the group's batches.
#include "engine/core/geometry/AABB.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/ui/batching/CanvasDrawing.h"
#include "engine/ui/batching/UIBatchTypes.h"

namespace UI
{
namespace canvasintermediate_detail
{
// The renderer's buffer record over a canvas's geometry buffer.
struct HeldGeometryBuffer : CanvasBatchBuffer
{
    GeometryBufferHolder* holder = nullptr;
};

void DestroyHeld(CanvasBatchBuffer* self)
{
    HeldGeometryBuffer* held = static_cast<HeldGeometryBuffer*>(self);
    if (held->holder != nullptr)
        held->holder->Release();
    QUARN_DELETE(held, kMemRenderer);
}

CanvasBatchBuffer* Hold(GeometryBufferHolder* holder)
{
    if (holder == nullptr)
        return nullptr;
    HeldGeometryBuffer* held = QUARN_NEW(HeldGeometryBuffer, kMemRenderer)();
    holder->AddRef();
    held->holder = holder;
    held->buffer = holder->buffer;
    held->destroy = &DestroyHeld;
    return held;
}

void EmitCanvasBatchRenderer(const CanvasBatchRendererDesc& desc, Camera* camera)
{
    CanvasBatchBuffer* vertices = Hold(desc.vertexBuffer);
    CanvasBatchBuffer* indices = Hold(desc.indexBuffer);
    CanvasBatchIntermediateRenderer* renderer = CreateCanvasBatchIntermediateRenderer(
        desc.canvas, vertices, desc.vertexDeclaration, desc.vertexStride, indices, desc.matrix, int32_t(desc.batchIndex),
        AABB(desc.center, desc.extents), desc.materialID, int32_t(desc.layer), false, camera);
    if (renderer != nullptr)
    {
        renderer->SetSortingData(desc.sortingKey);
        for (int32_t i = 0; i < desc.batchCount; ++i)
            renderer->AddSubBatch(desc.batches[i].range, desc.batches[i].sheet);
    }
    // The renderer took references of its own.
    if (vertices != nullptr)
        vertices->Release();
    if (indices != nullptr)
        indices->Release();
}
} // namespace canvasintermediate_detail

void InstallCanvasIntermediateRenderers()
{
    CanvasIntermediateRendererHooks& hooks = GetCanvasIntermediateRendererHooks();
    if (hooks.emitCanvasBatchRenderer == nullptr)
        hooks.emitCanvasBatchRenderer = &canvasintermediate_detail::EmitCanvasBatchRenderer;
}
} // namespace UI
