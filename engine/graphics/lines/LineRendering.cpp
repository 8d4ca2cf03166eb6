#include "engine/graphics/lines/LineRendering.h"

#include <algorithm>
#include <cmath>
#include <new>
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"

namespace linerendering_detail
{
size_t Align16(size_t v)
{
    return (v + 15) & ~size_t(15);
}

void SetCallbacks(RenderNode& node, LineGeometry* record, uint32_t batchKey)
{
    node.customData = record;
    node.drawSingle = &DrawLineGeometryNode;
    node.drawSingleAlone = &DrawLineGeometryNode;
    node.drawBatch = &DrawLineGeometryNodeBatch;
    node.cleanupCustomData = nullptr;
    node.batchMode = 1;
    node.batchKey = batchKey;
}

LineGeometry* FillRecord(const BaseRenderer& renderer, LinearPageAllocator& allocator, RenderNode& node,
                         const linerendering::StripNodeFunctions& functions)
{
    LineGeometry* record = new (allocator.Allocate(sizeof(LineGeometry))) LineGeometry;
    uint32_t batchKey = 0;
    functions.fill(renderer, *record, batchKey);
    SetCallbacks(node, record, batchKey);
    return record;
}
} // namespace linerendering_detail

namespace linerendering
{
ColorRGBAf StoredColor32::ToFloat() const
{
    return ColorRGBAf(float(rgba & 0xFF) / 255.0f, float((rgba >> 8) & 0xFF) / 255.0f,
                      float((rgba >> 16) & 0xFF) / 255.0f, float((rgba >> 24) & 0xFF) / 255.0f);
}

bool ExtendBoxByFinitePoint(Vector3f& lo, Vector3f& hi, const Vector3f& p)
{
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return false;
    lo = Vector3f(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vector3f(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    return true;
}

AABB HalvedBox(const Vector3f& lo, const Vector3f& hi)
{
    return AABB(lo * 0.5f + hi * 0.5f, hi * 0.5f - lo * 0.5f);
}

Vector3f CarriedStripReach(const float m[9], int columns, float reach)
{
    Vector3f out;
    for (int k = 0; k < 3; ++k)
    {
        float sq = 0.0f;
        for (int c = 0; c < columns; ++c)
            sq += m[3 * c + k] * m[3 * c + k];
        out[k] = reach * std::sqrt(sq);
    }
    return out;
}

void Upper3x3(const Matrix4x4f& m, float out[9])
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out[3 * c + r] = m.Get(r, c);
}

Matrix4x4f RobustAffineInverse(const Matrix4x4f& m)
{
    float in[9], inv[9];
    Upper3x3(m, in);
    InvertMatrix3x3Robust(in, inv);
    Matrix4x4f out;
    out.SetIdentity();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out.Get(r, c) = inv[3 * c + r];
    for (int r = 0; r < 3; ++r)
        out.Get(r, 3) = -(inv[r] * m.Get(0, 3) + inv[3 + r] * m.Get(1, 3) + inv[6 + r] * m.Get(2, 3));
    return out;
}

void* AllocateStripJobBlock(int count, size_t recordSize, DynamicVBOGeometryJobEntry*& entries, void*& records)
{
    namespace d = linerendering_detail;
    const size_t entriesOffset = d::Align16(sizeof(DynamicVBOGeometryJobData));
    const size_t recordsOffset = entriesOffset + d::Align16(sizeof(DynamicVBOGeometryJobEntry) * size_t(count));
    uint8_t* memory =
        static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, recordsOffset + recordSize * size_t(count), 16));
    DynamicVBOGeometryJobData* header = reinterpret_cast<DynamicVBOGeometryJobData*>(memory);
    entries = reinterpret_cast<DynamicVBOGeometryJobEntry*>(memory + entriesOffset);
    records = memory + recordsOffset;
    header->entries = entries;
    header->records = records;
    return memory;
}

void FreeStripJobBlock(void* block)
{
    QUARN_FREE(kMemTempJobAlloc, block);
}

void FlattenStripRun(RendererCullContext& context, const StripNodeFunctions& functions, bool loadedOnly)
{
    for (uint32_t k = 0; k < context.visibleCount; ++k)
    {
        const RendererSceneNode& sceneNode = context.sceneNodes[context.visibleIndices[k]];
        BaseRenderer* renderer = sceneNode.renderer;
        if (renderer == nullptr || renderer->GetRendererType() != functions.rendererType)
            break;
        if ((sceneNode.flags & kSceneNodeNoDeferredFlattenBit) != 0 || !functions.drawable(*renderer))
            continue;
        RenderNode& node = context.nodes[context.nodeIndex];
        BaseRenderer::FlattenTransformInfo(*renderer, node, 0.0f);
        if (context.flattenLighting)
            BaseRenderer::FlattenLightingInfo(*renderer, renderer->GetTransformInfo(), context.lighting, node);
        const bool ok = loadedOnly ? BaseRenderer::FlattenLoadedMaterials(*renderer, *context.allocator, node)
                                   : BaseRenderer::FlattenMaterials(*renderer, *context.allocator, node);
        if (!ok)
        {
            BaseRenderer::ReleaseRenderNode(node);
            context.AddVisible();
            continue;
        }
        linerendering_detail::FillRecord(*renderer, *context.allocator, node, functions);
        node.rendererInstanceID = renderer->GetRendererInstanceID();
        node.renderer = renderer;
        ++context.nodeIndex;
    }
}

int32_t AddStripRenderNode(BaseRenderer& renderer, RenderNode* nodes, const RenderNodeSource& source,
                           const StripNodeFunctions& functions)
{
    if (!functions.drawable(renderer) || source.allocator == nullptr)
        return -1;
    const int32_t index = BaseRenderer::FlattenToRenderNode(nodes, source);
    if (index < 0)
        return index;
    linerendering_detail::FillRecord(renderer, *source.allocator, nodes[source.nodeIndex], functions);
    return index;
}
} // namespace linerendering
