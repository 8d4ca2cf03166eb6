// Graphics.DrawMesh's native half: the record and the four objects become an intermediate
// renderer that draws the mesh for the current frame only.
#include "engine/graphics/renderer/bindings/IntermediateRendererBindings.h"

#include <cstring>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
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

// The mesh bindings turn the script's record into a request (checked layer, sub-mesh, probe
// flags); the request becomes an intermediate renderer for the current frame.
void DrawMeshFromRequest(const MeshIntermediateDrawRequest& request)
{
    DrawMeshIntermediate(request.matrix, request.mesh, request.materialInstanceID, request.layer, request.castShadows,
                         request.receiveShadows, request.subMeshIndex, request.camera, request.probeAnchorInstanceID,
                         (request.setFlags & (1u << 16)) != 0, request.propertyBlock);
}

ShaderPropertySheet* PropertyBlockSheet(managed::Object* block)
{
    return g_Hooks.propertyBlockSheet != nullptr ? g_Hooks.propertyBlockSheet(block) : nullptr;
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
    // "Internal_DrawMeshMatrix" itself is the mesh bindings' call; it draws through this.
    MeshBindingServices& services = GetMeshBindingServices();
    services.drawMeshIntermediate = &d::DrawMeshFromRequest;
    if (services.propertyBlockSheet == nullptr)
        services.propertyBlockSheet = &d::PropertyBlockSheet;
    managed::RegisterTypedInternalCall("QuarnEngine.Graphics::Internal_GetMaxDrawMeshInstanceCount",
                                       &d::GetMaxDrawMeshInstanceCount);
}
