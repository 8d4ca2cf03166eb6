#include "tests/game/ui/display/DisplayTestSupport.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/bindings/TextureScriptingCalls.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "game/ui/SafeAreaAdapter.h"
#include "game/ui/UI3DDisplayLayerSync.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

void RegisterCameraClass();
void RegisterShaderScriptingCalls();

namespace displaytestsupport
{
namespace
{
typedef managed::Object MObj;

void RegisterNativeClasses()
{
    RegisterCameraClass();
    RegisterShaderClasses();
    RegisterTextureClasses();
    RegisterProjectGraphicsManagerClasses();
    RegisterRendererClasses();
    RegisterMeshRendererClasses();
}

MObj* WrapNative(::Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }
} // namespace

void EnsureStarted()
{
    static bool started = [] {
        uicoretest::registerExtraNativeClasses = &RegisterNativeClasses;
        uicoretest::EnsureUICoreStarted();
        SetScriptingClassForRuntimeType(TypeOf<::MeshRenderer>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::MeshRenderer::StaticClass());
        RegisterMeshRendererScriptingCalls();
        SetScriptingClassForRuntimeType(TypeOf<::Camera>()->GetRuntimeTypeIndex(), QuarnEngine::Camera::StaticClass());
        CameraManager::Create();
        RegisterGraphicsScriptingCalls();
        RegisterShaderScriptingCalls();
        SetScriptingClassForRuntimeType(TypeOf<::Shader>()->GetRuntimeTypeIndex(), QuarnEngine::Shader::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::Material>()->GetRuntimeTypeIndex(), QuarnEngine::Material::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::Texture2D>()->GetRuntimeTypeIndex(), QuarnEngine::Texture2D::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::RenderTexture>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::RenderTexture::StaticClass());
        RegisterTextureScriptingCalls();
        managed::Image& image = *managed::GetOrCreateImage(gamenames::kGameAssembly);
        VelmoraGame::RegisterGameUIClasses(image);
        managed::OpenAssembly(gamenames::kGameAssembly);
        for (const char* name : {"UI3DDisplayLayerSync", "UI3DDisplayRendererState", "UI3DDisplay", "ParentGatedObjects"})
            if (managed::Class* k = image.FindClass(gamenames::kGameNamespace, name))
                CreateManagedScriptForClass(k);
        return true;
    }();
    (void)started;
}

GameObject* MakeObject(uicoretest::UIWorld& ui, const char* name, GameObject* parent)
{
    GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
    if (parent != nullptr)
        go->GetTransform().SetParent(&parent->GetTransform(), WorldPositionStays);
    else
        ui.objects.push_back(go);
    go->Activate();
    return go;
}

::MeshRenderer* AddRenderer(GameObject* go)
{
    ::MeshRenderer* renderer =
        static_cast<::MeshRenderer*>(Object::Produce(&TypeStorage::MeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
    renderer->Reset();
    renderer->ResetToContext();
    go->AddComponentInternal(renderer);
    return renderer;
}

::Camera* AddCamera(GameObject* go)
{
    ::Camera* camera = static_cast<::Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    go->AddComponentInternal(camera);
    return camera;
}

::Shader* TextureShader()
{
    static ::Shader* shader = [] {
        ::Shader* s = static_cast<::Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        SerializedShader& form = *s->GetParsedForm();
        form.m_Name = "Test/Textured";
        SerializedProperty texture;
        texture.m_Name = "_MainTex";
        texture.m_Type = 4;
        form.m_PropInfo.m_Props.push_back(texture);
        SerializedPass pass;
        pass.m_ProgramMask = 6;
        pass.m_Programs[1].m_SubPrograms.resize(1);
        pass.m_Programs[2].m_SubPrograms.resize(1);
        SerializedSubShader sub;
        sub.m_Passes.push_back(pass);
        form.m_SubShaders.push_back(sub);
        s->PostLoad(0);
        return s;
    }();
    return shader;
}

managed::Ref<MObj> MakeTexture() { return managed::Ref<MObj>(QuarnEngine::Texture2D::Construct(2, 2, 4, true, false).Get()); }

managed::Ref<MObj> MakeMaterial(MObj* texture)
{
    managed::Ref<QuarnEngine::Material> m = QuarnEngine::MaterialMembers::ConstructWithShader(WrapNative(TextureShader()));
    managed::Ref<managed::String> name = managed::String::NewUTF8("_MainTex");
    QuarnEngine::MaterialMembers::SetTexture(m.Get(), name.Get(), texture);
    return managed::Ref<MObj>(m.Get());
}

void SetSharedMaterial(::MeshRenderer* renderer, MObj* material)
{
    static managed::InternalCall<void (*)(MObj*, MObj*)> call("QuarnEngine.Renderer::set_sharedMaterial");
    call(WrapNative(renderer), material);
}

float MipBias(MObj* texture)
{
    static managed::InternalCall<float (*)(MObj*)> call("QuarnEngine.Texture::get_mipMapBias");
    return call(texture);
}

void SetMipBias(MObj* texture, float bias)
{
    static managed::InternalCall<void (*)(MObj*, float)> call("QuarnEngine.Texture::set_mipMapBias");
    call(texture, bias);
}
} // namespace displaytestsupport
