// A managed object without a live native object raises NullReferenceException; a mesh or
// material argument that is not one (or null) stands for none.
#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"

#include "engine/graphics/renderer/bindings/RendererBindings.h"

#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"

namespace meshrendererbindings_detail
{
typedef managed::Object MObj;

template <typename T>
T& Self(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<T>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<T*>(native);
}
template <typename T>
T* NativeOrNull(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    return native != nullptr && native->Is<T>() ? static_cast<T*>(native) : nullptr;
}
MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}

MObj* FilterGetSharedMesh(MObj* self)
{
    return Wrap(Self<MeshFilter>(self).GetSharedMeshPtr());
}
void FilterSetSharedMesh(MObj* self, MObj* mesh)
{
    Mesh* native = NativeOrNull<Mesh>(mesh);
    Self<MeshFilter>(self).SetSharedMesh(native != nullptr ? native->GetInstanceID() : 0);
}
MObj* FilterGetMesh(MObj* self)
{
    return Wrap(Self<MeshFilter>(self).GetInstantiatedMesh());
}
void FilterSetMesh(MObj* self, MObj* mesh)
{
    Self<MeshFilter>(self).SetInstantiatedMesh(NativeOrNull<Mesh>(mesh));
}
MObj* RendererGetStreams(MObj* self)
{
    return Wrap(Self<MeshRenderer>(self).GetAdditionalVertexStreams());
}
void RendererSetStreams(MObj* self, MObj* mesh)
{
    Self<MeshRenderer>(self).SetAdditionalVertexStreams(NativeOrNull<Mesh>(mesh));
}
bool RendererGetEnabled(MObj* self)
{
    return Self<Renderer>(self).GetEnabled();
}
void RendererSetEnabled(MObj* self, bool enabled)
{
    Self<Renderer>(self).SetEnabled(enabled);
}
MObj* RendererGetSharedMaterial(MObj* self)
{
    Renderer& renderer = Self<Renderer>(self);
    return renderer.GetMaterialCount() > 0 ? Wrap(PPtr<Material>(renderer.GetMaterial(0)).Dereference()) : nullptr;
}
void RendererSetSharedMaterial(MObj* self, MObj* material)
{
    Material* native = NativeOrNull<Material>(material);
    Self<Renderer>(self).SetSharedMaterial(native != nullptr ? native->GetInstanceID() : 0);
}
MObj* RendererGetMaterial(MObj* self)
{
    Renderer& renderer = Self<Renderer>(self);
    // A renderer without materials gets its first slot, where the instance is stored.
    if (renderer.GetMaterialCount() == 0)
        renderer.SetMaterialCount(1);
    return Wrap(PPtr<Material>(renderer.GetMaterialInstance(0, 0)).Dereference());
}
} // namespace meshrendererbindings_detail

void RegisterMeshRendererScriptingCalls()
{
    namespace d = meshrendererbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.MeshFilter::get_sharedMesh", &d::FilterGetSharedMesh);
    RegisterTypedInternalCall("QuarnEngine.MeshFilter::set_sharedMesh", &d::FilterSetSharedMesh);
    RegisterTypedInternalCall("QuarnEngine.MeshFilter::get_mesh", &d::FilterGetMesh);
    RegisterTypedInternalCall("QuarnEngine.MeshFilter::set_mesh", &d::FilterSetMesh);
    RegisterTypedInternalCall("QuarnEngine.MeshRenderer::get_additionalVertexStreams", &d::RendererGetStreams);
    RegisterTypedInternalCall("QuarnEngine.MeshRenderer::set_additionalVertexStreams", &d::RendererSetStreams);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_enabled", &d::RendererGetEnabled);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_enabled", &d::RendererSetEnabled);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_sharedMaterial", &d::RendererGetSharedMaterial);
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_sharedMaterial", &d::RendererSetSharedMaterial);
    RegisterTypedInternalCall("QuarnEngine.Renderer::get_material", &d::RendererGetMaterial);
    // The material setter stores the given material in the first slot, as the shared one does.
    RegisterTypedInternalCall("QuarnEngine.Renderer::set_material", &d::RendererSetSharedMaterial);
    RegisterRendererScriptingCalls();
}
