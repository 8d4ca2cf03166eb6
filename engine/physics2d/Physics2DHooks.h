#pragma once
// What the 2D colliders ask of the renderer and sprite modules when they fit themselves to a
// game object's renderer. Filled by those modules; every entry may be null, which answers
// "no renderer" and "no sprite".
#include "engine/core/geometry/Polygon2D.h"
#include "engine/core/geometry/SpriteTilingProperty.h"
#include "engine/core/math/Vector4f.h"
#include "engine/core/math/Vector3f.h"

class GameObject;

struct Physics2DRendererHooks
{
    // The local bounds of the object's renderer; false without a renderer.
    bool (*getRendererLocalBounds)(GameObject& go, Vector3f& center, Vector3f& extents) = nullptr;
    // Whether the object has a sprite renderer; when it has and its sprite exists, the sprite's
    // bounds (answering true). Zero bounds stand for a renderer without a sprite.
    bool (*getSpriteRendererBounds)(GameObject& go, bool& hasSpriteRenderer, Vector3f& center,
                                    Vector3f& extents) = nullptr;
    // The physics outline of the object's sprite renderer's sprite; false without a sprite.
    bool (*getSpritePhysicsOutline)(GameObject& go, Polygon2DPathList& outPaths) = nullptr;
    // The current tiling values of the object's sprite renderer; false without one.
    bool (*getSpriteTilingProperty)(GameObject& go, SpriteTilingProperty& out) = nullptr;
    // The sprite module's tiled outlines of polygon paths and of a box (corners min x, min y,
    // max x, max y), run as jobs and completed before returning.
    void (*generateTiledColliderOutlines)(const SpriteTilingProperty& tiling, int32_t minimumPointCount,
                                          const Polygon2DPathList& input, Polygon2DPathList& output,
                                          float tolerance) = nullptr;
    void (*generateTiledColliderBox)(const SpriteTilingProperty& tiling, const Vector4f& corners,
                                     Polygon2DPathList& output, float tolerance) = nullptr;
};

void SetPhysics2DRendererHooks(const Physics2DRendererHooks& hooks);
const Physics2DRendererHooks& GetPhysics2DRendererHooks();
