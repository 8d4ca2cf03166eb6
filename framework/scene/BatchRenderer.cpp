#include "framework/scene/BatchRenderer.h"

#include <string>
#include "engine/scripting/api/ModuleClasses.h"
#include "framework/render/VelmoraRenderer.h"
#include "framework/scene/SceneAttributes.h"
#include "framework/scene/SceneCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace
{
// The framework renderer on the object, when its class is in the program.
managed::Object* FindVelmoraRendererOn(managed::Object* gameObject)
{
    managed::Class* klass = VelmoraRenderer::StaticClass();
    return klass != nullptr ? SceneCalls::ComponentOn(gameObject, klass).Get() : nullptr;
}
void SetVelmoraOriginMaterials(managed::Object* renderer, managed::Array* materials)
{
    static_cast<VelmoraRenderer*>(renderer)->SetOriginMaterials(materials);
}
const BatchRendererHooks kVelmoraRendererHooks{&FindVelmoraRendererOn, &SetVelmoraOriginMaterials};
const BatchRendererHooks* g_BatchHooks = &kVelmoraRendererHooks;

managed::Ref<managed::Object> BatchMaterial(QuarnEngine::Material* source, QuarnEngine::Texture* texture)
{
    managed::Ref<managed::Object> material = SceneCalls::CopyMaterial(source);
    SceneCalls::SetName(material.Get(), SceneCalls::Name(source) + " (" + SceneCalls::Name(texture) + ")");
    SceneCalls::SetMainTexture(material.Get(), texture);
    SceneCalls::SetHideFlags(material.Get(), BatchRenderer::kHideFlags);
    return material;
}
} // namespace

void SetBatchRendererHooks(const BatchRendererHooks* hooks)
{
    g_BatchHooks = hooks != nullptr ? hooks : &kVelmoraRendererHooks;
}

void BatchRenderer::Awake()
{
    if (!SceneCalls::IsAlive(mainTexture.Get()) || !SceneCalls::IsAlive(templateMaterial.Get()))
        return;
    managed::Ref<QuarnEngine::Object> go = SceneCalls::GameObjectOf(this);
    managed::Object* framework = g_BatchHooks != nullptr && g_BatchHooks->findFrameworkRenderer != nullptr
                                     ? g_BatchHooks->findFrameworkRenderer(go.Get())
                                     : nullptr;
    if (framework != nullptr)
    {
        madeMaterial = BatchMaterial(templateMaterial.Get(), mainTexture.Get());
        managed::Ref<managed::Array> materials = managed::Array::New(QuarnEngine::Material::StaticClass(), 1);
        materials->SetRef(0, madeMaterial.Get());
        g_BatchHooks->setOriginMaterials(framework, materials.Get());
        return;
    }
    managed::Ref<QuarnEngine::Object> renderer = SceneCalls::ComponentOn(go.Get(), QuarnEngine::Renderer::StaticClass());
    if (!renderer)
        return;
    madeMaterial = BatchMaterial(templateMaterial.Get(), mainTexture.Get());
    SceneCalls::SetSharedMaterial(renderer.Get(), madeMaterial.Get());
}

void BatchRenderer::OnDestroy()
{
    managed::Ref<managed::Object> made = std::move(madeMaterial);
    madeMaterial = nullptr;
    if (!SceneCalls::IsAlive(made.Get()))
        return;
    // A renderer staying behind must not show a destroyed material.
    managed::Ref<QuarnEngine::Object> go = SceneCalls::GameObjectOf(this);
    if (SceneCalls::IsAlive(go.Get()))
    {
        managed::Object* framework = g_BatchHooks != nullptr && g_BatchHooks->findFrameworkRenderer != nullptr
                                         ? g_BatchHooks->findFrameworkRenderer(go.Get())
                                         : nullptr;
        auto* velmora = framework != nullptr ? dynamic_cast<VelmoraRenderer*>(framework) : nullptr;
        managed::Ref<managed::Array> origins = velmora != nullptr ? velmora->GetOriginMaterials() : managed::Ref<managed::Array>();
        if (origins && origins->GetLength() == 1 && origins->GetRef(0) == made.Get())
        {
            managed::Ref<managed::Array> back = managed::Array::New(QuarnEngine::Material::StaticClass(), 1);
            back->SetRef(0, templateMaterial.Get());
            g_BatchHooks->setOriginMaterials(framework, back.Get());
        }
        managed::Ref<QuarnEngine::Object> renderer = SceneCalls::ComponentOn(go.Get(), QuarnEngine::Renderer::StaticClass());
        if (renderer && SceneCalls::SharedMaterial(renderer.Get()).Get() == made.Get())
            SceneCalls::SetSharedMaterial(renderer.Get(), templateMaterial.Get());
    }
    SceneCalls::Destroy(made.Get());
}

managed::Class* RegisterBatchRendererClass()
{
    static managed::Class* const klass = [] {
        managed::Image& image = *managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::ClassBuilder<BatchRenderer> b(image, "VelmoraRuntime", "BatchRenderer");
        b.Parent(QuarnEngine::RegisterManagedBehaviourClass());
        SceneAttributes::Menu(b, "Velmora/Render/Batch Renderer");
        b.Field("templateMaterial", &BatchRenderer::templateMaterial);
        SceneAttributes::Tooltip(b, "The template material.");
        b.Field("mainTexture", &BatchRenderer::mainTexture);
        SceneAttributes::Tooltip(b, "The main texture");
        b.Method("Awake", &BatchRenderer::Awake)
            .Method("OnDestroy", &BatchRenderer::OnDestroy)
            .Method("get_templateMaterial", &BatchRenderer::GetTemplateMaterial)
            .Method("get_mainTexture", &BatchRenderer::GetMainTexture);
        return BatchRenderer::StaticClass();
    }();
    return klass;
}
} // namespace VelmoraRuntime
