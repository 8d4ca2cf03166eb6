// The managed members of QuarnEngine.Mesh: the scripting layer's readability checks and
// element classes in front of the mesh module's internal calls (resolved by name, so this
// layer does not link the graphics module).
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Collections.h"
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

const char* const kBadUVIndexMessage = "The uv index is invalid. Must be in the range 0 to 3.";

[[noreturn]] void RaiseArgument(const char* message, const char* paramName)
{
    managed::Ref<managed::Exception> e =
        managed::NewException(managed::GetCorlib(), "System", "ArgumentException", message);
    if (!e)
        managed::RaiseException("System", "ArgumentException", message);
    e->m_ParamName = managed::String::NewUTF8(paramName);
    managed::Raise(std::move(e));
}

// The array as one of T's elements: null stays null; another element class is an invalid cast.
managed::Ref<managed::Array> AsArrayOf(managed::Array* array, managed::Class* element)
{
    if (array != nullptr && array->GetElementClass() != element)
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    return managed::Ref<managed::Array>(array);
}

int32_t ListCount(managed::Object* list)
{
    const managed::ICollection* collection = dynamic_cast<const managed::ICollection*>(list);
    return collection != nullptr ? collection->get_Count() : 0;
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

int32_t Mesh::GetUVChannel(int32_t uvIndex)
{
    if (uint32_t(uvIndex) > 3u)
        modulemesh_detail::RaiseArgument(modulemesh_detail::kBadUVIndexMessage, "uvIndex");
    return 3 + uvIndex;
}

int32_t Mesh::DefaultDimensionForChannel(int32_t channel)
{
    static const int32_t kDimensions[8] = {3, 3, 4, 2, 2, 2, 2, 4};
    if (uint32_t(channel) > 7u)
        modulemesh_detail::RaiseArgument("Unknown vertex channel.", "channel");
    return kDimensions[channel];
}

void Mesh::SetSizedArrayForChannel(int32_t channel, int32_t type, int32_t dimension, managed::Array* values,
                                   int32_t count)
{
    if (!get_canAccess())
    {
        modulemesh_detail::PrintCantAccess(this, channel);
        return;
    }
    static managed::InternalCall<void (*)(managed::Object*, int32_t, int32_t, int32_t, managed::Array*, int32_t)> call(
        "QuarnEngine.Mesh::SetArrayForChannelImpl");
    call(this, channel, type, dimension, values, count);
}

managed::Ref<managed::Array> Mesh::GetChannelArray(int32_t channel, int32_t type, int32_t dimension,
                                                   managed::Class* element)
{
    namespace d = modulemesh_detail;
    if (!get_canAccess())
    {
        d::PrintCantAccess(this, channel);
        return d::Empty(element);
    }
    static managed::InternalCall<bool (*)(managed::Object*, int32_t)> has("QuarnEngine.Mesh::HasChannel");
    if (!has(this, channel))
        return d::Empty(element);
    static managed::InternalCall<managed::Array* (*)(managed::Object*, int32_t, int32_t, int32_t)> call(
        "QuarnEngine.Mesh::GetAllocArrayFromChannelImpl");
    return d::AsArrayOf(call(this, channel, type, dimension), element);
}

void Mesh::SetChannelArray(int32_t channel, int32_t type, int32_t dimension, managed::Array* values)
{
    SetSizedArrayForChannel(channel, type, dimension, values,
                            values != nullptr ? int32_t(values->GetLength()) : 0);
}

void Mesh::SetChannelList(int32_t channel, int32_t type, int32_t dimension, managed::Object* list)
{
    static managed::InternalCall<managed::Array* (*)(managed::Object*)> extract(
        "QuarnEngine.Mesh::ExtractArrayFromList");
    managed::Array* items = extract(list);
    SetSizedArrayForChannel(channel, type, dimension, items, modulemesh_detail::ListCount(list));
}

managed::Ref<managed::Array> Mesh::get_vertices()
{
    return GetChannelArray(0, 0, 3, managed::ClassOf<Vector3>());
}
void Mesh::set_vertices(managed::Array* values)
{
    SetChannelArray(0, 0, 3, values);
}
managed::Ref<managed::Array> Mesh::get_normals()
{
    return GetChannelArray(1, 0, 3, managed::ClassOf<Vector3>());
}
void Mesh::set_normals(managed::Array* values)
{
    SetChannelArray(1, 0, 3, values);
}
managed::Ref<managed::Array> Mesh::get_tangents()
{
    return GetChannelArray(7, 0, 4, managed::ClassOf<Vector4>());
}
void Mesh::set_tangents(managed::Array* values)
{
    SetChannelArray(7, 0, 4, values);
}
managed::Ref<managed::Array> Mesh::get_uv()
{
    return GetChannelArray(3, 0, 2, managed::ClassOf<Vector2>());
}
void Mesh::set_uv(managed::Array* values)
{
    SetChannelArray(3, 0, 2, values);
}
managed::Ref<managed::Array> Mesh::get_uv2()
{
    return GetChannelArray(4, 0, 2, managed::ClassOf<Vector2>());
}
void Mesh::set_uv2(managed::Array* values)
{
    SetChannelArray(4, 0, 2, values);
}
managed::Ref<managed::Array> Mesh::get_uv3()
{
    return GetChannelArray(5, 0, 2, managed::ClassOf<Vector2>());
}
void Mesh::set_uv3(managed::Array* values)
{
    SetChannelArray(5, 0, 2, values);
}
managed::Ref<managed::Array> Mesh::get_uv4()
{
    return GetChannelArray(6, 0, 2, managed::ClassOf<Vector2>());
}
void Mesh::set_uv4(managed::Array* values)
{
    SetChannelArray(6, 0, 2, values);
}
managed::Ref<managed::Array> Mesh::get_colors()
{
    return GetChannelArray(2, 0, 4, managed::ClassOf<Color>());
}
void Mesh::set_colors(managed::Array* values)
{
    SetChannelArray(2, 0, 4, values);
}
managed::Ref<managed::Array> Mesh::get_colors32()
{
    return GetChannelArray(2, 2, 1, managed::ClassOf<Color32>());
}
void Mesh::set_colors32(managed::Array* values)
{
    SetChannelArray(2, 2, 1, values);
}

void Mesh::SetVertices(managed::Object* list)
{
    SetChannelList(0, 0, 3, list);
}
void Mesh::SetNormals(managed::Object* list)
{
    SetChannelList(1, 0, 3, list);
}
void Mesh::SetTangents(managed::Object* list)
{
    SetChannelList(7, 0, 4, list);
}
void Mesh::SetColors(managed::Object* list)
{
    SetChannelList(2, 2, 1, list);
}

void Mesh::SetUVs(int32_t channel, managed::Object* list)
{
    if (uint32_t(channel) > 3u)
    {
        managed::Ref<managed::String> text = managed::String::NewUTF8(modulemesh_detail::kBadUVIndexMessage);
        Debug::LogError(text.Get());
        return;
    }
    SetChannelList(GetUVChannel(channel), 0, 2, list);
}
} // namespace QuarnEngine
