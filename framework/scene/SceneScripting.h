#pragma once
// What the scene helpers' Lua lists need: engine objects handed over as plain objects, taken as
// the class a member wants (null when the object is of another class).
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Vector2.h"
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class Material;
class Texture;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
class Footprint;
class SimpleShadow;

namespace SceneScripting
{
QuarnEngine::Material* AsMaterial(managed::Object* o);
Footprint* AsFootprint(managed::Object* o);
// FootprintManager.Add for scripts: a null or foreign footprint adds nothing.
void AddFootprint(managed::Object* footprint, float px, float py, float pz, float fx, float fy, float fz, float rx,
                  float ry, float rz);
// A blob shadow of the size added to a game object, drawn with the material.
managed::Ref<SimpleShadow> AddShadow(managed::Object* gameObject, managed::Object* material, QuarnEngine::Vector2 size);
// A footprint asset made at run time (a script object with its native object).
managed::Ref<Footprint> NewFootprint(managed::Object* material, QuarnEngine::Vector2 size, float duration, float fadeOut);
// An ambiance component playing the item of the bundle and asset names, added to a game object.
managed::Ref<managed::Object> AddAmbiance(managed::Object* gameObject, managed::String* bundle, managed::String* asset);
// TextureFactory's disc as a texture object for scripts (null when it cannot be made).
managed::Ref<managed::Object> NewDisc(int32_t n, const QuarnEngine::Color& inside, const QuarnEngine::Color& outside);
} // namespace SceneScripting
} // namespace VelmoraRuntime
