#pragma once
// What the line and trail renderers share: the copy-on-write release of their shared blocks,
// the robust affine inverse of the facing matrices, version-1 colours, the job block handed to
// the device, and the flattening of a strip renderer into a render node with its draw record.
// Internal to engine/graphics/lines.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/renderer/ImmediateDrawing.h"

class BaseRenderer;
class Matrix4x4f;
struct DynamicVBOGeometryJobEntry;
struct RendererCullContext;
struct RenderNode;
struct RenderNodeSource;

namespace linerendering
{
// Drops one reference; the holder that drops the last frees the block. The decrement is
// acquire-release rather than release plus a fence: the same order, and the thread checker
// sees it.
template <class T>
void ReleaseSharedBlock(T* block)
{
    if (block->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        const MemLabelId label = block->memLabel;
        QuarnDeleteObject(block, label);
    }
}

// The block itself when its holder is alone, else a copy of its array (count 1, same label)
// while the caller's reference on the shared one is dropped.
template <class T, class Array, Array T::*Items>
T* UnshareArrayBlock(T* block)
{
    if (block == nullptr || block->refCount.load(std::memory_order_acquire) == 1)
        return block;
    T* copy = QUARN_NEW(T, block->memLabel)(block->memLabel);
    (copy->*Items).assign((block->*Items).begin(), (block->*Items).end());
    ReleaseSharedBlock(block);
    return copy;
}

// A 32-bit colour of version-1 data ("ColorRGBA" holding one "rgba" word, red in the low byte).
struct StoredColor32
{
    uint32_t rgba = 0xFFFFFFFFu;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(rgba, "rgba");
    }
    ColorRGBAf ToFloat() const;
};

// Grows the box [lo, hi] by a point whose coordinates are all numbers; others are left out (a
// point a script put at infinity draws nothing, and an infinite box made the matrix that faces
// the transform NaN, hiding the whole strip). Answers whether the point was taken.
bool ExtendBoxByFinitePoint(Vector3f& lo, Vector3f& hi, const Vector3f& p);

// How far, per axis, the vertices of a strip lie beyond its points once an offset of at most
// `reach` in one plane (the first `columns` of the column-major 3x3 `m`: 2 for the plane the
// strip is drawn in, 3 for any direction) is carried by `m`. The box grows by it: a strip facing a
// scaled transform is drawn as wide as the scale makes it, not as its width.
Vector3f CarriedStripReach(const float m[9], int columns, float reach);
// The box [lo, hi] as centre and extent, halved before they are summed: points that are numbers
// but lie near the largest float apart overflowed to an infinite box.
AABB HalvedBox(const Vector3f& lo, const Vector3f& hi);
// The 3x3 part of a matrix, column-major.
void Upper3x3(const Matrix4x4f& m, float out[9]);
// The affine inverse whose 3x3 part is the robust inverse (zero or pseudo-inverse when singular).
Matrix4x4f RobustAffineInverse(const Matrix4x4f& m);

// One block of `count` device entries and job records behind the job data header; the device
// frees it with FreeStripJobBlock once the jobs have run.
void* AllocateStripJobBlock(int count, size_t recordSize, DynamicVBOGeometryJobEntry*& entries, void*& records);
void FreeStripJobBlock(void* block);

// A strip renderer's part of flattening: whether it draws, and its node record and batch key.
struct StripNodeFunctions
{
    uint32_t rendererType;
    bool (*drawable)(const BaseRenderer& renderer);
    void (*fill)(const BaseRenderer& renderer, LineGeometry& record, uint32_t& batchKey);
};
// The flatten functions' walk over the context's entries of one type (skip-flagged entries
// and undrawable renderers left out; a material failure hands the entry back).
void FlattenStripRun(RendererCullContext& context, const StripNodeFunctions& functions, bool loadedOnly);
// AddAsRenderNode of a strip renderer: -1 when it does not draw.
int32_t AddStripRenderNode(BaseRenderer& renderer, RenderNode* nodes, const RenderNodeSource& source,
                           const StripNodeFunctions& functions);
} // namespace linerendering
