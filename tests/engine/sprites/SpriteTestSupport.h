#pragma once
// Shared by the sprite tests: objects made through the class registry, and sprites built in
// memory (a quad mesh over their rectangle, texture coordinates mapped from positions).
#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteAtlas.h"

namespace sprite_tests
{
Object* Produce(const Type& type);
// Deletes the object when it is still alive.
void Destroy(Object* object);
// Replaces the render data's mesh with one quad (positions in units, texture coordinates 0).
void SetQuadMesh(SpriteRenderData& rd, float left, float bottom, float right, float top);
// A sprite over `rect` of the texture, post-loaded (it has its id).
Sprite* MakeSprite(Texture2D* texture, const Rectf& rect, float pixelsPerUnit, const Vector2f& pivot);
} // namespace sprite_tests
