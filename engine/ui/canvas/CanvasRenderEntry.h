#pragma once
// The per-renderer records a canvas keeps for its batch rebuild, and the slot through which a
// canvas renderer finds its record. The synchronisation steps write the records; the batch jobs
// only read them, so renderers may change while an earlier rebuild runs.
#include <cstddef>
#include <cstdint>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/mesh/MeshTypes.h"

struct SharedMeshData;

namespace UI
{
class Canvas;
class CanvasRenderer;

enum { kCanvasMaxSubMeshes = 8 };

// Copies of a mesh's first sub-mesh records. Only the first drawn-count records are ever read,
// so a new entry leaves them unwritten: collecting thousands of renderers then writes a third of
// the bytes.
union CanvasSubMeshRecords
{
    SubMesh records[8];
    CanvasSubMeshRecords() {}
    SubMesh& operator[](size_t i) { return records[i]; }
    const SubMesh& operator[](size_t i) const { return records[i]; }
};

struct CanvasRenderEntry
{
    int32_t materialIDs[kCanvasMaxSubMeshes];
    CanvasSubMeshRecords subMeshes;
    int32_t drawnSubMeshCount;
    uint32_t textureID;
    uint32_t alphaTextureID;
    // Texel width, texel height, width and height of the main texture.
    Vector4f texelSizeAndSize;
    // One reference held by the entry (released by ReleaseMeshData).
    SharedMeshData* meshData;
    int32_t ownIndex;
    Matrix4x4f matrix;
    MinMaxAABB localBounds;
    MinMaxAABB canvasBounds;
    // (minx, miny, -maxx, -maxy) and (maxx, maxy, -minx, -miny) of the canvas bounds.
    float rectMin[4];
    float rectMax[4];
    ColorRGBAf color;
    float inheritedAlpha;
    // The renderer's group chain stopped at a group that ignores its parents below the canvas:
    // the groups above the canvas (its tint) do not fade it.
    bool ignoresCanvasAlpha;
    // x, y, width, height in canvas space.
    float clipRect[4];
    bool alphaOnlyTexture;
    bool rectClipping;
    bool nestedCanvas;
    bool coplanar;
    bool cull;

    CanvasRenderEntry();
    void ReleaseMeshData();
    // Takes a reference on the new data after dropping the old one.
    void SetMeshData(SharedMeshData* data);
};

// Where a renderer's entry lives: the canvas owning the entry list, the entry's index, the
// index of this slot in the canvas's back-reference list and the absolute depth (main slot
// only; -1 in a pop slot). Index fields are -1 while detached.
struct CanvasRendererSlot
{
    Canvas* canvas = nullptr;
    CanvasRenderer* renderer = nullptr;
    int32_t entryIndex = -1;
    int32_t backIndex = -1;
    int32_t absoluteDepth = -1;

    bool IsAttached() const { return canvas != nullptr && entryIndex >= 0; }
    void Reset()
    {
        canvas = nullptr;
        entryIndex = -1;
        backIndex = -1;
        absoluteDepth = -1;
    }
};

// The canvas-space bounds of a local box: its eight corners through the matrix (an empty box
// stays empty), the two rect forms and the coplanar test.
void UpdateEntryCanvasBounds(CanvasRenderEntry& entry);
} // namespace UI
