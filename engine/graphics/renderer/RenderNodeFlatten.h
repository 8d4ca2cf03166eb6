#pragma once
// The transform step of a renderer's flatten, written once: FlattenNodeFields fills every node
// field that step owns. BaseRenderer::FlattenTransformInfo runs it over the base class (its layer
// and instance id are virtual calls); a renderer kind's own flatten runs FlattenKindNode, the same
// fields read through the kind's final class, so no read is a virtual call and the whole step is
// inlined. FlattenKindLoadedMaterials writes every field FlattenLoadedMaterials writes, with the
// same values, through the kind's class.
#include <type_traits>
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"

template <class Kind>
inline void FlattenNodeFields(const Kind& renderer, RenderNode& node, float lodFade)
{
    static_assert(std::is_base_of_v<BaseRenderer, Kind>, "a renderer's node");
    const TransformInfo& info = renderer.GetTransformInfo();
    const BaseRendererData& data = renderer.GetRendererData();
    node.worldMatrix = info.worldMatrix;
    node.prevWorldMatrix = info.prevWorldMatrix;
    node.worldAABB = info.worldAABB;
    node.localAABB = info.localAABB;
    node.transformType = info.transformType;
    node.rendererData = data;
    node.cleared17 = 0;
    node.layer = renderer.GetLayer();
    node.meshID = 0;
    node.lodFade = lodFade;
    node.sortDistanceBias = 0.0f;
    if (data.customProperties != nullptr)
        BaseRenderer::HoldNodeSheet(node, *data.customProperties);
    else
    {
        node.propertySheetHash[0] = 0;
        node.propertySheetHash[1] = 0;
    }
    node.lightProbeProxyVolumeIndex = -1;
    node.drawOrder = 0;
    node.forcedReflectionProbes[0] = -1;
    node.batchMode = 0;
    node.batchKey = 0;
    node.rendererInstanceID =
        IsRendererComponentType(data.flags & kRendererTypeMask) ? renderer.GetRendererInstanceID() : 0;
    node.renderer = const_cast<Kind*>(&renderer);
}

template <class Kind>
inline void FlattenKindNode(const Kind& renderer, RenderNode& node, float lodFade)
{
    static_assert(std::is_final_v<Kind> && std::is_base_of_v<BaseRenderer, Kind>,
                  "a kind's flatten reads its fields without virtual calls only through a final class");
    FlattenNodeFields(renderer, node, lodFade);
}

// False (the node's materials given back, none left) when a material is not in memory or its
// data is not built: the main thread flattens the renderer then. The default material's slots
// take their references from the job's batch inline.
template <class Kind>
inline bool FlattenKindLoadedMaterials(const Kind& renderer, const RendererCullContext& context, RenderNode& node)
{
    const int count = renderer.GetMaterialCount();
    node.materialCount = count;
    if (count < 1)
    {
        node.materials = nullptr;
        return true;
    }
    RenderNodeMaterial* entries =
        static_cast<RenderNodeMaterial*>(context.allocator->Allocate(sizeof(RenderNodeMaterial) * size_t(count)));
    node.materials = entries;
    MaterialReferenceBatch* batch = context.references;
    for (int i = 0; i < count; ++i)
    {
        const int32_t id = renderer.GetMaterial(i);
        if (id == 0 && batch != nullptr)
        {
            int32_t queue = -1;
            entries[i].sharedMaterialData = batch->AcquireDefault(queue);
            entries[i].customRenderQueue = queue;
        }
        else if (!BaseRenderer::FlattenLoadedMaterial(id, node, i))
            return false;
    }
    return true;
}
