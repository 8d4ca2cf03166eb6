// The managed members of QuarnEngine.Mesh: the scripting layer's readability checks and
// element classes in front of the mesh module's internal calls (resolved by name, so this
// layer does not link the graphics module).
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace modulemesh_detail
{
typedef managed::Object MObj;

managed::Class* ElementClass(int32_t channel, int32_t format, int32_t dimension)
{
    if (channel == 2)
        return format != 0 ? managed::ClassOf<Color32>() : managed::ClassOf<Color>();
    switch (dimension)
    {
    case 2:
        return managed::ClassOf<Vector2>();
    case 3:
        return managed::ClassOf<Vector3>();
    case 4:
        return managed::ClassOf<Vector4>();
    default:
        return managed::ClassOf<Vector3>();
    }
}

managed::Ref<managed::Array> Empty(managed::Class* element)
{
    managed::Ref<managed::Array> array = managed::Array::New(element, 0);
    if (!array)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    return array;
}

void PrintCantAccess(MObj* self, int32_t channel)
{
    static managed::InternalCall<void (*)(MObj*, int32_t)> call("QuarnEngine.Mesh::PrintErrorCantAccessMesh");
    call(self, channel);
}

void PrintCantAccessIndices(MObj* self)
{
    static managed::InternalCall<void (*)(MObj*)> call("QuarnEngine.Mesh::PrintErrorCantAccessMeshForIndices");
    call(self);
}
} // namespace modulemesh_detail

managed::Ref<Mesh> Mesh::Construct()
{
    managed::Ref<Mesh> mesh = managed::New<Mesh>();
    if (!mesh)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    static managed::InternalCall<void (*)(managed::Object*)> call("QuarnEngine.Mesh::Internal_Create");
    call(mesh.Get());
    return mesh;
}

bool Mesh::get_canAccess()
{
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.Mesh::get_canAccess");
    return call(this);
}

managed::Ref<managed::Array> Mesh::GetAllocArrayFromChannel(int32_t channel, int32_t format, int32_t dimension)
{
    namespace d = modulemesh_detail;
    if (!get_canAccess())
    {
        d::PrintCantAccess(this, channel);
        return d::Empty(d::ElementClass(channel, format, dimension));
    }
    static managed::InternalCall<bool (*)(managed::Object*, int32_t)> has("QuarnEngine.Mesh::HasChannel");
    if (!has(this, channel))
        return d::Empty(d::ElementClass(channel, format, dimension));
    static managed::InternalCall<managed::Array* (*)(managed::Object*, int32_t, int32_t, int32_t)> call(
        "QuarnEngine.Mesh::GetAllocArrayFromChannelImpl");
    return managed::Ref<managed::Array>(call(this, channel, format, dimension));
}

void Mesh::SetArrayForChannel(int32_t channel, int32_t format, int32_t dimension, managed::Array* values)
{
    if (!get_canAccess())
    {
        modulemesh_detail::PrintCantAccess(this, channel);
        return;
    }
    static managed::InternalCall<void (*)(managed::Object*, int32_t, int32_t, int32_t, managed::Array*, int32_t)> call(
        "QuarnEngine.Mesh::SetArrayForChannelImpl");
    call(this, channel, format, dimension, values, values != nullptr ? int32_t(values->GetLength()) : 0);
}

managed::Ref<managed::Array> Mesh::GetTriangles(int32_t subMesh)
{
    if (!get_canAccess())
    {
        modulemesh_detail::PrintCantAccessIndices(this);
        return modulemesh_detail::Empty(managed::Corlib().int32);
    }
    static managed::InternalCall<managed::Array* (*)(managed::Object*, int32_t)> call(
        "QuarnEngine.Mesh::GetTrianglesImpl");
    return managed::Ref<managed::Array>(call(this, subMesh));
}

void Mesh::SetTriangles(managed::Array* triangles, int32_t subMesh, bool calculateBounds)
{
    if (!get_canAccess())
    {
        modulemesh_detail::PrintCantAccessIndices(this);
        return;
    }
    static managed::InternalCall<void (*)(managed::Object*, int32_t, managed::Array*, int32_t, bool)> call(
        "QuarnEngine.Mesh::SetTrianglesImpl");
    call(this, subMesh, triangles, triangles != nullptr ? int32_t(triangles->GetLength()) : 0, calculateBounds);
}

managed::Ref<managed::Array> Mesh::GetIndices(int32_t subMesh)
{
    if (!get_canAccess())
    {
        modulemesh_detail::PrintCantAccessIndices(this);
        return modulemesh_detail::Empty(managed::Corlib().int32);
    }
    static managed::InternalCall<managed::Array* (*)(managed::Object*, int32_t)> call(
        "QuarnEngine.Mesh::GetIndicesImpl");
    return managed::Ref<managed::Array>(call(this, subMesh));
}
} // namespace QuarnEngine
