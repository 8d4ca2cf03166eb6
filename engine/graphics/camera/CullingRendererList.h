#pragma once
// One renderer list that scene culling walks (the renderer scene's static and dynamic parts, a
// camera's intermediate renderers, the terrain's renderers): the camera's culling parameters
// and the culling jobs share it.
#include <cstdint>

struct AABB;
struct RendererSceneNode;

struct CullingRendererList
{
    RendererSceneNode* nodes = nullptr;
    const AABB* bounds = nullptr;
    uint8_t* visibility = nullptr;
    uint32_t count = 0;
};
