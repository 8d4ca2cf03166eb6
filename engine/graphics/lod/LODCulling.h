#pragma once
// The LOD test of scene culling and the fade of a visible renderer, from its scene node's LOD
// fields (manager id, group index, mask of the levels listing it) and the camera's selection.
#include <cstdint>
#include "engine/graphics/camera/CullingRendererList.h"
#include "engine/graphics/renderer/BaseRenderer.h"

float CalculateLODFade(uint8_t rendererMask, uint8_t cameraMask, float fade);

// False when the node belongs to a LOD group none of whose shown levels list it. Nodes of no
// group, and groups the camera has no selection for, pass.
inline bool PassesLODMask(const RendererSceneNode& node, const CullingLODData* lod)
{
    const uint32_t group = node.lodIndexAndFlags & 0x0FFFFFFFu;
    if (group == 0 || lod == nullptr)
        return true;
    const uint32_t manager = node.lodManagerID;
    if (manager >= lod->managerCount || lod->masks[manager] == nullptr || group >= lod->counts[manager])
        return true;
    return (lod->masks[manager][group] & node.lodMask) != 0;
}

// The fade the node's draws carry: 0 for nodes of no group (no fade).
inline float GetSceneNodeLODFade(const RendererSceneNode& node, const CullingLODData* lod)
{
    const uint32_t group = node.lodIndexAndFlags & 0x0FFFFFFFu;
    if (group == 0 || lod == nullptr)
        return 0.0f;
    const uint32_t manager = node.lodManagerID;
    if (manager >= lod->managerCount || lod->masks[manager] == nullptr || group >= lod->counts[manager])
        return 0.0f;
    return CalculateLODFade(node.lodMask, lod->masks[manager][group], lod->fades[manager][group]);
}
