#pragma once
// The UI3D display tests' world: the UI core's world with cameras, mesh renderers, shaders,
// materials and textures (their scripting calls too) and the game's UI classes.
#include "engine/object/GameObject.h"
#include "platform/managed/Object.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

class Camera;
class MeshRenderer;
class Shader;

namespace displaytestsupport
{
// Registers the extra native classes (before the first world) and, once, the game's classes.
void EnsureStarted();

// A world object (plain transform) made active, under the parent when given.
GameObject* MakeObject(uicoretest::UIWorld& ui, const char* name, GameObject* parent = nullptr);
::MeshRenderer* AddRenderer(GameObject* go);
::Camera* AddCamera(GameObject* go);
// A shader with a "_MainTex" property (made once); a material on it showing the texture.
::Shader* TextureShader();
managed::Ref<managed::Object> MakeTexture();
managed::Ref<managed::Object> MakeMaterial(managed::Object* texture);
void SetSharedMaterial(::MeshRenderer* renderer, managed::Object* material);
float MipBias(managed::Object* texture);
void SetMipBias(managed::Object* texture, float bias);
} // namespace displaytestsupport
