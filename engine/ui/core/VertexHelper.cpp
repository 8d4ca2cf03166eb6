#include "engine/ui/core/VertexHelper.h"

#include "engine/scripting/api/ModuleClasses.h"
#include "engine/ui/canvas/bindings/StreamValueEquality.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/core/UIComponentBase.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace vertexhelper_detail
{
using QuarnEngine::Color32;
using QuarnEngine::UIVertex;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using QuarnEngine::Vector4;

enum MeshChannel : int32_t
{
    kChannelVertex = 0,
    kChannelNormal = 1,
    kChannelColor = 2,
    kChannelTexCoord0 = 3,
    kChannelTangent = 7,
};

// `n` new slots at the list's end, grown as repeated Adds would grow it, with the size set once:
// the caller writes every slot (no per-item capacity check or version step).
template <typename T>
T* AppendSlots(managed::List<T>* list, int32_t n)
{
    const int32_t old = list->Count();
    const int32_t needed = old + n;
    const int32_t capacity = list->Capacity();
    if (needed > capacity)
    {
        int32_t grown = capacity == 0 ? 4 : capacity * 2;
        while (grown < needed)
            grown *= 2;
        list->EnsureCapacity(grown);
    }
    list->ResizeForFill(needed);
    return list->Items()->template Data<T>() + old;
}

template <typename T>
void AppendArray(managed::List<T>* list, managed::Array* array)
{
    const int32_t n = array != nullptr ? int32_t(array->GetLength()) : 0;
    if (n == 0)
        return;
    T* out = AppendSlots(list, n);
    const T* in = array->Data<T>();
    for (int32_t i = 0; i < n; ++i)
        out[i] = in[i];
}

template <typename T>
void CopyList(managed::List<T>* to, const managed::List<T>* from)
{
    to->Clear();
    const int32_t n = from->Count();
    if (n == 0)
        return;
    T* out = AppendSlots(to, n);
    const T* in = from->Items()->template Data<T>();
    for (int32_t i = 0; i < n; ++i)
        out[i] = in[i];
}

// The mesh's channel appended to the (empty, pooled) list as the array form gives it, filled in
// place when the mesh module offers it: no array per channel per rebuild.
template <typename T>
void ReadChannel(QuarnEngine::Mesh* mesh, int32_t channel, int32_t format, int32_t dimension, managed::List<T>* list)
{
    static managed::OptionalInternalCall<void (*)(managed::Object*, managed::Object*, int32_t, int32_t, int32_t)> fill(
        "QuarnEngine.Mesh::GetListFromChannelImpl");
    static managed::InternalCall<bool (*)(managed::Object*, int32_t)> has("QuarnEngine.Mesh::HasChannel");
    auto call = fill.Get();
    // An unreadable mesh takes the array form, which reports the access error.
    if (call != nullptr && list->Count() == 0 && mesh->get_canAccess())
    {
        if (has(mesh, channel))
            call(mesh, list, channel, format, dimension);
        return;
    }
    AppendArray(list, mesh->GetAllocArrayFromChannel(channel, format, dimension).Get());
}

// The list's item array and count, as the mesh's channel setters take them.
template <typename T>
void SetChannel(QuarnEngine::Mesh* mesh, int32_t channel, int32_t format, int32_t dimension, managed::List<T>* list)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, int32_t, int32_t, managed::Array*, int32_t)> call(
        "QuarnEngine.Mesh::SetArrayForChannelImpl");
    call(mesh, channel, format, dimension, list->Items(), list->Count());
}
} // namespace vertexhelper_detail

namespace UICore
{
const QuarnEngine::Vector3 VertexHelper::s_DefaultNormal(0.0f, 0.0f, -1.0f);
const QuarnEngine::Vector4 VertexHelper::s_DefaultTangent(1.0f, 0.0f, 0.0f, -1.0f);

VertexHelper::VertexHelper()
{
    TakeLists();
}

VertexHelper::VertexHelper(QuarnEngine::Mesh* mesh)
{
    namespace d = vertexhelper_detail;
    TakeLists();
    if (mesh == nullptr)
        managed::ThrowNullReference();
    d::ReadChannel(mesh, d::kChannelVertex, 0, 3, m_Positions.Get());
    d::ReadChannel(mesh, d::kChannelColor, 1, 4, m_Colors.Get());
    d::ReadChannel(mesh, d::kChannelTexCoord0, 0, 2, m_Uv0.Get());
    d::ReadChannel(mesh, d::kChannelTexCoord0 + 1, 0, 2, m_Uv1.Get());
    d::ReadChannel(mesh, d::kChannelTexCoord0 + 2, 0, 2, m_Uv2.Get());
    d::ReadChannel(mesh, d::kChannelTexCoord0 + 3, 0, 2, m_Uv3.Get());
    d::ReadChannel(mesh, d::kChannelNormal, 0, 3, m_Normals.Get());
    d::ReadChannel(mesh, d::kChannelTangent, 0, 4, m_Tangents.Get());
    static managed::InternalCall<int32_t (*)(managed::Object*)> subMeshCount("QuarnEngine.Mesh::get_subMeshCount");
    if (subMeshCount(mesh) > 0)
        d::AppendArray(m_Indices.Get(), mesh->GetTriangles(0).Get());
}

VertexHelper::~VertexHelper() = default;

void VertexHelper::TakeLists()
{
    m_Positions = SharedListPool<QuarnEngine::Vector3>::Get();
    m_Colors = SharedListPool<QuarnEngine::Color32>::Get();
    m_Uv0 = SharedListPool<QuarnEngine::Vector2>::Get();
    m_Uv1 = SharedListPool<QuarnEngine::Vector2>::Get();
    m_Uv2 = SharedListPool<QuarnEngine::Vector2>::Get();
    m_Uv3 = SharedListPool<QuarnEngine::Vector2>::Get();
    m_Normals = SharedListPool<QuarnEngine::Vector3>::Get();
    m_Tangents = SharedListPool<QuarnEngine::Vector4>::Get();
    m_Indices = SharedListPool<int32_t>::Get();
}

void VertexHelper::Dispose()
{
    // Disposing twice (a script's Release, then the owner's) gives nothing back twice.
    if (!m_Positions)
        return;
    SharedListPool<QuarnEngine::Vector3>::Release(m_Positions);
    SharedListPool<QuarnEngine::Color32>::Release(m_Colors);
    SharedListPool<QuarnEngine::Vector2>::Release(m_Uv0);
    SharedListPool<QuarnEngine::Vector2>::Release(m_Uv1);
    SharedListPool<QuarnEngine::Vector2>::Release(m_Uv2);
    SharedListPool<QuarnEngine::Vector2>::Release(m_Uv3);
    SharedListPool<QuarnEngine::Vector3>::Release(m_Normals);
    SharedListPool<QuarnEngine::Vector4>::Release(m_Tangents);
    SharedListPool<int32_t>::Release(m_Indices);
    m_Positions = nullptr;
    m_Colors = nullptr;
    m_Uv0 = nullptr;
    m_Uv1 = nullptr;
    m_Uv2 = nullptr;
    m_Uv3 = nullptr;
    m_Normals = nullptr;
    m_Tangents = nullptr;
    m_Indices = nullptr;
}

void VertexHelper::Clear()
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    m_Positions->Clear();
    m_Colors->Clear();
    m_Uv0->Clear();
    m_Uv1->Clear();
    m_Uv2->Clear();
    m_Uv3->Clear();
    m_Normals->Clear();
    m_Tangents->Clear();
    m_Indices->Clear();
}

int32_t VertexHelper::GetVertexCount() const
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    return m_Positions->Count();
}

int32_t VertexHelper::GetIndexCount() const
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    return m_Indices->Count();
}

void VertexHelper::ReadVertex(QuarnEngine::UIVertex& vertex, int32_t index) const
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    vertex.position = m_Positions->Get(index);
    vertex.color = m_Colors->Get(index);
    vertex.uv0 = m_Uv0->Get(index);
    vertex.uv1 = m_Uv1->Get(index);
    vertex.uv2 = m_Uv2->Get(index);
    vertex.uv3 = m_Uv3->Get(index);
    vertex.normal = m_Normals->Get(index);
    vertex.tangent = m_Tangents->Get(index);
}

void VertexHelper::WriteVertex(const QuarnEngine::UIVertex& vertex, int32_t index)
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    m_Positions->Set(index, vertex.position);
    m_Colors->Set(index, vertex.color);
    m_Uv0->Set(index, vertex.uv0);
    m_Uv1->Set(index, vertex.uv1);
    m_Uv2->Set(index, vertex.uv2);
    m_Uv3->Set(index, vertex.uv3);
    m_Normals->Set(index, vertex.normal);
    m_Tangents->Set(index, vertex.tangent);
}

void VertexHelper::AddVertex(const QuarnEngine::Vector3& position, QuarnEngine::Color32 color,
                             const QuarnEngine::Vector2& uv0, const QuarnEngine::Vector2& uv1,
                             const QuarnEngine::Vector3& normal, const QuarnEngine::Vector4& tangent)
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    m_Positions->Add(position);
    m_Colors->Add(color);
    m_Uv0->Add(uv0);
    m_Uv1->Add(uv1);
    m_Uv2->Add(QuarnEngine::Vector2(0, 0));
    m_Uv3->Add(QuarnEngine::Vector2(0, 0));
    m_Normals->Add(normal);
    m_Tangents->Add(tangent);
}

void VertexHelper::AddVertex(const QuarnEngine::Vector3& position, QuarnEngine::Color32 color,
                             const QuarnEngine::Vector2& uv0)
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    AddVertex(position, color, uv0, QuarnEngine::Vector2(0, 0), s_DefaultNormal, s_DefaultTangent);
}

void VertexHelper::AddVertex(const QuarnEngine::UIVertex& v)
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    AddVertex(v.position, v.color, v.uv0, v.uv1, v.normal, v.tangent);
}

void VertexHelper::AddSimpleQuad(const QuarnEngine::Vector3* positions, QuarnEngine::Color32 color,
                                 const QuarnEngine::Vector2* uvs, int32_t start)
{
    namespace d = vertexhelper_detail;
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    QuarnEngine::Vector3* p = d::AppendSlots(m_Positions.Get(), 4);
    QuarnEngine::Color32* c = d::AppendSlots(m_Colors.Get(), 4);
    QuarnEngine::Vector2* t0 = d::AppendSlots(m_Uv0.Get(), 4);
    QuarnEngine::Vector2* t1 = d::AppendSlots(m_Uv1.Get(), 4);
    QuarnEngine::Vector2* t2 = d::AppendSlots(m_Uv2.Get(), 4);
    QuarnEngine::Vector2* t3 = d::AppendSlots(m_Uv3.Get(), 4);
    QuarnEngine::Vector3* n = d::AppendSlots(m_Normals.Get(), 4);
    QuarnEngine::Vector4* g = d::AppendSlots(m_Tangents.Get(), 4);
    const QuarnEngine::Vector2 zero(0, 0);
    for (int32_t k = 0; k < 4; ++k)
    {
        p[k] = positions[k];
        c[k] = color;
        t0[k] = uvs[k];
        t1[k] = zero;
        t2[k] = zero;
        t3[k] = zero;
        n[k] = s_DefaultNormal;
        g[k] = s_DefaultTangent;
    }
    int32_t* i = d::AppendSlots(m_Indices.Get(), 6);
    i[0] = start;
    i[1] = start + 1;
    i[2] = start + 2;
    i[3] = start + 2;
    i[4] = start + 3;
    i[5] = start;
}

void VertexHelper::AddTriangle(int32_t a, int32_t b, int32_t c)
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    m_Indices->Add(a);
    m_Indices->Add(b);
    m_Indices->Add(c);
}

void VertexHelper::AddQuad(const QuarnEngine::UIVertex* corners, int32_t count)
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    const int32_t start = GetVertexCount();
    for (int32_t k = 0; k < 4; ++k)
    {
        if (corners == nullptr || k >= count)
            managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
        AddVertex(corners[k]);
    }
    AddTriangle(start, start + 1, start + 2);
    AddTriangle(start + 2, start + 3, start);
}

void VertexHelper::AddVertexStream(managed::List<QuarnEngine::UIVertex>* vertices, managed::List<int32_t>* indices)
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    if (vertices != nullptr)
    {
        static managed::InternalCall<void (*)(managed::Object*, managed::Object*, managed::Object*, managed::Object*,
                                              managed::Object*, managed::Object*, managed::Object*, managed::Object*,
                                              managed::Object*)>
            split("QuarnEngine.CanvasRenderer::SplitUIVertexStreamsInternal");
        split(vertices, m_Positions.Get(), m_Colors.Get(), m_Uv0.Get(), m_Uv1.Get(), m_Uv2.Get(), m_Uv3.Get(),
              m_Normals.Get(), m_Tangents.Get());
    }
    if (indices != nullptr)
        m_Indices->AddRange(*indices);
}

void VertexHelper::AddTriangleStream(managed::List<QuarnEngine::UIVertex>* vertices)
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    if (vertices == nullptr)
        return;
    AddVertexStream(vertices, nullptr);
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> indices(
        "QuarnEngine.CanvasRenderer::SplitIndicesStreamsInternal");
    indices(vertices, m_Indices.Get());
}

void VertexHelper::GetTriangleStream(managed::List<QuarnEngine::UIVertex>* stream)
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    if (stream == nullptr)
        return;
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*, managed::Object*, managed::Object*,
                                          managed::Object*, managed::Object*, managed::Object*, managed::Object*,
                                          managed::Object*, managed::Object*)>
        build("QuarnEngine.CanvasRenderer::CreateUIVertexStreamInternal");
    build(stream, m_Positions.Get(), m_Colors.Get(), m_Uv0.Get(), m_Uv1.Get(), m_Uv2.Get(), m_Uv3.Get(),
          m_Normals.Get(), m_Tangents.Get(), m_Indices.Get());
}

void VertexHelper::FillMesh(QuarnEngine::Mesh* mesh)
{
    if (!m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    namespace d = vertexhelper_detail;
    if (mesh == nullptr)
        managed::ThrowNullReference();
    static managed::InternalCall<void (*)(managed::Object*, bool)> clear("QuarnEngine.Mesh::Clear");
    clear(mesh, true);
    if (GetVertexCount() >= kMaxVertexCount)
        managed::RaiseException("System", "ArgumentException", "A UI mesh is limited to 64999 vertices.");
    // Lists of one length write every channel of every vertex: the cleared block need not be
    // zeroed first.
    static managed::OptionalInternalCall<void (*)(managed::Object*, bool)> expectWhole(
        "QuarnEngine.Mesh::ExpectWholeVertexWrite");
    const int32_t n = GetVertexCount();
    const bool whole = n > 0 && expectWhole.Get() != nullptr && m_Colors->Count() == n && m_Uv0->Count() == n &&
                       m_Uv1->Count() == n && m_Uv2->Count() == n && m_Uv3->Count() == n &&
                       m_Normals->Count() == n && m_Tangents->Count() == n;
    if (whole)
        expectWhole.Get()(mesh, true);
    d::SetChannel(mesh, d::kChannelVertex, 0, 3, m_Positions.Get());
    if (whole)
        expectWhole.Get()(mesh, false);
    d::SetChannel(mesh, d::kChannelColor, 1, 4, m_Colors.Get());
    d::SetChannel(mesh, d::kChannelTexCoord0, 0, 2, m_Uv0.Get());
    d::SetChannel(mesh, d::kChannelTexCoord0 + 1, 0, 2, m_Uv1.Get());
    d::SetChannel(mesh, d::kChannelTexCoord0 + 2, 0, 2, m_Uv2.Get());
    d::SetChannel(mesh, d::kChannelTexCoord0 + 3, 0, 2, m_Uv3.Get());
    d::SetChannel(mesh, d::kChannelNormal, 0, 3, m_Normals.Get());
    d::SetChannel(mesh, d::kChannelTangent, 0, 4, m_Tangents.Get());
    static managed::InternalCall<void (*)(managed::Object*, int32_t, managed::Array*, int32_t, bool)> triangles(
        "QuarnEngine.Mesh::SetTrianglesImpl");
    // Setting vertices into the cleared mesh (any count but zero) already computed its bounds and
    // the indices compute sub-mesh 0's, its only one: a bounds pass here would find the same.
    triangles(mesh, 0, m_Indices->Items(), m_Indices->Count(), n > 0);
    if (n == 0)
    {
        static managed::InternalCall<void (*)(managed::Object*)> bounds("QuarnEngine.Mesh::RecalculateBounds");
        bounds(mesh);
    }
}

bool VertexHelper::FillKeepsWhole() const
{
    if (!m_Positions)
        return false;
    const int32_t n = m_Positions->Count();
    if (n < 1 || n >= kMaxVertexCount)
        return false;
    if (m_Colors->Count() != n || m_Uv0->Count() != n || m_Uv1->Count() != n || m_Uv2->Count() != n ||
        m_Uv3->Count() != n || m_Normals->Count() != n || m_Tangents->Count() != n)
        return false;
    const int32_t count = m_Indices->Count();
    if (count % 3 != 0)
        return false;
    const int32_t* indices = count != 0 ? m_Indices->Items()->Data<int32_t>() : nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (uint32_t(indices[i]) >= uint32_t(n))
            return false;
    return true;
}


void VertexHelper::CopyFrom(const VertexHelper& other)
{
    namespace d = vertexhelper_detail;
    if (!m_Positions || !other.m_Positions)
        managed::ThrowNullReference(); // disposed: the managed null error, not a crash
    if (&other == this)
        return;
    d::CopyList(m_Positions.Get(), other.m_Positions.Get());
    d::CopyList(m_Colors.Get(), other.m_Colors.Get());
    d::CopyList(m_Uv0.Get(), other.m_Uv0.Get());
    d::CopyList(m_Uv1.Get(), other.m_Uv1.Get());
    d::CopyList(m_Uv2.Get(), other.m_Uv2.Get());
    d::CopyList(m_Uv3.Get(), other.m_Uv3.Get());
    d::CopyList(m_Normals.Get(), other.m_Normals.Get());
    d::CopyList(m_Tangents.Get(), other.m_Tangents.Get());
    d::CopyList(m_Indices.Get(), other.m_Indices.Get());
}

void RegisterVertexHelperClass(managed::Image& image)
{
    managed::ClassBuilder<VertexHelper>(image, kUINamespace, "VertexHelper")
        .Method("Clear", &VertexHelper::Clear)
        .Method("GetVertexCount", &VertexHelper::GetVertexCount)
        .Method("GetIndexCount", &VertexHelper::GetIndexCount)
        .Method("AddTriangle", &VertexHelper::AddTriangle)
        .Method("FillMesh", &VertexHelper::FillMesh)
        .Method("Release", &VertexHelper::Dispose);
}
} // namespace UICore
