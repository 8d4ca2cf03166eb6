#pragma once
// The canvas manager, the engine's UI system: the ordered list of canvases that sort and draw on
// their own (roots and nested canvases with override sorting), the per-canvas sets of renderers
// changed since the last update, and the per-frame canvas work (fitting, the managed will-render
// call, collection, synchronisation and the batch-build requests). One instance, made when the
// UI module registers its classes. Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class Transform;

namespace UI
{
class Canvas;
class CanvasRenderer;
struct CanvasRendererSlot;

// Draw order of listed canvases: overlay before camera before world; camera canvases by larger
// plane distance; overlay canvases by their sorting roots' order; then instance id.
bool CanvasLess(Canvas* a, Canvas* b);
// -1, 0 or 1 by mode, plane distance and sorting order: CanvasLess without its tie-break.
int32_t CompareCanvasPlaces(Canvas* a, Canvas* b);
// Order of a canvas's nested canvases: sorting layer value and order (order alone in overlay
// mode), then traversal index (-1 last).
bool NestedCanvasLess(Canvas* a, Canvas* b);

class IUISystem
{
public:
    virtual ~IUISystem() = default;
};

class CanvasManager : public IUISystem
{
public:
    CanvasManager();
    ~CanvasManager() override;

    // ---- the canvas list ----
    void AddCanvas(Canvas* canvas);
    void RemoveCanvas(Canvas* canvas);
    void SortCanvases();
    int32_t GetRenderOrder(Canvas* canvas) const;
    bool IsListed(Canvas* canvas) const;
    const dynamic_array<Canvas*>& GetCanvases() const { return m_Canvases; }

    // ---- dirty renderers ----
    void AddDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer);
    void RemoveDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer);
    void DropDirtyRenderers(Canvas* canvas);
    // Renderers queued for the canvas (0 when it has no set).
    size_t GetDirtyRendererCount(Canvas* canvas) const;
    static void DetachRendererSlot(CanvasRendererSlot& slot, Canvas* canvas);

    // ---- per frame ----
    void FitCanvases();
    void PlaceCameraCanvases();
    void UpdateCanvases();
    void UpdateCanvas(Canvas* canvas);
    void CollectRenderers(Canvas* canvas);
    void SyncDirtyRenderers(Canvas* canvas);
    static void SyncRenderer(CanvasRenderer* renderer);
    static int32_t GetSortingGridCellSize(Canvas* canvas);
    static void AssignAbsoluteDepths(Canvas* canvas, int32_t& counter);

private:
    void Collect(Canvas* canvas, Transform* transform, Canvas* nearestAbove, int32_t& counter);

    // The dirty-renderer sets live in their canvases (Canvas::GetDirtyRenderers); each queued
    // renderer knows its place, so adding, finding and removing take constant time.
    dynamic_array<Canvas*> m_Canvases;
};

// Null before the UI module registered and after it shut down.
CanvasManager* GetCanvasManager();
void CreateCanvasManager();
void DestroyCanvasManager();
} // namespace UI
