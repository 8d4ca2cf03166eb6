#pragma once
// Shared by the sprite renderer tests: the object model with game objects, transforms, textures,
// sprites and the sprite renderer registered once; objects made through the class registry.
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"

class GameObject;
class Object;
class Sprite;
class SpriteRenderer;
class Texture2D;
class Type;

namespace spriterenderer_tests
{
Object* Produce(const Type& type);
void Destroy(Object* object);
// An active game object with a transform and a sprite renderer (reset, post-loaded).
SpriteRenderer* MakeRendererObject(const char* name);
void DestroyObjectOf(SpriteRenderer* renderer);
// A texture of the given size (RGBA, uploaded when a device exists).
Texture2D* MakeTexture(int width, int height);
// A sprite over `rect` of the texture with a quad mesh, post-loaded.
Sprite* MakeSprite(Texture2D* texture, const Rectf& rect, float pixelsPerUnit, const Vector2f& pivot);
} // namespace spriterenderer_tests
