#pragma once
// One renderer list that scene culling walks (the renderer scene's static and dynamic parts, a
// camera's intermediate renderers, the terrain's renderers): the camera's culling parameters
// and the culling jobs share it.
#include <cstdint>

struct AABB;
struct RendererSceneNode;

// A camera's LOD selection for one culling pass, by LOD group manager id: per group index the
// mask of the levels shown and the fade value (copies owned by the culling results).
struct CullingLODData
{
    static const int kMaxManagers = 16;
    const uint8_t* masks[kMaxManagers] = {};
    const float* fades[kMaxManagers] = {};
    uint32_t counts[kMaxManagers] = {};
    uint32_t managerCount = 0;
};

struct CullingRendererList
{
    RendererSceneNode* nodes = nullptr;
    const AABB* bounds = nullptr;
    uint8_t* visibility = nullptr;
    uint32_t count = 0;
    // Null: every node passes the LOD test.
    const CullingLODData* lod = nullptr;
};
