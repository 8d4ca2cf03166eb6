#include "engine/ui/canvas/CanvasManager.h"

#include <algorithm>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasBatchHooks.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/CanvasScriptingCache.h"

namespace canvasmanager_detail
{
UI::CanvasManager* g_Manager = nullptr;
} // namespace canvasmanager_detail

namespace UI
{
CanvasManager* GetCanvasManager()
{
    return canvasmanager_detail::g_Manager;
}

void CreateCanvasManager()
{
    if (canvasmanager_detail::g_Manager == nullptr)
        canvasmanager_detail::g_Manager = QUARN_NEW(CanvasManager, kMemRenderer)();
}

void DestroyCanvasManager()
{
    if (canvasmanager_detail::g_Manager != nullptr)
        QUARN_DELETE(canvasmanager_detail::g_Manager, kMemRenderer);
    canvasmanager_detail::g_Manager = nullptr;
}

CanvasManager::CanvasManager() : m_Canvases(kMemRenderer) {}
CanvasManager::~CanvasManager() = default;

// ---------------------------------------------------------------------------------------------
// Orders

// -1, 0 or 1 by mode, plane distance and sorting order (no tie-break).
int32_t CompareCanvasPlaces(Canvas* a, Canvas* b)
{
    const int32_t ma = a->GetRenderMode(), mb = b->GetRenderMode();
    if (ma != mb)
        return ma < mb ? -1 : 1;
    if (ma == kScreenSpaceCamera && a->GetPlaneDistance() != b->GetPlaneDistance())
        return a->GetPlaneDistance() > b->GetPlaneDistance() ? -1 : 1;
    if (ma == kScreenSpaceOverlay)
    {
        const int32_t oa = a->GetSortingOrder(), ob = b->GetSortingOrder();
        if (oa != ob)
            return oa < ob ? -1 : 1;
    }
    return 0;
}

bool CanvasLess(Canvas* a, Canvas* b)
{
    const int32_t c = CompareCanvasPlaces(a, b);
    return c != 0 ? c < 0 : a->GetInstanceID() < b->GetInstanceID();
}

bool NestedCanvasLess(Canvas* a, Canvas* b)
{
    if (a->GetRenderMode() != kScreenSpaceOverlay)
    {
        if (a->GetCachedSortingLayerValue() != b->GetCachedSortingLayerValue())
            return a->GetCachedSortingLayerValue() < b->GetCachedSortingLayerValue();
    }
    const int32_t oa = a->GetSortingOrder(), ob = b->GetSortingOrder();
    if (oa != ob)
        return oa < ob;
    const int32_t ia = a->GetTraversalIndex(), ib = b->GetTraversalIndex();
    if (ia == -1)
        return false;
    return ib == -1 || ia < ib;
}

// ---------------------------------------------------------------------------------------------
// The canvas list

bool CanvasManager::IsListed(Canvas* canvas) const
{
    return std::find(m_Canvases.begin(), m_Canvases.end(), canvas) != m_Canvases.end();
}

void CanvasManager::AddCanvas(Canvas* canvas)
{
    if (IsListed(canvas))
        return;
    if (canvas->GetRenderMode() == kScreenSpaceOverlay)
    {
        const int32_t order = canvas->GetSortingRoot()->GetOwnSortingOrder();
        for (size_t i = 0; i < m_Canvases.size(); ++i)
        {
            if (m_Canvases[i]->GetSortingRoot()->GetOwnSortingOrder() > order)
            {
                m_Canvases.insert(m_Canvases.begin() + i, canvas);
                return;
            }
        }
    }
    m_Canvases.push_back(canvas);
}

void CanvasManager::RemoveCanvas(Canvas* canvas)
{
    auto it = std::find(m_Canvases.begin(), m_Canvases.end(), canvas);
    if (it == m_Canvases.end())
        return;
    m_Canvases.erase(it);
    DropDirtyRenderers(canvas);
}

void CanvasManager::SortCanvases()
{
    std::sort(m_Canvases.begin(), m_Canvases.end(), &CanvasLess);
}

int32_t CanvasManager::GetRenderOrder(Canvas* canvas) const
{
    for (size_t i = 0; i < m_Canvases.size(); ++i)
        if (m_Canvases[i] == canvas)
            return int32_t(i);
    return int32_t(m_Canvases.size());
}

// ---------------------------------------------------------------------------------------------
// Dirty renderers

void CanvasManager::AddDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer)
{
    if (canvas == nullptr || canvas->GetGameObjectPtr() == nullptr || !canvas->GetGameObject().IsActive())
        return;
    if (renderer->m_QueuedIn == canvas)
        return;
    if (renderer->m_QueuedIn != nullptr)
        RemoveDirtyRenderer(renderer->m_QueuedIn, renderer);
    dynamic_array<CanvasRenderer*>& list = canvas->GetDirtyRenderers();
    renderer->m_QueuedIn = canvas;
    renderer->m_QueueIndex = int32_t(list.size());
    list.push_back(renderer);
}

void CanvasManager::RemoveDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer)
{
    if (canvas == nullptr || renderer->m_QueuedIn != canvas)
        return;
    dynamic_array<CanvasRenderer*>& list = canvas->GetDirtyRenderers();
    const size_t index = size_t(renderer->m_QueueIndex);
    if (index < list.size() && list[index] == renderer)
    {
        CanvasRenderer* moved = list.back();
        list[index] = moved;
        moved->m_QueueIndex = int32_t(index);
        list.pop_back();
    }
    renderer->m_QueuedIn = nullptr;
    renderer->m_QueueIndex = -1;
}

void CanvasManager::DropDirtyRenderers(Canvas* canvas)
{
    dynamic_array<CanvasRenderer*>& list = canvas->GetDirtyRenderers();
    for (CanvasRenderer* renderer : list)
    {
        renderer->m_QueuedIn = nullptr;
        renderer->m_QueueIndex = -1;
    }
    list.clear();
}

size_t CanvasManager::GetDirtyRendererCount(Canvas* canvas) const
{
    return canvas->GetDirtyRenderers().size();
}

void CanvasManager::DetachRendererSlot(CanvasRendererSlot& slot, Canvas* canvas)
{
    if (slot.IsAttached())
    {
        dynamic_array<CanvasRenderEntry>& entries = slot.canvas->GetEntries();
        if (size_t(slot.entryIndex) < entries.size())
            entries[size_t(slot.entryIndex)].ReleaseMeshData();
        dynamic_array<CanvasRendererSlot*>& slots = slot.canvas->GetRendererSlots();
        if (slot.backIndex >= 0 && size_t(slot.backIndex) < slots.size())
            slots[size_t(slot.backIndex)] = nullptr;
        slot.Reset();
    }
    if (canvas != nullptr)
        canvas->SetAllDirty();
}

// ---------------------------------------------------------------------------------------------
// Per frame

void CanvasManager::FitCanvases()
{
    // Fitting may send transform messages that re-sort nothing here, but a copy keeps the walk
    // safe when a handler disables a canvas.
    dynamic_array<Canvas*> canvases(kMemTempAlloc);
    canvases.assign(m_Canvases.begin(), m_Canvases.end());
    for (Canvas* canvas : canvases)
        if (IsListed(canvas))
            Canvas::UpdateCanvasRectTransform(canvas, false);
}

void CanvasManager::PlaceCameraCanvases()
{
    dynamic_array<Canvas*> canvases(kMemTempAlloc);
    canvases.assign(m_Canvases.begin(), m_Canvases.end());
    for (Canvas* canvas : canvases)
        if (IsListed(canvas) && canvas->GetRenderMode() == kScreenSpaceCamera)
            Canvas::UpdateCameraCanvasTransform(canvas);
}

void CanvasManager::UpdateCanvases()
{
    SendWillRenderCanvases();
    // A canvas's mode can change without a call here (its camera destroyed makes a camera
    // canvas an overlay): the list is put back in order before it is drawn. Equal canvases
    // keep their insertion order until something sorts the list.
    if (!std::is_sorted(m_Canvases.begin(), m_Canvases.end(),
                        [](Canvas* a, Canvas* b) { return CompareCanvasPlaces(a, b) < 0; }))
        SortCanvases();
    dynamic_array<Canvas*> canvases(kMemTempAlloc);
    canvases.assign(m_Canvases.begin(), m_Canvases.end());
    for (Canvas* canvas : canvases)
        if (IsListed(canvas))
            UpdateCanvas(canvas);
}

int32_t CanvasManager::GetSortingGridCellSize(Canvas* canvas)
{
    RectTransform* rt = canvas->GetRectTransform();
    if (rt == nullptr)
        return 120;
    const RectT rect = rt->GetRect();
    const float bucket = canvas->GetNormalizedSortingGridSize();
    float v = std::max(rect.width, rect.height) * bucket;
    if (v > 2147483520.0f)
        v = 2147483520.0f;
    const int32_t size = int32_t(v);
    return size < 2 ? 1 : size;
}

void CanvasManager::UpdateCanvas(Canvas* canvas)
{
    canvas->SyncBatchFence();
    const float alpha = Canvas::GetInheritedAlpha(canvas);
    if (canvas->GetDirtyFlags() & kCanvasCollectRenderers)
        CollectRenderers(canvas);
    SyncDirtyRenderers(canvas);
    if (canvas->GetDirtyFlags() & kCanvasRebuildBatches)
    {
        CanvasBatchSettings settings;
        settings.screenSpace = canvas->GetRenderMode() != kWorldSpace;
        settings.bucketSize = canvas->GetNormalizedSortingGridSize();
        settings.gridCellSize = GetSortingGridCellSize(canvas);
        settings.channelFlags = canvas->GetAdditionalShaderChannels();
        dynamic_array<CanvasRenderEntry>& entries = canvas->GetEntries();
        const uint32_t count =
            CanvasHasVisibleEntries(alpha, entries.data(), uint32_t(entries.size())) ? uint32_t(entries.size()) : 0u;
        const CanvasBatchingHooks& hooks = GetCanvasBatchingHooks();
        if (hooks.scheduleBatchBuild != nullptr)
            hooks.scheduleBatchBuild(*canvas, count, entries.data(), canvas->TotalVertexCount(),
                                     canvas->TotalIndexCount(), settings, alpha, ComputeCanvasTint(alpha));
        canvas->ClearDirtyFlags(kCanvasRebuildBatches);
        canvas->MarkBoundsDirtyUpwards();
    }
    dynamic_array<Canvas*> nested(kMemTempAlloc);
    nested.assign(canvas->GetNestedCanvases().begin(), canvas->GetNestedCanvases().end());
    for (Canvas* child : nested)
        UpdateCanvas(child);
}

void CanvasManager::CollectRenderers(Canvas* canvas)
{
    canvas->SyncBatchFence();
    canvas->DetachAllSlotsAndEntries(false);
    canvas->ClearDirtyFlags(0xFFFF);
    for (Canvas* nested : canvas->GetNestedCanvases())
        nested->SetTraversalIndex(-1);
    int32_t counter = 0;
    if (canvas->GetGameObjectPtr() != nullptr && canvas->GetGameObject().QueryTransform() != nullptr)
        Collect(canvas, &canvas->GetGameObject().GetTransform(), canvas, counter);
    dynamic_array<Canvas*>& nested = canvas->GetNestedCanvases();
    std::sort(nested.begin(), nested.end(), &NestedCanvasLess);
    int32_t depth = 0;
    AssignAbsoluteDepths(canvas->GetSortingRoot(), depth);
    canvas->ClearDirtyFlags(kCanvasCollectRenderers);
    canvas->SetDirtyFlags(kCanvasRebuildBatches);
}

void CanvasManager::Collect(Canvas* canvas, Transform* transform, Canvas* nearestAbove, int32_t& counter)
{
    GameObject* go = transform->GetGameObjectPtr();
    CanvasRenderer* r = nullptr;
    // The nearest canvas at or above each object is carried down the walk rather than searched
    // for from every renderer: the same answer as a search up the parents.
    Canvas* nearest = nearestAbove;
    if (go != nullptr)
    {
        // One pass over the components finds both the first canvas and the first renderer.
        const Type* canvasType = TypeOf<Canvas>();
        const Type* rendererType = TypeOf<CanvasRenderer>();
        Canvas* own = nullptr;
        CanvasRenderer* found = nullptr;
        const int count = go->GetComponentCount();
        for (int i = 0; i < count && (own == nullptr || found == nullptr); ++i)
        {
            const uint32_t typeIndex = go->GetComponentTypeIndexAtIndex(i);
            if (own == nullptr && ::IsDerivedFrom(typeIndex, canvasType))
                own = static_cast<Canvas*>(go->GetComponentPtrAtIndex(i));
            else if (found == nullptr && ::IsDerivedFrom(typeIndex, rendererType))
                found = static_cast<CanvasRenderer*>(go->GetComponentPtrAtIndex(i));
        }
        if (own != nullptr && go != canvas->GetGameObjectPtr())
            nearest = own;
        if (found != nullptr && go->IsActive())
            r = found;
    }
    bool owned = false;
    if (r != nullptr)
    {
        if (nearest == canvas)
        {
            r->JoinCanvas(canvas, false);
            owned = true;
        }
        else
        {
            Canvas* n = nearest;
            while (n != nullptr && n->GetParentCanvas() != nullptr && n->GetParentCanvas() != canvas)
                n = n->GetParentCanvas();
            if (n != nullptr && n->GetTraversalIndex() == -1)
            {
                dynamic_array<CanvasRenderEntry>& entries = canvas->GetEntries();
                if (entries.size() == entries.capacity())
                    entries.reserve(entries.capacity() == 0 ? 1 : entries.capacity() * 2);
                CanvasRenderEntry& marker = entries.emplace_back();
                marker.ownIndex = int32_t(entries.size() - 1);
                marker.nestedCanvas = true;
                Matrix4x4f localToWorld;
                n->GetGameObject().GetTransform().CopyLocalToWorldMatrix(localToWorld);
                MultiplyMatrices3x4(canvas->GetRootWorldToLocal(), localToWorld, marker.matrix);
                if (RectTransform* rt = n->GetRectTransform())
                {
                    const RectT rect = rt->GetRect();
                    marker.localBounds = MinMaxAABB(Vector3f(rect.x, rect.y, 0.0f),
                                                    Vector3f(rect.x + rect.width, rect.y + rect.height, 0.0f));
                }
                UpdateEntryCanvasBounds(marker);
                n->SetTraversalIndex(counter);
                ++counter;
            }
            // That subtree belongs to the nested canvas.
            return;
        }
    }
    for (Transform* child : transform->GetChildren())
        Collect(canvas, child, nearest, counter);
    if (owned && r->GetHasPopInstruction() && go->IsActive())
        r->JoinCanvas(canvas, true);
}

void CanvasManager::AssignAbsoluteDepths(Canvas* canvas, int32_t& counter)
{
    dynamic_array<Canvas*>& nested = canvas->GetNestedCanvases();
    size_t nextNested = 0;
    int32_t position = 0;
    for (CanvasRendererSlot* slot : canvas->GetRendererSlots())
    {
        if (slot != nullptr && slot->entryIndex > position && nextNested < nested.size())
        {
            AssignAbsoluteDepths(nested[nextNested++], counter);
            ++position;
        }
        if (slot != nullptr)
            slot->absoluteDepth = counter++;
        ++position;
    }
    while (nextNested < nested.size())
        AssignAbsoluteDepths(nested[nextNested++], counter);
}

void CanvasManager::SyncDirtyRenderers(Canvas* canvas)
{
    dynamic_array<CanvasRenderer*>& list = canvas->GetDirtyRenderers();
    // The synchronisation steps never queue a renderer again, so the list stays as it is
    // while it is walked; it is emptied afterwards.
    for (size_t i = 0; i < list.size(); ++i)
        SyncRenderer(list[i]);
    DropDirtyRenderers(canvas);
}

void CanvasManager::SyncRenderer(CanvasRenderer* renderer)
{
    CanvasRendererSlot& main = renderer->GetMainSlot();
    if (!main.IsAttached() || renderer->GetDirtyFlags() == 0)
        return;
    GameObject* go = renderer->GetGameObjectPtr();
    const bool active = go != nullptr && go->IsActive();
    if (!active && (renderer->GetDirtyFlags() & kRendererDirtyForce) == 0)
        return;
    const bool rebatch = (renderer->GetDirtyFlags() & kRendererDirtyRebatch) != 0;
    CanvasRendererSlot* targets[2] = {&main, renderer->GetPopSlot().IsAttached() ? &renderer->GetPopSlot() : nullptr};
    auto run = [&](uint16_t bit, auto step) {
        if ((renderer->GetDirtyFlags() & bit) == 0)
            return;
        for (CanvasRendererSlot* slot : targets)
            if (slot != nullptr)
                step(*slot);
    };
    run(kRendererDirtyEntryIndex, [&](CanvasRendererSlot& s) { renderer->SyncEntryIndex(s); });
    run(kRendererDirtyTransform, [&](CanvasRendererSlot& s) { renderer->SyncTransform(s, rebatch); });
    run(kRendererDirtyCull, [&](CanvasRendererSlot& s) { renderer->SyncCull(s); });
    run(kRendererDirtyMesh, [&](CanvasRendererSlot& s) { renderer->SyncMesh(s); });
    run(kRendererDirtyMeshBounds, [&](CanvasRendererSlot& s) { renderer->SyncMeshBounds(s); });
    run(kRendererDirtyBounds, [&](CanvasRendererSlot& s) { renderer->SyncBounds(s, rebatch); });
    run(kRendererDirtyClipping, [&](CanvasRendererSlot& s) { renderer->SyncClipping(s, rebatch); });
    run(kRendererDirtyColor, [&](CanvasRendererSlot& s) { renderer->SyncColor(s); });
    run(kRendererDirtyAlpha, [&](CanvasRendererSlot& s) { renderer->SyncAlpha(s); });
    run(kRendererDirtyMaterials, [&](CanvasRendererSlot& s) { renderer->SyncMaterials(s); });
    renderer->ClearDirtyFlags();
}
} // namespace UI
