// The native side of QuarnEngine.Mesh's internal calls: managed arrays turned into element
// pointers and counts for the mesh's operations, and channel data back into new arrays. A
// managed mesh without a live native mesh raises NullReferenceException.
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/graphics/mesh/VertexRefill.h"

#include <cstddef>
#include <cstring>
#include "engine/core/geometry/TextureAtlas.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingListFill.h"
#include "engine/scripting/api/Rect.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshCombine.h"
#include "engine/graphics/mesh/PrimitiveObjects.h"
#include "engine/object/GameObject.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/mesh/VertexDataConversion.h"
#include "engine/object/Object.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/GraphicsDrawMesh.h"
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

// Floats per element for a float channel of the dimension, or 0 for a dimension with no element type.
int32_t FloatElementDimension(int32_t dimension)
{
    return dimension == 2 || dimension == 3 || dimension == 4 ? dimension : 0;
}

// Interleaved float elements copied out with a fixed-size copy per element.
template <int32_t Floats>
void CopyStridedAs(uint8_t* out, const StrideIterator& it, uint32_t count)
{
    for (uint32_t v = 0; v < count; ++v)
        std::memcpy(out + sizeof(float) * Floats * v, it.At(v), sizeof(float) * Floats);
}

void CopyStrided(uint8_t* out, const StrideIterator& it, int32_t dimension, uint32_t count)
{
    switch (dimension)
    {
    case 2:
        return CopyStridedAs<2>(out, it, count);
    case 3:
        return CopyStridedAs<3>(out, it, count);
    default:
        return CopyStridedAs<4>(out, it, count);
    }
}

// The channel's `count` vertices into `out` (elements of the asked form): float data of the asked
// dimension is copied as it is, without the general conversion.
void ExtractChannel(Mesh& mesh, int32_t channel, int32_t format, int32_t dimension, void* out, uint32_t count)
{
    if (channel == kShaderChannelColor)
    {
        if (format != 0)
            mesh.ExtractColorArray(static_cast<ColorRGBA32*>(out));
        else
            mesh.ExtractColorArrayFloat(static_cast<ColorRGBAf*>(out));
        return;
    }
    const VertexData& source = mesh.GetSharedData().vertexData;
    if (count == 0 || !source.HasChannel(channel) || source.GetDataPtr() == nullptr)
        return;
    const ChannelInfo& stored = source.GetChannel(channel);
    if (stored.format == kChannelFormatFloat && stored.dimension == dimension)
    {
        const StrideIterator it = mesh.GetChannelBegin(channel, kChannelFormatFloat, dimension);
        const size_t elementBytes = sizeof(float) * size_t(dimension);
        uint8_t* bytes = static_cast<uint8_t*>(out);
        if (it.stride == elementBytes)
            std::memcpy(bytes, it.pointer, elementBytes * count);
        else
            CopyStrided(bytes, it, dimension, count);
        return;
    }
    VertexData view;
    view.InitWithSingleChannel(out, count, ShaderChannel(channel),
                               ChannelFormatAndDimension{kChannelFormatFloat, uint8_t(dimension)});
    ConvertVertexData(count, 1u << channel, source, view);
}

managed::Array* GetAllocArrayFromChannelImpl(MObj* self, int32_t channel, int32_t format, int32_t dimension)
{
    Mesh& mesh = Self(self);
    const uint32_t count = mesh.GetVertexCount();
    if (channel == kShaderChannelColor)
    {
        managed::Array* array = NewArray(
            format != 0 ? managed::ClassOf<QuarnEngine::Color32>() : managed::ClassOf<QuarnEngine::Color>(), count);
        ExtractChannel(mesh, channel, format, dimension, array->GetData(), count);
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
    ExtractChannel(mesh, channel, format, dimension, array->GetData(), count);
    return array;
}

// The channel read straight into a List of the element form, as the array form reads it, without
// an array per call (a UI mesh effect reads every channel every rebuild). The list is left as it
// is for a channel or dimension the array form answers null for, or a list of another element size.
void GetListFromChannelImpl(MObj* self, MObj* list, int32_t channel, int32_t format, int32_t dimension)
{
    Mesh& mesh = Self(self);
    const uint32_t count = mesh.GetVertexCount();
    int32_t elementSize = 0;
    if (channel == kShaderChannelColor)
        elementSize = format != 0 ? int32_t(sizeof(ColorRGBA32)) : int32_t(sizeof(ColorRGBAf));
    else if (channel >= 0 && channel < kShaderChannelCount)
        elementSize = int32_t(sizeof(float)) * FloatElementDimension(dimension);
    if (elementSize == 0)
        return;
    void* out = ScriptingListPrepareFill(list, elementSize, int32_t(count));
    if (out == nullptr)
        return;
    // A float channel stored in the asked dimension is copied whole; anything else may leave
    // parts unwritten, which read as zero.
    const VertexData& stored = mesh.GetSharedData().vertexData;
    const bool copiedWhole = channel != kShaderChannelColor && stored.HasChannel(channel) &&
                             stored.GetDataPtr() != nullptr && stored.GetChannel(channel).format == kChannelFormatFloat &&
                             stored.GetChannel(channel).dimension == dimension;
    if (!copiedWhole)
        std::memset(out, 0, size_t(elementSize) * count);
    ExtractChannel(mesh, channel, format, dimension, out, count);
}

void PrefetchSpareForRefill(MObj* self)
{
    Self(self).PrefetchSpareForRefill();
}

// The caller writes every channel of every vertex right after (see VertexRefill.h).
void ExpectWholeVertexWrite(MObj* self, bool expect)
{
    if (expect)
        QuarnVertexRefill::ExpectWholeWrite(&Self(self).GetSharedData().vertexData);
    else
        QuarnVertexRefill::Drop();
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
    const int32_t* indices = static_cast<const int32_t*>(DataOf(values));
    // One pass finds the vertex range and whether every index lies in the mesh; the mesh then
    // skips its own check and range passes. An index outside takes the mesh's path, which
    // reports it.
    const uint32_t vertexCount = mesh.GetVertexCount();
    bool inMesh = n != 0 && indices != nullptr;
    uint32_t lo = 0xFFFFu, hi = 0;
    for (uint32_t i = 0; inMesh && i < n; ++i)
    {
        const uint32_t index = uint32_t(indices[i]);
        inMesh = index < vertexCount;
        lo = index < lo ? index : lo;
        hi = index > hi ? index : hi;
    }
    if (inMesh)
    {
        SubMeshIndexFacts facts;
        facts.firstVertex = lo;
        facts.vertexCount = hi - lo + 1;
        mesh.SetIndices(indices, n, subMesh, topology, calculateBounds ? 0x04u : 0x24u, &facts);
        return;
    }
    mesh.SetIndicesFrom32(indices, n, subMesh, topology, calculateBounds);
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
MeshBindingServices g_Services;

template <typename T>
T* Resolve(int32_t instanceID)
{
    Object* object = instanceID != 0 ? FindObjectInInstanceIDMap(instanceID) : nullptr;
    return object != nullptr && object->Is<T>() ? static_cast<T*>(object) : nullptr;
}

template <typename T>
T* NativeOf(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    return native != nullptr && native->Is<T>() ? static_cast<T*>(native) : nullptr;
}

// The elements of a script array of structures of `size` bytes (none for null; another
// element size raises ArgumentException rather than being read as this one).
const uint8_t* StructElements(managed::Array* array, int32_t size, int32_t& count)
{
    count = 0;
    if (array == nullptr)
        return nullptr;
    if (array->GetElementSize() != size)
        RaiseArgumentException("The array's element type does not match the call.");
    count = array->GetLength() > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(array->GetLength());
    return static_cast<const uint8_t*>(array->GetData());
}

MObj* CombineVertices(managed::Array* input, managed::String* name)
{
    int32_t count = 0;
    const uint8_t* elements = StructElements(input, int32_t(sizeof(MeshCombineVertexInput)), count);
    dynamic_array<MeshCombineRecord> records(kMemTempAlloc);
    records.resize_initialized(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        MeshCombineVertexInput element;
        std::memcpy(&element, elements + size_t(i) * sizeof(element), sizeof(element));
        MeshCombineRecord& record = records[size_t(i)];
        record.mesh = Resolve<Mesh>(element.meshInstanceID);
        std::memcpy(record.matrix.m_Data, element.matrix, sizeof(element.matrix));
        std::memcpy(record.lightmapScaleOffset, element.lightmapScaleOffset, sizeof(element.lightmapScaleOffset));
        std::memcpy(record.realtimeLightmapScaleOffset, element.realtimeLightmapScaleOffset,
                    sizeof(element.realtimeLightmapScaleOffset));
    }
    const core::string text = name != nullptr ? ScriptingStringToCoreString(name) : core::string();
    Mesh* mesh = CombineMeshVerticesForBatch(records.data(), count, text.c_str());
    return mesh != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(mesh)) : nullptr;
}

void CombineIndices(managed::Array* input, MObj* combined)
{
    Mesh* mesh = NativeOf<Mesh>(combined);
    int32_t count = 0;
    const uint8_t* elements = StructElements(input, int32_t(sizeof(MeshCombineIndexInput)), count);
    if (mesh == nullptr)
        return;
    dynamic_array<MeshCombineRecord> records(kMemTempAlloc);
    records.resize_initialized(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        MeshCombineIndexInput element;
        std::memcpy(&element, elements + size_t(i) * sizeof(element), sizeof(element));
        MeshCombineRecord& record = records[size_t(i)];
        record.mesh = Resolve<Mesh>(element.meshInstanceID);
        record.vertexOffset = element.vertexOffset;
        record.subMeshIndex = element.subMeshIndex;
        std::memcpy(record.matrix.m_Data, element.matrix, sizeof(element.matrix));
    }
    CombineMeshIndicesForBatch(records.data(), count, *mesh);
}

bool GenerateAtlasInternal(managed::Array* sizes, int32_t padding, int32_t atlasSize, MObj* rects)
{
    return GenerateAtlas(sizes, padding, atlasSize, rects);
}

// The record is the scripting side's own (QuarnEngine::Graphics::DrawMesh fills it), so both ends
// resolve the call with one signature.
void DrawMeshMatrix(QuarnEngine::Internal_DrawMeshMatrixArguments* arguments, MObj* block, MObj* material, MObj* mesh,
                    MObj* camera)
{
    Mesh* nativeMesh = NativeOf<Mesh>(mesh);
    if (arguments == nullptr || nativeMesh == nullptr)
        return; // the renderer draws nothing without a mesh
    MeshIntermediateDrawRequest request;
    request.mesh = nativeMesh;
    std::memcpy(request.matrix.m_Data, &arguments->matrix, sizeof(arguments->matrix));
    Material* nativeMaterial = NativeOf<Material>(material);
    request.materialInstanceID = nativeMaterial != nullptr ? nativeMaterial->GetInstanceID() : 0;
    request.layer = arguments->layer >= 0 && arguments->layer < 32 ? arguments->layer : 0;
    request.castShadows = arguments->castShadows & 3;
    request.receiveShadows = arguments->receiveShadows != 0;
    const int32_t subMeshes = nativeMesh->GetSubMeshCount();
    request.subMeshIndex = arguments->submeshIndex >= 0 && arguments->submeshIndex < subMeshes ? arguments->submeshIndex : 0;
    request.camera = NativeOf<Camera>(camera);
    if (arguments->probeAnchorInstanceId != 0)
    {
        request.setFlags |= (1u << 14) | (1u << 15);
        request.probeAnchorInstanceID = arguments->probeAnchorInstanceId;
    }
    if (arguments->useLightProbes != 0)
    {
        request.setFlags |= 1u << 16;
        request.clearFlags |= 1u << 17;
    }
    if (block != nullptr && g_Services.propertyBlockSheet != nullptr)
    {
        request.propertyBlock = g_Services.propertyBlockSheet(block);
        if (request.propertyBlock != nullptr)
            request.propertyBlock->ComputeHash();
    }
    if (g_Services.drawMeshIntermediate != nullptr)
        g_Services.drawMeshIntermediate(request);
}

void DrawTexture(const DrawTextureArguments* arguments)
{
    if (arguments == nullptr || g_Services.drawGUITexture == nullptr)
        return;
    g_Services.drawGUITexture(arguments->screenRect, NativeOf<Texture>(arguments->texture), arguments->sourceRect,
                              arguments->leftBorder, arguments->rightBorder, arguments->topBorder,
                              arguments->bottomBorder, arguments->color, 1.0f, arguments->value0, arguments->value1,
                              NativeOf<Material>(arguments->material), arguments->pass);
}
} // namespace meshbindings_detail

MeshBindingServices& GetMeshBindingServices()
{
    return meshbindings_detail::g_Services;
}

bool GenerateAtlas(managed::Array* sizes, int32_t padding, int32_t atlasSize, managed::Object* rects)
{
    int32_t count = 0;
    const uint8_t* elements = meshbindings_detail::StructElements(sizes, int32_t(sizeof(Vector2f)), count);
    dynamic_array<Vector2f> packed(kMemTempAlloc);
    packed.resize_uninitialized(size_t(count));
    if (count > 0)
        std::memcpy(packed.data(), elements, size_t(count) * sizeof(Vector2f));
    dynamic_array<Vector2f> positions(kMemTempAlloc);
    dynamic_array<int> pages(kMemTempAlloc);
    int pageCount = 0;
    if (!PackRectsIntoPages(packed, atlasSize, atlasSize, positions, pages, pageCount, nullptr, float(padding)) ||
        pageCount != 1)
        return false;
    QuarnEngine::Rect* out =
        static_cast<QuarnEngine::Rect*>(ScriptingListPrepareFill(rects, int32_t(sizeof(QuarnEngine::Rect)), count));
    if (out == nullptr)
        return false;
    for (int32_t i = 0; i < count; ++i)
        out[i] = QuarnEngine::Rect(positions[size_t(i)].x, positions[size_t(i)].y, packed[size_t(i)].x,
                                   packed[size_t(i)].y);
    return true;
}

namespace meshbindings_detail
{
// The scripting combine record: mesh instance id, sub-mesh index, transform (16 floats by
// column); a longer record may carry the lightmap and realtime lightmap scale-offsets after it.
const int32_t kCombineRecordSize = 72;
const int32_t kCombineRecordWithLightmapsSize = 104;

void CombineMeshes(MObj* self, managed::Array* instances, bool mergeSubMeshes, bool useMatrices, bool hasLightmapData)
{
    Mesh& target = Self(self);
    const int32_t elementSize = instances != nullptr ? instances->GetElementSize() : kCombineRecordSize;
    if (elementSize < kCombineRecordSize)
        RaiseArgumentException("The array's element type is not CombineInstance.");
    const uint32_t count = instances != nullptr ? uint32_t(instances->GetLength()) : 0u;
    dynamic_array<MeshCombineInstance> records(kMemTempAlloc);
    records.resize_initialized(count, MeshCombineInstance());
    const uint8_t* data = static_cast<const uint8_t*>(DataOf(instances));
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* element = data + size_t(i) * size_t(elementSize);
        int32_t meshID = 0, subMesh = 0;
        std::memcpy(&meshID, element, 4);
        std::memcpy(&subMesh, element + 4, 4);
        MeshCombineInstance& record = records[i];
        record.mesh = meshID != 0 ? PPtr<Mesh>(meshID).Dereference() : nullptr;
        record.subMeshIndex = subMesh;
        std::memcpy(&record.transform.m_Data[0], element + 8, sizeof(float) * 16);
        if (hasLightmapData && elementSize >= kCombineRecordWithLightmapsSize)
        {
            std::memcpy(&record.lightmapScaleOffset, element + 72, sizeof(Vector4f));
            std::memcpy(&record.realtimeLightmapScaleOffset, element + 88, sizeof(Vector4f));
        }
    }
    Mesh::CombineMeshes(records.data(), records.size(), target, mergeSubMeshes, useMatrices);
}

// A list's backing array as it is (its length is the list's capacity); null for null.
managed::Array* ExtractArrayFromList(managed::Object* list)
{
    return ScriptingListGetItems(list);
}

managed::Object* CombineInstanceGetMesh(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Mesh* mesh = PPtr<Mesh>(instanceID).Dereference();
    return mesh != nullptr ? static_cast<managed::Object*>(GetScriptingWrapperForObject(mesh)) : nullptr;
}
// Static batching's combine halves over the mesh combiner: the script's records as combine
// instances; the vertices transformed by each record's matrix, the indices one sub-mesh per
// record, rebased by the record's vertex offset.
// Records whose mesh is missing or cannot take part (no CPU data, a sub-mesh outside it: the
// script's ids and indices are not trusted) are left out.
void ToCombineInstances(const MeshCombineRecord* records, int count, dynamic_array<MeshCombineInstance>& out)
{
    out.clear_dealloc();
    for (int i = 0; i < count; ++i)
    {
        MeshCombineInstance instance;
        instance.mesh = records[i].mesh;
        instance.subMeshIndex = records[i].subMeshIndex;
        instance.transform = records[i].matrix;
        instance.vertexOffset = records[i].vertexOffset;
        std::memcpy(&instance.lightmapScaleOffset, records[i].lightmapScaleOffset, sizeof(Vector4f));
        std::memcpy(&instance.realtimeLightmapScaleOffset, records[i].realtimeLightmapScaleOffset, sizeof(Vector4f));
        if (instance.mesh != nullptr && IsCombineInstanceUsable(instance))
            out.push_back(instance);
    }
}

void CombineVerticesWithCombiner(const MeshCombineRecord* records, int count, const char* name, Mesh& target)
{
    dynamic_array<MeshCombineInstance> instances(kMemTempAlloc);
    ToCombineInstances(records, count, instances);
    uint64_t total = 0;
    for (const MeshCombineInstance& instance : instances)
        total += instance.mesh->GetVertexCount();
    if (total > kMaxCombinedVertices)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Cannot combine meshes into %s: the result would have %llu vertices, more than 65535.",
                            name, static_cast<unsigned long long>(total));
        return;
    }
    CombineMeshVerticesIntoMesh(instances.data(), instances.size(), name, target, true);
}

void CombineIndicesWithCombiner(const MeshCombineRecord* records, int count, Mesh& target)
{
    dynamic_array<MeshCombineInstance> instances(kMemTempAlloc);
    ToCombineInstances(records, count, instances);
    CombineMeshIndicesIntoMesh(instances.data(), instances.size(), target, false, true);
}

// "QuarnEngine.GameObject::CreatePrimitive": null for a type outside 0..5.
MObj* CreatePrimitiveObject(int32_t type)
{
    GameObject* go = CreatePrimitive(type);
    return go != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(go)) : nullptr;
}
} // namespace meshbindings_detail

Mesh* CombineMeshVerticesForBatch(const MeshCombineRecord* records, int count, const char* name)
{
    Object* produced = Object::Produce(TypeOf<Mesh>(), 0, kMemBaseObject, kCreateObjectDefault);
    if (produced == nullptr)
        return nullptr;
    produced->Reset();
    produced->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    Mesh* mesh = static_cast<Mesh*>(produced);
    mesh->SetName(name);
    if (meshbindings_detail::g_Services.combineVertices != nullptr)
        meshbindings_detail::g_Services.combineVertices(records, count, name, *mesh);
    return mesh;
}

void CombineMeshIndicesForBatch(const MeshCombineRecord* records, int count, Mesh& target)
{
    if (meshbindings_detail::g_Services.combineIndices != nullptr)
        meshbindings_detail::g_Services.combineIndices(records, count, target);
    target.SetIsReadable(false);
    target.SetKeepIndices(true);
    target.PostLoad(0);
}

void RegisterMeshScriptingCalls()
{
    namespace d = meshbindings_detail;
    using managed::RegisterTypedInternalCall;
    // The mesh combiner serves static batching unless a caller installed its own.
    if (d::g_Services.combineVertices == nullptr)
        d::g_Services.combineVertices = &d::CombineVerticesWithCombiner;
    if (d::g_Services.combineIndices == nullptr)
        d::g_Services.combineIndices = &d::CombineIndicesWithCombiner;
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
    RegisterTypedInternalCall("QuarnEngine.Mesh::GetListFromChannelImpl", &d::GetListFromChannelImpl);
    RegisterTypedInternalCall("QuarnEngine.Mesh::HasChannel", &d::HasChannel);
    RegisterTypedInternalCall("QuarnEngine.Mesh::ExpectWholeVertexWrite", &d::ExpectWholeVertexWrite);
    RegisterTypedInternalCall("QuarnEngine.Mesh::PrefetchSpareForRefill", &d::PrefetchSpareForRefill);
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
    RegisterTypedInternalCall("QuarnEngine.StaticBatchingHelper::InternalCombineVertices", &d::CombineVertices);
    RegisterTypedInternalCall("QuarnEngine.StaticBatchingHelper::InternalCombineIndices", &d::CombineIndices);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::GenerateAtlasInternal", &d::GenerateAtlasInternal);
    RegisterTypedInternalCall("QuarnEngine.Graphics::Internal_DrawMeshMatrix", &d::DrawMeshMatrix);
    RegisterTypedInternalCall("QuarnEngine.Graphics::Internal_DrawTexture", &d::DrawTexture);
    RegisterTypedInternalCall("QuarnEngine.Mesh::CombineMeshes", &d::CombineMeshes);
    RegisterTypedInternalCall("QuarnEngine.Mesh::ExtractArrayFromList", &d::ExtractArrayFromList);
    RegisterTypedInternalCall("QuarnEngine.CombineInstanceHelper::GetMesh", &d::CombineInstanceGetMesh);
    RegisterTypedInternalCall("QuarnEngine.GameObject::CreatePrimitive", &d::CreatePrimitiveObject);
}
