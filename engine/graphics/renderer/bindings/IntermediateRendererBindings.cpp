// Graphics.DrawMesh's native half: the record and the four objects become an intermediate
// renderer that draws the mesh for the current frame only.
#include "engine/graphics/renderer/bindings/IntermediateRendererBindings.h"

#include <cstring>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/IntermediateRenderer.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/Object.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/GraphicsDrawMesh.h"
#include "platform/managed/Runtime.h"

namespace intermediaterendererbindings_detail
{
DrawMeshBindingHooks g_Hooks;

template <typename T> T* NativeOf(managed::Object* object)
{
    if (object == nullptr)
        return nullptr;
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    return native != nullptr && native->Is<T>() ? static_cast<T*>(native) : nullptr;
}

void DrawMeshMatrix(QuarnEngine::Internal_DrawMeshMatrixArguments* arguments, managed::Object* block, managed::Object* material,
                    managed::Object* mesh, managed::Object* camera)
{
    if (arguments == nullptr)
        return;
    Matrix4x4f matrix;
    std::memcpy(&matrix.m_Data[0], &arguments->matrix, sizeof(float) * 16);
    Object* materialObject = material != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(material)) : nullptr;
    ShaderPropertySheet* sheet =
        block != nullptr && g_Hooks.propertyBlockSheet != nullptr ? g_Hooks.propertyBlockSheet(block) : nullptr;
    DrawMeshIntermediate(matrix, NativeOf<Mesh>(mesh), materialObject != nullptr ? materialObject->GetInstanceID() : 0,
                         arguments->layer, arguments->castShadows, arguments->receiveShadows != 0,
                         arguments->submeshIndex, NativeOf<Camera>(camera), arguments->probeAnchorInstanceId,
                         arguments->useLightProbes != 0, sheet);
}

int32_t GetMaxDrawMeshInstanceCount()
{
    return 1023;
}
} // namespace intermediaterendererbindings_detail

DrawMeshBindingHooks& GetDrawMeshBindingHooks()
{
    return intermediaterendererbindings_detail::g_Hooks;
}

void RegisterDrawMeshScriptingCalls()
{
    namespace d = intermediaterendererbindings_detail;
    managed::RegisterTypedInternalCall("QuarnEngine.Graphics::Internal_DrawMeshMatrix", &d::DrawMeshMatrix);
    managed::RegisterTypedInternalCall("QuarnEngine.Graphics::Internal_GetMaxDrawMeshInstanceCount",
                                       &d::GetMaxDrawMeshInstanceCount);
}
