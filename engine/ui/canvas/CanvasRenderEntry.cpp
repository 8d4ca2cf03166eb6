#include "engine/ui/canvas/CanvasRenderEntry.h"

#include <cmath>
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/ui/canvas/CanvasBatchHooks.h"

namespace UI
{
CanvasRenderEntry::CanvasRenderEntry()
    : drawnSubMeshCount(0), textureID(0), alphaTextureID(0), texelSizeAndSize(0.0f, 0.0f, 0.0f, 0.0f),
      meshData(nullptr), ownIndex(0), color(1.0f, 1.0f, 1.0f, 1.0f), inheritedAlpha(1.0f), ignoresCanvasAlpha(false),
      alphaOnlyTexture(false),
      rectClipping(false), nestedCanvas(false), coplanar(true), cull(false)
{
    for (int i = 0; i < kCanvasMaxSubMeshes; ++i)
        materialIDs[i] = 0;
    matrix.SetIdentity();
    for (int i = 0; i < 4; ++i)
    {
        rectMin[i] = 0.0f;
        rectMax[i] = 0.0f;
        clipRect[i] = 0.0f;
    }
}

void CanvasRenderEntry::ReleaseMeshData()
{
    if (meshData != nullptr)
        meshData->Release();
    meshData = nullptr;
}

void CanvasRenderEntry::SetMeshData(SharedMeshData* data)
{
    if (data != nullptr)
        data->AddRef();
    ReleaseMeshData();
    meshData = data;
}

void UpdateEntryCanvasBounds(CanvasRenderEntry& entry)
{
    if (entry.localBounds.IsValid())
        CalculateAABBCornersBounds(entry.localBounds, entry.matrix, entry.canvasBounds);
    else
        entry.canvasBounds.Init();
    const MinMaxAABB& b = entry.canvasBounds;
    entry.rectMin[0] = b.min.x;
    entry.rectMin[1] = b.min.y;
    entry.rectMin[2] = -b.max.x;
    entry.rectMin[3] = -b.max.y;
    entry.rectMax[0] = b.max.x;
    entry.rectMax[1] = b.max.y;
    entry.rectMax[2] = -b.min.x;
    entry.rectMax[3] = -b.min.y;
    entry.coplanar = std::fabs(b.min.z) <= 0.001f && std::fabs(b.max.z) <= 0.001f;
}

CanvasBatchingHooks& GetCanvasBatchingHooks()
{
    static CanvasBatchingHooks hooks;
    return hooks;
}

uint32_t ComputeCanvasTint(float alpha)
{
    float v = alpha * 255.0f + 0.5f;
    if (v < 0.0f)
        v -= 0.99999994f;
    const uint32_t a = uint32_t(int32_t(v)) & 0xFFu;
    return (a << 24) | 0xFFFFFFu;
}

bool CanvasHasVisibleEntries(float alpha, const CanvasRenderEntry* entries, uint32_t count)
{
    if (alpha > 0.0f)
        return true;
    for (uint32_t i = 0; entries != nullptr && i < count; ++i)
        if (entries[i].ignoresCanvasAlpha)
            return true;
    return false;
}

uint32_t GetCanvasVertexStride(int32_t channelFlags)
{
    uint32_t stride = 24;
    if (channelFlags & 1)
        stride += 8;
    if (channelFlags & 8)
        stride += 12;
    if (channelFlags & 2)
        stride += 8;
    if (channelFlags & 4)
        stride += 8;
    if (channelFlags & 16)
        stride += 16;
    return stride;
}
} // namespace UI
