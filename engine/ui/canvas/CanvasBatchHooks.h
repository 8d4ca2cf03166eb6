#pragma once
// The seam to the UI batching and canvas drawing module: it builds a canvas's batches from its
// entries on job workers, owns the batch output (groups, batches, geometry buffers, the pending
// geometry job) and releases it. Until that module fills these entries a canvas schedules
// nothing and has no batches.
#include <cstdint>

namespace UI
{
class Canvas;
struct CanvasRenderEntry;

struct CanvasBatchSettings
{
    // The effective render mode is not world space.
    bool screenSpace = true;
    // The root's normalised sorting-grid size (0 read as 0.1).
    float bucketSize = 0.1f;
    int32_t gridCellSize = 120;
    int32_t channelFlags = 0;
};

struct CanvasBatchingHooks
{
    // Finishes the previous geometry job, resets and prepares the output buffers and, when
    // there are entries, vertices and indices, schedules the batch jobs on the canvas's batch
    // fence (Canvas::GetBatchFence). Null: the canvas has no batches.
    void (*scheduleBatchBuild)(Canvas& canvas, uint32_t entryCount, const CanvasRenderEntry* entries,
                               uint32_t vertexTotal, uint32_t indexTotal, const CanvasBatchSettings& settings,
                               float alpha, uint32_t tint) = nullptr;
    // Releases the canvas's batch output (property sheets, pending geometry job, buffers, batch
    // lists). Null: there is no output to release.
    void (*releaseBatchOutput)(Canvas& canvas) = nullptr;
};
CanvasBatchingHooks& GetCanvasBatchingHooks();

// (a << 24) | 0xFFFFFF with a = alpha * 255 + 0.5 rounded down (0.99999994 taken off a
// negative value before truncation).
uint32_t ComputeCanvasTint(float alpha);
// Whether the canvas has something to draw at its group alpha: above 0, or an entry below a
// group that ignores its parents (which the canvas's alpha does not fade).
bool CanvasHasVisibleEntries(float alpha, const CanvasRenderEntry* entries, uint32_t count);
// 24 bytes, plus 8 for channel flag 1, 12 for 8, 8 for 2, 8 for 4 and 16 for 16.
uint32_t GetCanvasVertexStride(int32_t channelFlags);
} // namespace UI
