#pragma once
// BatchRenderer gives its object's renderer a private material made, when it awakes, from a
// template material and a main texture: as the framework renderer's only origin material when
// the object has one (through the hook below), else as the engine renderer's shared material.
// Each component makes its own material (named "<template> (<texture>)", hidden and never
// saved, so nothing but its maker frees it): the component destroys it when it goes, and a
// renderer that outlives it and still shows it gets the template back. Without a texture or a
// template nothing changes. Main thread only.
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Array;
}
namespace QuarnEngine
{
class Material;
class Texture;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
// The framework renderer seen from here: the one on a game object (null: none, or the class is
// not in this program) and its origin materials set. By default (and after null) the
// VelmoraRenderer component; tests put stand-ins in.
struct BatchRendererHooks
{
    managed::Object* (*findFrameworkRenderer)(managed::Object* gameObject);
    void (*setOriginMaterials)(managed::Object* frameworkRenderer, managed::Array* materials);
};
void SetBatchRendererHooks(const BatchRendererHooks* hooks);

class BatchRenderer : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(BatchRenderer)
public:
    static constexpr int32_t kHideFlags = 61;

    managed::Ref<QuarnEngine::Material> templateMaterial;
    managed::Ref<QuarnEngine::Texture> mainTexture;

    QuarnEngine::Material* GetTemplateMaterial() const { return templateMaterial.Get(); }
    QuarnEngine::Texture* GetMainTexture() const { return mainTexture.Get(); }

    // The material this component made (run time, not serialized).
    managed::Ref<managed::Object> madeMaterial;
    managed::Object* GetMadeMaterial() const { return madeMaterial.Get(); }

    void Awake();
    void OnDestroy();
};

// Registers the class (a script behaviour, menu "Velmora/Render/Batch Renderer") in
// "VelmoraRuntime.dll" (once).
managed::Class* RegisterBatchRendererClass();
} // namespace VelmoraRuntime
