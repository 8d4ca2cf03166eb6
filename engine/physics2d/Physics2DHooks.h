#pragma once
// What the 2D colliders ask of the renderer and sprite modules when they fit themselves to a
// game object's renderer. Filled by those modules; every entry may be null, which answers
// "no renderer" and "no sprite".
#include "engine/core/geometry/Polygon2D.h"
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
};

void SetPhysics2DRendererHooks(const Physics2DRendererHooks& hooks);
const Physics2DRendererHooks& GetPhysics2DRendererHooks();
