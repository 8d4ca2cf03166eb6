// The native side of QuarnEngine.Mesh's internal calls: managed arrays turned into element
// pointers and counts for the mesh's operations, and channel data back into new arrays. A
// managed mesh without a live native mesh raises NullReferenceException.
#include "engine/graphics/mesh/bindings/MeshBindings.h"

#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/mesh/VertexDataConversion.h"
#include "engine/object/Object.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace meshbindings_detail
{
typedef managed::Object MObj;

const char* const kChannelNames[kShaderChannelCount] = {"vertices", "normals", "colors", "uv",
                                                        "uv2",      "uv3",     "uv4",    "tangents"};

Mesh& Self(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<Mesh>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<Mesh*>(native);
}

const char* NameOf(const Mesh& mesh)
{
    return mesh.GetName() != nullptr ? mesh.GetName() : "";
}

// The element count handed over with an array: refused (logged, false) when negative, when
// larger than the array, or non-zero with no array, so the mesh never reads past the managed
// data; the array's elements must have the size the operation reads.
bool CheckedCount(managed::Array* array, int32_t count, int32_t elementSize, uint32_t& out)
{
    out = 0;
    const uint64_t length = array != nullptr ? array->GetLength() : 0;
    if (count < 0 || uint64_t(count) > length)
    {
        ErrorStringMsg("Mesh array of %llu elements cannot supply %d elements.", (unsigned long long)length, count);
        return false;
    }
    if (array != nullptr && count > 0 && array->GetElementSize() != elementSize)
        RaiseArgumentException("The array's element type does not match the mesh channel.");
    out = uint32_t(count);
    return true;
}

const void* DataOf(managed::Array* array)
{
    return array != nullptr ? array->GetData() : nullptr;
}

managed::Array* NewArray(managed::Class* element, uint32_t length)
{
    managed::Ref<managed::Array> array = managed::Array::New(element, length);
    if (!array)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    return static_cast<managed::Array*>(managed::KeepLocal(array.Get()));
}

managed::Array* IntArray(const dynamic_array<int32_t>& values)
{
    managed::Array* array = NewArray(managed::Corlib().int32, uint32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        array->Data<int32_t>()[i] = values[i];
    return array;
}

void InternalCreate(MObj* self)
{
    Object* object = Object::Produce(TypeOf<Mesh>(), 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return;
    object->Reset();
    AttachScriptingWrapper(self, object);
    object->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}

void Clear(MObj* self, bool keepVertexLayout)
{
    Self(self).Clear(keepVertexLayout);
}

bool GetCanAccess(MObj* self)
{
    return Self(self).IsReadable();
}

void PrintErrorCantAccessMesh(MObj* self, int32_t channel)
{
    const Mesh& mesh = Self(self);
    const char* name = channel >= 0 && channel < kShaderChannelCount ? kChannelNames[channel] : "";
    ErrorStringMsg("Not allowed to access %s on mesh '%s' (isReadable is false; Read/Write must be enabled in import "
                   "settings)",
                   name, NameOf(mesh));
}

void PrintErrorCantAccessMeshForIndices(MObj* self)
{
    const Mesh& mesh = Self(self);
    ErrorStringMsg("Not allowed to access %s on mesh '%s' (isReadable is false; Read/Write must be enabled in import "
                   "settings)",
                   "triangles/indices", NameOf(mesh));
}

int32_t InstanceIdOrZero(MObj* self)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(self));
    return native != nullptr && native->Is<Mesh>() ? native->GetInstanceID() : 0;
}

void PrintErrorBadSubmeshIndexTriangles(MObj* self)
{
    WriteLogEntry("Failed getting triangles. Submesh index is out of bounds.", 0, __FILE__, __LINE__, kLogModeError,
                  InstanceIdOrZero(self));
}

void PrintErrorBadSubmeshIndexIndices(MObj* self)
{
    WriteLogEntry("Failed getting indices. Submesh index is out of bounds.", 0, __FILE__, __LINE__, kLogModeError,
                  InstanceIdOrZero(self));
}

void SetArrayForChannelImpl(MObj* self, int32_t channel, int32_t format, int32_t dimension, managed::Array* values,
                            int32_t count)
{
    Mesh& mesh = Self(self);
    uint32_t n = 0;
    switch (channel)
    {
    case kShaderChannelVertex:
        if (CheckedCount(values, count, 12, n))
            mesh.SetVertices(static_cast<const Vector3f*>(DataOf(values)), n);
        break;
    case kShaderChannelNormal:
        if (CheckedCount(values, count, 12, n))
            mesh.SetNormals(static_cast<const Vector3f*>(DataOf(values)), n);
        break;
    case kShaderChannelColor:
        if (format != 0)
        {
            if (CheckedCount(values, count, 4, n))
                mesh.SetColors32(static_cast<const ColorRGBA32*>(DataOf(values)), n);
        }
        else if (CheckedCount(values, count, 16, n))
            mesh.SetColors(static_cast<const ColorRGBAf*>(DataOf(values)), n);
        break;
    case kShaderChannelTexCoord0:
    case kShaderChannelTexCoord1:
    case kShaderChannelTexCoord2:
    case kShaderChannelTexCoord3:
        // Any other dimension does nothing.
        if (dimension >= 2 && dimension <= 4 && CheckedCount(values, count, 4 * dimension, n))
            mesh.SetUVs(channel - kShaderChannelTexCoord0, static_cast<const float*>(DataOf(values)), dimension, n);
        break;
    case kShaderChannelTangent:
        if (CheckedCount(values, count, 16, n))
            mesh.SetTangents(static_cast<const Vector4f*>(DataOf(values)), n);
        break;
    default:
        break; // unknown channels do nothing
    }
}

managed::Array* GetAllocArrayFromChannelImpl(MObj* self, int32_t channel, int32_t format, int32_t dimension)
{
    Mesh& mesh = Self(self);
    const uint32_t count = mesh.GetVertexCount();
    if (channel == kShaderChannelColor)
    {
        if (format != 0)
        {
            managed::Array* array = NewArray(managed::ClassOf<QuarnEngine::Color32>(), count);
            mesh.ExtractColorArray(array->Data<ColorRGBA32>());
            return array;
        }
        managed::Array* array = NewArray(managed::ClassOf<QuarnEngine::Color>(), count);
        mesh.ExtractColorArrayFloat(array->Data<ColorRGBAf>());
        return array;
    }
    if (channel < 0 || channel >= kShaderChannelCount)
        return nullptr;
    managed::Class* element = dimension == 2   ? managed::ClassOf<QuarnEngine::Vector2>()
                              : dimension == 3 ? managed::ClassOf<QuarnEngine::Vector3>()
                              : dimension == 4 ? managed::ClassOf<QuarnEngine::Vector4>()
                                               : nullptr;
    if (element == nullptr)
        return nullptr;
    managed::Array* array = NewArray(element, count);
    const VertexData& source = mesh.GetSharedData().vertexData;
    if (count == 0 || !source.HasChannel(channel) || source.GetDataPtr() == nullptr)
        return array;
    VertexData view;
    view.InitWithSingleChannel(array->GetData(), count, ShaderChannel(channel),
                               ChannelFormatAndDimension{kChannelFormatFloat, uint8_t(dimension)});
    ConvertVertexData(count, 1u << channel, source, view);
    return array;
}

bool HasChannel(MObj* self, int32_t channel)
{
    const Mesh& mesh = Self(self);
    if (channel < 0 || channel >= kShaderChannelCount)
        return false;
    return mesh.GetSharedData().vertexData.HasChannel(channel);
}

managed::Array* GetTrianglesImpl(MObj* self, int32_t subMesh)
{
    const Mesh& mesh = Self(self);
    dynamic_array<int32_t> triangles(kMemTempAlloc);
    if (subMesh == -1)
        mesh.GetTriangles(triangles);
    else
        mesh.GetTriangles(triangles, subMesh);
    return IntArray(triangles);
}

managed::Array* GetIndicesImpl(MObj* self, int32_t subMesh)
{
    const Mesh& mesh = Self(self);
    dynamic_array<int32_t> indices(kMemTempAlloc);
    mesh.GetIndices(indices, subMesh);
    return IntArray(indices);
}

void SetMeshIndices(MObj* self, int32_t subMesh, int32_t topology, managed::Array* values, int32_t count,
                    bool calculateBounds)
{
    Mesh& mesh = Self(self);
    uint32_t n = 0;
    if (!CheckedCount(values, count, 4, n))
        return;
    if (subMesh == -1)
    {
        mesh.SetSubMeshCount(1, false);
        subMesh = 0;
    }
    mesh.SetIndicesFrom32(static_cast<const int32_t*>(DataOf(values)), n, subMesh, topology, calculateBounds);
}

void SetTrianglesImpl(MObj* self, int32_t subMesh, managed::Array* values, int32_t count, bool calculateBounds)
{
    SetMeshIndices(self, subMesh, kMeshTopologyTriangles, values, count, calculateBounds);
}

void SetIndicesImpl(MObj* self, int32_t subMesh, int32_t topology, managed::Array* values, int32_t count,
                    bool calculateBounds)
{
    SetMeshIndices(self, subMesh, topology, values, count, calculateBounds);
}

void GetBounds(MObj* self, QuarnEngine::Bounds* out)
{
    const AABB& box = Self(self).GetLocalAABB();
    out->m_Center = QuarnEngine::Vector3(box.center.x, box.center.y, box.center.z);
    out->m_Extents = QuarnEngine::Vector3(box.extent.x, box.extent.y, box.extent.z);
}

void SetBounds(MObj* self, const QuarnEngine::Bounds* value)
{
    Self(self).SetBounds(AABB(Vector3f(value->m_Center.x, value->m_Center.y, value->m_Center.z),
                              Vector3f(value->m_Extents.x, value->m_Extents.y, value->m_Extents.z)));
}

void RecalculateBounds(MObj* self)
{
    Mesh& mesh = Self(self);
    if (mesh.IsReadable())
        mesh.RecalculateBounds();
    else
        ErrorStringMsg("Not allowed to call RecalculateBounds() on mesh '%s'", NameOf(mesh));
}

void RecalculateNormals(MObj* self)
{
    Mesh& mesh = Self(self);
    if (mesh.IsReadable())
        mesh.RecalculateNormals();
    else
        ErrorStringMsg("Not allowed to call RecalculateNormals() on mesh '%s'", NameOf(mesh));
}

void MarkDynamic(MObj* self)
{
    Self(self).MarkDynamic();
}

int32_t GetVertexCount(MObj* self)
{
    return int32_t(Self(self).GetVertexCount());
}

int32_t GetSubMeshCount(MObj* self)
{
    return Self(self).GetSubMeshCount();
}

managed::Array* GetBoneWeights(MObj* self)
{
    const Mesh& mesh = Self(self);
    const dynamic_array<BoneWeights4>& skin = mesh.GetSharedData().skin;
    managed::Array* array = NewArray(managed::ClassOf<QuarnEngine::BoneWeight>(), uint32_t(skin.size()));
    static_assert(sizeof(QuarnEngine::BoneWeight) == sizeof(BoneWeights4), "one 32-byte record per vertex");
    if (!skin.empty())
        std::memcpy(array->GetData(), skin.data(), skin.size() * sizeof(BoneWeights4));
    return array;
}

void SetBoneWeights(MObj* self, managed::Array* values)
{
    Mesh& mesh = Self(self);
    uint32_t count = 0;
    if (!CheckedCount(values, values != nullptr ? int32_t(values->GetLength()) : 0, 32, count))
        return;
    mesh.SetBoneWeights(static_cast<const BoneWeights4*>(DataOf(values)), count);
}

managed::Array* GetBindposes(MObj* self)
{
    const Mesh& mesh = Self(self);
    const dynamic_array<Matrix4x4f>& poses = mesh.GetSharedData().bindPose;
    managed::Array* array = NewArray(managed::ClassOf<QuarnEngine::Matrix4x4>(), uint32_t(poses.size()));
    static_assert(sizeof(QuarnEngine::Matrix4x4) == sizeof(Matrix4x4f), "the same 16 floats by columns");
    if (!poses.empty())
        std::memcpy(array->GetData(), poses.data(), poses.size() * sizeof(Matrix4x4f));
    return array;
}

void SetBindposes(MObj* self, managed::Array* values)
{
    Mesh& mesh = Self(self);
    uint32_t count = 0;
    if (!CheckedCount(values, values != nullptr ? int32_t(values->GetLength()) : 0, 64, count))
        return;
    mesh.SetBindposes(static_cast<const Matrix4x4f*>(DataOf(values)), count);
}

void SetSubMeshCount(MObj* self, int32_t count)
{
    Mesh& mesh = Self(self);
    if (count < 0)
    {
        ErrorStringMsg("subMeshCount can't be set to negative value");
        return;
    }
    mesh.SetSubMeshCount(count, true);
}
} // namespace meshbindings_detail

void RegisterMeshScriptingCalls()
{
    namespace d = meshbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Mesh::Internal_Create", &d::InternalCreate);
    RegisterTypedInternalCall("QuarnEngine.Mesh::Clear", &d::Clear);
    RegisterTypedInternalCall("QuarnEngine.Mesh::get_canAccess", &d::GetCanAccess);
    RegisterTypedInternalCall("QuarnEngine.Mesh::PrintErrorCantAccessMesh", &d::PrintErrorCantAccessMesh);
    RegisterTypedInternalCall("QuarnEngine.Mesh::PrintErrorCantAccessMeshForIndices",
                              &d::PrintErrorCantAccessMeshForIndices);
    RegisterTypedInternalCall("QuarnEngine.Mesh::PrintErrorBadSubmeshIndexTriangles",
                              &d::PrintErrorBadSubmeshIndexTriangles);
    RegisterTypedInternalCall("QuarnEngine.Mesh::PrintErrorBadSubmeshIndexIndices", &d::PrintErrorBadSubmeshIndexIndices);
    RegisterTypedInternalCall("QuarnEngine.Mesh::SetArrayForChannelImpl", &d::SetArrayForChannelImpl);
    RegisterTypedInternalCall("QuarnEngine.Mesh::GetAllocArrayFromChannelImpl", &d::GetAllocArrayFromChannelImpl);
    RegisterTypedInternalCall("QuarnEngine.Mesh::HasChannel", &d::HasChannel);
    RegisterTypedInternalCall("QuarnEngine.Mesh::GetTrianglesImpl", &d::GetTrianglesImpl);
    RegisterTypedInternalCall("QuarnEngine.Mesh::GetIndicesImpl", &d::GetIndicesImpl);
    RegisterTypedInternalCall("QuarnEngine.Mesh::SetTrianglesImpl", &d::SetTrianglesImpl);
    RegisterTypedInternalCall("QuarnEngine.Mesh::SetIndicesImpl", &d::SetIndicesImpl);
    RegisterTypedInternalCall("QuarnEngine.Mesh::INTERNAL_get_bounds", &d::GetBounds);
    RegisterTypedInternalCall("QuarnEngine.Mesh::INTERNAL_set_bounds", &d::SetBounds);
    RegisterTypedInternalCall("QuarnEngine.Mesh::RecalculateBounds", &d::RecalculateBounds);
    RegisterTypedInternalCall("QuarnEngine.Mesh::RecalculateNormals", &d::RecalculateNormals);
    RegisterTypedInternalCall("QuarnEngine.Mesh::MarkDynamic", &d::MarkDynamic);
    RegisterTypedInternalCall("QuarnEngine.Mesh::get_vertexCount", &d::GetVertexCount);
    RegisterTypedInternalCall("QuarnEngine.Mesh::get_subMeshCount", &d::GetSubMeshCount);
    RegisterTypedInternalCall("QuarnEngine.Mesh::set_subMeshCount", &d::SetSubMeshCount);
    RegisterTypedInternalCall("QuarnEngine.Mesh::get_boneWeights", &d::GetBoneWeights);
    RegisterTypedInternalCall("QuarnEngine.Mesh::set_boneWeights", &d::SetBoneWeights);
    RegisterTypedInternalCall("QuarnEngine.Mesh::get_bindposes", &d::GetBindposes);
    RegisterTypedInternalCall("QuarnEngine.Mesh::set_bindposes", &d::SetBindposes);
}
