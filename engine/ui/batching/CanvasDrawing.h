#pragma once
// Drawing canvases once their batch jobs have run. Screen-space overlay canvases draw directly,
// display by display, after that display's cameras. Camera and world-space canvases are handed
// to cameras as canvas-batch intermediate renderers, one per batch group, so they are culled
// and sorted with the camera's other renderers; those renderers belong to the intermediate-
// renderer module and are reached through CanvasIntermediateRendererHooks (null: nothing is
// emitted to cameras). Main thread only.
#include <cstdint>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"

class Camera;
class GfxDevice;
class Material;
class ShaderPropertySheet;
class VertexDeclaration;
struct DrawBuffersRange;

namespace UI
{
class Canvas;
struct CanvasBatch;
struct CanvasBatchGroup;
struct CanvasBatchOutput;
struct GeometryBufferHolder;

// What one emitted batch group hands to a camera.
struct CanvasBatchRendererDesc
{
    Canvas* canvas;
    GeometryBufferHolder* vertexBuffer;
    uint32_t vertexStride;
    VertexDeclaration* vertexDeclaration;
    GeometryBufferHolder* indexBuffer;
    Matrix4x4f matrix;
    uint32_t layer;
    uint16_t batchIndex;
    Vector3f center;
    Vector3f extents;
    int32_t materialID;
    uint64_t sortingKey;
    // The group's batches: draw ranges and sheets (the renderer takes its own references).
    const CanvasBatch* batches;
    int32_t batchCount;
};

struct CanvasIntermediateRendererHooks
{
    // Makes a canvas-batch intermediate renderer for the group, adds it to the camera's list (the
    // global list for a null camera) and links it into the canvas's listener list.
    void (*emitCanvasBatchRenderer)(const CanvasBatchRendererDesc& desc, Camera* camera) = nullptr;
};
CanvasIntermediateRendererHooks& GetCanvasIntermediateRendererHooks();
// Fills the hook with canvas-batch intermediate renderers (a hook already filled is kept).
void InstallCanvasIntermediateRenderers();

// The global "quarn_GUIZTestMode" value: 8 (always) for overlays, 4 (less or equal) for cameras.
void SetGUIZTestMode(float mode);

// Overlay canvases of the display, in list order, after a stencil clear and the display's
// viewport and screen parameters.
void DrawOverlays(int32_t display);
void PrepareOverlayPass(int32_t display);
void DrawCanvasImmediate(Canvas& canvas);
Matrix4x4f OverlayProjection(Canvas& canvas);
// Each pass of the group's material, then every batch of the group. False when nothing could be
// drawn (material unresolved, buffers absent or not written).
bool DrawBatchGroup(Canvas& canvas, const CanvasBatchGroup& group);
// Draws `count` batches from the buffers with every pass of the material, the world matrix set
// after each pass is applied (the intermediate renderer's draw uses it too).
void DrawCanvasBatches(GfxDevice& device, Material& material, const Matrix4x4f& world,
                       GeometryBufferHolder* vertexBuffer, uint32_t stride,
                       VertexDeclaration* declaration, GeometryBufferHolder* indexBuffer, const CanvasBatch* batches,
                       int32_t count);

// Camera and world canvases for every on-screen (false) or off-screen (true) camera.
void EmitForCameras(bool offscreen);
// The camera's canvases, for a camera rendered on request.
void EmitForCamera(Camera* camera);
void EmitCanvas(Canvas& canvas, Camera* camera, uint16_t& counter, bool enabledOnly);
// The 64-bit sorting key of a canvas's emitted renderers.
uint64_t ComputeCanvasSortingKey(Canvas& canvas);

// Geometry bounds of the canvas and its nested canvases, cached until marked dirty.
MinMaxAABB GetCanvasBounds(Canvas& canvas);

// The two process-wide UI materials ("UI/Default" and "UI/DefaultETC1", the error shader when
// absent), made on first request.
Material* GetDefaultCanvasMaterial();
Material* GetETC1SupportedCanvasMaterial();

// Fills the canvas batching hooks and the overlay / camera player-loop slots; the removal
// empties those it filled.
void InstallUIBatching();
void RemoveUIBatching();
} // namespace UI
